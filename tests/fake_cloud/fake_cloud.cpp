/*
 * Runs a local HTTP or HTTPS server that plays the cloud for tests. A request passes the before
 * hook, is recorded, and is answered by the first that can: a scripted reply, the default account,
 * the member service, the fallback hook, or a 404 envelope. The event stream has its own handler,
 * which sends scripted chunks and then, if kept open, the frames that tests push. Handler threads
 * and test threads share Impl under one mutex, and a condition variable wakes open streams. The
 * account and member data answer only after their install calls.
 */
#include "fake_cloud/fake_cloud.hpp"

#include <httplib.h>
#include <openssl/pem.h>

#include <fmt/format.h>

#include <atomic>
#include <stdexcept>

#include "fake_cloud/member_service.hpp"

namespace quorvel::testing {
namespace {

// Frames pushed to the event streams are kept this long, for streams that are still sending
// their scripted chunks when the push comes.
constexpr std::size_t kMaxPushedFrames = 1000;

// Changes only A to Z and leaves other bytes alone, whatever the locale.
std::string lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// Base64 with the URL alphabet and no padding. Bytes enter the buffer from the right, and groups
// of six bits leave from the top of the bits not yet written.
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : bytes) {
    // The cast keeps bytes above 0x7F from being sign-extended over the bits already held. At most
    // 4 bits are left over from earlier bytes, so what the shift pushes out of the 32 bits was
    // written long ago.
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 0x3Fu]);
    }
  }
  // Fills the last group with zero bits. For "a" (0x61) the loop writes 24, "Y", and leaves 2
  // bits; shifted left by 4 they give 16, "Q", so the result is "YQ".
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3Fu]);
  return out;
}

// With exceptions switched off, a body that is not JSON gives a discarded value instead of a
// throw.
Json RecordedRequest::json_body() const { return Json::parse(body, nullptr, false); }

// The code is present in any envelope, while msg and data are left out when not given: nullopt,
// 400 and "x" give {"code":400,"msg":"x"}. A Json null passed as data is still written, as null.
std::string envelope_text(std::optional<Json> data, Json code, std::optional<std::string> msg) {
  Json json = Json::object();
  json["code"] = std::move(code);
  if (msg) json["msg"] = *msg;
  if (data) json["data"] = std::move(*data);
  return json.dump();
}

