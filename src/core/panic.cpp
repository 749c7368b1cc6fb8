#include "core/panic.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <mutex>

namespace quorvel {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
PanicHook& hook_slot() {
  static PanicHook hook = default_panic_hook;
  return hook;
}

}  // namespace

PanicHook take_panic_hook() {
  std::scoped_lock lock(hook_mutex());
  return hook_slot();
}

void set_panic_hook(PanicHook hook) {
  std::scoped_lock lock(hook_mutex());
  hook_slot() = std::move(hook);
}

void default_panic_hook(const PanicInfo& info) {
  auto text = fmt::format("panicked at {}:{}:{}:\n{}\n", info.location.file_name(), info.location.line(),
                          info.location.column(), info.message);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void panic(std::string message, std::source_location location) {
  PanicHook hook;
  {
    std::scoped_lock lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) hook(PanicInfo{std::move(message), location});
  std::abort();
}

}  // namespace quorvel
