#pragma once
// The async runtime: worker threads for command tasks and timers, and a blocking pool for work
// that waits (child processes, archives, directory walks, the clipboard, dialogs).
//
// Workers are few (one per core) and should not wait. A task with blocking work hands it to the
// blocking pool with spawn_blocking and goes on in the completion, so no worker sits idle while
// a media job waits for a process permit. The blocking pool starts a new thread whenever no idle
// one is free (up to a large cap), so jobs that queue on the media process limiter never keep an
// archive or the clipboard from starting. Code that must wait in the middle of a task uses
// run_blocking; on a worker it first lets a stand-in worker start, so the pool keeps its strength.
//
// Every thread the runtime starts (workers, the timer thread, blocking threads) has an alternate
// signal stack of its own, so a stack overflow in a task is still reported in the crash log.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quorvel {

using JobId = std::uint64_t;

// Why a blocking job (or a task) ended without a result: an exception left its body (our
// counterpart of a panic), or it was dropped unrun because the runtime shut down.
struct JobFailure {
  enum class Kind { Cancelled, Panicked };
  JobId id = 0;
  Kind kind = Kind::Panicked;
  std::optional<std::string> message;  // the exception's what(), when it had one

  // "task 7 was cancelled", "task 7 panicked", or "task 7 panicked with message \"boom\"" (the
  // message as a double-quoted literal with its special characters escaped).
  std::string describe() const;
};

// A fresh number for a job or task; unique for the process.
JobId next_job_id();
// The JobFailure for the exception being handled (call inside a catch block).
JobFailure failure_from_current_exception(JobId id);
// "\"...\"" with quotes, backslashes and control characters escaped.
std::string quote_for_message(std::string_view text);

template <class T>
using JobResult = std::expected<T, JobFailure>;

struct RuntimeOptions {
  std::size_t worker_threads = 0;  // 0: one per core
  std::size_t max_blocking_threads = 512;
  std::chrono::milliseconds blocking_keep_alive{10'000};  // an idle blocking thread then ends
  std::string thread_name_prefix = "quorvel";
};

// Cancels a timer made by spawn_after. Cancelling after the task started changes nothing.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

class Runtime {
 public:
  using Task = std::move_only_function<void()>;

  explicit Runtime(RuntimeOptions options = {});
  // Shuts down: see shutdown().
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task on a worker. Nothing waits for it; an exception that leaves it is logged and
  // the worker goes on.
  void spawn(Task task);

  // Runs the task on a worker once the delay has passed, unless cancelled before.
  TimerHandle spawn_after(std::chrono::steady_clock::duration delay, Task task);

  // Runs `job` on the blocking pool, then `done` with its outcome on the same thread: the value,
  // or a JobFailure when the job threw or was cancelled by shutdown (then `done` runs on the
  // thread that shut down). `done` is called exactly once. Returns the job's number.
  template <class Job, class Done>
  JobId spawn_blocking(Job job, Done done);

  // Runs `job` on the blocking pool and waits for its outcome. On a worker of this runtime a
  // stand-in worker covers for the waiting one.
  template <class Job>
  JobResult<std::invoke_result_t<Job&>> run_blocking(Job job);

  // Stops taking work; tasks and timers not yet run are dropped (destroyed unrun), queued
  // blocking jobs are cancelled, running ones are awaited, and every thread is joined. Must
  // not be called from a thread of this runtime. Later calls do nothing.
  void shutdown();

  std::size_t worker_count() const;           // the workers the runtime keeps
  std::size_t blocking_thread_count() const;  // blocking threads alive now
  bool is_worker_thread() const;              // whether the caller is a worker of this runtime
  bool has_stopped_taking_tasks() const;      // shutdown has begun dropping queued tasks

 private:
  struct BlockingJob {
    JobId id = 0;
    std::move_only_function<void()> run;
    std::move_only_function<void(JobFailure)> cancel;
  };
  void submit_blocking(BlockingJob job);
  // Worker compensation around a synchronous wait.
  bool begin_worker_wait();
  void end_worker_wait();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide runtime, started on first use and never torn down (the process ends it).
Runtime& async_runtime();

template <class Job, class Done>
JobId Runtime::spawn_blocking(Job job, Done done) {
  using R = std::invoke_result_t<Job&>;
  const JobId id = next_job_id();
  // run and cancel share `done`; exactly one of them is called.
  auto shared_done = std::make_shared<Done>(std::move(done));
  BlockingJob entry;
  entry.id = id;
  entry.run = [id, job = std::move(job), shared_done]() mutable {
    JobResult<R> outcome = [&]() -> JobResult<R> {
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          return {};
        } else {
          return job();
        }
      } catch (...) {
        return std::unexpected(failure_from_current_exception(id));
      }
    }();
    (*shared_done)(std::move(outcome));
  };
  entry.cancel = [shared_done](JobFailure failure) { (*shared_done)(JobResult<R>(std::unexpect, std::move(failure))); };
  submit_blocking(std::move(entry));
  return id;
}

template <class Job>
JobResult<std::invoke_result_t<Job&>> Runtime::run_blocking(Job job) {
  using R = std::invoke_result_t<Job&>;
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<JobResult<R>> outcome;
  };
  auto slot = std::make_shared<Slot>();
  const bool compensated = begin_worker_wait();
  spawn_blocking(std::move(job), [slot](JobResult<R> outcome) {
    std::scoped_lock lock(slot->mutex);
    slot->outcome.emplace(std::move(outcome));
    slot->ready.notify_one();
  });
  std::unique_lock lock(slot->mutex);
  slot->ready.wait(lock, [&] { return slot->outcome.has_value(); });
  if (compensated) end_worker_wait();
  return std::move(*slot->outcome);
}

}  // namespace quorvel
