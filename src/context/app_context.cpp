/*
 * Builds the application context at start-up and later answers window command checks from it.
 * create_app_context passes build_app_context to build_on_context_thread, which runs it on a
 * separate thread, waits, and moves the finished context out. A thread that cannot be created or a
 * build that throws ends the process, so the caller needs no error path.
 */
#include "context/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/panic.hpp"

namespace quorvel::context {

AppContext build_app_context(EmbeddedAssetTable assets) {
  AppContext context;
  context.config = build_app_config();
  context.assets = std::make_unique<const EmbeddedAssetTable>(assets);
  context.default_window_icon = default_window_icon_rgba();

  context.package_info = build_package_info();
  // build_package_info falls back to 0.0.0 when the version does not parse, so the parse is
  // repeated here and an empty result is rejected on its own.
  const auto version = parse_semantic_version(context.config.version);
  if (!version || *version != context.package_info.version) {
    panic("the package version `" + context.config.version + "` is not the semantic version 3.3.2");
  }
  context.authority =
      std::make_unique<const PermissionAuthority>(build_permission_manifests(), build_resolved_permissions());
  return context;
}

namespace {

// Shared by both threads without a lock: the starter fills build before the thread exists and
// reads result only after the join.
struct ContextThreadPacket {
  std::function<AppContext()> build;
  std::optional<AppContext> result;  // empty after the thread: it ended abnormally
};

void* context_thread_main(void* raw) {
  auto* packet = static_cast<ContextThreadPacket*>(raw);
  // An exception must not cross the thread boundary (that would terminate the whole process
  // without the message); the joining side turns an empty result into exit code 101.
  try {
    packet->result.emplace(packet->build());
  } catch (...) {
    packet->result.reset();
  }
  return nullptr;
}

}  // namespace

AppContext build_on_context_thread(std::function<AppContext()> build) {
  ContextThreadPacket packet{std::move(build), std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread{};
  // If the stack size is refused, && skips pthread_create, so no thread runs with another stack
  // size and the join below is never reached.
  const bool created = pthread_attr_setstacksize(&attr, kContextThreadStackBytes) == 0 &&
                       pthread_create(&thread, &attr, &context_thread_main, &packet) == 0;
  pthread_attr_destroy(&attr);
  if (!created) panic("unable to create thread with 8MiB stack");
  // The packet lives in this stack frame, so the join must finish before this function reads the
  // result or returns.
  pthread_join(thread, nullptr);

  if (!packet.result) {
    std::fputs("error: the generated application context panicked during creation\n", stderr);
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*packet.result);
}

AppContext create_app_context() {
  return build_on_context_thread([] { return build_app_context(embedded_asset_table()); });
}

std::expected<void, std::string> check_window_command(const AppContext& context, std::string_view window_label,
                                                      std::string_view command) {
  return context.authority->check(window_label, command);
}

}  // namespace quorvel::context
