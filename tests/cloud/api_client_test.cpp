/*
 * Checks the API client over real loopback connections: a request is sent, the scripted reply is
 * read into an envelope, and failures become errors with a stable key and a message in the current
 * language. Tests of the lower layer pass a token by hand, while the signed-in layer takes it from
 * the stored session. The language override, the session file and the cache are shared state, so a
 * test sets what it needs before it compares. Header building and the choice of base URL are
 * tested without a server.
 */
#include "cloud/api_client.hpp"

#include <gtest/gtest.h>

#include "cloud/pipeline.hpp"
#include "cloud_fixture.hpp"
#include "fakes/fake_platform.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using cloud::ApiRequest;
using cloud::HttpMethod;

// Unlike the account command fixture, this one stores no session, so a test of the signed-in layer
// has to store one first.
class CloudApiClientTest : public CloudTest {
 protected:
  // Sends a GET without a body. The token goes straight into the request and the session is not
  // consulted, so the default of no token gives an anonymous request.
  Result<cloud::ApiEnvelope> get(const std::string& path, std::chrono::milliseconds timeout = 5s,
                                 std::optional<std::string> token = std::nullopt) {
    return cloud::send_and_read(cloud_->api, ApiRequest{HttpMethod::Get, path, std::nullopt, token, timeout});
  }
  // Gives a placeholder for a success instead of reading an error that is not there. In the
  // language table the English result is not asserted to be a failure first, so an unexpected
  // success shows up as "<success>" in the mismatch.
  static std::string user_message(const Result<cloud::ApiEnvelope>& result) {
    return result ? std::string("<success>") : result.error().user_message();
  }
};

// Covers the tolerant side of reading an envelope: an unknown field is ignored, a text code with
// spaces around it, " 200 ", counts as 200, and a null data is read as no data at all.
TEST_F(CloudApiClientTest, SuccessEnvelopeCarriesData) {
  server_.script_json("GET", "/ok", R"({"code":200,"msg":"fine","data":{"a":1},"extra":true})");
  server_.script_json("GET", "/text-code", R"({"code":" 200 ","data":null})");
  auto envelope = get("/ok");
  ASSERT_TRUE(envelope) << envelope.error().display_text();
  EXPECT_EQ(envelope->msg, "fine");
  EXPECT_EQ(envelope->data, (Json{{"a", 1}}));
  auto text_code = get("/text-code");
  ASSERT_TRUE(text_code);
  EXPECT_FALSE(text_code->data.has_value());
}

// Each reply is fetched twice, once per language, so a scripted reply has to remain in place after
// its first use.
TEST_F(CloudApiClientTest, ErrorMappingsInBothLanguages) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* zh;
    const char* en;
  };
  // The HTTP status is judged before the body. With status 200, the codes 401 and 403 are still
  // shown as HTTP errors, and other failing codes show msg. In English a Chinese msg is replaced
  // by "Request failed", and the body of a status error is left out. Success needs the integer 200
  // or its plain text: 200.0, "+200", true and a missing code all fail. The invalid byte FF is
  // replaced by U+FFFD, and a repeated code is an error even when both values agree.
  const Case cases[] = {
      {"http 500", 500, "boom", "HTTP 500: boom", "HTTP request failed with status 500"},
      {"http 409 without marker", 409, "conflict", "HTTP 409: conflict", "HTTP request failed with status 409"},
      {"code 401 text", 200, R"({"code":"401","msg":"expired"})", "HTTP 401: expired",
       "HTTP request failed with status 401"},
      {"code 403 no msg", 200, R"({"code":403})", "HTTP 403: 请求失败", "HTTP request failed with status 403"},
      {"code 500 msg", 200, R"({"code":500,"msg":"Balance too low"})", "Balance too low", "Balance too low"},
      {"code 500 chinese msg", 200, R"({"code":500,"msg":"余额不足"})", "余额不足", "Request failed"},
      {"no msg", 200, R"({"code":500})", "请求失败", "Request failed"},
      {"float code", 200, R"({"code":200.0,"msg":"x"})", "x", "x"},
      {"plus code", 200, R"({"code":"+200","msg":"y"})", "y", "y"},
      {"bool code", 200, R"({"code":true,"msg":"z"})", "z", "z"},
      {"absent code", 200, R"({"msg":"w"})", "w", "w"},
      {"not json", 200, "<html>", "解析响应失败: ", "Failed to parse response: "},
      {"not utf-8", 502, "bad \xFF gateway", "HTTP 502: bad \xEF\xBF\xBD gateway",
       "HTTP request failed with status 502"},
      {"msg not text", 200, R"({"code":200,"msg":5})",
       "解析响应失败: invalid type: integer `5`, expected a string; body={\"code\":200,\"msg\":5}",
       "Failed to parse response: invalid type: integer `5`, expected a string; body={\"code\":200,\"msg\":5}"},
      {"array body", 200, "[1]", "解析响应失败: invalid type: sequence, expected struct ApiEnvelope; body=[1]",
       "Failed to parse response: invalid type: sequence, expected struct ApiEnvelope; body=[1]"},
      {"duplicate code", 200, R"({"code":200,"code":200})", "解析响应失败: duplicate field `code`",
       "Failed to parse response: duplicate field `code`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index of the row makes the path unique, for instance /case/2 for the third. The
    // subtraction needs c to be a reference into the array; with a copy the two pointers would not
    // belong together.
    const std::string path = std::string("/case/") + std::to_string(&c - cases);
    ScriptedReply reply;
    reply.status = c.status;
    reply.body = c.body;
    server_.script("GET", path, reply);
    // Set before the request and left in place while the message is read, so both steps happen in
    // the same language.
    override_ui_language_for_testing(false);
    auto zh = get(path);
    ASSERT_FALSE(zh);
    // The expected text is a prefix, so the parser's own wording after "解析响应失败: " is left open.
    EXPECT_TRUE(user_message(zh).starts_with(c.zh)) << user_message(zh);
    override_ui_language_for_testing(true);
    auto en = get(path);
    EXPECT_TRUE(user_message(en).starts_with(c.en)) << user_message(en);
  }
}

