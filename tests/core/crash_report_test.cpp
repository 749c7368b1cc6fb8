#include "core/crash_report.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/panic.hpp"
#include "core/profile.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// A loopback HTTP/1.1 server that records each request and answers 200. Small on purpose:
// one connection at a time, Content-Length bodies only, which is all the client sends.
class LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(std::string_view name) const {
      for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
              return std::tolower(a) == std::tolower(b);
            })) {
          return value;
        }
      }
      return {};
    }
  };

  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener_, raw, sizeof(address)) != 0 || ::listen(listener_, 8) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    socklen_t length = sizeof(address);
    ::getsockname(listener_, raw, &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port() const { return port_; }

  std::vector<Request> requests() const {
    std::scoped_lock lock(mutex_);
    return requests_;
  }

  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

 private:
  void serve() {
    while (!stopping_) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    std::string data;
    char buffer[4096];
    std::size_t header_end = std::string::npos;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      auto n = ::recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    std::string_view head(data.data(), header_end);
    auto line_end = head.find("\r\n");
    auto request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t content_length = 0;
    auto rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
    while (!rest.empty()) {
      auto end = rest.find("\r\n");
      auto line = rest.substr(0, end);
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        if (request.header("Content-Length").size() > 0 && content_length == 0) {
          content_length = std::stoul(request.header("Content-Length"));
        }
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
    request.body = data.substr(header_end + 4);
    while (request.body.size() < content_length) {
      auto n = ::recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    // Recorded before the answer goes out, so a client that has its answer finds it here.
    {
      std::scoped_lock lock(mutex_);
      requests_.push_back(std::move(request));
    }
    arrived_.notify_all();
    std::string_view answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 8\r\n"
        "Connection: close\r\n\r\n{\"id\":1}";
    (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Request> requests_;  // guarded by mutex_
  std::thread thread_;
};

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

CrashReportOptions loopback_options(const LoopbackServer& server) {
  auto options = crash_report_options();
  options.endpoint_key = fmt::format("http://{}@127.0.0.1:{}/42", kKey, server.port());
  return options;
}

Json parse(const std::string& text) {
  auto json = parse_json_text(text);
  EXPECT_TRUE(json.has_value()) << text;
  return json ? *json : Json();
}

// ---- Options and tags ------------------------------------------------------------------------

TEST(CrashReportOptions, BuildDefaults) {
  EXPECT_EQ(crash_report_release(), "quorvel@3.3.2");
  EXPECT_EQ(&crash_report_release(), &crash_report_release());  // built once
  auto options = crash_report_options();
  EXPECT_EQ(options.release, "quorvel@3.3.2");
  EXPECT_EQ(options.sample_rate, 1.0);
  EXPECT_EQ(options.max_breadcrumbs, 100U);
  EXPECT_FALSE(options.environment.has_value());
  // The built-in key is a setting that may be emptied at build time; when set it must be valid.
  if (!options.endpoint_key.empty()) {
    auto dsn = parse_crash_report_dsn(options.endpoint_key);
    ASSERT_TRUE(dsn) << options.endpoint_key;
    EXPECT_EQ(dsn->scheme, "https");
  }
}

TEST(CrashReportOptions, DistributionContext) {
  const auto& profile = distribution_profile();
  std::map<std::string, std::string> expected{{"distribution", "cn"},
                                              {"identifier", "cn.quorvel.client"},
                                              {"appVersion", "3.3.2"},
                                              {"updateEndpoint", profile.updaterEndpoint}};
  EXPECT_EQ(crash_report_distribution_context(), expected);
  EXPECT_TRUE(profile.updaterEndpoint.ends_with("/quorvel/version-v3.json"));
}

TEST(CrashReportDsn, AcceptsOnlyWellFormedKeys) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@ingest.example.net/4507", true},
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@ingest.example.net:8443/4507", true},
      {"http://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@127.0.0.1:9000/1", true},
      {"http://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@localhost/1", true},
      {"http://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@[::1]:9000/1", true},
      {"", false},
      {"http://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@ingest.example.net/4507", false},  // plain http off loopback
      {"http://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@127.0.0.1.example.net/1", false},
      {"ftp://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@ingest.example.net/4507", false},
      {"https://A9E4C07F2D81B6E35F0A7C9D4E2B8F16@ingest.example.net/4507", false},  // lower-case hex only
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f1@ingest.example.net/4507", false},   // 31 digits
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16:secret@ingest.example.net/4507", false},
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@/4507", false},
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@ingest.example.net/", false},
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@ingest.example.net/45/07", false},
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@ingest.example.net/4507?x=1", false},
      {"https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@in gest.example.net/4507", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_crash_report_dsn(c.text).has_value(), c.valid);
  }
  auto dsn = parse_crash_report_dsn("https://a9e4c07f2d81b6e35f0a7c9d4e2b8f16@ingest.example.net:8443/4507");
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->public_key, "a9e4c07f2d81b6e35f0a7c9d4e2b8f16");
  EXPECT_EQ(dsn->host, "ingest.example.net:8443");
  EXPECT_EQ(dsn->project, "4507");
  EXPECT_EQ(dsn->store_url(), "https://ingest.example.net:8443/api/4507/store/");
}

// ---- Account data ----------------------------------------------------------------------------

TEST(CrashReportUser, FromAccount) {
  struct Case {
    const char* user_info;
    std::optional<std::string> id;
    std::optional<std::string> username;
    bool has_user;
  };
  const Case cases[] = {
      {R"({"memberId":"  m-1 ","username":"alice"})", "m-1", "alice", true},
      {R"({"memberId":12345})", "12345", std::nullopt, true},
      {R"({"member_id":678,"nickname":"n"})", "678", "n", true},
      // The presence of memberId decides, even when it is null.
      {R"({"memberId":null,"member_id":"m-2"})", std::nullopt, std::nullopt, false},
      {R"({"memberId":null,"member_id":"m-2","userName":"bob"})", std::nullopt, "bob", true},
      {R"({"memberId":"   ","username":"x"})", std::nullopt, "x", true},
      {R"({"memberId":true,"username":"x"})", std::nullopt, "x", true},
      // Blank names are passed over; the next key's text is trimmed.
      {R"({"username":"   ","nickName":"Carol "})", std::nullopt, "Carol", true},
      {"{\"username\":\"\u3000\",\"nickname\":\"\u3000\u6797\u3000\"}", std::nullopt, "\u6797", true},
      {R"({"username":5,"userName":"second"})", std::nullopt, "second", true},
      {R"({"userName":"a","username":"b"})", std::nullopt, "b", true},  // key order, not member order
      {R"({"email":"a@example.com","ip":"10.0.0.1","token":"t"})", std::nullopt, std::nullopt, false},
      {R"([{"memberId":"1"}])", std::nullopt, std::nullopt, false},
      {R"("alice")", std::nullopt, std::nullopt, false},
      {"null", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_info);
    auto user = crash_report_user_from_account(parse(c.user_info));
    ASSERT_EQ(user.has_value(), c.has_user);
    if (!user) continue;
    EXPECT_EQ(user->id, c.id);
    EXPECT_EQ(user->username, c.username);
  }
}

TEST(CrashReportUser, AccountRegion) {
  struct Case {
    const char* user_info;
    std::optional<std::string> region;
  };
  const Case cases[] = {
      {R"({"region":" cn "})", "CN"},
      {R"({"region":"CN"})", "CN"},
      {R"({"region":"en"})", "EN"},
      {R"({"region":"US"})", std::nullopt},
      {R"({"region":"China"})", std::nullopt},
      {R"({"region":86})", std::nullopt},
      {R"({"region":null})", std::nullopt},
      {R"({"memberId":"1"})", std::nullopt},
      {R"([{"region":"CN"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_info);
    auto info = parse(c.user_info);
    EXPECT_EQ(account_region_from_user_info(&info), c.region);
  }
  EXPECT_EQ(account_region_from_user_info(nullptr), std::nullopt);
}

TEST(CrashReportScrub, SecretsNeverReachAnEvent) {
  struct Case {
    const char* text;
    const char* scrubbed;
  };
  const Case cases[] = {
      {"request failed: token=abc123&page=2", "request failed: token=[Filtered]&page=2"},
      {R"({"token":"eyJhbGciOi","userName":"bob"})", R"({"token":"[Filtered]","userName":"bob"})"},
      {"Authorization: Bearer eyJ.x.y", "Authorization: Bearer [Filtered]"},
      {"sent bearer abc.def to server", "sent bearer [Filtered] to server"},
      {"password: hunter2, user: bob", "password: [Filtered], user: bob"},
      {"accessToken = 'q1w2'", "accessToken = '[Filtered]'"},
      {"disk full at /tmp/token_cache", "disk full at /tmp/token_cache"},
      {"index out of range: 5 >= 3", "index out of range: 5 >= 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scrub_crash_report_text(c.text), c.scrubbed);
  }
}

// ---- The client ------------------------------------------------------------------------------

TEST(CrashReportClient, InactiveWithoutAValidKey) {
  LoopbackServer server;
  for (std::string key :
       {std::string(), fmt::format("http://{}@example.net:{}/42", kKey, server.port()), std::string("not a key")}) {
    SCOPED_TRACE(key);
    auto options = crash_report_options();
    options.endpoint_key = key;
    auto guard = start_crash_report_client(options);
    EXPECT_FALSE(guard.is_active());
    EXPECT_FALSE(is_crash_report_client_active());
    configure_crash_report_scope();
    set_crash_report_user(parse(R"({"memberId":"m-1","region":"CN"})"));
    capture_crash_report_message("nothing goes out");
    EXPECT_TRUE(flush_crash_reports(1s));
    EXPECT_EQ(crash_report_scope(), std::nullopt);
    EXPECT_TRUE(captured_crash_report_events().empty());
  }
  EXPECT_FALSE(server.wait_for_requests(1, 200ms));
}

TEST(CrashReportClient, ScopeFollowsTheAccount) {
  LoopbackServer server;
  auto guard = start_crash_report_client(loopback_options(server));
  ASSERT_TRUE(guard.is_active());
  configure_crash_report_scope();
  auto edition = crash_report_distribution_context();

  auto scope = crash_report_scope();
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->tags, edition);
  EXPECT_FALSE(scope->user);

  set_crash_report_user(parse(R"({"memberId":"m-9","nickName":"Dee ","region":" en ","token":"t0k"})"));
  scope = crash_report_scope();
  EXPECT_EQ(scope->user, (CrashReportUser{"m-9", "Dee"}));
  EXPECT_EQ(scope->tags.at("accountRegion"), "EN");

  set_crash_report_user(parse(R"([1,2])"));  // not an object: no user, anonymous
  scope = crash_report_scope();
  EXPECT_FALSE(scope->user);
  EXPECT_EQ(scope->tags.at("accountRegion"), "anonymous");

  set_crash_report_user(parse(R"({"member_id":7,"region":"JP"})"));
  EXPECT_EQ(crash_report_scope()->user, (CrashReportUser{"7", std::nullopt}));
  EXPECT_EQ(crash_report_scope()->tags.at("accountRegion"), "anonymous");

  // Sign-out: the user goes, the region is anonymous, the edition tags stay.
  set_crash_report_user(parse(R"({"memberId":"m-9","region":"CN"})"));
  set_crash_report_user(std::nullopt);
  scope = crash_report_scope();
  EXPECT_FALSE(scope->user);
  auto expected_tags = edition;
  expected_tags["accountRegion"] = "anonymous";
  EXPECT_EQ(scope->tags, expected_tags);
}

TEST(CrashReportClient, SendsEventsToTheEndpoint) {
  LoopbackServer server;
  {
    auto guard = start_crash_report_client(loopback_options(server));
    ASSERT_TRUE(guard.is_active());
    configure_crash_report_scope();
    set_crash_report_user(parse(R"({"memberId":"m-1","username":"alice","region":"cn","token":"secret-t0k"})"));
    add_crash_report_breadcrumb("http", "GET /api/profile?token=abc");
    capture_crash_report_message("project index broken; Authorization: Bearer eyJsecret");
    EXPECT_TRUE(flush_crash_reports(5s));
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    ASSERT_EQ(captured_crash_report_events().size(), 1U);
  }
  EXPECT_FALSE(is_crash_report_client_active());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/42/store/");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_NE(request.header("X-Sentry-Auth").find(fmt::format("sentry_key={}", kKey)), std::string::npos);
  EXPECT_EQ(request.body.find("secret-t0k"), std::string::npos);
  EXPECT_EQ(request.body.find("eyJsecret"), std::string::npos);
  EXPECT_EQ(request.body.find("token=abc"), std::string::npos);

  auto event = parse(request.body);
  EXPECT_EQ(event["release"], "quorvel@3.3.2");
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["event_id"].get<std::string>().size(), 32U);
  EXPECT_EQ(event["message"]["formatted"], "project index broken; Authorization: Bearer [Filtered]");
  EXPECT_EQ(event["tags"]["distribution"], "cn");
  EXPECT_EQ(event["tags"]["identifier"], "cn.quorvel.client");
  EXPECT_EQ(event["tags"]["appVersion"], "3.3.2");
  EXPECT_EQ(event["tags"]["accountRegion"], "CN");
  EXPECT_EQ(event["user"], parse(R"({"id":"m-1","username":"alice"})"));  // no e-mail, no address
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "GET /api/profile?token=[Filtered]");
  EXPECT_FALSE(event.contains("environment"));
}

