/*
 * Checks how work handed from worker threads reaches the toolkit's main thread and how results,
 * exceptions and ordering come back. The fixture binds the test thread as the main one, workers
 * call run_on_main_thread or post_to_main_thread, and pump_until turns the default GLib context so
 * that queued work can run. A worker waiting for a result needs that pumping, so those tests pump
 * first and join afterwards.
 */
#include "platform/gtk/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::platform::gtk {
namespace {

// The test thread plays the toolkit's main thread: it binds itself and turns the default main
// context until the workers are done.
class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { bind_main_thread(); }

  template <class Done>
  static void pump_until(Done done) {
    // GLib's monotonic clock counts microseconds, so this is ten seconds from now. Iterations are
    // non-blocking (FALSE), which lets the deadline be checked even when nothing is queued.
    const auto deadline = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(done()) << "the main loop did not finish the work in time";
  }
};

TEST_F(MainThreadTest, WorkersGetResultsComputedOnTheMainThread) {
  const auto main_id = std::this_thread::get_id();
  constexpr int kWorkers = 8;
  std::vector<int> results(kWorkers, -1);
  std::vector<char> ran_on_main(kWorkers, 0);  // not vector<bool>: workers write neighbouring elements
  std::atomic<int> finished{0};
  // Declared after the data the workers reference, so on any early exit the jthreads are
  // destroyed, and thereby joined, first.
  std::vector<std::jthread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      EXPECT_FALSE(is_main_thread());
      bool on_main = false;
      // Capturing on_main and i by reference works because the worker's frame stays put until the
      // call returns.
      results[static_cast<std::size_t>(i)] = run_on_main_thread([&] {
        on_main = std::this_thread::get_id() == main_id && is_main_thread();
        return i * i;
      });
      ran_on_main[static_cast<std::size_t>(i)] = on_main ? 1 : 0;
      finished.fetch_add(1);
    });
  }
  pump_until([&] { return finished.load() == kWorkers; });
  // Destroying the jthreads joins them before the plain vectors are read.
  workers.clear();
  for (int i = 0; i < kWorkers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[static_cast<std::size_t>(i)], i * i);
    EXPECT_EQ(ran_on_main[static_cast<std::size_t>(i)], 1);
  }
}

TEST_F(MainThreadTest, OnTheMainThreadTheCallIsDirect) {
  // No loop iteration happens here: a queued call would never return.
  ASSERT_TRUE(is_main_thread());
  int calls = 0;
  run_on_main_thread([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(run_on_main_thread([] { return std::string("direct"); }), "direct");
}

TEST_F(MainThreadTest, MoveOnlyResultsAndVoidCallsCrossThreads) {
  std::unique_ptr<int> value;
  int side_effect = 0;
  std::atomic<bool> done{false};
  std::jthread worker([&] {
    value = run_on_main_thread([] { return std::make_unique<int>(42); });
    run_on_main_thread([&] { side_effect = 7; });
    done = true;
  });
  pump_until([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 42);
  EXPECT_EQ(side_effect, 7);
}

TEST_F(MainThreadTest, AnExceptionReachesTheCallerNotTheLoop) {
  std::string caught;
  std::atomic<bool> done{false};
  std::jthread worker([&] {
    try {
      // The explicit int return type makes this a value-returning call; a body that only throws
      // would otherwise deduce void.
      run_on_main_thread([]() -> int { throw std::runtime_error("refused"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done = true;
  });
  pump_until([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(caught, "refused");
}

TEST_F(MainThreadTest, PostedJobsRunInOrderOnTheMainThread) {
  std::vector<int> order;
  std::atomic<bool> posted{false};
  std::jthread worker([&] {
    for (int i = 0; i < 5; ++i) post_to_main_thread([&order, i] { order.push_back(i); });
    posted = true;
  });
  // Joining before pumping works because posting does not wait. From here on just this thread
  // touches order, so it needs no lock.
  worker.join();
  EXPECT_TRUE(order.empty()) << "posting must not run the job on the posting thread";
  pump_until([&] { return order.size() == 5; });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace quorvel::platform::gtk