// Separates failures by the stage they happen in: before the reply head, while reading the body,
// while connecting, and before a request can be formed. The keys tell them apart, which callers
// can rely on in either language.
TEST_F(CloudApiClientTest, TransportFailures) {
  override_ui_language_for_testing(false);
  // Time-out before the head.
  ScriptedReply slow;
  // The delay of 800 ms is well over the 300 ms limit of the call below, so the head cannot arrive
  // in time.
  slow.delay = 800ms;
  slow.body = R"({"code":200})";
  server_.script("GET", "/slow", slow);
  auto timed_out = get("/slow", 300ms);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().key(), "network.timeout");
  EXPECT_EQ(timed_out.error().user_message(), "请求超时，请稍后重试");

  // Time-out and truncation while reading the body.
  ScriptedReply slow_body;
  // Here the head comes at once and the body is late. The limit covers the body too, but the
  // failure is reported as api.read_response and not as network.timeout.
  slow_body.body_delay = 800ms;
  slow_body.body = R"({"code":200})";
  server_.script("GET", "/slow-body", slow_body);
  auto body_timeout = get("/slow-body", 300ms);
  ASSERT_FALSE(body_timeout);
  EXPECT_EQ(body_timeout.error().key(), "api.read_response");
  EXPECT_TRUE(body_timeout.error().user_message().starts_with("读取响应失败: "));
  ScriptedReply cut;
  // The text lacks its closing brace and the connection ends early as well. The read error must
  // win over the parse error, so an incomplete body is not handed to the parser as if it were
  // whole.
  cut.body = R"({"code":200)";
  cut.truncate_body = true;
  server_.script("GET", "/cut", cut);
  auto truncated = get("/cut");
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().key(), "api.read_response");

  // Nobody listening.
  auto closed = make_service("http://127.0.0.1:1");
  // This goes through its own service, since the one of the fixture points at the running fake
  // server.
  auto refused = cloud::send_and_read(closed->api, ApiRequest{HttpMethod::Get, "/x", std::nullopt, std::nullopt, 5s});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key(), "network.connect");
  override_ui_language_for_testing(true);
  // The same error object is asked again after the language change: the key must not depend on the
  // language.
  EXPECT_EQ(refused.error().key(), "network.connect");
  // Called directly with an empty detail, which shows that the connect message is a fixed sentence
  // that needs no detail from the transport.
  EXPECT_EQ(cloud::map_network_error({cloud::TransportError::Kind::Connect, ""}).user_message(),
            "Unable to connect to the server. Check your network connection");

  // An empty base URL is not a URL.
  auto empty = make_service("");
  // The request fails before a connection is tried, and it gets the general key network.request,
  // not network.connect.
  auto malformed = cloud::send_and_read(empty->api, ApiRequest{HttpMethod::Get, "/x", std::nullopt, std::nullopt, 5s});
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().key(), "network.request");
  // The message is the English one because the override set for the refused connection is still in
  // force.
  EXPECT_TRUE(malformed.error().user_message().starts_with("Network request failed: "));
}

