// A bridge for the end-to-end test: the real shell core and dispatcher, with one task command
// replaced by a handler that emits an event, so a page can see invoke and events end to end.
#include <cstdio>

#include "commands/dispatch.hpp"
#include "commands/registry.hpp"
#include "core/runtime/runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_seams.hpp"

int main() {
  using namespace quorvel;
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "e2e"}};
  auto registry = commands::build_command_registry();
  registry.replace(
      "get_init_error",
      [](std::shared_ptr<commands::AppHandle> app) {
        app->emit("resource://progress",
                  Json{{"name", "ffmpeg"}, {"phase", "done"}, {"progress", 100}, {"message", "e2e"}});
        return Json("task-ok");
      },
      commands::AppParam{});
  commands::Dispatcher dispatcher(std::move(registry), runtime);
  shell::ShellCore core(
      dispatcher, runtime, shell::bridge_seams_from_environment(), std::make_shared<shell::BuiltinAssetSource>(),
      [] { return std::vector<std::filesystem::path>{}; }, [](std::string_view, std::string_view) { return true; });
  return shell::run_bridge(shell::BridgeOptions{.token = "", .on_ready = {}}, core);
}