TEST(CrashReportClient, PanicIsSentBeforeThePreviousHookRuns) {
  LoopbackServer server;
  auto guard = start_crash_report_client(loopback_options(server));
  ASSERT_TRUE(guard.is_active());
  configure_crash_report_scope();

  // The hook chain as a panic would run it, minus the abort at the end.
  auto hook = take_panic_hook();
  ASSERT_TRUE(hook);
  ::testing::internal::CaptureStderr();
  auto started = std::chrono::steady_clock::now();
  hook(PanicInfo{"index 3 out of range for length 2", std::source_location::current()});
  auto elapsed = std::chrono::steady_clock::now() - started;
  auto err = ::testing::internal::GetCapturedStderr();

  // Sent synchronously: the request is in by the time the hook returns.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_LT(elapsed, 2500ms);
  EXPECT_NE(err.find("index 3 out of range for length 2"), std::string::npos);  // the previous hook ran
  auto event = parse(requests[0].body);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["exception"]["values"][0]["type"], "panic");
  EXPECT_EQ(event["exception"]["values"][0]["value"], "index 3 out of range for length 2");
  EXPECT_EQ(event["tags"]["distribution"], "cn");
}

TEST(CrashReportClient, UnreachableEndpointDoesNotHoldUpTheCaller) {
  std::uint16_t closed_port = 0;
  {
    LoopbackServer server;  // take a port, then free it: nothing listens there afterwards
    closed_port = server.port();
  }
  auto options = crash_report_options();
  options.endpoint_key = fmt::format("http://{}@127.0.0.1:{}/42", kKey, closed_port);
  auto started = std::chrono::steady_clock::now();
  {
    auto guard = start_crash_report_client(options);
    ASSERT_TRUE(guard.is_active());
    for (int i = 0; i < 100; ++i) capture_crash_report_message(fmt::format("event {}", i));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // stopping is capped too
}

TEST(CrashReportClient, KeepsAtMostTheConfiguredBreadcrumbs) {
  LoopbackServer server;
  auto options = loopback_options(server);
  options.max_breadcrumbs = 3;
  auto guard = start_crash_report_client(options);
  for (int i = 0; i < 5; ++i) add_crash_report_breadcrumb("ui", fmt::format("step {}", i));
  capture_crash_report_message("after steps");
  auto events = captured_crash_report_events();
  ASSERT_EQ(events.size(), 1U);
  const auto& crumbs = events[0]["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 3U);
  EXPECT_EQ(crumbs[0]["message"], "step 2");
  EXPECT_EQ(crumbs[2]["message"], "step 4");
}

}  // namespace
}  // namespace quorvel