// Falls back when the key is missing or holds something other than a string, so {"username":5}
// counts as no user name. A discarded value from a failed parse is no object and falls back as
// well.
std::string text_of(const Json& object, const char* key, std::string fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Builds the three dot-separated parts of a token. exp is in seconds since the epoch. The third
// part encodes a fixed word and is not computed from the other two, so the token suits readers of
// the claims, not a signature check.
std::string make_jwt(std::int64_t exp, const std::string& subject) {
  Json payload{{"sub", subject}, {"exp", exp}};
  return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(payload.dump()) + "." + base64url("signature");
}

// State shared by the server's handler threads and the test's own calls. The mutex is not
// recursive, so a method that holds it must not call another one that locks it.
struct FakeCloud::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  mutable std::mutex mutex;
  std::map<std::string, std::deque<ScriptedReply>> replies;  // guarded by mutex
  std::deque<SseScript> sse_scripts;                         // guarded by mutex
  std::vector<RecordedRequest> recorded;                     // guarded by mutex
  int sse_count = 0;                                         // guarded by mutex
  // Each stream remembers the value it started with and ends once this differs; raising it closes
  // the present streams without touching later ones.
  std::uint64_t sse_epoch = 0;                               // guarded by mutex
  bool stopping = false;                                     // guarded by mutex
  std::string account_token;                                 // guarded by mutex
  // Empty means that the default account is off and its routes fall through to the next source.
  std::optional<std::string> account_name;                   // guarded by mutex; set by install_default_account
  std::shared_ptr<const FakeCloudHooks> hooks;               // guarded by mutex
  std::shared_ptr<MemberService> members;                    // guarded by mutex
  std::deque<std::string> sse_pushed;                        // guarded by mutex
  // Frame number n sits at sse_pushed[n - sse_pushed_base], so a stream's position stays valid
  // when old frames are dropped.
  std::uint64_t sse_pushed_base = 0;                         // guarded by mutex; index of the first kept frame
  // Atomic because streams change it without holding the mutex.
  std::atomic<int> sse_open{0};
  std::condition_variable sse_changed;

  // Header names are stored in lower case, so tests look them up in one spelling. The copy is made
  // before locking, which keeps the lock short.
  void record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    r.body = req.body;
    for (const auto& [name, value] : req.headers) r.headers.emplace(lower(name), value);
    std::scoped_lock lock(mutex);
    recorded.push_back(std::move(r));
  }

  // The key is method, space and path without the query. Replies are used up in order, but the
  // last one stays: after scripting A and B, the answers are A, B, B and so on.
  std::optional<ScriptedReply> next_reply(const std::string& key) {
    std::scoped_lock lock(mutex);
    auto it = replies.find(key);
    if (it == replies.end() || it->second.empty()) return std::nullopt;
    ScriptedReply reply = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return reply;
  }

  // Returns shared ownership, so a hook in use survives a set_hooks call made meanwhile. The lock
  // is released before the hook runs, which lets the hook call back into the fake.
  std::shared_ptr<const FakeCloudHooks> current_hooks() const {
    std::scoped_lock lock(mutex);
    return hooks;
  }

  // The service must be used outside the lock: its push_event hook ends in push_sse_frame, which
  // takes the same mutex.
  std::shared_ptr<MemberService> current_members() const {
    std::scoped_lock lock(mutex);
    return members;
  }

  // The default account's sign-in and profile: a sign-in answers with the account it was given
  // (the user name or e-mail address, or the phone number), and the profile names the account
  // signed in last; before any sign-in it is "demo". Everyone shares the one token.
  bool handle_account(const httplib::Request& req, httplib::Response& res) {
    const bool password = req.method == "POST" && req.path == "/member/auth/login";
    const bool phone = req.method == "POST" && req.path == "/member/auth/login/phone";
    const bool profile = req.method == "GET" && req.path == "/member/center/profile";
    if (!password && !phone && !profile) return false;
    // Held to the end, so the name and token in one answer belong together and parallel sign-ins
    // do not mix.
    std::scoped_lock lock(mutex);
    if (!account_name) return false;
    if (profile) {
      const Json answer{{"memberId", 1001},
                        {"username", *account_name},
                        {"nickname", *account_name},
                        {"region", "CN"},
                        {"balance", 0}};
      res.set_content(envelope_text(answer), "application/json");
      return true;
    }
    const Json body = Json::parse(req.body, nullptr, false);
    std::string given = text_of(body, password ? "username" : "phone");
    // The e-mail address counts only when the user name is missing or empty. A body that is not
    // JSON leaves both empty and gets the 400 below.
    if (password && given.empty()) given = text_of(body, "email");
    if (given.empty()) {
      res.status = 400;
      res.set_content(envelope_text(std::nullopt, 400, password ? "missing username or email" : "missing phone"),
                      "application/json");
      return true;
    }
    // Reached only by an accepted sign-in, so a refused one leaves the earlier name in the
    // profile.
    account_name = given;
    const Json account{{"token", account_token}, {"memberId", 1001},   {"username", given},    {"nickname", given},
                       {"region", "CN"},         {"expiresIn", 86400}, {"uiLanguage", "zh-CN"}};
    res.set_content(envelope_text(account), "application/json");
    return true;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    const auto added = current_hooks();
    // A request that the before hook answers is not recorded and uses up no scripted reply.
    if (added && added->before && added->before(req, res)) return;
    record(req);
    // Taken before the other sources are asked, so a script can override the default account and
    // the member service on their own paths.
    auto reply = next_reply(req.method + " " + req.path);
    if (!reply && handle_account(req, res)) return;
    if (!reply) {
      if (const auto held = current_members(); held && held->handle(req, res)) return;
    }
    if (!reply && added && added->fallback && added->fallback(req, res)) return;
    if (!reply) {
      res.status = 404;
      res.set_content(envelope_text(std::nullopt, 404, "not scripted: " + req.method + " " + req.path),
                      "application/json");
      return;
    }
    // Sleeps without the mutex, so other requests go on while this one waits.
    if (reply->delay.count() > 0) std::this_thread::sleep_for(reply->delay);
    res.status = reply->status;
    if (reply->location) res.set_header("Location", *reply->location);
    if (reply->truncate_body || reply->body_delay.count() > 0) {
      // For a truncated reply the announced length is 100 more than what is sent: a body of 20
      // bytes is announced as 120, and the client sees the connection end early.
      const std::size_t announced = reply->body.size() + (reply->truncate_body ? 100 : 0);
      res.set_content_provider(announced, reply->content_type,
                               [body = reply->body, pause = reply->body_delay, truncate = reply->truncate_body](
                                   std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // httplib has sent the headers by the time it asks for content,
                                 // so this pause falls between headers and body, unlike delay,
                                 // which holds back the whole answer.
                                 if (offset == 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
                                 if (offset < body.size()) {
                                   sink.write(body.data() + offset, body.size() - offset);
                                   return true;
                                 }
                                 return !truncate;  // false closes the connection short of the announced length
                               });
      return;
    }
    res.set_content(reply->body, reply->content_type);
  }

  // Counts the connection and takes the next script, or a default one when none is queued. An
  // error status is answered at once; otherwise the chunks go out with a gap before each, and the
  // stream then ends or stays open for pushed frames.
  void handle_sse(const httplib::Request& req, httplib::Response& res) {
    record(req);
    SseScript script;
    std::uint64_t epoch = 0;
    std::uint64_t next_pushed = 0;  // frames pushed from now on reach this stream
    {
      std::scoped_lock lock(mutex);
      ++sse_count;
      if (!sse_scripts.empty()) {
        script = std::move(sse_scripts.front());
        sse_scripts.pop_front();
      }
      epoch = sse_epoch;
      // Noted at connection time, under the same lock as the epoch. Frames pushed while the chunks
      // are still going out are sent afterwards, and older ones are not replayed.
      next_pushed = sse_pushed_base + sse_pushed.size();
    }
    if (script.status != 200) {
      res.status = script.status;
      res.set_content(script.error_body, "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider("text/event-stream", [this, script = std::move(script), epoch, next_pushed](
                                                              std::size_t, httplib::DataSink& sink) mutable {
      for (const auto& chunk : script.chunks) {
        std::this_thread::sleep_for(script.gap);
        if (!sink.is_writable()) return false;
        sink.write(chunk.data(), chunk.size());
      }
      if (script.keep_open) {
        // Counts a stream as open only from here, after its scripted chunks. The destructor lowers
        // the count on each way out, including the early returns.
        struct Held {
          std::atomic<int>& open;
          explicit Held(std::atomic<int>& o) : open(o) { ++open; }
          ~Held() { --open; }
        } held(sse_open);
        std::unique_lock lock(mutex);
        // A close made while the chunks were still going out is noticed here too: the epoch
        // already differs, so the loop is skipped.
        while (!stopping && sse_epoch == epoch) {
          const std::uint64_t end = sse_pushed_base + sse_pushed.size();
          if (next_pushed < end) {
            std::vector<std::string> frames;
            // A stream that fell far behind continues at the oldest frame still kept. With
            // next_pushed 5, base 20 and end 1020 it sends frames 20 to 1019; without the max the
            // index would wrap around.
            for (auto i = std::max(next_pushed, sse_pushed_base); i < end; ++i)
              frames.push_back(sse_pushed[static_cast<std::size_t>(i - sse_pushed_base)]);
            next_pushed = end;
            lock.unlock();  // a slow reader must not hold up the others
            for (const auto& frame : frames) {
              if (!sink.is_writable()) return false;
              sink.write(frame.data(), frame.size());
            }
            lock.lock();
            // Checks again before waiting, because a push, close or stop that came while the lock
            // was released has already sent its notification.
            continue;
          }
          // The limit lets the loop notice a client that has gone away, which signals nothing
          // here. Waking without cause is harmless, since the loop tests its conditions again.
          sse_changed.wait_for(lock, std::chrono::milliseconds(50));
          if (!sink.is_writable()) return false;
        }
      }
      sink.done();
      return true;
    });
  }
};

