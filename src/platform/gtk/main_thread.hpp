#pragma once
// GTK is single-threaded: every toolkit call happens on the thread that runs the GLib default
// main context (the "main thread"). Code on other threads reaches it through these helpers,
// which queue the work on the default main context and, for run_on_main_thread, wait for it.
#include <concepts>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvel::platform::gtk {

// Records the calling thread as the main thread. The shell calls it once, before its event loop
// runs; until then the thread that currently owns the default main context counts as the main
// thread.
void bind_main_thread();
bool is_main_thread();

// Queues the job on the default main context and returns at once. The job runs on the main
// thread during a later loop iteration (also inside a nested loop such as a modal dialog's).
// A job that never runs because the loop is gone is destroyed without being called.
void post_to_main_thread(std::move_only_function<void()> job);

// Runs fn on the main thread and returns its result; a direct call when already there. From
// another thread the caller blocks until the main loop has run fn, so the loop must be running
// (or about to run). An exception fn throws reaches the caller, never the toolkit.
template <class F>
requires std::invocable<F&> std::invoke_result_t<F&> run_on_main_thread(F&& fn) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_reference_v<R>, "a reference would point into the main thread's frame");
  if (is_main_thread()) return std::invoke(fn);

  struct Waiter {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;  // guarded by mutex
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
  } waiter;

  // The caller's frame outlives the job: it does not return before the job has signalled.
  post_to_main_thread([&waiter, &fn] {
    try {
      if constexpr (std::is_void_v<R>) {
        std::invoke(fn);
      } else {
        waiter.value.emplace(std::invoke(fn));
      }
    } catch (...) {
      waiter.failure = std::current_exception();
    }
    std::scoped_lock lock(waiter.mutex);
    waiter.done = true;
    waiter.done_cv.notify_one();
  });

  std::unique_lock lock(waiter.mutex);
  waiter.done_cv.wait(lock, [&] { return waiter.done; });
  if (waiter.failure) std::rethrow_exception(waiter.failure);
  if constexpr (!std::is_void_v<R>) return std::move(*waiter.value);
}

}  // namespace quorvel::platform::gtk
