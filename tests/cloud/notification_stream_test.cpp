/*
 * Runs the notification stream against a scripted local server and checks what it emits. Each
 * connection ends up as status and notification events in EventLog, which the stream fills while
 * the test waits on it. The fixture shortens the reconnect delays and records them, so backoff can
 * be compared as a list. A session has to be stored before a stream is started, since a start
 * without one fails. The last two tests call the frame buffer and the frame parser directly.
 */
#include "cloud/notification_stream.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "cloud/cloud_commands.hpp"
#include "cloud_fixture.hpp"
#include "core/logging.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Collects emitted events; tests wait for what they expect instead of sleeping.
class EventLog {
 public:
  cloud::EventEmitter emitter() {
    return [this](std::string_view event, const Json& payload) {
      std::scoped_lock lock(mutex_);
      events_.emplace_back(std::string(event), payload);
      changed_.notify_all();
    };
  }
  bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    // The count is tested under the lock before the first sleep, so events that came in earlier
    // are not missed. The result is false on timeout, and on success more than n events may be
    // there.
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::scoped_lock lock(mutex_);
    return events_;
  }
  std::vector<Json> payloads(std::string_view name) {
    std::vector<Json> out;
    // events() takes the lock itself and hands back a copy. Holding mutex_ here as well would
    // deadlock, as std::mutex is not recursive.
    for (auto& [event, payload] : events())
      if (event == name) out.push_back(payload);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

Json status(std::uint64_t generation, bool connected) {
  return Json{{"generation", generation}, {"connected", connected}};
}
Json notification(const char* id, Json event_id) {
  return Json{{"notificationId", id}, {"eventId", std::move(event_id)}};
}

class CloudStreamTest : public CloudTest {
 protected:
  CloudStreamTest() {
    cloud::StreamTiming timing;
    timing.initial_backoff = 20ms;
    timing.max_backoff = 80ms;
    timing.on_backoff = [this](std::chrono::milliseconds delay) {
      std::scoped_lock lock(backoff_mutex_);
      backoffs_.push_back(delay.count());
    };
    cloud_ = make_service(server_.base_url(), std::nullopt, std::move(timing));
  }
  std::vector<long> backoffs() {
    std::scoped_lock lock(backoff_mutex_);
    return backoffs_;
  }
  std::uint64_t start() {
    auto generation = cloud::quorvel_notification_stream_start(*cloud_, log_.emitter());
    // An EXPECT, because an ASSERT returns without a value and cannot be used in this function. On
    // failure the caller gets 0, which is also the counter's value before any start or stop.
    EXPECT_TRUE(generation) << generation.error();
    return generation.value_or(Json(0)).get<std::uint64_t>();
  }

  EventLog log_;
  std::mutex backoff_mutex_;
  std::vector<long> backoffs_;
};

TEST_F(CloudStreamTest, ForwardsNotificationEvents) {
  store(cn_session("tok.a.b"));
  SseScript script;
  // Five events come out of these chunks: the connected status and four notifications. The comment
  // and retry lines give nothing, CRLF works like LF, and two data lines of one frame are joined
  // before parsing. The id 7 is not carried over to the next frame, whose eventId is null. The
  // message event, the notificationId -1 and the capitalised Event field are passed over.
  script.chunks = {
      ": heartbeat\n\nretry: 5000\n\n",
      "event: notification\r\nid: 7\r\ndata: {\"notificationId\": 42}\r\n\r\n",
      "event:notification\ndata: {\"notificationId\":\n",
      "data:  \" abc \"}\n\nevent: message\ndata: {\"notificationId\":\"x\"}\n\n",
      "event: notification\nid:\ndata: {\"notificationId\":-1}\n\nEvent: notification\ndata: {\"notificationId\":\"y\"}\n\n",
      // A character split between two chunks arrives whole.
      "event: notification\ndata: {\"notificationId\":\"\xE4\xBD",
      "\xA0\xE5\xA5\xBD\"}\n\n",
      "event: notification\nid: 9\ndata: {\"notificationId\":\"z\"}\n\n",
  };
  server_.script_sse(script);
  EXPECT_EQ(start(), 1u);
  ASSERT_TRUE(log_.wait_for_count(5));
  const auto events = log_.events();
  EXPECT_EQ(events[0], (std::pair<std::string, Json>{"quorvel:notification-status", status(1, true)}));
  EXPECT_EQ(log_.payloads("quorvel:notification"),
            (std::vector<Json>{notification("42", "7"), notification(" abc ", nullptr), notification("你好", nullptr),
                               notification("z", "9")}));
  auto seen = server_.requests_to("/resource/sse");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("accept"), "text/event-stream");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok.a.b");
  EXPECT_EQ(seen[0].header("x-region"), "CN");
}