// With TLS material the server speaks HTTPS, otherwise plain HTTP. Routes and hooks are in place
// before the listening thread starts, and the constructor returns only once the server runs, so
// callers can connect right away.
FakeCloud::FakeCloud(std::optional<TlsMaterial> tls) : impl_(std::make_unique<Impl>()), tls_(tls.has_value()) {
  if (tls) {
    // These BIOs read straight from the strings in tls, which must stay alive until both PEM texts
    // are parsed.
    BIO* cert_bio = BIO_new_mem_buf(tls->cert_pem.data(), static_cast<int>(tls->cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(tls->key_pem.data(), static_cast<int>(tls->key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    if (cert == nullptr || key == nullptr) throw std::runtime_error("unreadable TLS material");
    impl_->server = std::make_unique<httplib::SSLServer>(cert, key);
    // The server's TLS context keeps its own references to the certificate and key, so the ones
    // made here can be released.
    X509_free(cert);
    EVP_PKEY_free(key);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& server = *impl_->server;
  Impl* impl = impl_.get();
  // httplib tries routes in the order of registration, so this one has to come before the ".*"
  // patterns, which would match the path as well.
  server.Get("/resource/sse",
             [impl](const httplib::Request& req, httplib::Response& res) { impl->handle_sse(req, res); });
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  // httplib calls this after routing and before the response is written, so the after hook can
  // still change it.
  server.set_post_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    const auto added = impl->current_hooks();
    if (added && added->after) added->after(req, res);
  });
  // The system picks a free port, which lets several fakes run side by side.
  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the fake cloud");
  // listen_after_bind blocks until stop() is called, so it needs a thread of its own.
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: stopping is set and the streams are woken first, so that they leave their
// loops. The server can then finish its handlers, and the join ensures that none still uses Impl
// when it is freed.
FakeCloud::~FakeCloud() {
  {
    std::scoped_lock lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->sse_changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeCloud::base_url() const { return base_url_for_host(tls_ ? "localhost" : "127.0.0.1"); }

std::string FakeCloud::base_url_for_host(const std::string& host) const {
  return fmt::format("{}://{}:{}", tls_ ? "https" : "http", host, port_);
}

// Adds to the end of the queue for this method and path, whereas script_only drops what was queued
// before.
void FakeCloud::script(const std::string& method, const std::string& path, ScriptedReply reply) {
  std::scoped_lock lock(impl_->mutex);
  impl_->replies[method + " " + path].push_back(std::move(reply));
}

void FakeCloud::script_only(const std::string& method, const std::string& path, ScriptedReply reply) {
  std::scoped_lock lock(impl_->mutex);
  auto& queue = impl_->replies[method + " " + path];
  queue.clear();
  queue.push_back(std::move(reply));
}

// Goes through script_only, so a second call for the same route replaces the first answer, and
// that answer then repeats.
void FakeCloud::script_json(const std::string& method, const std::string& path, const std::string& envelope,
                            int status) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = envelope;
  script_only(method, path, std::move(reply));
}

void FakeCloud::script_sse(SseScript script) {
  std::scoped_lock lock(impl_->mutex);
  impl_->sse_scripts.push_back(std::move(script));
}

// Ends the streams connected so far. A client that reconnects afterwards gets the new epoch and
// stays connected.
void FakeCloud::close_sse_streams() {
  {
    std::scoped_lock lock(impl_->mutex);
    ++impl_->sse_epoch;
  }
  impl_->sse_changed.notify_all();
}

// Counts connections since the start, including closed ones and those answered with an error
// status.
int FakeCloud::sse_connections() const {
  std::scoped_lock lock(impl_->mutex);
  return impl_->sse_count;
}

int FakeCloud::open_sse_streams() const { return impl_->sse_open.load(); }

// Returns how many streams are open at that moment. Streams still sending their chunks are not in
// that number, although those kept open get the frame later.
int FakeCloud::push_sse_frame(const std::string& frame) {
  {
    std::scoped_lock lock(impl_->mutex);
    impl_->sse_pushed.push_back(frame);
    while (impl_->sse_pushed.size() > kMaxPushedFrames) {
      impl_->sse_pushed.pop_front();
      // Moves with each dropped frame. The 1001st push removes frame 0 and sets the base to 1, so
      // frame 1 is found at index 0.
      ++impl_->sse_pushed_base;
    }
  }
  impl_->sse_changed.notify_all();
  return impl_->sse_open.load();
}

// Can be called again: the token is made anew, valid for 24 hours, while the name of the last
// sign-in is kept.
void FakeCloud::install_default_account() {
  const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(24))
                       .count();
  const std::string token = make_jwt(exp);
  {
    // The lock ends with this block, because script_json below takes the same mutex and would
    // otherwise deadlock.
    std::scoped_lock lock(impl_->mutex);
    impl_->account_token = token;
    if (!impl_->account_name) impl_->account_name = "demo";
  }
  for (const char* path : {"/member/auth/login/sms-code", "/member/auth/register/sms-code",
                           "/member/auth/register/phone", "/member/auth/register/email"})
    script_json("POST", path, envelope_text(std::nullopt));
  script_json("POST", "/member/auth/recharge-handoff", envelope_text(Json{{"token", "handoff-demo"}}));
}

void FakeCloud::install_default_member_data() {
  {
    std::scoped_lock lock(impl_->mutex);
    // A repeated call keeps the existing service and its data, but sets the scripted answers below
    // afresh.
    if (!impl_->members) {
      MemberServiceHooks hooks;
      // Both hooks hold a pointer to this object. The service is owned by Impl and uses them to
      // build addresses and to send events to open streams.
      hooks.base_url = [this] { return base_url(); };
      hooks.push_event = [this](const std::string& frame) { return push_sse_frame(frame); };
      impl_->members = std::make_shared<MemberService>(std::move(hooks));
    }
  }
  script_json("GET", "/member/center/getConsumePricingTips",
              envelope_text(Json::array({Json{{"item", "image"}, {"price", 10}}})));
  script_json("POST", "/member/voice", envelope_text(Json{{"voiceId", 2}}));
  // configValue is a string that itself holds JSON, so a client has to parse twice; the theme
  // below is a plain word.
  script_json("GET", "/client/config/select_style",
              envelope_text(Json{{"configValue", R"({"video_resolutions":[{"name":"1280_720","width":1280,)"
                                                 R"("height":720,"aspect_ratio":"16:9","description":"HD"}]})"}}));
  script_json("GET", "/client/config/theme", envelope_text(Json{{"configValue", "dark"}}));
  // Yuan; not the page's built-in amounts, so a test sees that these were read.
  script_json("GET", "/client/config/pay_order_prices",
              envelope_text(Json{{"configValue", R"({"amounts":[30,100,500]})"}}));
  // A style's picture is served here, so a page that shows it reaches no other host: a 3 x 4
  // PNG in ink grey.
  static constexpr unsigned char kInkPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
      0x03, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0xc4, 0x4f, 0x12, 0x50, 0x00, 0x00, 0x00, 0x10, 0x49,
      0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xd0, 0xb7, 0x73, 0x83, 0x20, 0x06, 0xbc, 0x2c, 0x00, 0xa6, 0xe4, 0x08, 0x65,
      0xd2, 0x42, 0xab, 0x63, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  ScriptedReply ink;
  // The length is given explicitly because the picture contains zero bytes, at which a plain C
  // string would end.
  ink.body.assign(reinterpret_cast<const char*>(kInkPng), sizeof kInkPng);
  ink.content_type = "image/png";
  script_only("GET", "/styles/ink.png", std::move(ink));
  const Json styles =
      Json::array({Json{{"id", 1},
                        {"name", "Ink"},
                        {"description", "ink wash"},
                        {"imgUrl", base_url() + "/styles/ink.png"},
                        {"sourceType", "SYSTEM"}},
                   Json{{"id", 2}, {"name", "Neon"}, {"description", "neon night"}, {"sourceType", "SYSTEM"}}});
  script_json("GET", "/member/style/list", envelope_text(styles));
  script_json("POST", "/member/style/copy/1", envelope_text(Json{{"id", 101}, {"name", "Ink"}}));
  script_json("POST", "/member/style/custom", envelope_text(Json{{"id", 102}, {"name", "Mine"}}));
  // The id matches the one answered by the custom style call above, so a test can create a style
  // and then delete it.
  script_json("DELETE", "/member/style/custom/102", envelope_text(std::nullopt));
}

// Handles the stream routes itself and passes the others to the member service. nullopt means that
// no service is installed or is whatever the service returned.
std::optional<Json> FakeCloud::control(const std::string& method, const std::string& route, const Json& body) {
  if (method == "GET" && route == "sse") return Json{{"connections", sse_connections()}, {"open", open_sse_streams()}};
  if (method == "POST" && route == "sse/close") {
    // Read before closing, since the streams end on their own threads and the count drops while
    // this runs.
    const int open = open_sse_streams();
    close_sse_streams();
    return Json{{"closed", open}};
  }
  const auto held = impl_->current_members();
  if (!held) return std::nullopt;
  return held->control(method, route, body);
}

void FakeCloud::reset_member_data() {
  if (const auto held = impl_->current_members()) held->reset();
}

// Empty until install_default_account has run.
std::string FakeCloud::account_token() const {
  std::scoped_lock lock(impl_->mutex);
  return impl_->account_token;
}

// Replaces the whole set of hooks. A request already in progress keeps the set it fetched, though
// its after hook is looked up anew.
void FakeCloud::set_hooks(FakeCloudHooks hooks) {
  auto shared = std::make_shared<const FakeCloudHooks>(std::move(hooks));
  std::scoped_lock lock(impl_->mutex);
  impl_->hooks = std::move(shared);
}

// Returns a copy made under the lock, so a test can walk through it while further requests arrive.
std::vector<RecordedRequest> FakeCloud::requests() const {
  std::scoped_lock lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeCloud::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

// Forgets the recorded requests only; scripts, the account and the stream counters stay as they
// are.
void FakeCloud::clear_requests() {
  std::scoped_lock lock(impl_->mutex);
  impl_->recorded.clear();
}

}  // namespace quorvel::testing
