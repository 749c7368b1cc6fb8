/*
 * Checks that permits for media processes are handed out under two rules: a cap on how many are
 * held at once and a minimum gap between grants. The limits come from environment variables or are
 * given directly. Tests of the gap arithmetic pass in a clock whose waits only move a number, so
 * they run on one thread and read grant times from that clock. The threaded tests leave the clock
 * out and measure real overlap and real time. In each case a permit counts as running until it is
 * released or destroyed.
 */
#include "media/process_limiter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "fakes/fake_platform.hpp"

namespace quorvel::media {
namespace {

using namespace std::chrono_literals;

// Simulated time: a timed wait returns at once and moves the clock on by the time waited, so
// the start gap shows in the grant times without the test sleeping.
class FakeLimiterClock final : public LimiterClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return at_; }
  // Neither the lock nor the condition variable is touched, and the members have no
  // synchronisation, so this clock fits only tests that acquire from a single thread.
  void wait_for(std::condition_variable&, std::unique_lock<std::mutex>&,
                std::chrono::steady_clock::duration timeout) override {
    // Time moves by at least one tick, so a caller that loops until a moment has passed still gets
    // there when asked to wait for zero.
    at_ += std::max(timeout, std::chrono::steady_clock::duration(1));
    ++timed_waits;
  }
  void advance(std::chrono::steady_clock::duration d) { at_ += d; }
  int timed_waits = 0;

 private:
  std::chrono::steady_clock::time_point at_{std::chrono::steady_clock::duration(1'000'000'000)};
};

TEST(MediaProcessLimits, ReadsBothVariablesWithDefaultsAndBounds) {
  struct Case {
    std::optional<std::string> value;
    std::uint32_t limit;
    std::int64_t gap_ms;
  };
  // One string feeds both variables, so each row shows two sets of bounds: "20000" is cut to 16
  // processes and 10000 ms, while "0" is raised to 1 process but stays a valid gap. The largest
  // 64-bit value still parses and is clamped; one more no longer parses and gives the defaults.
  const Case cases[] = {
      {std::nullopt, 2, 500},
      {" 4 ", 4, 4},
      {"+4", 4, 4},
      {"\t4\n", 4, 4},
      {"-1", 2, 500},
      {"4x", 2, 500},
      {"", 2, 500},
      {"   ", 2, 500},
      {"+", 2, 500},
      {"-", 2, 500},
      {"++4", 2, 500},
      {"0", 1, 0},
      {"100", 16, 100},
      {"16", 16, 16},
      {"20000", 16, 10000},
      {"abc", 2, 500},
      {"1234567890123456789012345", 2, 500},
      {"18446744073709551615", 16, 10000},
      {"18446744073709551616", 2, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    testing::FakeEnvironment env;
    // An unset variable is left out of the map, which is a different input from the empty string
    // further down the table.
    if (c.value) {
      env.vars["QUORVEL_MEDIA_PROCESS_LIMIT"] = *c.value;
      env.vars["QUORVEL_MEDIA_PROCESS_START_GAP_MS"] = *c.value;
    }
    const auto limits = media_process_limits_from_env(env);
    EXPECT_EQ(limits.limit, c.limit);
    EXPECT_EQ(limits.start_gap.count(), c.gap_ms);
  }
}

TEST(MediaProcessLimiter, SpacesGrantsByTheStartGap) {
  FakeLimiterClock clock;
  MediaProcessLimiter limiter(MediaProcessLimits{4, 500ms}, clock);
  std::vector<std::chrono::steady_clock::time_point> grants;
  std::vector<MediaProcessPermit> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(limiter.acquire());
    grants.push_back(clock.now());
  }
  EXPECT_EQ(limiter.running(), 3U);
  // Strictly greater: a grant exactly 500 ms after the one before would fail.
  for (std::size_t i = 1; i < grants.size(); ++i) EXPECT_GT(grants[i] - grants[i - 1], 500ms);

  // Once the gap has passed there is no wait at all.
  clock.advance(2s);
  // The fourth permit is the last one under the limit of 4, so neither the count nor the gap gives
  // a reason to wait.
  const int waits_before = clock.timed_waits;
  held.push_back(limiter.acquire());
  EXPECT_EQ(clock.timed_waits, waits_before);
}

TEST(MediaProcessLimiter, ZeroGapNeverWaits) {
  FakeLimiterClock clock;
  MediaProcessLimiter limiter(MediaProcessLimits{16, 0ms}, clock);
  std::vector<MediaProcessPermit> held;
  // Sixteen grants fill the limit exactly. A seventeenth would need a permit back first, and this
  // single thread still holds them all.
  for (int i = 0; i < 16; ++i) held.push_back(limiter.acquire());
  EXPECT_EQ(clock.timed_waits, 0);
  EXPECT_EQ(limiter.running(), 16U);
  held.clear();
  EXPECT_EQ(limiter.running(), 0U);
}

TEST(MediaProcessLimiter, PermitIsReturnedOnceOnEveryWayOut) {
  MediaProcessLimiter limiter(MediaProcessLimits{1, 0ms});
  {
    auto permit = limiter.acquire();
    auto moved = std::move(permit);
    permit.release();  // moved-from: gives back nothing
    EXPECT_EQ(limiter.running(), 1U);
    moved.release();
    // A second release of the same permit must not lower the count again.
    moved.release();
    EXPECT_EQ(limiter.running(), 0U);
  }
  try {
    // Unwinding destroys the permit before the handler runs, which is the only thing that gives it
    // back here.
    auto permit = limiter.acquire();
    throw std::runtime_error("job failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(limiter.running(), 0U);
  auto again = limiter.acquire();  // would block forever had a permit leaked
  EXPECT_EQ(limiter.running(), 1U);
}

TEST(MediaProcessLimiter, ConcurrencyNeverExceedsTheLimit) {
  MediaProcessLimiter limiter(MediaProcessLimits{3, 0ms});
  std::atomic<int> active{0};
  std::atomic<int> peak{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto permit = limiter.acquire();
        const int now = ++active;
        int seen = peak.load();
        // A failed exchange reloads seen, so the loop ends once peak is at least this thread's
        // value.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(200us);
        // Lowered while the permit is still held, so active can't count a thread that has already
        // given its permit back.
        --active;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(peak.load(), 3);
  EXPECT_GE(peak.load(), 2);  // the threads did overlap, so the limit was what held them
  EXPECT_EQ(limiter.running(), 0U);
}

TEST(MediaProcessLimiter, RealClockKeepsTheGapBetweenConcurrentGrants) {
  // The limit equals the number of threads, so only the gap can delay a grant.
  MediaProcessLimiter limiter(MediaProcessLimits{4, 30ms});
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> grants;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      auto permit = limiter.acquire();
      std::scoped_lock lock(mutex);
      grants.push_back(std::chrono::steady_clock::now());
    });
  }
  for (auto& t : threads) t.join();
  // Grants are stamped just after they happen, so a single interval can look a little short
  // when a thread is descheduled; the whole span cannot.
  std::sort(grants.begin(), grants.end());
  // Four grants have three gaps between them, 90 ms in all; 15 ms of slack leaves 75 ms.
  EXPECT_GE(grants.back() - grants.front(), 3 * 30ms - 15ms);
}

}  // namespace
}  // namespace quorvel::media