TEST_F(CloudApiClientTest, SendsTheCommonHeadersAndBody) {
  server_.script_json("POST", "/echo", R"({"code":200})");
  // The token has spaces around it and must be trimmed before it follows "Bearer ". The body lists
  // b before a to show that the keys are not sorted on the way out.
  auto sent = cloud::send_and_read(
      cloud_->api, ApiRequest{HttpMethod::Post, "/echo?a=1", Json{{"b", 2}, {"a", "x"}}, "  tok.en.x  ", 5s});
  ASSERT_TRUE(sent);
  auto seen = server_.requests_to("/echo");
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.target, "/echo?a=1");
  // Compared as raw text, so compact output and key order are both part of the check.
  EXPECT_EQ(r.body, R"({"b":2,"a":"x"})");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("accept"), "application/json");
  EXPECT_EQ(r.header("user-agent"), "QuorVel/1.0.0");
  EXPECT_EQ(r.header("quorvel-client-version"), "3.3.2");
  EXPECT_EQ(r.header("x-region"), "CN");
  // No session is stored in this test, so the token can have come from the request alone.
  EXPECT_EQ(r.header("authorization"), "Bearer tok.en.x");
}

// A value that cannot be a header is dropped along with its header, and the rest of the list is
// still built. The region and the token are judged separately.
TEST(CloudApiHeaders, LeavesOutInvalidOrBlankValues) {
  // Collects the names in list order, so the comparisons below check the order as well as the
  // presence.
  auto names = [](const cloud::HeaderList& headers) {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(h.first);
    return out;
  };
  const std::vector<std::string> base{"Content-Type", "Accept", "User-Agent", "Quorvel-Client-Version"};
  auto with_region = base;
  with_region.push_back("X-Region");
  EXPECT_EQ(names(cloud::build_api_headers("CN", std::string(" \t "))), with_region);
  EXPECT_EQ(names(cloud::build_api_headers("CN", std::nullopt)), with_region);
  // A token with a line break could split the header: it is left out.
  EXPECT_EQ(names(cloud::build_api_headers("CN", std::string("abc\r\nX-Evil: 1"))), with_region);
  // A line break in the region removes X-Region and leaves the four fixed headers as they were.
  EXPECT_EQ(names(cloud::build_api_headers("C\nN", std::nullopt)), base);
  auto full = with_region;
  full.push_back("Authorization");
  // U+3000 is the ideographic space, so the trimming has to know Unicode spaces and not just the
  // ASCII ones.
  EXPECT_EQ(names(cloud::build_api_headers("CN", std::string("\u3000abc "))), full);
  // Authorization is appended last, which is why back() finds it.
  EXPECT_EQ(cloud::build_api_headers("CN", std::string("\u3000abc ")).back().second, "Bearer abc");
}

// The base variable wins when it holds an acceptable address. Otherwise the development flag
// decides between the local and the production address.
TEST(CloudApiBaseUrl, ChoosesFromTheEnvironment) {
  // An empty optional means the variable is not set, which is a different input from a blank
  // value, though both lead to the fallback.
  struct Case {
    std::optional<std::string> base;
    std::optional<std::string> dev;
    std::string expected;
  };
  const std::string prod(cloud::kProductionApiBaseUrl);
  const std::string dev(cloud::kLocalDevApiBaseUrl);
  const Case cases[] = {
      {" https://api.example.com/v1// ", std::nullopt, "https://api.example.com/v1"},
      {"   ", " TRUE ", dev},
      {std::nullopt, "Yes", dev},
      {std::nullopt, "on", dev},
      {std::nullopt, "1", dev},
      {std::nullopt, "2", prod},
      {std::nullopt, "y", prod},
      {std::nullopt, "enabled", prod},
      {"https://x.example", "true", "https://x.example"},
      {"http://127.0.0.1:9000/", std::nullopt, "http://127.0.0.1:9000"},
      {"http://localhost:9000", std::nullopt, "http://localhost:9000"},
      {"http://[::1]:9000", std::nullopt, "http://[::1]:9000"},
      // Plain http to another host would carry passwords in the clear: refused.
      {"http://api.example.com", std::nullopt, prod},
      {"http://127.0.0.1.evil.com", "1", dev},
      {"http://user@10.0.0.1", std::nullopt, prod},
      {"ftp://x", std::nullopt, prod},
      {"///", std::nullopt, prod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base.value_or("<unset>") + " / " + c.dev.value_or("<unset>"));
    // A fresh environment per row keeps a variable of one row from leaking into the next.
    FakeEnvironment env;
    if (c.base) env.vars["QUORVEL_API_BASE_URL"] = *c.base;
    if (c.dev) env.vars["QUORVEL_LOCAL_DEV"] = *c.dev;
    EXPECT_EQ(cloud::choose_api_base_url(env), c.expected);
  }
}

