// Timers run on a standalone-asio io_context (header-only) on a thread of their own. The worker
// queue and the blocking pool are our own: asio wakes a sleeping thread for every post, and its
// thread_pool has a fixed size where ours must grow.
#define ASIO_STANDALONE
#define ASIO_NO_DEPRECATED
#include "core/runtime/runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <deque>
#include <exception>
#include <system_error>
#include <fmt/format.h>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/crash_log.hpp"
#include "core/log.hpp"
#include "core/thread_name.hpp"

namespace quorvel {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::runtime";

std::atomic<JobId> g_next_job_id{1};

// The crash handler runs on an alternate signal stack, which is per thread: without one of its
// own, a thread whose stack overflows dies before the crash log is written.
void begin_runtime_thread(const std::string& name) {
  set_current_thread_name(name);
  install_signal_stack_for_current_thread();
}

}  // namespace

JobId next_job_id() { return g_next_job_id.fetch_add(1, std::memory_order_relaxed); }

std::string quote_for_message(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string JobFailure::describe() const {
  if (kind == Kind::Cancelled) return fmt::format("task {} was cancelled", id);
  if (!message) return fmt::format("task {} panicked", id);
  return fmt::format("task {} panicked with message {}", id, quote_for_message(*message));
}

JobFailure failure_from_current_exception(JobId id) {
  JobFailure failure{.id = id, .kind = JobFailure::Kind::Panicked, .message = std::nullopt};
  try {
    throw;
  } catch (const std::exception& e) {
    failure.message = e.what();
  } catch (...) {
    // An exception of another type carries no text, like a panic without a message.
  }
  return failure;
}

// ---------------------------------------------------------------------------------------------

namespace {
thread_local const void* t_worker_of = nullptr;  // the Runtime whose worker this thread is
}  // namespace

struct Runtime::Impl {
  explicit Impl(RuntimeOptions opts) : options(std::move(opts)), timer_work(asio::make_work_guard(timer_io)) {}

  RuntimeOptions options;
  std::size_t target_workers = 1;

  // Workers share one task queue. A post wakes a sleeping worker only when no worker is
  // polling: one worker at a time polls for a short while before it sleeps, so the next task
  // of a burst starts without a thread wake-up (which costs several microseconds here, more on
  // a loaded machine). A worker that takes a task while more are queued wakes the next one.
  std::mutex task_mutex;
  std::condition_variable task_wakeup;
  std::deque<Task> tasks;              // guarded by task_mutex
  std::size_t sleepers = 0;            // guarded by task_mutex
  bool tasks_stopped = false;          // guarded by task_mutex
  std::atomic<std::size_t> queued{0};  // tasks.size(), readable without the lock
  std::atomic<bool> spinning{false};
  static constexpr std::chrono::microseconds kSpinTime{50};

  // `active` counts running worker loops, `waiting` those parked in run_blocking; a loop ends
  // after its current task when active > target + waiting (a stand-in no longer needed).
  std::mutex workers_mutex;
  std::vector<std::thread> workers;      // guarded by workers_mutex
  std::vector<std::thread::id> retired;  // ended loops not yet joined; guarded by workers_mutex
  std::atomic<std::size_t> active{0};
  std::atomic<std::size_t> waiting{0};
  std::atomic<std::size_t> worker_serial{0};

  // Timers wait on one asio thread and hand their task to the workers when due.
  asio::io_context timer_io;
  asio::executor_work_guard<asio::io_context::executor_type> timer_work;
  std::thread timer_thread;

  // Blocking pool.
  std::mutex pool_mutex;
  std::condition_variable pool_wakeup;
  std::condition_variable pool_drained;
  std::deque<BlockingJob> queue;                                  // guarded by pool_mutex
  std::unordered_map<std::thread::id, std::thread> pool_threads;  // guarded by pool_mutex
  std::vector<std::thread::id> pool_finished;                     // guarded by pool_mutex
  std::size_t pool_live = 0;                                      // guarded by pool_mutex
  std::size_t pool_idle = 0;                                      // guarded by pool_mutex
  std::size_t pool_serial = 0;                                    // guarded by pool_mutex
  bool stopping = false;                                          // guarded by pool_mutex

  std::atomic<bool> shut_down{false};

  void post(Task task) {
    bool wake = false;
    {
      std::scoped_lock lock(task_mutex);
      tasks.push_back(std::move(task));
      queued.store(tasks.size(), std::memory_order_release);
      // Read under the lock: a poller that stops after this sees the task when it re-checks.
      wake = sleepers > 0 && !spinning.load();
    }
    if (wake) task_wakeup.notify_one();
  }

  // Takes the front task; the caller holds task_mutex and the queue is not empty.
  Task pop_locked() {
    Task task = std::move(tasks.front());
    tasks.pop_front();
    queued.store(tasks.size(), std::memory_order_release);
    if (!tasks.empty() && sleepers > 0) task_wakeup.notify_one();
    return task;
  }

  // The next task, or an empty one once the runtime stops.
  Task next_task() {
    if (!spinning.exchange(true)) {
      const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
      Task found;
      while (!found) {
        if (queued.load(std::memory_order_acquire) > 0) {
          std::scoped_lock lock(task_mutex);
          if (tasks_stopped) break;
          if (!tasks.empty()) {
            spinning.store(false);  // before the task runs, so posts wake others meanwhile
            found = pop_locked();
            break;
          }
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::yield();
      }
      spinning.store(false);
      if (found) return found;
    }
    std::unique_lock lock(task_mutex);
    while (tasks.empty() && !tasks_stopped) {
      ++sleepers;
      task_wakeup.wait(lock);
      --sleepers;
    }
    if (tasks_stopped) return {};
    return pop_locked();
  }

  void start_worker_locked(Runtime* owner) {
    const auto serial = ++worker_serial;
    active.fetch_add(1);
    workers.emplace_back([this, owner, serial] { worker_loop(owner, serial); });
  }

  void join_retired_locked() {
    for (const auto id : retired) {
      for (auto it = workers.begin(); it != workers.end(); ++it) {
        if (it->get_id() == id) {
          it->join();
          workers.erase(it);
          break;
        }
      }
    }
    retired.clear();
  }

  bool should_retire() {
    auto current = active.load();
    while (current > target_workers + waiting.load()) {
      if (active.compare_exchange_weak(current, current - 1)) return true;
    }
    return false;
  }

  void worker_loop(Runtime* owner, std::size_t serial) {
    begin_runtime_thread(fmt::format("{}-worker-{}", options.thread_name_prefix, serial));
    t_worker_of = owner;
    for (;;) {
      Task task = next_task();
      if (!task) break;  // stopped
      try {
        task();
      } catch (const std::exception& e) {
        log::error(kLogTarget, "a runtime task ended with an exception: {}", e.what());
      } catch (...) {
        log::error(kLogTarget, "a runtime task ended with an exception");
      }
      task = nullptr;  // release what it held before waiting for the next
      if (should_retire()) {
        std::scoped_lock lock(workers_mutex);
        retired.push_back(std::this_thread::get_id());
        t_worker_of = nullptr;
        return;
      }
    }
    active.fetch_sub(1);
    t_worker_of = nullptr;
  }

  // --- blocking pool ---

  void reap_pool_locked() {
    for (const auto id : pool_finished) {
      auto it = pool_threads.find(id);
      if (it != pool_threads.end()) {
        it->second.join();
        pool_threads.erase(it);
      }
    }
    pool_finished.clear();
  }

  void pool_loop() {
    install_signal_stack_for_current_thread();
    std::unique_lock lock(pool_mutex);
    set_current_thread_name(fmt::format("{}-blocking-{}", options.thread_name_prefix, ++pool_serial));
    for (;;) {
      if (!queue.empty()) {
        BlockingJob job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        try {
          job.run();  // the job's own wrapper catches what its body throws
        } catch (const std::exception& e) {
          log::error(kLogTarget, "a blocking job's completion ended with an exception: {}", e.what());
        } catch (...) {
          log::error(kLogTarget, "a blocking job's completion ended with an exception");
        }
        job = BlockingJob{};  // release what the job held before waiting for the next
        lock.lock();
        continue;
      }
      if (stopping) break;
      ++pool_idle;
      const bool woken =
          pool_wakeup.wait_for(lock, options.blocking_keep_alive, [&] { return !queue.empty() || stopping; });
      --pool_idle;
      if (!woken) break;  // idle for the keep-alive time
    }
    --pool_live;
    pool_finished.push_back(std::this_thread::get_id());
    pool_drained.notify_all();
  }
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  std::size_t count = impl_->options.worker_threads;
  if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
  impl_->target_workers = count;
  {
    std::scoped_lock lock(impl_->workers_mutex);
    for (std::size_t i = 0; i < count; ++i) impl_->start_worker_locked(this);
  }
  impl_->timer_thread = std::thread([d = impl_.get()] {
    begin_runtime_thread(fmt::format("{}-timer", d->options.thread_name_prefix));
    d->timer_io.run();
  });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(Task task) { impl_->post(std::move(task)); }

TimerHandle Runtime::spawn_after(std::chrono::steady_clock::duration delay, Task task) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto timer = std::make_shared<asio::steady_timer>(impl_->timer_io, delay);
  timer->async_wait([d = impl_.get(), timer, cancelled, task = std::move(task)](const asio::error_code& ec) mutable {
    if (!ec && !cancelled->load()) d->post(std::move(task));
  });
  return TimerHandle(cancelled);
}

void Runtime::submit_blocking(BlockingJob job) {
  Impl& d = *impl_;
  {
    std::unique_lock lock(d.pool_mutex);
    if (!d.stopping) {
      d.reap_pool_locked();
      d.queue.push_back(std::move(job));
      // Every queued job beyond the idle threads gets a thread of its own, so a job never waits
      // behind others that are blocked (media jobs queued on the process limiter).
      if (d.queue.size() > d.pool_idle && d.pool_live < d.options.max_blocking_threads) {
        ++d.pool_live;
        try {
          std::thread thread([&d] { d.pool_loop(); });
          const auto id = thread.get_id();
          d.pool_threads.emplace(id, std::move(thread));
        } catch (const std::system_error& e) {
          // Out of threads: the job waits for one of the running threads instead.
          --d.pool_live;
          log::warn(kLogTarget, "cannot start a blocking thread: {}", e.what());
          d.pool_wakeup.notify_one();
        }
      } else {
        d.pool_wakeup.notify_one();
      }
      return;
    }
  }
  job.cancel(JobFailure{.id = job.id, .kind = JobFailure::Kind::Cancelled, .message = std::nullopt});
}

bool Runtime::begin_worker_wait() {
  if (t_worker_of != this) return false;
  Impl& d = *impl_;
  d.waiting.fetch_add(1);
  std::scoped_lock lock(d.workers_mutex);
  d.join_retired_locked();
  if (!d.shut_down.load() && d.active.load() < d.target_workers + d.waiting.load()) d.start_worker_locked(this);
  return true;
}

void Runtime::end_worker_wait() { impl_->waiting.fetch_sub(1); }

bool Runtime::has_stopped_taking_tasks() const {
  std::scoped_lock lock(impl_->task_mutex);
  return impl_->tasks_stopped;
}

void Runtime::shutdown() {
  Impl& d = *impl_;
  if (d.shut_down.exchange(true)) return;

  // Timers first, then workers: nothing new reaches the blocking pool from a task after this.
  d.timer_work.reset();
  d.timer_io.stop();
  if (d.timer_thread.joinable()) d.timer_thread.join();

  std::deque<Task> dropped;
  {
    std::scoped_lock lock(d.task_mutex);
    d.tasks_stopped = true;
    d.task_wakeup.notify_all();
  }
  std::vector<std::thread> workers;
  {
    std::scoped_lock lock(d.workers_mutex);
    workers = std::move(d.workers);
    d.retired.clear();
  }
  for (auto& worker : workers) {
    if (worker.joinable()) worker.join();
  }
  {
    std::scoped_lock lock(d.task_mutex);
    dropped.swap(d.tasks);
    d.queued.store(0);
  }
  // Tasks never run are destroyed here, which lets what they own (an invoke's answer) see that
  // they never ran. Pending timers go with the timer context when the Runtime is destroyed.
  dropped.clear();

  std::deque<BlockingJob> cancelled;
  {
    std::unique_lock lock(d.pool_mutex);
    d.stopping = true;
    cancelled.swap(d.queue);
    d.pool_wakeup.notify_all();
  }
  for (auto& job : cancelled) {
    job.cancel(JobFailure{.id = job.id, .kind = JobFailure::Kind::Cancelled, .message = std::nullopt});
  }
  std::unique_lock lock(d.pool_mutex);
  d.pool_drained.wait(lock, [&] { return d.pool_live == 0; });
  d.reap_pool_locked();
  for (auto& [id, thread] : d.pool_threads) {
    if (thread.joinable()) thread.join();
  }
  d.pool_threads.clear();
}

std::size_t Runtime::worker_count() const { return impl_->target_workers; }

std::size_t Runtime::blocking_thread_count() const {
  std::scoped_lock lock(impl_->pool_mutex);
  return impl_->pool_live;
}

bool Runtime::is_worker_thread() const { return t_worker_of == this; }

Runtime& async_runtime() {
  static Runtime* runtime = new Runtime(RuntimeOptions{});  // lives until the process ends
  return *runtime;
}

}  // namespace quorvel
