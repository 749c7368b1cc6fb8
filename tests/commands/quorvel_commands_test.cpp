// The cloud commands through the dispatcher: argument decoding by camelCase keys, one answer per
// command family, and the program's service pointed at a loopback fake cloud.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "cloud/cloud_service.hpp"
#include "cloud/style_records.hpp"
#include "commands/dispatch.hpp"
#include "commands/invoke_capture.hpp"
#include "core/error.hpp"
#include "fake_cloud/fake_cloud.hpp"
#include "fakes/fake_app_handle.hpp"

namespace quorvel::commands {
namespace {

using quorvel::testing::answer_of;
using quorvel::testing::envelope_text;
using quorvel::testing::make_invoke;

// The fixture signs a demo member in before each test and sends commands through a dispatcher
// built from the program's command registry. A test usually scripts a reply on the shared fake
// cloud, calls a command by name with a JSON body, then compares the answer text and the request
// the fake recorded. The base URL has to be exported before a command first touches the program's
// service, which is why the server is set up once for the suite and not for each test.
class QuorvelCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new quorvel::testing::FakeCloud();
    // The program's service reads its base URL once, on first use.
    ::setenv("QUORVEL_API_BASE_URL", server_->base_url().c_str(), 1);
  }
  static void TearDownTestSuite() {
    // The stream belongs to the program's service, not to the fixture, so it would outlive a test
    // that returned early at an ASSERT before its own stop call.
    cloud::cloud_service().stream.stop();
    // The server stays up until the process ends: the program's service lives as long and keeps
    // its connections open, and stopping the server would wait out their keep-alive.
  }
  void SetUp() override {
    override_ui_language_for_testing(true);
    // The server is shared by the suite, so requests left from an earlier test would break the
    // at(0) lookups and the check that nothing was sent.
    server_->clear_requests();
    // The expiry is in Unix seconds, one hour ahead, so the token cannot run out while a test uses
    // it.
    const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1))
                         .count();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a stored
    // sign-in.
    ASSERT_TRUE(cloud::cloud_service().session.store_login_state(
        {quorvel::testing::make_jwt(exp), Json{{"memberId", "1001"}, {"username", "demo"}, {"region", "CN"}}}));
  }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }

  InvokeAnswer call(std::string command, const char* body, std::shared_ptr<AppHandle> app = nullptr) {
    auto invoke = make_invoke(command, InvokeBody(Json::parse(body)), {});
    invoke.app = std::move(app);
    return answer_of(dispatcher_, std::move(invoke));
  }

  static quorvel::testing::FakeCloud* server_;
  // The dispatcher takes the runtime in its constructor, so the runtime is declared first; members
  // are destroyed in reverse order, which also lets it outlive the dispatcher.
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "qc"}};
  Dispatcher dispatcher_{build_command_registry(), runtime_};
};

quorvel::testing::FakeCloud* QuorvelCommandsTest::server_ = nullptr;

TEST_F(QuorvelCommandsTest, SessionAndBaseUrlCommandsAnswerInline) {
  // Answers are JSON text, so the expected URL goes through dump() to gain its quotes.
  EXPECT_EQ(call("quorvel_get_base_url", "{}"), (InvokeAnswer{true, Json(server_->base_url()).dump()}));
  EXPECT_EQ(call("quorvel_auth_validate_token", "{}"), (InvokeAnswer{true, "true"}));
}

TEST_F(QuorvelCommandsTest, DecodesArgumentsAndPassesAnswers) {
  // configValue is JSON wrapped in a string, and the command answers the inner object. The padded
  // key " theme " still has to reach the path ending in /theme.
  server_->script_json("GET", "/client/config/theme", envelope_text(Json::parse(R"({"configValue":"{\"a\":1}"})")));
  EXPECT_EQ(call("quorvel_config_get", R"({"configKey":" theme ","forceRefresh":true})"),
            (InvokeAnswer{true, R"({"a":1})"}));

  server_->script_json("POST", "/pay/wechat/createQrCode", envelope_text(Json::parse(R"({"orderNo":"W1"})")));
  EXPECT_EQ(call("quorvel_pay_create_wechat_qrcode", R"({"memberId":"123","amountYuan":19.99,"durationMonths":null})"),
            (InvokeAnswer{true, R"({"orderNo":"W1"})"}));
  // The text "123" is sent as the number 123, 19.99 yuan becomes 1999 in amount while the body
  // text keeps 19.99, and the null durationMonths is left out. Comparing dumps fixes the key order
  // as well.
  EXPECT_EQ(server_->requests_to("/pay/wechat/createQrCode").at(0).json_body().dump(),
            R"({"memberId":123,"amount":1999,"subject":"账户充值","body":"充值19.99元"})");

  server_->script_json("GET", "/member/notification/unread", envelope_text(Json::parse(R"([{"announcementId":3}])")));
  EXPECT_EQ(call("quorvel_notification_list_unread", R"({"client":"web","lang":"en","pageSize":5})"),
            (InvokeAnswer{true, R"([{"announcementId":"3"}])"}));
  // The call gave no page number, yet pageNum=1 is sent.
  EXPECT_EQ(server_->requests_to("/member/notification/unread").at(0).target,
            "/member/notification/unread?client=web&lang=en&pageNum=1&pageSize=5");

  // Plain argument texts of the commands reach the page unchanged.
  EXPECT_EQ(call("quorvel_announcement_mark_read", R"({"id":"4.2","lang":"en"})"),
            (InvokeAnswer{false, Json("invalid id: 4.2").dump()}));
  // A null id and a name of blanks both count as not given.
  EXPECT_EQ(call("quorvel_style_delete_custom", R"({"id":null,"name":"  "})"),
            (InvokeAnswer{false, Json("A custom style ID or name is required").dump()}));
}

TEST_F(QuorvelCommandsTest, DispatcherRefusesWrongArgumentsBeforeSending) {
  for (const auto& [command, body] : std::vector<std::pair<const char*, const char*>>{
           {"quorvel_subscription_list_orders", R"({"pageNum":-1})"},
           {"quorvel_config_get", R"({})"},
           {"quorvel_pay_create_wechat_qrcode", R"({"amountYuan":1})"},
           {"quorvel_pay_create_wechat_qrcode", R"({"memberId":1,"amountYuan":"1"})"},
           {"quorvel_style_save_custom", R"({"name":1,"description":"d"})"},
           {"quorvel_announcement_mark_read", R"({"id":5,"lang":"en"})"}}) {
    SCOPED_TRACE(command);
    auto answer = call(command, body);
    EXPECT_FALSE(answer.ok) << answer.json;
  }
  // Checked once after the loop, this covers all the bodies above, since the recorded requests
  // were cleared in SetUp.
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(QuorvelCommandsTest, StreamStartEmitsThroughTheAppHandle) {
  auto app = std::make_shared<quorvel::testing::FakeAppHandle>();
  auto started = call("quorvel_notification_stream_start", "{}", app);
  // The stop call below splices this answer into its body, so the test cannot go on without it.
  ASSERT_TRUE(started.ok) << started.json;
  // The event arrives from another thread, so the test polls every 20 ms and gives up after 5
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (app->events().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(app->events().empty());
  EXPECT_EQ(app->events().front().first, "quorvel:notification-status");
  // The start command answers the bare generation, so an answer of 4 would give the body
  // {"generation":4}. The temporary string lives until the full expression ends, which keeps
  // c_str() valid during the call.
  EXPECT_EQ(call("quorvel_notification_stream_stop", (R"({"generation":)" + started.json + "}").c_str()),
            (InvokeAnswer{true, "null"}));
}

}  // namespace
}  // namespace quorvel::commands
