#pragma once
// The live notification stream: one server-sent-event connection for the signed-in user, whose
// "notification" events become quorvel:notification and whose connection state becomes
// quorvel:notification-status. It reconnects after errors with an exponential back-off until
// stopped. Each start gets a new generation; a replaced or stopped stream ends without emitting
// anything more.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cloud/api_client.hpp"
#include "cloud/session.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

inline constexpr std::string_view kNotificationEvent = "quorvel:notification";
inline constexpr std::string_view kNotificationStatusEvent = "quorvel:notification-status";

// Hands an event to the front end. A failure is reported by throwing; it is only logged.
using EventEmitter = std::function<void(std::string_view event, const Json& payload)>;

struct StreamTiming {
  std::chrono::milliseconds initial_backoff{1'000};
  std::chrono::milliseconds max_backoff{60'000};
  std::chrono::milliseconds connect_timeout{15'000};
  // Called with each back-off delay before it is waited out (tests watch the schedule).
  std::function<void(std::chrono::milliseconds)> on_backoff;
};

// Splits the byte stream into events. Whole events are taken out of the byte buffer before
// anything is decoded, so a character split between chunks stays intact; the size limit applies
// to what is left after the complete events are out.
class SseFrameBuffer {
 public:
  static constexpr std::size_t kMaxPendingBytes = 16'384;

  struct Pushed {
    std::vector<std::string> frames;  // decoded (invalid UTF-8 replaced), without the blank line
    bool dropped_oversized = false;   // the unfinished remainder grew beyond the limit
  };
  Pushed push(std::string_view chunk);
  void clear() { bytes_.clear(); }
  std::size_t pending_bytes() const { return bytes_.size(); }

 private:
  std::string bytes_;  // carriage returns already removed
};

// {notificationId, eventId} for an event named "notification" with a usable notificationId;
// nothing otherwise (the reason is logged as a warning, except for other event names).
std::optional<Json> parse_notification_frame(std::string_view frame);

class NotificationStream {
 public:
  NotificationStream(const ApiClient& api, SessionStore& session, StreamTiming timing = {});
  // Stops the stream and waits for every task it spawned.
  ~NotificationStream();
  NotificationStream(const NotificationStream&) = delete;
  NotificationStream& operator=(const NotificationStream&) = delete;

  // Requires a signed-in session (the token is taken again for every connection), replaces any
  // running stream and returns the new generation.
  Result<std::uint64_t> start(EventEmitter emit);
  // Ends the current stream, whatever its generation (sign-out).
  void stop();
  // Ends the stream only while `generation` is still the current one: the check and the stop are
  // one step under the stop lock, so a stream started in between is never stopped by mistake.
  bool stop_if_current(std::uint64_t generation);
  std::uint64_t generation() const { return generation_.load(); }

  struct StopSignal;

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void run(std::uint64_t generation, std::shared_ptr<StopSignal> stop, const EventEmitter& emit);
  void emit_status(const EventEmitter& emit, std::uint64_t generation, bool connected) const;
  void stop_locked();  // caller holds stop_mutex_
  void reap_finished_tasks();

  const ApiClient& api_;
  SessionStore& session_;
  StreamTiming timing_;
  std::atomic<std::uint64_t> generation_{0};
  std::mutex stop_mutex_;
  std::shared_ptr<StopSignal> stop_sender_;  // guarded by stop_mutex_
  std::mutex tasks_mutex_;
  std::vector<Task> tasks_;  // guarded by tasks_mutex_
};

}  // namespace quorvel::cloud
