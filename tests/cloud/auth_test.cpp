/*
 * Runs the auth commands against a scripted fake server and checks three sides of each flow: the
 * request that went out, the JSON or error text handed back, and what is left in the auth file. A
 * test scripts replies or stores a session first, then calls a command, then reads the requests
 * the server recorded. The refresh tests start from a session on disk and follow how a profile
 * reply updates, keeps or removes it. Error texts depend on the language override, so tests that
 * compare them set it before the call. The last two tests need no server.
 */
#include "cloud/auth.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cloud/pipeline.hpp"

#include "cloud/cloud_commands.hpp"
#include "cloud_fixture.hpp"

namespace quorvel::testing {
namespace {

using cloud::QuorVelAuthState;

// Entries in extra replace a default of the same key or are appended after the defaults, so
// {"region": "EN"} yields an account of the other region that still carries the token tok.a.b.
// memberId goes in as the number 1001, while the commands hand it back as the string "1001".
Json login_data(Json extra = Json::object()) {
  Json data{{"token", "tok.a.b"}, {"memberId", 1001}, {"username", "demo"}, {"region", "CN"}};
  for (auto& [k, v] : extra.items()) data[k] = v;
  return data;
}

class CloudAuthTest : public CloudTest {
 protected:
  // Goes through the same decoding as a raw payload before the command runs. EXPECT does not stop
  // the function, so the payload must decode; tests of decoding errors call the parser directly
  // instead.
  cloud::CommandResult login(const Json& payload) {
    auto request = cloud::parse_password_login_request(payload);
    EXPECT_TRUE(request) << request.error();
    return cloud::quorvel_auth_login(*cloud_, *request);
  }
};

// The user name loses its outer spaces, the blank e-mail is dropped from the body, and the
// password keeps its spaces because they may be part of it. The remember flag is accepted in the
// payload but not sent on.
TEST_F(CloudAuthTest, PasswordLoginSendsTrimmedAccountAndStoresTheSession) {
  server_.script_json("POST", "/member/auth/login",
                      envelope_text(login_data({{"expiresIn", 7200}, {"ui_language", "en-US"}})));
  auto result = login(Json{{"username", "  demo "}, {"email", "   "}, {"password", " p w "}, {"remember", true}});
  ASSERT_TRUE(result) << result.error();
  auto sent = server_.requests_to("/member/auth/login");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"username":"demo","password":" p w "})");
  EXPECT_EQ(sent[0].header("authorization"), std::nullopt);
  // The comparison is on the dumped text, so key order counts as well as values. ui_language stays
  // in userInfo under its own name and is also lifted to the top level as uiLanguage.
  EXPECT_EQ(
      result->dump(),
      R"({"token":"tok.a.b","userInfo":{"token":"tok.a.b","memberId":"1001","username":"demo","region":"CN",)"
      R"("expiresIn":7200,"ui_language":"en-US"},"memberId":"1001","expiresIn":7200,"region":"CN","uiLanguage":"en-US"})");
  auto stored = cloud_->session.load_auth_state();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->token, "tok.a.b");
  EXPECT_EQ(stored->userInfo, (*result)["userInfo"]);
  // The crash report gets the account without its token.
  Json reported = (*result)["userInfo"];
  reported.erase("token");
  EXPECT_EQ(last_crash_user(), std::optional<std::optional<Json>>(reported));
}

