#pragma once
// A loopback stand-in for the account service: speaks the {code, msg, data} envelope over plain
// HTTP or TLS, answers from a script (replies, delays, truncated bodies, redirects) and records
// every request it saw. Used by the cloud tests in-process and, as the qv_fake_cloud program, by
// end-to-end tests of the front end.
//
// The member's data (ledger, payments, subscriptions, messages, the update feed) is kept as
// state once install_default_member_data() ran; scripted replies still win over it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quorvel::testing {

class MemberService;

struct TlsMaterial {
  std::string cert_pem;  // self-signed, for localhost and 127.0.0.1; also the client's trusted root
  std::string key_pem;
};

// A fresh key and certificate, made at test time.
TlsMaterial make_self_signed_certificate();

struct RecordedRequest {
  std::string method;
  std::string target;  // path with the query, as sent
  std::string path;    // without the query
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-cased

  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
  Json json_body() const;
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};       // before the head is sent
  std::chrono::milliseconds body_delay{0};  // after the head, before the body
  bool truncate_body = false;               // announce more bytes than are sent, then close
  std::optional<std::string> location;      // sent as Location (with a 3xx status)
};

// One connection to /resource/sse.
struct SseScript {
  int status = 200;
  std::string error_body;             // the body of a non-200 answer
  std::vector<std::string> chunks;    // each written as its own HTTP chunk
  std::chrono::milliseconds gap{30};  // between chunks
  bool keep_open = true;              // after the chunks, until close_sse_streams()
};

// {"code":code,"msg":msg,"data":data}; data left out when nullopt.
std::string envelope_text(std::optional<Json> data, Json code = 200, std::optional<std::string> msg = "ok");
// The string at `key` of a JSON object; `fallback` when it is not an object or the value is no string.
std::string text_of(const Json& object, const char* key, std::string fallback = {});
// An unsigned JWT whose payload carries `exp` (seconds since 1970).
// Base64url without padding, as JWT segments use it.
std::string base64url(std::string_view bytes);
std::string make_jwt(std::int64_t exp, const std::string& subject = "1001");

// Routes a user of the server adds beside the scripted replies (the task API and its control
// routes). `before` sees every request first and keeps it by returning true; `fallback` gets
// what no scripted reply answered; `after` sees every answer before it is sent.
struct FakeCloudHooks {
  std::function<bool(const httplib::Request&, httplib::Response&)> before;
  std::function<bool(const httplib::Request&, httplib::Response&)> fallback;
  std::function<void(const httplib::Request&, httplib::Response&)> after;
};

class FakeCloud {
 public:
  explicit FakeCloud(std::optional<TlsMaterial> tls = std::nullopt);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  int port() const { return port_; }
  // http://127.0.0.1:port, or https://localhost:port with TLS.
  std::string base_url() const;
  std::string base_url_for_host(const std::string& host) const;

  // Replies for "METHOD path" (path without query), used in order; the last one repeats.
  void script(const std::string& method, const std::string& path, ScriptedReply reply);
  // Replaces every reply scripted for the path by this one.
  void script_only(const std::string& method, const std::string& path, ScriptedReply reply);
  // Replaces every reply scripted for the path by this one.
  void script_json(const std::string& method, const std::string& path, const std::string& envelope, int status = 200);
  // Connections to /resource/sse take these in order; afterwards a connection gets 200 and stays
  // open without events.
  void script_sse(SseScript script);
  void close_sse_streams();
  int sse_connections() const;
  // Streams connected now and held open (scripted chunks sent, waiting for more).
  int open_sse_streams() const;
  // Writes `frame` on every stream that is open now; returns how many.
  int push_sse_frame(const std::string& frame);

  // Sensible answers for sign-in, SMS codes, registration, profile and recharge hand-off, as a
  // China-edition account, so the program can run against this server. A sign-in answers with
  // the account it was given (user name, e-mail address or phone number) and the profile names
  // the account signed in last ("demo" before any); every account shares one token. Scripted
  // replies for these routes still answer first.
  void install_default_account();
  // Sensible answers for the member's data: pricing tips, creating a voice, client configuration
  // ("select_style", "theme", "pay_order_prices") and styles as scripted replies; the balance,
  // the ledger, WeChat Pay orders, subscriptions, announcements, notifications and the update
  // feed as the state of a MemberService (docs/fake-cloud.md). The voice library is the task
  // API's, which holds its preview files.
  void install_default_member_data();

  // The member-data control routes (`route` is the path after "/__fake/"), with "sse" and
  // "sse/close" for the event streams; nullopt when the route is none of these. Throws
  // std::invalid_argument for an unusable body.
  std::optional<Json> control(const std::string& method, const std::string& route, const Json& body);
  // The member data back to its starting state (nothing when it was never installed).
  void reset_member_data();

  // The token the default account signs in with (empty before install_default_account).
  std::string account_token() const;

  void set_hooks(FakeCloudHooks hooks);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace quorvel::testing
