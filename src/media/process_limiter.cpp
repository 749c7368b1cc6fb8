/*
 * Hands out permits for child processes, so that the number running at once stays within a limit
 * and their starts are spaced in time. acquire blocks on one mutex and condition variable until a
 * slot is free and the start gap has passed, then counts the child and stamps the start. The
 * permit gives its slot back through release_one, which wakes the waiters to check again.
 */
#include "media/process_limiter.hpp"

#include <algorithm>
#include <limits>

#include "media/media_text.hpp"

namespace quorvel::media {

std::optional<std::uint64_t> parse_env_unsigned(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view text = trim_unicode_whitespace(*value);
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the result cannot wrap: after 1844674407370955161 a final 5
    // gives the 64-bit maximum, a final 6 gives nullopt.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

MediaProcessLimits media_process_limits_from_env(const platform::Environment& env) {
  MediaProcessLimits limits;
  if (auto limit = parse_env_unsigned(env.get("QUORVEL_MEDIA_PROCESS_LIMIT"))) {
    // Clamped while still 64 bits wide, so 4294967297 becomes 16 and not 1 through narrowing. A
    // limit of 0 would block acquire for good.
    limits.limit = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*limit, 1, 16));
  }
  if (auto gap = parse_env_unsigned(env.get("QUORVEL_MEDIA_PROCESS_START_GAP_MS"))) {
    limits.start_gap = std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(*gap, 10'000)));
  }
  return limits;
}

namespace {
class SteadyLimiterClock final : public LimiterClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                std::chrono::steady_clock::duration timeout) override {
    wake.wait_for(lock, timeout);
  }
};
}  // namespace

LimiterClock& steady_limiter_clock() {
  static SteadyLimiterClock clock;
  return clock;
}

MediaProcessPermit& MediaProcessPermit::operator=(MediaProcessPermit&& other) noexcept {
  if (this != &other) {
    release();
    limiter_ = other.limiter_;
    other.limiter_ = nullptr;
  }
  return *this;
}

void MediaProcessPermit::release() {
  if (limiter_ != nullptr) {
    limiter_->release_one();
    limiter_ = nullptr;
  }
}

MediaProcessLimiter::MediaProcessLimiter(MediaProcessLimits limits, LimiterClock& clock)
    : limits_(limits), clock_(clock) {}

MediaProcessPermit MediaProcessLimiter::acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Both conditions are checked again from the top after a wait, because the lock was given up
    // meanwhile and another thread may have taken the slot.
    if (running_ >= limits_.limit) {
      wake_.wait(lock);
      continue;
    }
    // A zero gap means no spacing at all; the check below would otherwise spin until the
    // clock moves on.
    if (last_start_ && limits_.start_gap.count() > 0) {
      const auto elapsed = clock_.now() - *last_start_;
      if (elapsed <= limits_.start_gap) {
        // With a gap of 500 ms and 200 ms elapsed this waits 300 ms; a release may end it early,
        // and the loop then works out the rest anew.
        clock_.wait_for(wake_, lock, limits_.start_gap - elapsed);
        continue;
      }
    }
    break;
  }
  ++running_;
  last_start_ = clock_.now();
  return MediaProcessPermit(this);
}

void MediaProcessLimiter::release_one() {
  {
    std::scoped_lock lock(mutex_);
    if (running_ > 0) --running_;
  }
  wake_.notify_all();
}

std::uint32_t MediaProcessLimiter::running() const {
  std::scoped_lock lock(mutex_);
  return running_;
}

MediaProcessLimiter& media_process_limiter() {
  static MediaProcessLimiter limiter(media_process_limits_from_env(platform::system_environment()));
  return limiter;
}

}  // namespace quorvel::media
