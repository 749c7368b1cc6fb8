// The account commands against the loopback fake cloud: each command's request (method, path
// with query, body) and its answer, the argument checks made before anything is sent, and the
// signed-out answers.
#include "cloud/account_commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "cloud/member.hpp"
#include "cloud_fixture.hpp"

namespace quorvel::cloud {
namespace {

using quorvel::testing::CloudTest;
using quorvel::testing::envelope_text;

// Runs the commands signed in and in English: SetUp stores a session before each test, and the
// commands then reach the fake server through cloud_. A test that needs the signed-out state has
// to take the session away again itself. The tests share the server's request log, so a loop over
// several commands clears it between cases.
class AccountCommandsTest : public CloudTest {
 protected:
  // This replaces the SetUp of the base fixture and does not call it, so a step placed in
  // CloudTest::SetUp would not run for these tests.
  void SetUp() override {
    // The expected error texts below are the English ones, and the user messages follow the
    // language set here.
    override_ui_language_for_testing(true);
    // Without a stored session the commands answer that the user is not signed in and send
    // nothing, so the request checks would have nothing to look at.
    store(quorvel::testing::cn_session(quorvel::testing::future_jwt()));
  }
  CloudService& cloud() { return *cloud_; }
};

// One row of the request table. The reply data, the expected body and the expected answer are JSON
// texts that are parsed before use, so their spacing does not matter, but the order of their keys
// does, because the comparison is made on dumped text and Json keeps insertion order.
struct Case {
  const char* name;
  // The service is passed in at call time, so the lambdas capture nothing and the table can be
  // built before a command runs.
  std::function<CommandResult(CloudService&)> run;
  const char* method;
  const char* path;    // scripted path, without the query
  const char* target;  // as sent, with the query
  // A nullptr is an expectation too: the request must then have an empty body, and "{}" or "null"
  // would fail.
  const char* body;    // expected JSON body, or nullptr for none
  const char* data;    // reply data
  const char* answer;  // expected answer
};

// Runs each row as one round trip: script the reply, call the command, compare the answer, then
// compare the single request the server saw. Several rows share a path and differ in arguments or
// reply, which is how defaults, trimming and fallbacks are told apart.
TEST_F(AccountCommandsTest, EachCommandSendsItsRequestAndPassesItsAnswer) {
  const Case cases[] = {
      {"balance", [](CloudService& c) { return quorvel_member_get_balance(c); }, "GET", "/member/analytics/balance",
       "/member/analytics/balance", nullptr, R"({"balance":5})", R"({"balance":5})"},
      {"pricing tips wrap any data", [](CloudService& c) { return quorvel_member_get_consume_pricing_tips(c); }, "GET",
       "/member/center/getConsumePricingTips", "/member/center/getConsumePricingTips", nullptr, R"("ok")",
       R"({"list":"ok"})"},
      {"transactions default body", [](CloudService& c) { return quorvel_member_get_transactions(c, {}); }, "POST",
       "/member/analytics/transactions", "/member/analytics/transactions", R"({"pageNum":1,"pageSize":10})",
       R"({"rows":[]})", R"({"rows":[]})"},
      {"transactions all filters",
       [](CloudService& c) {
         // Shows which filters survive. Page 0 and size 4000000000, which is too large for a
         // signed 32-bit number, go out unchanged; "  abc " is trimmed to "abc"; the blank fourth
         // value and the absent sixth are left out of the body; and the final false is still sent,
         // so absent and false are not the same thing.
         return quorvel_member_get_transactions(c, {0, 4000000000u, "  abc ", "   ", "2024", std::nullopt, false});
       },
       "POST", "/member/analytics/transactions", "/member/analytics/transactions",
       R"({"pageNum":0,"pageSize":4000000000,"keyword":"abc","startTime":"2024","includeRecharge":false})", "[]", "[]"},
      {"voices trimmed code", [](CloudService& c) { return quorvel_member_get_voices(c, " en-US "); }, "GET",
       "/member/voice/list", "/member/voice/list?languageCode=en-US", nullptr, R"([{"id":1}])", R"([{"id":1}])"},
      {"voices default code and object data", [](CloudService& c) { return quorvel_member_get_voices(c, "  "); }, "GET",
       "/member/voice/list", "/member/voice/list?languageCode=zh-CN", nullptr, R"({"rows":[1]})", "[]"},
      {"create voice sends the payload as given",
       [](CloudService& c) {
         // The payload is checked but not rewritten: the spaces in " a " and the unknown key
         // "extra" reach the server as they came in. This differs from the commands that trim
         // their arguments, such as the order lookup that turns " A1 " into A1.
         return quorvel_member_create_voice(
             c, Json::parse(R"({"voiceName":" a ","gender":"f","voiceGroup":"g","style":"s","description":"d",)"
                            R"("voiceUrl":"u","extra":1})"));
       },
       "POST", "/member/voice", "/member/voice",
       R"({"voiceName":" a ","gender":"f","voiceGroup":"g","style":"s","description":"d","voiceUrl":"u","extra":1})",
       R"({"id":9})", R"({"id":9})"},
      {"query order", [](CloudService& c) { return quorvel_pay_query_wechat_order(c, " A1 "); }, "GET",
       "/pay/wechat/queryPayOrder/A1", "/pay/wechat/queryPayOrder/A1", nullptr, R"("PAID")",
       R"({"orderNo":"A1","status":"PAID"})"},
      {"products", [](CloudService& c) { return quorvel_subscription_list_products(c); }, "GET",
       "/member/subscription/products", "/member/subscription/products", nullptr, "[1,2]", "[1,2]"},
      {"current", [](CloudService& c) { return quorvel_subscription_get_current(c); }, "GET",
       "/member/subscription/current", "/member/subscription/current", nullptr, R"({"plan":"pro"})",
       R"({"plan":"pro"})"},
      {"one order trimmed and encoded", [](CloudService& c) { return quorvel_subscription_get_order(c, " S 1 "); },
       "GET", "/member/subscription/orders/S 1", "/member/subscription/orders/S%201", nullptr, R"({"orderNo":"S 1"})",
       R"({"orderNo":"S 1"})"},
      {"orders default page", [](CloudService& c) { return quorvel_subscription_list_orders(c, {}, {}); }, "GET",
       "/member/subscription/orders", "/member/subscription/orders?pageNum=1&pageSize=10", nullptr, "[]", "[]"},
      {"orders normalised page", [](CloudService& c) { return quorvel_subscription_list_orders(c, 0, 101); }, "GET",
       "/member/subscription/orders", "/member/subscription/orders?pageNum=1&pageSize=100", nullptr, "[]", "[]"},
      {"orders size zero", [](CloudService& c) { return quorvel_subscription_list_orders(c, 4000000000u, 0); }, "GET",
       "/member/subscription/orders", "/member/subscription/orders?pageNum=4000000000&pageSize=1", nullptr, "[]", "[]"},
      {"close order answers null", [](CloudService& c) { return quorvel_subscription_close_order(c, " S1 "); }, "POST",
       "/member/subscription/orders/S1/close", "/member/subscription/orders/S1/close", nullptr, R"({"x":1})", "null"},
      {"style list region", [](CloudService& c) { return quorvel_style_list(c, " cn "); }, "GET", "/member/style/list",
       "/member/style/list?region=CN", nullptr, R"([{"id":7}])", R"([{"id":7}])"},
      {"style list blank region, non-array data", [](CloudService& c) { return quorvel_style_list(c, "  "); }, "GET",
       "/member/style/list", "/member/style/list", nullptr, R"({"list":[1]})", "[]"},
      {"copy style by text id", [](CloudService& c) { return quorvel_style_copy_to_custom(c, Json(" 12 ")); }, "POST",
       "/member/style/copy/12", "/member/style/copy/12", nullptr, R"({"id":99})", R"({"id":99})"},
      {"remote save",
       [](CloudService& c) {
         // Name, prompt and image address are trimmed, and the prompt travels as "description".
         // With the flag false, the id 5 and "Old" leave no trace in the request. The answer is
         // reshaped as well: the numeric id 3 becomes the text "3", and the source type is added
         // under both spellings of its key.
         return quorvel_style_save_custom(c, " Ink ", " soft ", " https://x/a.png ", false, Json(5), "Old");
       },
       "POST", "/member/style/custom", "/member/style/custom",
       R"({"name":"Ink","description":"soft","imgUrl":"https://x/a.png"})", R"({"id":3,"name":"Ink"})",
       R"({"id":"3","name":"Ink","sourceType":"CUSTOM","source_type":"CUSTOM"})"},
      {"announcements unread defaults",
       [](CloudService& c) {
         // The client value is percent-encoded, so "a b&c" goes out as a%20b%26c and its ampersand
         // cannot start a new parameter. The missing page and size become 1 and 50. In the answer
         // the integer id 12 turns into "12", while the text id, the fraction 1.5 and the bare 3,
         // which is not an object, pass through untouched.
         return quorvel_announcement_list_unread(c, {"a b&c", "zh-CN", {}, {}});
       },
       "GET", "/member/announcement/unread",
       "/member/announcement/unread?client=a%20b%26c&lang=zh-CN&pageNum=1&pageSize=50", nullptr,
       R"([{"announcementId":12},{"announcementId":"x7"},{"announcementId":1.5},3])",
       R"([{"announcementId":"12"},{"announcementId":"x7"},{"announcementId":1.5},3])"},
      {"announcements history defaults",
       [](CloudService& c) {
         // The default size here is 20, not the 50 of the unread list. An empty language is still
         // sent, as "lang=". The reply is an object, so the ids are rewritten inside its "rows"
         // while "total" stays a number; the negative id -4 becomes "-4".
         return quorvel_announcement_list_history(c, {"web", "", {}, {}});
       },
       "GET", "/member/announcement/list", "/member/announcement/list?client=web&lang=&pageNum=1&pageSize=20", nullptr,
       R"({"rows":[{"announcementId":-4,"title":"t"}],"total":1})",
       R"({"rows":[{"announcementId":"-4","title":"t"}],"total":1})"},
      {"notifications unread",
       [](CloudService& c) {
         // Page 0 and size 1000 are sent as given, unlike the subscription orders above, where
         // page 0 becomes 1 and size 101 becomes 100. A "rows" that is null instead of an array
         // passes through and is not an error.
         return quorvel_notification_list_unread(c, {"web", "en", 0, 1000});
       },
       "GET", "/member/notification/unread", "/member/notification/unread?client=web&lang=en&pageNum=0&pageSize=1000",
       nullptr, R"({"rows":null})", R"({"rows":null})"},
      {"notifications history",
       [](CloudService& c) {
         // The id is 2^64 - 1, beyond the signed 64-bit range. It must come back with every digit,
         // so a conversion through a signed integer or a double on the way to text would fail this
         // row.
         return quorvel_notification_list_history(c, {"web", "en", {}, {}});
       },
       "GET", "/member/notification/list", "/member/notification/list?client=web&lang=en&pageNum=1&pageSize=50",
       nullptr, R"([{"announcementId":18446744073709551615}])", R"([{"announcementId":"18446744073709551615"}])"},
      {"announcement read without client",
       [](CloudService& c) { return quorvel_announcement_mark_read(c, "+0042", std::nullopt, "zh-CN"); }, "POST",
       "/member/announcement/42/read", "/member/announcement/42/read?lang=zh-CN", nullptr, R"({"a":1})", "null"},
      {"announcement read with blank client",
       [](CloudService& c) { return quorvel_announcement_mark_read(c, "-0", " ", "en"); }, "POST",
       "/member/announcement/0/read", "/member/announcement/0/read?client=%20&lang=en", nullptr, "1", "null"},
      {"notification read", [](CloudService& c) { return quorvel_notification_mark_read(c, "7", "", "en"); }, "POST",
       "/member/notification/7/read", "/member/notification/7/read?client=&lang=en", nullptr, "1", "null"},
  };
  // The row is taken by reference and the rows run in table order against the same server and
  // session.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log must start empty, or the count of one request below would include those of earlier
    // rows.
    server_.clear_requests();
    // The reply is registered under the path without its query, and the query is checked later on
    // the recorded target. Rows that repeat a path rely on the newly scripted reply being the one
    // served: the second voice list expects [] from object data, not the array of the first.
    server_.script_json(c.method, c.path, envelope_text(Json::parse(c.data)));
    auto answer = c.run(cloud());
    // Stops the test before the answer is read, and prints the error text of the command that
    // failed.
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Comparing dumps is stricter than comparing values: it tells 1 from 1.0 and notices a changed
    // key order, which a frontend reading the text could see.
    EXPECT_EQ(answer->dump(), Json::parse(c.answer).dump());
    auto seen = server_.requests();
    // Exactly one request per command, so a silent retry or an extra lookup fails here. It also
    // guards the seen[0] accesses that follow.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    // The target is compared as it was sent, still encoded, so the order "S 1" must appear as
    // S%201 here although it is scripted with a plain space.
    EXPECT_EQ(seen[0].target, c.target);
    if (c.body == nullptr) {
      EXPECT_TRUE(seen[0].body.empty()) << seen[0].body;
    } else {
      // The recorded body is parsed and dumped again, which removes spacing differences but keeps
      // key order and number types.
      EXPECT_EQ(seen[0].json_body().dump(), Json::parse(c.body).dump());
    }
    // Presence is enough here; the exact header value is compared in the API client tests.
    EXPECT_TRUE(seen[0].header("authorization").has_value());
  }
}

// The session is valid in this test, so a refusal can come from the arguments alone. Each row pins
// the exact text and that no request left the program.
TEST_F(AccountCommandsTest, RefusedArgumentsSendNothing) {
  struct Refusal {
    const char* name;
    std::function<CommandResult(CloudService&)> run;
    // Compared in full, not as a prefix, so the echoed input counts as well: " 1" is reported with
    // its space as "invalid id:  1".
    const char* text;
  };
  // Several rows fix the order of checks. A fractional remote id is reported even though name and
  // prompt are empty, so the id is checked first; with both texts blank the name is reported
  // before the prompt. A number given for gender counts as missing. The read marks take stricter
  // ids than the style copy: " 1" is refused here while the copy accepts " 12 ", yet "+0042"
  // passes above as 42. 9223372036854775808 is 2^63, one more than a signed 64-bit number holds.
  const Refusal cases[] = {
      {"voice not object", [](CloudService& c) { return quorvel_member_create_voice(c, Json::array()); },
       "The voice payload format is invalid"},
      {"voice gender number",
       [](CloudService& c) { return quorvel_member_create_voice(c, Json::parse(R"({"voiceName":"a","gender":1})")); },
       "gender is required"},
      {"order no blank", [](CloudService& c) { return quorvel_pay_query_wechat_order(c, "  "); },
       "orderNo is required"},
      {"subscription order blank", [](CloudService& c) { return quorvel_subscription_get_order(c, " "); },
       "The subscription order number is required"},
      {"close blank", [](CloudService& c) { return quorvel_subscription_close_order(c, ""); },
       "The subscription order number is required"},
      {"subscription payload", [](CloudService& c) { return quorvel_subscription_create_order(c, Json("x")); },
       "The subscription order payload is invalid"},
      {"subscription product code",
       [](CloudService& c) { return quorvel_subscription_create_order(c, Json::parse(R"({"productCode":" "})")); },
       "productCode is required"},
      {"subscription idempotency",
       [](CloudService& c) { return quorvel_subscription_create_order(c, Json::parse(R"({"productCode":"p"})")); },
       "idempotencyKey is required"},
      {"copy null id", [](CloudService& c) { return quorvel_style_copy_to_custom(c, Json(nullptr)); },
       "invalid id: id is required"},
      {"copy bad id", [](CloudService& c) { return quorvel_style_copy_to_custom(c, Json(1.5)); }, "invalid id: 1.5"},
      {"mark read spaces", [](CloudService& c) { return quorvel_announcement_mark_read(c, " 1", "w", "en"); },
       "invalid id:  1"},
      {"mark read exponent", [](CloudService& c) { return quorvel_notification_mark_read(c, "1e3", "w", "en"); },
       "invalid id: 1e3"},
      {"mark read overflow",
       [](CloudService& c) { return quorvel_notification_mark_read(c, "9223372036854775808", "w", "en"); },
       "invalid id: 9223372036854775808"},
      {"mark read lone sign", [](CloudService& c) { return quorvel_notification_mark_read(c, "+", "w", "en"); },
       "invalid id: +"},
      {"save remote id fraction",
       [](CloudService& c) { return quorvel_style_save_custom(c, "", "", {}, true, Json(1.5), {}); },
       "invalid remoteId: 1.5"},
      {"save remote id bool",
       [](CloudService& c) { return quorvel_style_save_custom(c, "a", "b", {}, true, Json(true), {}); },
       "invalid remoteId: expected number or string"},
      {"save name", [](CloudService& c) { return quorvel_style_save_custom(c, " ", " ", {}, {}, {}, {}); },
       "Enter a style name"},
      {"save prompt", [](CloudService& c) { return quorvel_style_save_custom(c, "a", " ", {}, {}, {}, {}); },
       "Enter a style prompt"},
      {"config key", [](CloudService& c) { return quorvel_config_get(c, "   ", {}, {}); }, "config_key is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log so that a request found below belongs to this row.
    server_.clear_requests();
    auto answer = c.run(cloud());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.text);
    // The text alone would not prove the order of steps, since a command could send first and
    // complain afterwards.
    EXPECT_TRUE(server_.requests().empty());
  }
}

// The sample mixes GET and POST commands from several families and gives them usable arguments, so
// the missing session is the one reason left to fail.
TEST_F(AccountCommandsTest, SignedOutCommandsFailBeforeSending) {
  // Undoes the sign-in of SetUp. This works because the service, which already exists, looks for
  // the session in this file when a command runs; a copy kept in memory from SetUp would leave the
  // commands signed in.
  std::filesystem::remove(auth_file());
  const std::function<CommandResult(CloudService&)> commands[] = {
      [](CloudService& c) { return quorvel_member_get_balance(c); },
      [](CloudService& c) { return quorvel_member_get_transactions(c, {}); },
      [](CloudService& c) { return quorvel_subscription_get_current(c); },
      [](CloudService& c) { return quorvel_subscription_close_order(c, "S1"); },
      [](CloudService& c) { return quorvel_style_list(c, {}); },
      [](CloudService& c) { return quorvel_style_delete_custom(c, Json(7), {}); },
      [](CloudService& c) { return quorvel_announcement_mark_read(c, "1", {}, "en"); },
      [](CloudService& c) { return quorvel_pay_query_wechat_order(c, "A1"); },
  };
  for (const auto& run : commands) {
    auto answer = run(cloud());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "You are not signed in. Sign in first");
  }
  // Checked once after the loop: nothing clears the log in between, so a request from whichever
  // command would still be here.
  EXPECT_TRUE(server_.requests().empty());
}

