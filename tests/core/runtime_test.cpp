/*
 * Exercises the runtime's workers, timers and blocking pool, then the channel type. Work reports
 * back through promises, and the tests wait on the futures with a time limit, so a lost callback
 * fails a test instead of hanging it. Tests about ordering hold a job at a shared future (release
 * or gate), check what happens meanwhile, and then let it go.
 */
#include "core/runtime/runtime.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/runtime/channel.hpp"
#include "core/thread_name.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Waits for a future without hanging the test run when something is lost.
template <class T>
T get_within(std::future<T>& future, std::chrono::seconds limit = 10s) {
  // gtest reports the exception as a failure of the running test. The future stays unread in that
  // case, since get() is not reached.
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out");
  return future.get();
}

TEST(Runtime, SpawnRunsTasksOnNamedWorkers) {
  Runtime runtime({.worker_threads = 3, .thread_name_prefix = "rt"});
  EXPECT_EQ(runtime.worker_count(), 3u);
  std::promise<std::pair<std::string, bool>> seen;
  auto future = seen.get_future();
  runtime.spawn([&] { seen.set_value({current_thread_name(), runtime.is_worker_thread()}); });
  const auto [name, on_worker] = get_within(future);
  EXPECT_EQ(name.rfind("rt-worker-", 0), 0u) << name;
  EXPECT_TRUE(on_worker);
  EXPECT_FALSE(runtime.is_worker_thread());
}

TEST(Runtime, TimersWaitAndCanBeCancelled) {
  Runtime runtime({.worker_threads = 2});
  std::promise<std::chrono::steady_clock::time_point> fired;
  auto future = fired.get_future();
  std::atomic<bool> cancelled_ran{false};
  const auto start = std::chrono::steady_clock::now();
  runtime.spawn_after(60ms, [&] { fired.set_value(std::chrono::steady_clock::now()); });
  auto handle = runtime.spawn_after(30ms, [&] { cancelled_ran = true; });
  handle.cancel();
  // The cancelled timer was due at 30 ms and this one at 60 ms, so once this returns, a timer that
  // ignored cancel() would have had its turn.
  EXPECT_GE(get_within(future) - start, 60ms);
  EXPECT_FALSE(cancelled_ran.load());
}

TEST(Runtime, BlockingPoolGrowsSoBlockedJobsNeverStarveOthers) {
  // Twenty jobs that only finish together: they need twenty threads at once.
  Runtime runtime({.worker_threads = 2});
  constexpr int kJobs = 20;
  // The extra party is the test thread: 20 jobs plus 1 makes 21. The wait after the loop therefore
  // returns only when the twenty jobs are all running at the same time.
  std::latch all_running(kJobs + 1);
  std::atomic<int> finished{0};
  std::promise<void> done;
  for (int i = 0; i < kJobs; ++i) {
    runtime.spawn_blocking([&] { all_running.arrive_and_wait(); },
                           [&](JobResult<void> r) {
                             EXPECT_TRUE(r.has_value());
                             // The atomic increment hands each callback a different number, so
                             // just one sees 20. A second set_value on the same promise would
                             // throw.
                             if (++finished == kJobs) done.set_value();
                           });
  }
  all_running.arrive_and_wait();
  auto future = done.get_future();
  get_within(future);
  EXPECT_GE(runtime.blocking_thread_count(), static_cast<std::size_t>(kJobs));

  // While jobs sit blocked (media jobs waiting for a process permit), another job still runs.
  std::promise<void> gate;
  std::shared_future<void> gate_future = gate.get_future().share();
  for (int i = 0; i < 8; ++i) {
    // The lambda copies the shared_future, so each blocked job waits on its own copy and needs no
    // reference to a local of this test.
    runtime.spawn_blocking([gate_future] { gate_future.wait(); }, [](JobResult<void>) {});
  }
  std::promise<int> other;
  auto other_future = other.get_future();
  runtime.spawn_blocking([] { return 42; }, [&](JobResult<int> r) { other.set_value(r.value_or(-1)); });
  EXPECT_EQ(get_within(other_future), 42);
  gate.set_value();
}

