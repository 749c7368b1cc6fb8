// The default account on the fake over real HTTP: a sign-in answers with the account it was
// given, the profile names the account signed in last, and a scripted reply still answers first.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "fake_cloud/fake_cloud.hpp"

namespace quorvel::testing {
namespace {

// Each test gets its own fake server with the default account installed and a client bound to that
// server's port, so names and scripts do not carry over between tests.
class AccountTest : public ::testing::Test {
 protected:
  AccountTest() : client_(cloud_.base_url()) {
    cloud_.install_default_account();
    client_.set_read_timeout(10, 0);
  }

  // The envelope of an answer, with its HTTP status.
  std::pair<int, Json> post(const std::string& path, const Json& body) {
    auto res = client_.Post(path, body.dump(), "application/json");
    // ASSERT_ macros return without a value and cannot be used in a function that returns one. The
    // failure is noted here, and status 0 makes the caller's status check fail too.
    EXPECT_TRUE(res) << path;
    if (!res) return {0, {}};
    return {res->status, Json::parse(res->body)};
  }
  Json profile() {
    auto res = client_.Get("/member/center/profile", {{"Authorization", "Bearer " + cloud_.account_token()}});
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body).at("data");
  }

  // Declared before client_, because members are built in this order and the client needs the port
  // of a running server. In reverse, the client is gone before the server stops.
  FakeCloud cloud_;
  httplib::Client client_;
};

TEST_F(AccountTest, SignInAnswersWithTheAccountGivenAndTheProfileFollowsIt) {
  EXPECT_EQ(profile().at("username"), "demo") << "before any sign-in";
  struct Case {
    const char* path;
    Json body;
    const char* name;
  };
  const Case cases[] = {
      {"/member/auth/login", {{"username", "writer"}, {"password", "pw"}}, "writer"},
      {"/member/auth/login", {{"email", "a@b.cn"}, {"password", "pw"}}, "a@b.cn"},
      {"/member/auth/login/phone", {{"phone", "13800138000"}, {"smsCode", "123456"}}, "13800138000"},
      {"/member/auth/login", {{"username", "作者甲"}, {"password", "pw"}}, "作者甲"},
  };
  // The cases run against one server, each overwriting the name left by the one before, so a
  // profile that kept an older name would fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto [status, envelope] = post(c.path, c.body);
    ASSERT_EQ(status, 200) << envelope.dump();
    const Json& data = envelope.at("data");
    EXPECT_EQ(data.at("username"), c.name);
    EXPECT_EQ(data.at("nickname"), c.name);
    EXPECT_EQ(data.at("token"), cloud_.account_token());
    EXPECT_EQ(data.at("region"), "CN");
    // A refresh of the session reads the profile: it names the same account.
    EXPECT_EQ(profile().at("username"), c.name);
    EXPECT_EQ(profile().at("nickname"), c.name);
  }
}

TEST_F(AccountTest, ASignInWithoutAnAccountIsRefusedAndChangesNoName) {
  // Signs in first, so that the last check can tell a kept name ("writer") from the initial
  // "demo".
  post("/member/auth/login", {{"username", "writer"}, {"password", "pw"}});
  // An absent account, an empty user name and an absent phone number are refused alike.
  for (const auto& [path, body] : {std::pair{"/member/auth/login", Json{{"password", "pw"}}},
                                   std::pair{"/member/auth/login", Json{{"username", ""}, {"password", "pw"}}},
                                   std::pair{"/member/auth/login/phone", Json{{"smsCode", "1"}}}}) {
    SCOPED_TRACE(body.dump());
    const auto [status, envelope] = post(path, body);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(envelope.at("code"), 400);
    EXPECT_FALSE(envelope.contains("data"));
  }
  EXPECT_EQ(profile().at("username"), "writer");
}

TEST_F(AccountTest, AScriptedSignInStillAnswersFirst) {
  // Scripted replies are looked up before the default account. That code is not reached for this
  // sign-in, so the profile still says "demo".
  cloud_.script_json("POST", "/member/auth/login", envelope_text(std::nullopt, 401, "bad password"), 401);
  const auto [status, envelope] = post("/member/auth/login", {{"username", "writer"}, {"password", "pw"}});
  EXPECT_EQ(status, 401);
  EXPECT_EQ(envelope.at("msg"), "bad password");
  EXPECT_EQ(profile().at("username"), "demo");
}

}  // namespace
}  // namespace quorvel::testing