// A successful envelope without data is acceptable for some commands and an error for others. The
// current subscription may simply not exist, and closing an order answers null whatever the server
// returns, but a product list without data is a failure.
TEST_F(AccountCommandsTest, MissingDataFailsExceptWhereItIsOptional) {
  server_.script_json("GET", "/member/subscription/current", envelope_text(std::nullopt));
  server_.script_json("GET", "/member/subscription/products", envelope_text(std::nullopt));
  server_.script_json("POST", "/member/subscription/orders/S1/close", envelope_text(std::nullopt));
  EXPECT_EQ(quorvel_subscription_get_current(cloud()).value(), Json(nullptr));
  EXPECT_EQ(quorvel_subscription_close_order(cloud(), "S1").value(), Json(nullptr));
  // The same envelope that gave null above gives an error here, so the difference lies in the
  // command and not in the reply.
  auto products = quorvel_subscription_list_products(cloud());
  ASSERT_FALSE(products.has_value());
  EXPECT_EQ(products.error(), "The API returned success but response data is missing");
}

// Walks through the command families against the ready-made replies of the fake cloud, so a change
// to those replies or to the way a command shapes its answer shows up here.
TEST_F(AccountCommandsTest, DefaultMemberDataOfTheFakeCloudServesEveryFamily) {
  server_.install_default_member_data();
  EXPECT_EQ(quorvel_member_get_balance(cloud()).value()["balance"], 12800);
  // The order must be created first, because its number is used for the status query below.
  auto order = quorvel_pay_create_wechat_qrcode(cloud(), {Json(1001), 29.0, {}, {}, {}, {}, {}, {}});
  ASSERT_TRUE(order.has_value()) << order.error();
  // The QR code is returned as SVG text with its XML declaration, not as a link or image bytes.
  EXPECT_TRUE((*order)["qrSvg"].get<std::string>().starts_with("<?xml"));
  // Feeds the number of the order just created into the query, so the two commands must agree on
  // the key "orderNo" and on its being text.
  EXPECT_EQ(quorvel_pay_query_wechat_order(cloud(), (*order)["orderNo"].get<std::string>()).value()["status"], "0");
  EXPECT_EQ(quorvel_subscription_get_current(cloud()).value(), Json(nullptr));
  auto selection = quorvel_config_get_select_style(cloud(), true, "cn");
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ((*selection)["video_resolutions"].size(), 1u);
  EXPECT_EQ((*selection)["styles"].size(), 2u);
  // The id is compared as text, in line with the id rewriting in the announcement rows above.
  EXPECT_EQ(quorvel_announcement_list_unread(cloud(), {"web", "zh-CN", {}, {}}).value()["rows"][0]["announcementId"],
            "3");
  EXPECT_EQ(quorvel_notification_mark_read(cloud(), "101", "web", "zh-CN").value(), Json(nullptr));
}

}  // namespace
}  // namespace quorvel::cloud