TEST(Runtime, JobFailuresDescribeWhatHappened) {
  Runtime runtime({.worker_threads = 1});
  std::promise<JobResult<int>> thrown;
  auto thrown_future = thrown.get_future();
  // The explicit int return type matters: a lambda that only throws would be deduced as void and
  // would not fit the JobResult<int> callback.
  const JobId id = runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk \"D\" gone\n"); },
                                          [&](JobResult<int> r) { thrown.set_value(std::move(r)); });
  auto outcome = get_within(thrown_future);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().id, id);
  // The quotes and the newline of the message appear escaped, which keeps the description on one
  // line.
  EXPECT_EQ(outcome.error().describe(), fmt::format("task {} panicked with message \"disk \\\"D\\\" gone\\n\"", id));

  std::promise<JobResult<void>> odd;
  auto odd_future = odd.get_future();
  // A thrown int is no std::exception and carries no text, so the description ends after
  // "panicked".
  const JobId odd_id = runtime.spawn_blocking([] { throw 7; }, [&](JobResult<void> r) { odd.set_value(r); });
  auto odd_outcome = get_within(odd_future);
  ASSERT_FALSE(odd_outcome.has_value());
  EXPECT_EQ(odd_outcome.error().describe(), fmt::format("task {} panicked", odd_id));

  EXPECT_EQ((JobFailure{.id = 3, .kind = JobFailure::Kind::Cancelled, .message = std::nullopt}.describe()),
            "task 3 was cancelled");
}

TEST(Runtime, RunBlockingOnAWorkerLeavesTheOtherTasksRunning) {
  // One worker: while it waits in run_blocking, a stand-in runs the next task.
  Runtime runtime({.worker_threads = 1});
  std::promise<void> release;
  std::shared_future<void> release_future = release.get_future().share();
  std::promise<int> waited;
  auto waited_future = waited.get_future();
  runtime.spawn([&] {
    auto r = runtime.run_blocking([release_future] {
      release_future.wait();
      return 5;
    });
    waited.set_value(r.value_or(-1));
  });
  std::promise<void> other;
  auto other_future = other.get_future();
  runtime.spawn([&] { other.set_value(); });
  // The blocking job is released only after this returns. If run_blocking kept the sole worker to
  // itself, the second task could not start and the wait would time out.
  get_within(other_future);
  release.set_value();
  EXPECT_EQ(get_within(waited_future), 5);
}

TEST(Runtime, ShutdownCancelsQueuedBlockingJobs) {
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 1});
  std::promise<void> release;
  std::shared_future<void> release_future = release.get_future().share();
  std::promise<void> first_started;
  std::atomic<bool> first_ok{false};
  runtime->spawn_blocking(
      [&, release_future] {
        first_started.set_value();
        release_future.wait();
      },
      [&](JobResult<void> r) { first_ok = r.has_value(); });
  auto started = first_started.get_future();
  // The first job must hold the only blocking thread before the second is submitted; otherwise the
  // second might run instead of staying queued.
  get_within(started);
  std::promise<JobResult<void>> second;
  auto second_future = second.get_future();
  runtime->spawn_blocking([] {}, [&](JobResult<void> r) { second.set_value(r); });

  // shutdown() waits for the running first job, which ends only when release is set below. Called
  // on this thread it would block for good, so it gets a thread of its own.
  std::thread stopper([&] { runtime->shutdown(); });
  auto outcome = get_within(second_future);  // cancelled by the shutdown, before the first ends
  release.set_value();
  stopper.join();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, JobFailure::Kind::Cancelled);
  // Read after the join: the running job was allowed to finish, and its callback ran before
  // shutdown() returned.
  EXPECT_TRUE(first_ok.load());

  // After shutdown new blocking work is cancelled at once.
  bool cancelled_now = false;
  // The callback is expected to run inside this call, on this thread, so a plain bool is enough.
  runtime->spawn_blocking([] {}, [&](JobResult<void> r) { cancelled_now = !r.has_value(); });
  EXPECT_TRUE(cancelled_now);
}

