#pragma once
// The process-wide limit on concurrently running FFmpeg and ffprobe children. Every child the
// media side starts (jobs, the locator's trial runs, tool status and bootstrap checks) holds a
// permit while it runs; grants are also spaced by a minimum start gap.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/environment.hpp"

namespace quorvel::media {

struct MediaProcessLimits {
  std::uint32_t limit = 2;                   // 1 to 16
  std::chrono::milliseconds start_gap{500};  // 0 to 10000 ms; 0 means no gap
};

// QUORVEL_MEDIA_PROCESS_LIMIT and QUORVEL_MEDIA_PROCESS_START_GAP_MS. A value that is not a
// plain unsigned number (blanks around it and one leading "+" allowed) gives the default.
MediaProcessLimits media_process_limits_from_env(const platform::Environment& env);

// The unsigned number of an environment value, or nullopt when the default applies.
std::optional<std::uint64_t> parse_env_unsigned(std::optional<std::string_view> value);

// Monotonic time and the timed wait of the limiter, behind a seam so tests can run the start
// gap on simulated time.
class LimiterClock {
 public:
  virtual ~LimiterClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Waits on `wake` for at most `timeout`; a notify may end it early. `lock` is held on entry
  // and on return.
  virtual void wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                        std::chrono::steady_clock::duration timeout) = 0;
};

LimiterClock& steady_limiter_clock();

class MediaProcessLimiter;

// The right to run one child process; given back when it goes out of scope (or by release()),
// so every way out of a run returns it, exceptions included.
class [[nodiscard]] MediaProcessPermit {
 public:
  MediaProcessPermit(MediaProcessPermit&& other) noexcept : limiter_(other.limiter_) { other.limiter_ = nullptr; }
  MediaProcessPermit& operator=(MediaProcessPermit&& other) noexcept;
  MediaProcessPermit(const MediaProcessPermit&) = delete;
  MediaProcessPermit& operator=(const MediaProcessPermit&) = delete;
  ~MediaProcessPermit() { release(); }
  void release();

 private:
  friend class MediaProcessLimiter;
  explicit MediaProcessPermit(MediaProcessLimiter* limiter) : limiter_(limiter) {}
  MediaProcessLimiter* limiter_;
};

class MediaProcessLimiter {
 public:
  explicit MediaProcessLimiter(MediaProcessLimits limits, LimiterClock& clock = steady_limiter_clock());
  MediaProcessLimiter(const MediaProcessLimiter&) = delete;
  MediaProcessLimiter& operator=(const MediaProcessLimiter&) = delete;

  // Blocks, without a time limit, until fewer than `limit` permits are held and more than the
  // start gap has passed since the latest grant. Waiters are not queued: after a release each
  // one re-checks, and whoever gets the lock first with the conditions met goes next.
  MediaProcessPermit acquire();

  const MediaProcessLimits& limits() const { return limits_; }
  std::uint32_t running() const;

 private:
  friend class MediaProcessPermit;
  void release_one();

  const MediaProcessLimits limits_;
  LimiterClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;                                     // notified at every release
  std::uint32_t running_ = 0;                                        // guarded by mutex_
  std::optional<std::chrono::steady_clock::time_point> last_start_;  // guarded by mutex_
};

// The process's limiter, configured from the environment at its first use and kept until exit.
MediaProcessLimiter& media_process_limiter();

}  // namespace quorvel::media