// The override selects the message language: false gives the Chinese texts, true the English ones.
TEST_F(CloudAuthTest, LoginInputChecks) {
  override_ui_language_for_testing(false);
  struct Case {
    Json payload;
    const char* error;
  };
  // Giving both a user name and an e-mail is refused with the same text as giving neither. The
  // password is checked first: the fourth payload lacks an account too, yet the password error is
  // reported. U+3000, the ideographic space, counts as blank.
  const Case cases[] = {
      {Json{{"username", "a"}, {"email", "b@c"}, {"password", "x"}}, "请提供用户名或邮箱"},
      {Json{{"password", "x"}}, "请提供用户名或邮箱"},
      {Json{{"username", nullptr}, {"email", nullptr}, {"password", "x"}}, "请提供用户名或邮箱"},
      {Json{{"password", " \u3000 "}}, "密码不能为空"},
      {Json{{"username", "a"}, {"password", ""}}, "密码不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    auto result = login(c.payload);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // With both values blank the phone number is the one reported, so the order of the two checks is
  // visible to the user.
  auto phone = [&](const char* number, const char* code) {
    return cloud::quorvel_auth_login_phone(*cloud_, cloud::QuorVelPhoneLoginRequest{number, code});
  };
  EXPECT_EQ(phone(" ", " ").error(), "手机号不能为空");
  EXPECT_EQ(phone("138", " ").error(), "短信验证码不能为空");
  override_ui_language_for_testing(true);
  EXPECT_EQ(phone("138", "").error(), "SMS verification code is required");
  EXPECT_EQ(cloud::quorvel_auth_send_login_sms_code(*cloud_, "  ").error(), "Phone number is required");
  // The input checks finish before anything is sent. The login below relies on this too, as it
  // reads its own request at index 0.
  EXPECT_TRUE(server_.requests().empty());

  // A blank user name next to an address signs in by e-mail.
  server_.script_json("POST", "/member/auth/login", envelope_text(login_data()));
  ASSERT_TRUE(login(Json{{"username", " "}, {"email", " a@b.c "}, {"password", "x"}}));
  EXPECT_EQ(server_.requests_to("/member/auth/login").at(0).body, R"({"email":"a@b.c","password":"x"})");
}

TEST_F(CloudAuthTest, PhoneLoginAndSmsCode) {
  server_.script_json("POST", "/member/auth/login/phone",
                      envelope_text(login_data({{"expiresIn", nullptr}, {"expires_in", 7200}})));
  server_.script_json("POST", "/member/auth/login/sms-code", envelope_text(Json("ignored")));
  auto result = cloud::quorvel_auth_login_phone(*cloud_, {" 138 ", " 1234 "});
  ASSERT_TRUE(result) << result.error();
  // An expiresIn key that is present wins even when it is null; the 7200 under expires_in is not
  // used as a fallback.
  EXPECT_EQ((*result)["expiresIn"], Json(nullptr));
  EXPECT_EQ(server_.requests_to("/member/auth/login/phone").at(0).body, R"({"phone":"138","smsCode":"1234"})");
  EXPECT_TRUE(std::filesystem::exists(auth_file()));
  // The reply's data is discarded: the server answers "ignored" and the command still returns
  // null.
  EXPECT_EQ(cloud::quorvel_auth_send_login_sms_code(*cloud_, " 139 ").value(), Json(nullptr));
  EXPECT_EQ(server_.requests_to("/member/auth/login/sms-code").at(0).body, R"({"phone":"139"})");
}

// A login that fails after the server has answered must not touch the session already on disk, so
// the file is read again after each reply and must still hold tok.old.x.
TEST_F(CloudAuthTest, LoginReplyProblemsLeaveTheStoredSession) {
  store(cn_session("tok.old.x"));
  override_ui_language_for_testing(false);
  struct Case {
    std::string reply;
    const char* error;
  };
  // The checks form a sequence: data must be there, then a token that is a non-blank string, then
  // a region that fits this edition. A list, a numeric token and a blank token end in the same
  // error. A failure code in the envelope passes the service's own message through unchanged.
  const Case cases[] = {
      {envelope_text(std::nullopt), "登录失败：响应中缺少 data"},
      {envelope_text(Json::array({1})), "登录失败：未获取到 token"},
      {envelope_text(Json{{"token", 5}}), "登录失败：未获取到 token"},
      {envelope_text(Json{{"token", "  "}}), "登录失败：未获取到 token"},
      {envelope_text(login_data({{"region", "EN"}})), "该账号属于海外版，请下载安装 QuorVel Global。"},
      {envelope_text(Json{{"token", "t"}}), "登录响应缺少账号区域信息。"},
      {envelope_text(std::nullopt, 500, "用户名或密码错误"), "用户名或密码错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server_.clear_requests();
    server_.script_json("POST", "/member/auth/login/phone", c.reply);
    auto result = cloud::quorvel_auth_login_phone(*cloud_, {"138", "1234"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(cloud_->session.read_auth_file().value().token, "tok.old.x");
  }
}

// Covers how the optional fields are read when the reply uses either spelling. A value of the
// wrong kind becomes null in the result, and the login itself still succeeds.
TEST_F(CloudAuthTest, LoginResultFields) {
  struct Case {
    Json extra;
    Json expires;
    Json language;
  };
  // The camel-case key is looked up first, and its presence settles the matter. {"uiLanguage": 5,
  // "ui_language": "en"} therefore gives null, while "ui_language" alone gives "en". An expiry
  // must be a non-negative number: "7200" as text and -1 both become null.
  const Case cases[] = {
      {Json{{"expiresIn", 7200}}, 7200, nullptr},
      {Json{{"expiresIn", "7200"}}, nullptr, nullptr},
      {Json{{"expiresIn", nullptr}, {"expires_in", 7200}}, nullptr, nullptr},
      {Json{{"expires_in", 7200}}, 7200, nullptr},
      {Json{{"expiresIn", -1}}, nullptr, nullptr},
      {Json{{"ui_language", "en"}}, nullptr, "en"},
      {Json{{"uiLanguage", 5}, {"ui_language", "en"}}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.dump());
    server_.script_json("POST", "/member/auth/login/phone", envelope_text(login_data(c.extra)));
    auto result = cloud::quorvel_auth_login_phone(*cloud_, {"138", "1234"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["expiresIn"], c.expires);
    EXPECT_EQ((*result)["uiLanguage"], c.language);
  }
  // A token with spaces around it is kept as sent.
  server_.script_json("POST", "/member/auth/login/phone", envelope_text(login_data({{"token", " tok.a.b "}})));
  EXPECT_EQ(cloud::quorvel_auth_login_phone(*cloud_, {"138", "1234"}).value()["token"], " tok.a.b ");
  EXPECT_EQ(cloud_->session.read_auth_file().value().token, " tok.a.b ");
}

// The error texts are compared word for word, so a change of wording in the decoder shows up here.
// A missing key and a key of the wrong type are reported differently.
TEST_F(CloudAuthTest, PayloadDecoding) {
  EXPECT_EQ(cloud::parse_password_login_request(Json{{"username", "a"}}).error(), "missing field `password`");
  EXPECT_EQ(cloud::parse_password_login_request(Json{{"username", 5}, {"password", "x"}}).error(),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(cloud::parse_password_login_request(Json("x")).error(),
            "invalid type: string \"x\", expected struct QuorVelPasswordLoginRequest");
  // Requests may also come as arrays with the fields in fixed order, here phone and then code. One
  // element is too short and three are too long, each with its own message.
  EXPECT_EQ(cloud::parse_phone_login_request(Json::array({"138"})).error(),
            "invalid length 1, expected struct QuorVelPhoneLoginRequest with 2 elements");
  EXPECT_EQ(cloud::parse_phone_login_request(Json::array({"138", "1", "x"})).error(),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(cloud::parse_phone_login_request(Json::array({"138", "1"})).value().smsCode, "1");

  const Json base{{"subjectType", "person"}, {"username", "u"}, {"phone", "138"}, {"smsCode", "1"}, {"password", "p"}};
  // Works on a copy of base, so each check differs from a valid input in exactly one field.
  auto with = [&](const char* key, Json value) {
    Json j = base;
    j[key] = std::move(value);
    return cloud::parse_phone_register_input(j);
  };
  EXPECT_EQ(with("teamSize", -1).error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(with("teamSize", 2.5).error(), "invalid type: floating point `2.5`, expected u64");
  // A float is refused even when its value is whole: 5.0 is not accepted as the integer 5.
  EXPECT_EQ(with("teamSize", 5.0).error(), "invalid type: floating point `5`, expected u64");
  EXPECT_EQ(with("teamSize", "5").error(), "invalid type: string \"5\", expected u64");
  EXPECT_EQ(with("smsCode", nullptr).error(), "invalid type: null, expected a string");
  Json no_code = base;
  no_code.erase("smsCode");
  EXPECT_EQ(cloud::parse_phone_register_input(no_code).error(), "missing field `smsCode`");
  // In array form an optional field may be null but not left off the end. Seven elements fail
  // although the sixth and seventh are null.
  EXPECT_EQ(cloud::parse_phone_register_input(Json::array({"a", "b", "c", "d", "e", nullptr, nullptr})).error(),
            "invalid length 7, expected struct QuorVelPhoneRegisterInput with 8 elements");
  EXPECT_EQ(cloud::parse_email_register_input(Json{{"email", "a"}, {"password", "b"}}).error(),
            "missing field `appUrl`");
}

// A session is stored first so that two things can be seen: registration goes out without its
// token, and the auth file is the same afterwards.
TEST_F(CloudAuthTest, RegistrationRelaysTheFields) {
  store(cn_session("tok.a.b"));
  for (const char* path :
       {"/member/auth/register/phone", "/member/auth/register/email", "/member/auth/register/sms-code"})
    server_.script_json("POST", path, envelope_text(std::nullopt));

  // Unlike login, registration does not trim: " u " and " p " go out with their spaces. The null
  // nickname is left out of the body, and the unknown key confirmPassword is ignored instead of
  // rejected.
  auto minimal = cloud::parse_phone_register_input(Json{{"subjectType", "person"},
                                                        {"username", " u "},
                                                        {"phone", "138"},
                                                        {"smsCode", "1"},
                                                        {"password", " p "},
                                                        {"nickname", nullptr},
                                                        {"confirmPassword", "p"}});
  ASSERT_TRUE(minimal);
  EXPECT_EQ(cloud::quorvel_auth_register_phone(*cloud_, *minimal).value(), Json(nullptr));
  // Zero is a real value and null is an absent one: teamSize 0 appears in the sent body, while the
  // null nickname does not.
  auto array = cloud::parse_phone_register_input(Json::array({"org", "u", "138", "1", "p", nullptr, "Acme", 0}));
  ASSERT_TRUE(array);
  ASSERT_TRUE(cloud::quorvel_auth_register_phone(*cloud_, *array));
  auto sent = server_.requests_to("/member/auth/register/phone");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"subjectType":"person","username":" u ","phone":"138","smsCode":"1","password":" p "})");
  EXPECT_EQ(
      sent[1].body,
      R"({"subjectType":"org","username":"u","phone":"138","smsCode":"1","password":"p","organizationName":"Acme","teamSize":0})");
  EXPECT_EQ(sent[0].header("authorization"), std::nullopt);

  ASSERT_TRUE(cloud::quorvel_auth_register_email(*cloud_, {" a@b ", "p", "https://app"}));
  EXPECT_EQ(server_.requests_to("/member/auth/register/email").at(0).body,
            R"({"email":" a@b ","password":"p","appUrl":"https://app"})");
  // A blank number is reduced to "" and still sent, in contrast to the login code command, which
  // refuses it locally.
  ASSERT_TRUE(cloud::quorvel_auth_send_register_sms_code(*cloud_, "   "));
  EXPECT_EQ(server_.requests_to("/member/auth/register/sms-code").at(0).body, R"({"phone":""})");
  EXPECT_EQ(cloud_->session.read_auth_file().value(), cn_session("tok.a.b"));

  override_ui_language_for_testing(false);
  server_.script_json("POST", "/member/auth/register/email", envelope_text(std::nullopt, 500, "邮箱已注册"));
  EXPECT_EQ(cloud::quorvel_auth_register_email(*cloud_, {"a@b", "p", "u"}).error(), "邮箱已注册");
}

// A password or an SMS code never travels to an origin other than the one it was sent to, even
// when the service answers with a redirect that would re-post the body (307/308).
TEST_F(CloudAuthTest, CredentialsAreNotFollowedToAnotherOrigin) {
  override_ui_language_for_testing(true);
  FakeCloud elsewhere;  // the same host on another port: another origin
  elsewhere.install_default_account();
  const Json account = login_data();
  struct Case {
    const char* path;
    int status;
    std::function<cloud::CommandResult()> send;
  };
  // The 302 case is refused as well, although clients commonly turn such a redirect into a GET
  // without a body. The rule depends on credentials being in the original request, not on the
  // redirect status.
  const std::vector<Case> cases = {
      {"/member/auth/login", 307,
       [&] {
         return cloud::quorvel_auth_login(*cloud_, {"demo", std::nullopt, "secret-pw"});
       }},
      {"/member/auth/login/phone", 308,
       [&] {
         return cloud::quorvel_auth_login_phone(*cloud_, {"138", "4321"});
       }},
      {"/member/auth/register/phone", 307,
       [&] {
         return cloud::quorvel_auth_register_phone(*cloud_, {"person", "u", "138", "4321", "secret-pw", {}, {}, {}});
       }},
      {"/member/auth/register/email", 302,
       [&] {
         return cloud::quorvel_auth_register_email(*cloud_, {"a@b", "secret-pw", "https://app"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server_.script_only("POST", c.path,
                        ScriptedReply{.status = c.status, .body = "", .location = elsewhere.base_url() + c.path});
    auto result = c.send();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Network request failed: refused to follow a redirect to another origin with credentials in the request "
              "body");
    // Exactly one request at the first server shows that the refusal is final and the credentials
    // are not posted a second time.
    EXPECT_EQ(server_.requests_to(c.path).size(), 1u);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(auth_file()));

  // Within the origin the redirect is followed and the body goes along.
  server_.script_only("POST", "/member/auth/login", ScriptedReply{.status = 307, .body = "", .location = "/v2/login"});
  server_.script_json("POST", "/v2/login", envelope_text(account));
  ASSERT_TRUE(cloud::quorvel_auth_login(*cloud_, {"demo", std::nullopt, "secret-pw"}));
  EXPECT_EQ(server_.requests_to("/v2/login").at(0).body, R"({"username":"demo","password":"secret-pw"})");

  // A signed-in request sent elsewhere arrives there without its token.
  server_.script_only("GET", "/member/analytics/balance",
                      ScriptedReply{.status = 307, .body = "", .location = elsewhere.base_url() + "/balance"});
  elsewhere.script_json("GET", "/balance", envelope_text(Json(5)));
  // This GET has no body, so the redirect to the other origin is followed instead of refused. What
  // must not cross over is the Authorization header, hence the token passed in explicitly here.
  auto moved =
      cloud::send_and_read(cloud_->api, cloud::ApiRequest{cloud::HttpMethod::Get, "/member/analytics/balance",
                                                          std::nullopt, "secret.tok.en", std::chrono::seconds(5)});
  ASSERT_TRUE(moved) << moved.error().display_text();
  const auto arrived = elsewhere.requests_to("/balance");
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].header("authorization"), std::nullopt);
  EXPECT_TRUE(arrived[0].body.empty());
  // The client goes first, as in the fixture: its kept-alive connection would hold up the other
  // server's shutdown.
  cloud_.reset();
}

class CloudRefreshTest : public CloudAuthTest {
 protected:
  // A failed command is recorded by EXPECT and yields a null Json, so the caller's remaining
  // checks still run.
  Json refresh() {
    auto result = cloud::quorvel_auth_refresh_session(*cloud_);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(Json());
  }
  // Being signed out is a successful result with both fields null, not an error.
  const Json signed_out{{"token", nullptr}, {"userInfo", nullptr}};
};

// Whether a token is usable is decided locally, without asking the service. No file and a blank
// token both mean signed out, and the blank one leaves its file in place; an expired token removes
// the file.
TEST_F(CloudRefreshTest, WithoutUsableTokenSendsNothing) {
  EXPECT_EQ(refresh(), signed_out);
  store({"  ", Json{{"region", "CN"}}});
  EXPECT_EQ(refresh(), signed_out);
  EXPECT_TRUE(std::filesystem::exists(auth_file()));
  // The argument is the expiry in seconds since 1970, so 1000 lies within the first hour of that
  // year.
  store(cn_session(make_jwt(1000)));  // long expired
  EXPECT_EQ(refresh(), signed_out);
  EXPECT_FALSE(std::filesystem::exists(auth_file()));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CloudRefreshTest, MergesTheProfile) {
  const std::string token = future_jwt();
  // The token is stored with a space on each side to show that refresh trims it for the header and
  // writes the trimmed form back. In the merge the profile's nickname replaces the old one,
  // memberId survives, and the numeric id 9 becomes "9".
  store({" " + token + " ", Json{{"memberId", "1001"}, {"region", "CN"}, {"nickname", "old"}}});
  server_.script_json("GET", "/member/center/profile",
                      envelope_text(Json{{"nickname", "new"}, {"balance", 5}, {"id", 9}}));
  auto state = refresh();
  EXPECT_EQ(state["token"], token);  // stored trimmed
  EXPECT_EQ(state["userInfo"],
            (Json{{"memberId", "1001"}, {"region", "CN"}, {"nickname", "new"}, {"balance", 5}, {"id", "9"}}));
  EXPECT_EQ(server_.requests_to("/member/center/profile").at(0).header("authorization"), "Bearer " + token);
  EXPECT_EQ(cloud_->session.read_auth_file().value().token, token);
}

// A failure that says the token or the region is wrong ends the session; one that says nothing
// about them, such as a 500 or a reply without data, keeps it. Otherwise a brief server fault
// would sign the user out.
TEST_F(CloudRefreshTest, KeepsOrDropsTheSessionByTheFailure) {
  const std::string token = future_jwt();
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool kept;
  };
  // An auth failure can arrive as an HTTP status, as a code inside a 200 envelope, or as message
  // text. English phrases match in either case, but the Chinese ones need a lower-case "token", so
  // the capitalised variant keeps the session.
  const Case cases[] = {
      {"http 401", 401, "no", false},
      {"http 403", 403, "no", false},
      {"code 401", 200, envelope_text(std::nullopt, 401, "x"), false},
      {"token expired text", 200, envelope_text(std::nullopt, 500, "令牌过期，请重新登录"), false},
      {"english text", 200, envelope_text(std::nullopt, 500, "INVALID TOKEN"), false},
      {"region mismatch", 409, R"({"data":{"currentRegion":"EN"},"msg":"RegionMismatch"})", false},
      {"capital token text", 200, envelope_text(std::nullopt, 500, "Token 无效"), true},
      {"server error", 500, "oops", true},
      {"no data", 200, envelope_text(std::nullopt), true},
      {"profile not an object", 200, envelope_text(Json::array({1})), false},
      {"profile of the other region", 200, envelope_text(Json{{"region", "EN"}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored anew in each round, because the previous case may have removed the file.
    store(cn_session(token));
    server_.script_json("GET", "/member/center/profile", c.body, c.status);
    auto state = refresh();
    EXPECT_EQ(state["token"] == Json(token), c.kept);
    EXPECT_EQ(std::filesystem::exists(auth_file()), c.kept);
  }
  // Unreachable service: the session stays and no error is reported.
  store(cn_session(token));
  // make_service points at the same auth file, so this second service finds the session stored
  // through the first one.
  auto offline = make_service("http://127.0.0.1:1");
  auto state = cloud::quorvel_auth_refresh_session(*offline);
  ASSERT_TRUE(state);
}

// A legacy session has no region in its user info, so the profile has to supply it. Lower-case
// "cn" is accepted for the CN edition and kept as sent; a profile without a region ends the
// session and removes the file.
TEST_F(CloudRefreshTest, LegacySessionIsKeptOnlyWhenTheProfileBringsTheRegion) {
  const std::string token = future_jwt();
  // Legacy files are written by hand: the store itself checks the region.
  write_text(auth_file(), Json{{"token", token}, {"userInfo", {{"username", "old"}}}}.dump());
  server_.script_json("GET", "/member/center/profile", envelope_text(Json{{"region", "cn"}}));
  EXPECT_EQ(refresh()["userInfo"], (Json{{"username", "old"}, {"region", "cn"}}));
  write_text(auth_file(), Json{{"token", token}, {"userInfo", {{"username", "old"}}}}.dump());
  server_.script_json("GET", "/member/center/profile", envelope_text(Json{{"nickname", "n"}}));
  EXPECT_EQ(refresh(), signed_out);
  EXPECT_FALSE(std::filesystem::exists(auth_file()));
}

// The profile reply takes 300 ms and the other thread stores a new session after about 100 ms,
// while the request is still in flight. Refresh must then return the newer session instead of
// writing its merged, outdated one over it.
TEST_F(CloudRefreshTest, ASessionChangedInFlightIsLeftAlone) {
  const std::string token = future_jwt();
  store(cn_session(token));
  ScriptedReply slow;
  slow.delay = std::chrono::milliseconds(300);
  slow.body = envelope_text(Json{{"nickname", "n"}});
  server_.script("GET", "/member/center/profile", slow);
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(cloud_->session.store_login_state(cn_session("tok.other.x")));
  });
  auto state = refresh();
  // Must run before the test returns, since destroying a thread that is still joinable terminates
  // the program.
  other.join();
  EXPECT_EQ(state["token"], "tok.other.x");
  EXPECT_EQ(cloud_->session.read_auth_file().value().token, "tok.other.x");
}

TEST_F(CloudAuthTest, RechargeHandoffAndLogout) {
  override_ui_language_for_testing(false);
  EXPECT_EQ(cloud::quorvel_auth_create_recharge_handoff(*cloud_).error(), "当前未登录，请先登录");
  store(cn_session("tok.a.b"));
  server_.script_json("POST", "/member/auth/recharge-handoff", envelope_text(Json{{"token", "h"}, {"url", "x"}}));
  EXPECT_EQ(cloud::quorvel_auth_create_recharge_handoff(*cloud_).value(), (Json{{"token", "h"}, {"url", "x"}}));
  EXPECT_EQ(server_.requests_to("/member/auth/recharge-handoff").at(0).header("authorization"), "Bearer tok.a.b");

  // Each logout raises the stream generation by one, including the second, which finds no session
  // left and still succeeds.
  const auto before = cloud_->stream.generation();
  EXPECT_EQ(cloud::quorvel_auth_logout(*cloud_).value(), Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(auth_file()));
  EXPECT_EQ(cloud_->stream.generation(), before + 1);
  // The outer optional says a report was made, the empty inner one that the account was cleared. A
  // plain nullopt would mean that nothing had been reported.
  EXPECT_EQ(last_crash_user(), std::optional<std::optional<Json>>(std::optional<Json>{}));
  EXPECT_EQ(cloud::quorvel_auth_logout(*cloud_).value(), Json(nullptr));
  EXPECT_EQ(cloud_->stream.generation(), before + 2);
}

// Text matching has two rules: "Expired Token" is found inside a longer message regardless of
// case, while the Chinese phrase matches with "token" and not with "Token". A timeout or a 500 is
// not an auth failure.
TEST(CloudAuthFailure, Classification) {
  EXPECT_TRUE(cloud::is_auth_failure_error(CoreError(CoreError::HttpStatus{401, ""})));
  EXPECT_FALSE(cloud::is_auth_failure_error(CoreError(CoreError::HttpStatus{500, ""})));
  EXPECT_TRUE(cloud::is_auth_failure_error(message_error("x Expired Token y")));
  EXPECT_TRUE(cloud::is_auth_failure_error(message_error("token 失效")));
  EXPECT_FALSE(cloud::is_auth_failure_error(message_error("Token 失效")));
  EXPECT_FALSE(cloud::is_auth_failure_error(localized_error("network.timeout", "a", "b")));
}

// An overwritten key keeps its place and a new one goes to the end: b changes from 2 to 3 in
// second position, and c follows. A numeric memberId becomes text even when there was no earlier
// user info.
TEST(CloudProfileMerge, ProfileWinsAndKeepsOrder) {
  EXPECT_EQ(cloud::merge_profile_into_user_info(Json{{"a", 1}, {"b", 2}}, Json{{"b", 3}, {"c", 4}}).dump(),
            R"({"a":1,"b":3,"c":4})");
  EXPECT_EQ(cloud::merge_profile_into_user_info(std::nullopt, Json{{"memberId", 5}}), (Json{{"memberId", "5"}}));
  // A profile that is not an object replaces the user info whole, so the old fields are lost.
  EXPECT_EQ(cloud::merge_profile_into_user_info(Json{{"a", 1}}, Json("x")), Json("x"));
}

}  // namespace
}  // namespace quorvel::testing