TEST(Runtime, IdleBlockingThreadsEnd) {
  Runtime runtime({.worker_threads = 1, .blocking_keep_alive = 30ms});
  std::promise<void> done;
  auto future = done.get_future();
  runtime.spawn_blocking([] {}, [&](JobResult<void>) { done.set_value(); });
  get_within(future);
  // Polls for at most 200 x 10 ms, about two seconds, against a keep-alive of 30 ms, and stops
  // early once the count reaches zero.
  for (int i = 0; i < 200 && runtime.blocking_thread_count() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runtime.blocking_thread_count(), 0u);
}

TEST(Runtime, DestroyingDropsPendingTimersAndTasksUnrun) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  // A witness for destruction: the timer and the queued task each hold a copy, so use_count()
  // returns to 1 only when both closures are gone.
  auto owned = std::make_shared<int>(1);
  {
    Runtime runtime({.worker_threads = 1});
    runtime.spawn_after(std::chrono::hours(1), [ran, owned] { ++*ran; });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Keeps the only worker busy, so the next task stays in the queue until shutdown has begun.
    runtime.spawn([released] { released.wait(); });
    runtime.spawn([ran, owned] { ++*ran; });  // queued behind the busy worker
    std::thread stopper([&] { runtime.shutdown(); });
    // Gives the stopper time to enter shutdown() while the worker is still held. Released earlier,
    // the worker could pick up the queued task and count it.
    std::this_thread::sleep_for(20ms);
    release.set_value();
    stopper.join();
  }
  EXPECT_EQ(ran->load(), 0);
  EXPECT_EQ(owned.use_count(), 1);  // what the dropped handlers held is released
}

TEST(Channel, DeliversInOrderAndDrainsAfterClose) {
  Channel<int> channel;
  EXPECT_TRUE(channel.send(1));
  EXPECT_TRUE(channel.send(2));
  channel.close();
  // Closing refuses new values but keeps the two already queued. Only when those are read does
  // recv() return nullopt instead of waiting.
  EXPECT_FALSE(channel.send(3));
  EXPECT_EQ(channel.recv(), 1);
  EXPECT_EQ(channel.recv(), 2);
  EXPECT_EQ(channel.recv(), std::nullopt);
  EXPECT_EQ(channel.recv_for(1ms), std::nullopt);
}

TEST(Channel, BoundedSendersWaitAndManyProducersLoseNothing) {
  Channel<int> channel(2);
  EXPECT_TRUE(channel.try_send(1));
  EXPECT_TRUE(channel.try_send(2));
  EXPECT_FALSE(channel.try_send(3));  // full
  // The refused 3 pushed nothing out: the oldest value is still 1.
  EXPECT_EQ(channel.recv_for(1ms), 1);

  Channel<int> many(16);
  constexpr int kProducers = 4;
  constexpr int kEach = 1000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // The values do not overlap: producer 2 sends 2000 to 2999. A set of 4000 distinct values
      // after 4000 receives therefore proves that nothing was lost or delivered twice. With room
      // for 16, send() has to wait for the reader.
      for (int i = 0; i < kEach; ++i) many.send(p * kEach + i);
    });
  }
  std::set<int> received;
  for (int i = 0; i < kProducers * kEach; ++i) {
    auto value = many.recv_for(5s);
    ASSERT_TRUE(value.has_value());
    received.insert(*value);
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(received.size(), static_cast<std::size_t>(kProducers * kEach));
  EXPECT_EQ(many.try_recv(), std::nullopt);
}

}  // namespace
}  // namespace quorvel