TEST_F(CloudStreamTest, OversizedRemainderIsDroppedAfterCompleteEvents) {
  store(cn_session("tok.a.b"));
  SseScript script;
  // 17,000 bytes without a closing blank line exceed the pending limit, so that frame is lost
  // while the complete one ahead of it is still delivered. The next chunk begins with the tail of
  // the lost frame, which has no event line and yields nothing, and reading goes on with the frame
  // after it.
  script.chunks = {
      "event: notification\ndata: {\"notificationId\":\"before\"}\n\nevent: notification\ndata: \"" +
          std::string(17'000, 'x'),
      "\"\n\nevent: notification\ndata: {\"notificationId\":\"after\"}\n\n",
  };
  server_.script_sse(script);
  start();
  ASSERT_TRUE(log_.wait_for_count(3));
  EXPECT_EQ(log_.payloads("quorvel:notification"),
            (std::vector<Json>{notification("before", nullptr), notification("after", nullptr)}));
}

TEST_F(CloudStreamTest, RefusedConnectionsBackOffAndSuccessResetsTheDelay) {
  std::filesystem::create_directories(dir_ / "logs");
  ASSERT_TRUE(install_log_output(dir_ / "logs", "qv"));
  store(cn_session("secret.tok.en"));
  SseScript refused;
  refused.status = 401;
  refused.error_body = "no";
  for (int i = 0; i < 5; ++i) server_.script_sse(refused);
  SseScript ok;
  ok.chunks = {": hi\n\n"};
  ok.keep_open = false;  // ends after its chunk: a disconnect without error
  server_.script_sse(ok);
  refused.status = 503;
  server_.script_sse(refused);
  const auto generation = start();
  // Five refusals give five events, the good connection two and the 503 one. The ninth comes from
  // the attempt after the seventh delay, so the list compared below is filled by then.
  ASSERT_TRUE(log_.wait_for_count(9));
  cloud_->stream.stop();
  // Doubling up to the cap; a connection that came up starts again at the initial delay.
  auto delays = backoffs();
  ASSERT_GE(delays.size(), 7u);
  // Further attempts may have added delays before the stop, so the comparison covers the first
  // seven.
  delays.resize(7);
  EXPECT_EQ(delays, (std::vector<long>{20, 40, 80, 80, 80, 20, 40}));
  auto statuses = log_.payloads("quorvel:notification-status");
  ASSERT_GE(statuses.size(), 8u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(statuses[i], status(generation, false));
  EXPECT_EQ(statuses[5], status(generation, true));
  EXPECT_EQ(statuses[6], status(generation, false));
  remove_log_output();
  const std::string logged = read_text(dir_ / "logs" / "qv.log");
  EXPECT_NE(logged.find("QuorVel notification SSE disconnected: 通知 SSE 连接失败: 401 Unauthorized"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("secret.tok.en"), std::string::npos);
}

TEST_F(CloudStreamTest, GenerationsStartAndStop) {
  // Without a session nothing changes.
  override_ui_language_for_testing(false);
  EXPECT_EQ(cloud::quorvel_notification_stream_start(*cloud_, log_.emitter()).error(), "当前未登录，请先登录");
  EXPECT_EQ(cloud_->stream.generation(), 0u);
  // A stop before any start still moves the counter.
  EXPECT_EQ(cloud::quorvel_notification_stream_stop(*cloud_, 0).value(), Json(nullptr));
  store(cn_session("tok.a.b"));
  // The stop above moved the counter from 0 to 1, so this start gets 2. The next one takes 3 and
  // replaces the running stream.
  EXPECT_EQ(start(), 2u);
  ASSERT_TRUE(log_.wait_for_count(1));
  EXPECT_EQ(start(), 3u);
  ASSERT_TRUE(log_.wait_for_count(2));
  // A stale generation stops nothing.
  EXPECT_EQ(cloud::quorvel_notification_stream_stop(*cloud_, 2).value(), Json(nullptr));
  EXPECT_EQ(cloud_->stream.generation(), 3u);
  EXPECT_EQ(cloud::quorvel_notification_stream_stop(*cloud_, 3).value(), Json(nullptr));
  EXPECT_EQ(cloud_->stream.generation(), 4u);
  std::this_thread::sleep_for(100ms);
  // The replaced and the stopped stream each said "connected" once and nothing after.
  EXPECT_EQ(log_.payloads("quorvel:notification-status"), (std::vector<Json>{status(2, true), status(3, true)}));
  EXPECT_EQ(server_.sse_connections(), 2);
}

TEST_F(CloudStreamTest, EndsQuietlyWhenTheSessionIsGone) {
  store(cn_session("tok.a.b"));
  SseScript once;
  once.keep_open = false;
  server_.script_sse(once);
  start();
  ASSERT_TRUE(log_.wait_for_count(2));  // connected, then disconnected
  std::filesystem::remove(auth_file());
  // Well beyond the 20 ms first delay, so a retry that connected would show up as a second
  // connection and a third event.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(server_.sse_connections(), 1);
  EXPECT_EQ(log_.events().size(), 2u);
}

TEST_F(CloudStreamTest, LogoutStopsTheStream) {
  store(cn_session("tok.a.b"));
  start();
  ASSERT_TRUE(log_.wait_for_count(1));
  // An open connection ended by a logout must not be reported as disconnected, so the count stays
  // at the one connected event.
  ASSERT_TRUE(cloud::quorvel_auth_logout(*cloud_));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log_.events().size(), 1u);
  EXPECT_EQ(server_.sse_connections(), 1);
}

TEST_F(CloudStreamTest, RunsOverTlsWithTheTrustedCertificate) {
  const auto material = make_self_signed_certificate();
  FakeCloud tls_server(material);
  SseScript script;
  script.chunks = {"event: notification\ndata: {\"notificationId\":\"t\"}\n\n"};
  tls_server.script_sse(script);
  // Replaces the fixture's service, which points at the plain server, and hands over the PEM of
  // the certificate the new server was built with.
  cloud_ = make_service(tls_server.base_url(), material.cert_pem);
  store(cn_session("tok.a.b"));
  start();
  ASSERT_TRUE(log_.wait_for_count(2));
  EXPECT_EQ(log_.payloads("quorvel:notification"), (std::vector<Json>{notification("t", nullptr)}));
  cloud_.reset();  // its stream task ends before the server goes away
}

TEST(CloudSseFrames, BufferSplitsDecodesAndBounds) {
  cloud::SseFrameBuffer buffer;
  // The blank line closes frame a, while b and its newline wait. The newline that opens the next
  // push completes b's blank line, so b comes out together with c.
  auto pushed = buffer.push("a\r\n\r\nb\n");
  EXPECT_EQ(pushed.frames, (std::vector<std::string>{"a"}));
  pushed = buffer.push("\nc\xFF\n\n");
  EXPECT_EQ(pushed.frames, (std::vector<std::string>{"b", "c\xEF\xBF\xBD"}));
  // Exactly the limit stays; one byte more is dropped.
  pushed = buffer.push(std::string(cloud::SseFrameBuffer::kMaxPendingBytes, 'x'));
  EXPECT_FALSE(pushed.dropped_oversized);
  // The overflow throws away the whole pending text, not just the excess byte, so the buffer is
  // empty afterwards.
  pushed = buffer.push("y");
  EXPECT_TRUE(pushed.dropped_oversized);
  EXPECT_EQ(buffer.pending_bytes(), 0u);
}

TEST(CloudSseFrames, ParsesNotificationFields) {
  struct Case {
    const char* frame;
    std::optional<Json> payload;
  };
  // A repeated id takes the last value, and an empty id gives an empty text where a missing one
  // gives null. An empty notificationId is accepted, but a fraction or null is not. The
  // ideographic space after "data:" is trimmed like a plain one, and field names are
  // case-sensitive.
  const Case cases[] = {
      {"event: notification\nid: 7\ndata: {\"notificationId\":42}", notification("42", "7")},
      {"event: notification\nid: 1\nid: \ndata: {\"notificationId\":\"a\"}", notification("a", "")},
      {"event: notification\ndata: {\"notificationId\":\ndata: \"\"}", notification("", nullptr)},
      {"event: notification\ndata:\u3000\"\u3053\"  ", std::nullopt},  // a string, not an object
      {"event: notification\ndata:\u3000{\"notificationId\":\"\u3053\"}  ", notification("\u3053", nullptr)},
      {"data: {\"notificationId\":1}", std::nullopt},
      {"event: other\ndata: {\"notificationId\":1}", std::nullopt},
      {"EVENT: notification\ndata: {\"notificationId\":1}", std::nullopt},
      {"event: notification\ndata: {\"notificationId\":1.5}", std::nullopt},
      {"event: notification\ndata: {\"notificationId\":null}", std::nullopt},
      {"event: notification\ndata: [1]", std::nullopt},
      {"event: notification\ndata: {oops", std::nullopt},
      {"event: notification", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(cloud::parse_notification_frame(c.frame), c.payload);
  }
}

}  // namespace
}  // namespace quorvel::testing
