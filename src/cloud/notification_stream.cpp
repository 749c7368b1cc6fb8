/*
 * Holds a server-sent-event connection to the account service, turns its notification frames into
 * front-end events and reconnects with a growing delay. start() gives each task its own thread, a
 * new generation and a StopSignal: the generation tells a task that it is outdated, the signal
 * wakes it from curl or from the back-off wait. run() passes body chunks through SseFrameBuffer
 * and parse_notification_frame before emitting. A replaced task ends by itself and is joined by a
 * later start() or by the destructor.
 */
#include "cloud/notification_stream.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <exception>

#include "cloud/curl_support.hpp"
#include "cloud/pipeline.hpp"
#include "cloud/text.hpp"
#include "core/ascii.hpp"
#include "core/curl_easy.hpp"
#include "core/log.hpp"

namespace quorvel::cloud {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::services::quorvel";

bool line_has_field(std::string_view line, std::string_view field_with_colon) {
  return line.size() >= field_with_colon.size() && line.starts_with(field_with_colon);
}

}  // namespace

// The stop channel of one stream task. Signalling it also wakes a connection that is waiting in
// curl, so a stop never has to wait for the next byte from the server.
struct NotificationStream::StopSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;    // guarded by mutex
  CURLM* multi = nullptr;  // guarded by mutex; the connection in progress, if any

  void signal() {
    std::scoped_lock lock(mutex);
    stopped = true;
    // Done under the mutex, so that detach() cannot return, and run() cannot free the handle,
    // while the wakeup is using it.
    if (multi != nullptr) curl_multi_wakeup(multi);
    changed.notify_all();
  }
  bool is_stopped() {
    std::scoped_lock lock(mutex);
    return stopped;
  }
  // True when stopped before the delay ran out.
  bool wait_for(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // The predicate is tested before waiting, so a stop signalled earlier returns at once, and a
    // spurious wakeup does not end the delay.
    return changed.wait_for(lock, delay, [&] { return stopped; });
  }
  // False when already stopped: the caller must not start the connection.
  bool attach(CURLM* m) {
    std::scoped_lock lock(mutex);
    // Test and store share one lock: a stop is either seen here or finds the handle and wakes it,
    // with no gap between.
    if (stopped) return false;
    multi = m;
    return true;
  }
  void detach() {
    std::scoped_lock lock(mutex);
    multi = nullptr;
  }
};

// Dropping each "\r" makes "\r\n\r\n" end a frame like "\n\n", even when it is split between
// chunks. Text is decoded per frame, so a character cut in two by a chunk border is whole again by
// then. Example: "a\n" followed by "\nb\n\nc" gives the frames "a" and "b" and keeps "c" for the
// next push.
SseFrameBuffer::Pushed SseFrameBuffer::push(std::string_view chunk) {
  Pushed out;
  for (char c : chunk)
    if (c != '\r') bytes_.push_back(c);
  std::size_t start = 0;
  for (auto end = bytes_.find("\n\n"); end != std::string::npos; end = bytes_.find("\n\n", start)) {
    out.frames.push_back(decode_utf8_lossy(std::string_view(bytes_).substr(start, end - start)));
    start = end + 2;
  }
  bytes_.erase(0, start);
  // Finished frames are already taken out, so the limit applies to the unfinished rest alone, not
  // to the size of a chunk.
  if (bytes_.size() > kMaxPendingBytes) {
    bytes_.clear();
    out.dropped_oversized = true;
  }
  return out;
}