// The same server is called by three services that differ in the certificate they were given, and
// the request must get through for the matching one alone.
TEST_F(CloudApiClientTest, TlsWithTheRightCertificateOnly) {
  const auto material = make_self_signed_certificate();
  // A second server beside that of the fixture, because this one has to speak TLS with the
  // generated certificate.
  FakeCloud tls_server(material);
  tls_server.script_json("GET", "/ok", R"({"code":200,"data":1})");
  auto trusted = make_service(tls_server.base_url(), material.cert_pem);
  auto ok = cloud::send_and_read(trusted->api, ApiRequest{HttpMethod::Get, "/ok", std::nullopt, std::nullopt, 5s});
  ASSERT_TRUE(ok) << ok.error().display_text();
  EXPECT_EQ(ok->data, Json(1));

  // Made in the same way but with its own key, so it looks alike and still does not vouch for the
  // server.
  const auto other = make_self_signed_certificate();
  auto wrong = make_service(tls_server.base_url(), other.cert_pem);
  auto refused = cloud::send_and_read(wrong->api, ApiRequest{HttpMethod::Get, "/ok", std::nullopt, "t.o.k", 5s});
  ASSERT_FALSE(refused);
  // A failed handshake is reported as a connection failure, so callers see the same key as for a
  // server that is not there.
  EXPECT_EQ(refused.error().key(), "network.connect");
  // The name must match too: 127.0.0.1 is in the certificate, other names are not.
  auto system_roots = make_service(tls_server.base_url());
  // This service was given no certificate, and the self-signed one of the server is then not
  // accepted.
  EXPECT_FALSE(
      cloud::send_and_read(system_roots->api, ApiRequest{HttpMethod::Get, "/ok", std::nullopt, std::nullopt, 5s}));
  // One arrival in total: the two refused calls ended before their request, and with it the token
  // of the second, reached the server.
  EXPECT_EQ(tls_server.requests_to("/ok").size(), 1u);
}

// Redirects are followed in both halves; what differs is whether the token goes along.
TEST_F(CloudApiClientTest, AuthorizationStaysWithTheFirstHost) {
  // The target is the same fake server under the name localhost, so the host name changes while
  // the request still lands in the same log.
  server_.script(
      "GET", "/moved",
      ScriptedReply{.status = 302, .body = "", .location = server_.base_url_for_host("localhost") + "/landing"});
  server_.script_json("GET", "/landing", R"({"code":200,"data":"here"})");
  server_.script("GET", "/same", ScriptedReply{.status = 302, .body = "", .location = server_.base_url() + "/landing"});
  auto moved = get("/moved", 5s, "secret.tok.en");
  ASSERT_TRUE(moved) << moved.error().display_text();
  EXPECT_EQ(moved->data, Json("here"));
  auto landing = server_.requests_to("/landing");
  ASSERT_EQ(landing.size(), 1u);
  // The landing page was reached, as the data shows, but without the token that was sent to the
  // first host.
  EXPECT_EQ(landing[0].header("authorization"), std::nullopt);
  ASSERT_TRUE(get("/same", 5s, "secret.tok.en"));
  landing = server_.requests_to("/landing");
  // The log is not cleared between the halves, so the landing on the same host is the second
  // entry, at index 1.
  ASSERT_EQ(landing.size(), 2u);
  EXPECT_EQ(landing[1].header("authorization"), "Bearer secret.tok.en");
}

