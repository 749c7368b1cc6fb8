/*
 * Keeps one process-wide panic hook behind a mutex and, on panic, marks the process as panicking,
 * runs a copy of the hook and aborts.
 */
#include "core/panic.hpp"

#include <atomic>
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
std::atomic<bool> g_panicking{false};
thread_local bool t_in_panic = false;

PanicHook& hook_slot() {
  static PanicHook hook = default_panic_hook;
  return hook;
}

}  // namespace

// Returns a copy; the hook stays installed until set_panic_hook overwrites it.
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

bool is_panicking() noexcept { return g_panicking.load(std::memory_order_acquire); }

void panic(std::string message, std::source_location location) {
  g_panicking.store(true, std::memory_order_release);
  // A panic inside a hook would run the hooks again without end: end the process at once.
  if (t_in_panic) std::abort();
  t_in_panic = true;
  // Copied so that it runs with the mutex released; a hook calling take_panic_hook or
  // set_panic_hook would otherwise deadlock.
  PanicHook hook;
  {
    std::scoped_lock lock(hook_mutex());
    hook = hook_slot();
  }
  // Calling an empty std::function would throw instead of reaching the abort.
  if (hook) hook(PanicInfo{std::move(message), location});
  std::abort();
}

}  // namespace quorvel