std::optional<Json> parse_notification_frame(std::string_view frame) {
  // A frame without an event line keeps this default and is therefore ignored below.
  std::string event = "message";
  std::optional<std::string> id;
  std::vector<std::string_view> data_lines;
  std::size_t pos = 0;
  while (pos <= frame.size()) {
    auto end = frame.find('\n', pos);
    std::string_view line = frame.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (line_has_field(line, "event:")) {
      event = trim_unicode(line.substr(6));
    } else if (line_has_field(line, "id:")) {
      id = std::string(trim_unicode(line.substr(3)));
    } else if (line_has_field(line, "data:")) {
      std::string_view value = line.substr(5);
      // Leading white space only; the trailing part of a data line is content.
      std::string_view trimmed = trim_unicode(value);
      // `trimmed` is a view into `value`, so the pointer difference counts the leading white
      // space: for " {} " it is 1, and "{} " is kept. A blank value still adds an empty line.
      const auto leading = static_cast<std::size_t>(trimmed.data() - value.data());
      data_lines.push_back(trimmed.empty() ? std::string_view{} : value.substr(leading));
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (event != "notification") return std::nullopt;
  std::string data;
  for (std::size_t i = 0; i < data_lines.size(); ++i) {
    if (i > 0) data.push_back('\n');
    data.append(data_lines[i]);
  }
  auto parsed = parse_json_text(data, DuplicateKeys::LastWins);
  if (!parsed) {
    log::warn(kLogTarget, "Ignoring malformed QuorVel notification SSE payload");
    return std::nullopt;
  }
  std::optional<std::string> notification_id;
  if (parsed->is_object()) {
    if (auto it = parsed->find("notificationId"); it != parsed->end()) {
      // Text and non-negative integers are accepted, so 42 becomes "42"; -1, 4.5 and null leave
      // the id unset and the frame is ignored.
      if (it->is_string()) notification_id = it->get<std::string>();
      else if (it->is_number_unsigned()) notification_id = fmt::format("{}", it->get<std::uint64_t>());
      else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        notification_id = fmt::format("{}", it->get<std::int64_t>());
    }
  }
  if (!notification_id) {
    log::warn(kLogTarget, "Ignoring QuorVel notification SSE payload without notificationId");
    return std::nullopt;
  }
  Json payload = Json::object();
  payload["notificationId"] = *notification_id;
  // Null means the frame had no id line; an empty id line gives an empty text instead.
  payload["eventId"] = id ? Json(*id) : Json(nullptr);
  return payload;
}

NotificationStream::NotificationStream(const ApiClient& api, SessionStore& session, StreamTiming timing)
    : api_(api), session_(session), timing_(std::move(timing)) {
  ensure_curl_initialized();
}

// The threads use this object's members, so all must have ended before those are destroyed. The
// stop comes first, or the joins would wait on a live stream; the tasks are moved out so that
// joining does not hold tasks_mutex_.
NotificationStream::~NotificationStream() {
  stop();
  std::vector<Task> tasks;
  {
    std::scoped_lock lock(tasks_mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks)
    if (task.thread.joinable()) task.thread.join();
}

void NotificationStream::reap_finished_tasks() {
  std::scoped_lock lock(tasks_mutex_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    // `done` is set after run() has returned, so the join waits only for the thread's last steps.
    // Tasks still running are left alone.
    if (it->done->load()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

Result<std::uint64_t> NotificationStream::start(EventEmitter emit) {
  // The session lock is never taken under the stop lock: the token is read first.
  auto token = require_signed_in_token(session_);
  if (!token) return std::unexpected(std::move(token).error());
  reap_finished_tasks();
  auto signal = std::make_shared<StopSignal>();
  std::uint64_t generation = 0;
  {
    std::scoped_lock lock(stop_mutex_);
    // Raised before the old task is signalled, so that it finds itself outdated when it wakes.
    // Doing both under one lock gives simultaneous starts different generations, and the later one
    // stops the earlier.
    generation = ++generation_;
    if (stop_sender_) stop_sender_->signal();
    stop_sender_ = signal;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The thread shares ownership of `signal` and `done`, so both stay valid after stop_sender_ has
  // been reset or replaced.
  std::thread thread([this, generation, signal, done, emit = std::move(emit)] {
    run(generation, signal, emit);
    done->store(true);
  });
  std::scoped_lock lock(tasks_mutex_);
  tasks_.push_back(Task{std::move(thread), std::move(done)});
  return generation;
}

void NotificationStream::stop_locked() {
  // The counter moves before the signal, so a task that wakes finds itself outdated.
  ++generation_;
  if (stop_sender_) {
    stop_sender_->signal();
    stop_sender_.reset();
  }
}

void NotificationStream::stop() {
  std::scoped_lock lock(stop_mutex_);
  stop_locked();
}

bool NotificationStream::stop_if_current(std::uint64_t generation) {
  std::scoped_lock lock(stop_mutex_);
  // Keeps a late stop from ending a newer stream: if one start() returned 4 and the next 5, a stop
  // for 4 returns false and stream 5 goes on.
  if (generation_.load() != generation) return false;
  stop_locked();
  return true;
}

void NotificationStream::emit_status(const EventEmitter& emit, std::uint64_t generation, bool connected) const {
  if (generation_.load() != generation) return;
  Json payload = Json::object();
  payload["generation"] = generation;
  payload["connected"] = connected;
  // An exception that left the task's thread would end the process, so a failing emitter is only
  // logged.
  try {
    emit(kNotificationStatusEvent, payload);
  } catch (const std::exception& e) {
    log::warn(kLogTarget, "Failed to emit QuorVel notification SSE status: {}", e.what());
  }
}

namespace {

// Filled by the two callbacks, which curl calls inside curl_multi_perform on the task's own
// thread; it needs no lock.
struct Connection {
  CURL* easy = nullptr;
  bool saw_location = false;
  bool head_done = false;
  long status = 0;
  std::vector<std::string> chunks;  // body bytes received since the last look
};

// curl passes header lines one by one, for each response of a redirect chain, and a blank line
// ends a head. Only a final head counts: not a 1xx, and not a 3xx with a Location. For a 302 with
// Location followed by a 200, the first blank line just resets saw_location and the second sets
// head_done with status 200.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* conn = static_cast<Connection*>(user);
  std::string_view line(data, size * count);
  if (ascii_istarts_with(line, "location:")) conn->saw_location = true;
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(conn->easy, CURLINFO_RESPONSE_CODE, &status);
    const bool redirect = status >= 300 && status < 400 && conn->saw_location;
    if (status >= 200 && !redirect) {
      conn->head_done = true;
      conn->status = status;
    }
    conn->saw_location = false;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* conn = static_cast<Connection*>(user);
  // A refused connection's body is not an event stream: stop reading it at once.
  if (!conn->head_done) return size * count;
  if (conn->status < 200 || conn->status > 299) return CURL_WRITEFUNC_ERROR;
  conn->chunks.emplace_back(data, size * count);
  return size * count;
}

}  // namespace

// Returns only when the task is outdated or stopped, or when there is no signed-in token. A failed
// or closed connection leads to another round, which reads the token again and so picks up a
// session refreshed in the meantime.
void NotificationStream::run(std::uint64_t generation, std::shared_ptr<StopSignal> stop, const EventEmitter& emit) {
  auto delay = timing_.initial_backoff;
  SseFrameBuffer buffer;
  for (;;) {
    if (generation_.load() != generation) return;
    auto token = require_signed_in_token(session_);
    if (!token) return;

    // One connection: open, read chunk by chunk, until it ends, fails or is stopped.
    std::optional<CoreError> error;
    bool connected = false;
    {
      CURL* easy = curl_easy_init();
      CURLM* multi = curl_multi_init();
      Connection conn;
      conn.easy = easy;
      char error_buffer[CURL_ERROR_SIZE] = {};
      const std::string url = api_.base_url() + "/resource/sse";
      auto headers = api_.headers_for(*token);
      // Replaces the value in the client's usual headers rather than adding a second Accept line;
      // the name must match in this exact case.
      for (auto& [name, value] : headers)
        if (name == "Accept") value = "text/event-stream";
      auto header_list = detail::make_header_list(headers);
      detail::apply_common_options(easy, api_.options());
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timing_.connect_timeout.count()));
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, &conn);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &conn);
      curl_multi_add_handle(multi, easy);

      enum class Outcome { EndTask, Disconnected } outcome = Outcome::Disconnected;
      if (!stop->attach(multi)) {
        outcome = Outcome::EndTask;
      } else {
        for (;;) {
          if (stop->is_stopped()) {
            // Before the connection is up a stop ends the task; after, it counts as a disconnect
            // (the generation check below ends the task then).
            outcome = connected ? Outcome::Disconnected : Outcome::EndTask;
            break;
          }
          int running = 0;
          curl_multi_perform(multi, &running);
          if (conn.head_done && !connected) {
            if (conn.status < 200 || conn.status > 299) {
              error = message_error(fmt::format("通知 SSE 连接失败: {}", status_with_reason(conn.status)));
              break;
            }
            connected = true;
            // Reset only after a 2xx head, so refused connections keep lengthening the delay.
            delay = timing_.initial_backoff;
            emit_status(emit, generation, true);
            // Half a frame left from the last connection must not be joined to the start of this
            // one.
            buffer.clear();
          }
          if (connected && !conn.chunks.empty()) {
            // A stop or restart may have come during curl_multi_perform; an outdated task must not
            // emit what it has just received.
            if (generation_.load() != generation) {
              outcome = Outcome::EndTask;
              break;
            }
            for (const auto& chunk : conn.chunks) {
              auto pushed = buffer.push(chunk);
              for (const auto& frame : pushed.frames) {
                auto payload = parse_notification_frame(frame);
                if (!payload) continue;
                try {
                  emit(kNotificationEvent, *payload);
                } catch (const std::exception& e) {
                  log::warn(kLogTarget, "Failed to emit QuorVel notification SSE event: {}", e.what());
                }
              }
              if (pushed.dropped_oversized) log::warn(kLogTarget, "Dropping oversized QuorVel notification SSE frame");
            }
            conn.chunks.clear();
          }
          int queued = 0;
          // Looked at after the chunks, so frames that arrive together with the end of the
          // connection are still emitted.
          if (CURLMsg* msg = curl_multi_info_read(multi, &queued); msg != nullptr && msg->msg == CURLMSG_DONE) {
            const CURLcode code = msg->data.result;
            if (conn.head_done && !connected && (conn.status < 200 || conn.status > 299)) {
              error = message_error(fmt::format("通知 SSE 连接失败: {}", status_with_reason(conn.status)));
            } else if (code != CURLE_OK) {
              error = map_network_error(detail::transport_error(code, error_buffer));
            }
            break;
          }
          // Sleeps until there is socket activity, for at most a second; the wakeup from
          // StopSignal::signal() cuts it short.
          curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
      }
      // Detach first, so a later signal cannot reach a freed multi handle; then the easy handle
      // leaves the multi handle before either is cleaned up.
      stop->detach();
      curl_multi_remove_handle(multi, easy);
      curl_multi_cleanup(multi);
      curl_easy_cleanup(easy);
      if (outcome == Outcome::EndTask) return;
    }

    if (error) log::warn(kLogTarget, "QuorVel notification SSE disconnected: {}", error->display_text());
    if (generation_.load() != generation) return;
    emit_status(emit, generation, false);
    if (timing_.on_backoff) timing_.on_backoff(delay);
    if (stop->wait_for(delay)) return;
    // With an initial delay of 1 s and a maximum of 5 s, repeated failures wait 1, 2, 4, 5 and
    // again 5 s.
    delay = std::min(delay * 2, timing_.max_backoff);
  }
}

}  // namespace quorvel::cloud