// A mismatch reply has side effects beyond its error: it empties the cache and removes the session
// file. The two later parts mark the limits of that reaction.
TEST_F(CloudApiClientTest, RegionMismatchEmptiesTheCacheAndEndsTheSession) {
  ASSERT_TRUE(cache_.put("select_style", Json("x")));
  store(cn_session("tok.a.b"));
  // The region is given as " en ", in lower case and with spaces, and must still be recognised as
  // a valid one for the session to end.
  const std::string body = R"({"code":409,"msg":"RegionMismatch","data":{"currentRegion":" en "}})";
  server_.script_json("GET", "/member/analytics/balance", body, 409);
  // The request carries no token of its own; this layer adds the one from the stored session.
  auto result = cloud::request_authorized_api_data(
      cloud_->api, cloud_->session,
      ApiRequest{HttpMethod::Get, "/member/analytics/balance", std::nullopt, std::nullopt, 15s});
  ASSERT_FALSE(result);
  override_ui_language_for_testing(false);
  // The marker is followed by the complete body as received, not by its msg field.
  EXPECT_EQ(result.error().user_message(), "RegionMismatch: " + body);
  // Two layers are checked: reading the cache succeeds, and the entry is gone.
  EXPECT_EQ(cache_.get("select_style").value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(auth_file()));

  // A 409 without the marker is an ordinary status error and touches nothing.
  ASSERT_TRUE(cache_.put("select_style", Json("y")));
  // The first part removed the session and emptied the cache, so both are filled again; otherwise
  // the checks below could not show that they survive.
  store(cn_session("tok.a.b"));
  server_.script_json("GET", "/other", "busy", 409);
  auto plain = cloud::request_authorized_api_data(
      cloud_->api, cloud_->session, ApiRequest{HttpMethod::Get, "/other", std::nullopt, std::nullopt, 15s});
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().is<CoreError::HttpStatus>());
  EXPECT_EQ(cache_.get("select_style").value(), Json("y"));
  EXPECT_TRUE(std::filesystem::exists(auth_file()));

  // A mismatch naming no valid region keeps the session.
  server_.script_json("GET", "/jp", R"({"data":{"currentRegion":"JP"},"err":"RegionMismatch"})", 409);
  // The marker sits in a field named "err" here and there is no code or msg. JP is not a region
  // the client accepts, so the sign-out step is skipped although the call still fails.
  EXPECT_FALSE(cloud::request_authorized_api_data(cloud_->api, cloud_->session,
                                                  ApiRequest{HttpMethod::Get, "/jp", std::nullopt, std::nullopt, 15s}));
  EXPECT_TRUE(std::filesystem::exists(auth_file()));
}

// Goes through the signed-in layer from the bottom up: no session, a session with a blank token,
// and then a valid one whose reply lacks data.
TEST_F(CloudApiClientTest, SignedInLayers) {
  override_ui_language_for_testing(false);
  auto no_session = cloud::request_authorized_api_data(
      cloud_->api, cloud_->session,
      ApiRequest{HttpMethod::Get, "/member/analytics/balance", std::nullopt, std::nullopt, 15s});
  ASSERT_FALSE(no_session);
  EXPECT_EQ(no_session.error().user_message(), "当前未登录，请先登录");
  // A token of spaces counts as not signed in, even though the session exists and names a region.
  store(cloud::QuorVelAuthState{std::string("  "), Json{{"region", "CN"}}});
  EXPECT_EQ(cloud::require_signed_in_token(cloud_->session).error().key(), "auth.login_required");
  // Checked after both signed-out attempts, so the token is required before anything is sent.
  EXPECT_TRUE(server_.requests().empty());

  store(cn_session("tok.a.b"));
  server_.script_json("POST", "/null-data", R"({"code":200,"data":null})");
  // This function promises data to its caller, so a null data turns a reply with code 200 into an
  // error.
  auto missing = cloud::request_authorized_api_data(
      cloud_->api, cloud_->session, ApiRequest{HttpMethod::Post, "/null-data", std::nullopt, std::nullopt, 15s});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().user_message(), "接口返回成功但缺少 data");
  // The same reply is a success one layer below, which returns the envelope and leaves missing
  // data to the caller.
  EXPECT_TRUE(cloud::send_authorized_api_request(
      cloud_->api, cloud_->session, ApiRequest{HttpMethod::Post, "/null-data", std::nullopt, std::nullopt, 15s}));
  // back() is the request of the last call, so the layer that returns the envelope is shown to add
  // the session token too.
  EXPECT_EQ(server_.requests_to("/null-data").back().header("authorization"), "Bearer tok.a.b");
}

}  // namespace
}  // namespace quorvel::testing
