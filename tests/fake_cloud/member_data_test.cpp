// The member's data on the fake over real HTTP: the ledger's pages, WeChat and subscription
// orders that wait for the test to pay them, unread messages, a notification pushed to an open
// event stream, and an update feed signed with a key the build does not trust.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "context/app_config.hpp"
#include "fake_cloud/fake_cloud.hpp"
#include "fake_cloud/task_api.hpp"
#include "shell/updater.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// googletest builds a new fixture for each test, so every test starts with its own fake and its
// own seeded data. Orders, balances and read marks changed in one test do not reach the next.
class MemberDataTest : public ::testing::Test {
 protected:
  // The account and the member data are installed before a test sends its first request. The read
  // timeout of ten seconds turns a request that is never answered into a failed result, where it
  // would otherwise hang the run.
  MemberDataTest() : api_(cloud_, {}), client_(cloud_.base_url()) {
    cloud_.install_default_account();
    cloud_.install_default_member_data();
    client_.set_read_timeout(10, 0);
  }

  // The envelope of a member route.
  Json call(const std::string& method, const std::string& target, const Json& body = nullptr, int status = 200) {
    // The token is asked for again on each call, so a request carries the one the fake holds at
    // that moment.
    const httplib::Headers auth{{"Authorization", "Bearer " + cloud_.account_token()}};
    auto res = method == "GET" ? client_.Get(target, auth)
                               : client_.Post(target, auth, body.is_null() ? "" : body.dump(), "application/json");
    // A function that returns a value cannot use ASSERT_TRUE, so the failure is recorded here and
    // the next line leaves with a null Json before `res` is dereferenced.
    EXPECT_TRUE(res) << method << " " << target;
    if (!res) return {};
    EXPECT_EQ(res->status, status) << method << " " << target << ": " << res->body;
    return Json::parse(res->body);
  }
  // Unwraps the envelope after checking both the HTTP status and its own `code`. An envelope
  // without `data` comes back as null, just like one whose `data` is null; a test that must tell
  // the two apart uses call().
  Json data(const std::string& method, const std::string& target, const Json& body = nullptr) {
    Json envelope = call(method, target, body);
    EXPECT_EQ(envelope.value("code", 0), 200) << envelope.dump();
    return envelope.contains("data") ? envelope.at("data") : Json(nullptr);
  }
  // The test's own side of the fake. These routes take no bearer token here and their answer is
  // the bare JSON, with no envelope to unwrap.
  Json control(const std::string& method, const std::string& route, const Json& body = nullptr, int status = 200) {
    // A null body is sent as empty text, because dump() would turn it into the word `null`.
    auto res = method == "GET"
                   ? client_.Get("/__fake/" + route)
                   : client_.Post("/__fake/" + route, body.is_null() ? "" : body.dump(), "application/json");
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, status) << route << ": " << res->body;
    return Json::parse(res->body);
  }

  // Declared first because api_ and client_ are built from it. Members are destroyed in reverse
  // order, so the fake also outlives both.
  FakeCloud cloud_;
  TaskApi api_;
  httplib::Client client_;
};

TEST_F(MemberDataTest, LedgerPagesByTheRequestBodyAndCanLeaveOutTheTotal) {
  // The seeded ledger has 65 rows. At 30 a page, page 1 holds rows 1 to 30 and page 3 holds rows
  // 61 to 65, which gives the 5 below; page 4 would begin at row 91 and is empty, not an error.
  const Json first =
      data("POST", "/member/analytics/transactions", {{"pageNum", 1}, {"pageSize", 30}, {"includeRecharge", true}});
  // Stops the test here if the page is short, since the key and status checks below rely on these
  // 30 rows.
  ASSERT_EQ(first.at("rows").size(), 30u);
  EXPECT_EQ(first.at("total"), 65);
  EXPECT_EQ(data("POST", "/member/analytics/transactions", {{"pageNum", 3}, {"pageSize", 30}}).at("rows").size(), 5u);
  EXPECT_TRUE(data("POST", "/member/analytics/transactions", {{"pageNum", 4}, {"pageSize", 30}}).at("rows").empty());

  // One page already holds every spelling a reader must cope with.
  std::set<std::string> keys;
  std::set<std::string> statuses;
  // A status may be a number as well as a text. get<std::string>() would throw on a number, so
  // dump() puts it in the same set as text: row 4 adds "2".
  for (const auto& row : first.at("rows")) {
    for (const auto& [key, value] : row.items()) keys.insert(key);
    if (row.contains("status"))
      statuses.insert(row.at("status").is_string() ? row.at("status").get<std::string>() : row.at("status").dump());
  }
  // Row 11 is the one row on this page with `statusName`, so a smaller page, or another row given
  // that name, changes what this list proves.
  for (const char* key : {"id", "transactionId", "orderNo", "amount", "changeAmount", "credits", "type",
                          "transactionType", "changeType", "createTime", "createdAt", "statusCode", "statusName"})
    EXPECT_TRUE(keys.contains(key)) << key;
  EXPECT_TRUE(statuses.contains("ON_HOLD"));  // one no table knows
  EXPECT_TRUE(statuses.contains("SUCCESS"));

  // With 30 rows and no total, page 1 comes back full, so a reader cannot tell yet whether more
  // follow. The empty page 2 below is what ends the ledger for it.
  EXPECT_EQ(control("POST", "ledger", {{"omitTotal", true}, {"count", 30}}).at("omitTotal"), true);
  const Json unknown_total = data("POST", "/member/analytics/transactions", {{"pageNum", 1}, {"pageSize", 30}});
  EXPECT_EQ(unknown_total.at("rows").size(), 30u);
  EXPECT_FALSE(unknown_total.contains("total"));
  EXPECT_TRUE(data("POST", "/member/analytics/transactions", {{"pageNum", 2}, {"pageSize", 30}}).at("rows").empty());

  // The reset undoes the count and the left out total together. The request after it names no page
  // and so also covers the fallback to page 1.
  control("POST", "reset", Json::object());
  EXPECT_EQ(data("POST", "/member/analytics/transactions", {{"pageSize", 30}}).at("total"), 65);
}

TEST_F(MemberDataTest, WechatOrderWaitsUntilTheControlPaysOrClosesIt) {
  // The amount is in fen: 3000 is 30 yuan, and at 250 credits a yuan a payment adds 7500.
  const Json body{{"memberId", 1001}, {"amount", 3000}, {"subject", "积分加油包"}, {"orderType", "fuel_pack"}};
  const Json first = data("POST", "/pay/wechat/createQrCode", body);
  // The same body sent twice makes two orders, as WeChat orders have no idempotency key.
  const Json second = data("POST", "/pay/wechat/createQrCode", body);
  const std::string no = second.at("orderNo");
  EXPECT_NE(first.at("orderNo"), second.at("orderNo"));
  EXPECT_EQ(second.at("amount"), 3000);
  EXPECT_EQ(second.at("codeUrl"), "weixin://wxpay/bizpayurl?pr=" + no);
  EXPECT_EQ(control("GET", "pay").at("lastOrderNo"), no);

  // Asked twice on purpose: asking about an order must not move it forward.
  EXPECT_EQ(data("GET", "/pay/wechat/queryPayOrder/" + no), "0");
  EXPECT_EQ(data("GET", "/pay/wechat/queryPayOrder/" + no), "0");
  EXPECT_EQ(data("GET", "/member/analytics/balance").at("balance"), 12800);
  // The balance goes from 12800 to 20300 at the moment the order turns to "10".
  control("POST", "pay", {{"orderNo", no}, {"state", "10"}});
  EXPECT_EQ(data("GET", "/pay/wechat/queryPayOrder/" + no), "10");
  EXPECT_EQ(data("GET", "/member/analytics/balance").at("balance"), 12800 + 30 * 250);
  control("POST", "pay", {{"orderNo", no}, {"state", "10"}});  // paid once, credited once
  EXPECT_EQ(data("GET", "/member/analytics/balance").at("balance"), 12800 + 30 * 250);

  // Names the older order, which shows that the control acts on the number given and not just on
  // the latest order.
  control("POST", "pay", {{"orderNo", first.at("orderNo")}, {"state", "30"}});
  EXPECT_EQ(data("GET", "/pay/wechat/queryPayOrder/" + first.at("orderNo").get<std::string>()), "30");
  EXPECT_EQ(call("GET", "/pay/wechat/queryPayOrder/WX99999999", nullptr, 404).at("code"), 404);
  EXPECT_EQ(call("POST", "/pay/wechat/createQrCode", {{"memberId", 1001}}, 400).at("code"), 400);
  // A bad control request is reported as a plain `error` member, not as an envelope with a code.
  EXPECT_EQ(control("POST", "pay", {{"orderNo", "nope"}, {"state", "10"}}, 400).contains("error"), true);
  control("POST", "balance", {{"balance", 5}});
  EXPECT_EQ(data("GET", "/member/analytics/balance").at("balance"), 5);
}

TEST_F(MemberDataTest, SubscriptionOrderIsWaitPayUntilPaidThenFulfilled) {
  const Json products = data("GET", "/member/subscription/products");
  // Three tiers in three periods make the 9 monthly products, and one weekly product makes the
  // other.
  int monthly = 0, other = 0, unreadable = 0;
  for (const auto& p : products) {
    (p.at("periodUnit") == "MONTH" ? monthly : other) += 1;
    // With exceptions turned off, parse() returns a discarded value for broken JSON, so the
    // unreadable texts can be counted without a throw.
    if (Json::parse(p.at("privilegesJson").get<std::string>(), nullptr, false).is_discarded()) ++unreadable;
  }
  EXPECT_EQ(monthly, 9);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(unreadable, 3);  // one tier in its three periods
  // Uses call() because the rule is that `data` is absent, which data() would hide by returning
  // null.
  EXPECT_FALSE(call("GET", "/member/subscription/current").contains("data"));

  const Json created =
      data("POST", "/member/subscription/orders", {{"productCode", "pro-3m"}, {"idempotencyKey", "k1"}});
  const Json& order = created.at("order");
  const std::string no = order.at("subscriptionOrderNo");
  EXPECT_EQ(order.at("status"), "WAIT_PAY");
  EXPECT_EQ(order.at("tierName"), "专业版");
  EXPECT_EQ(order.at("purchaseType"), "NEW");
  EXPECT_EQ(order.at("currency"), "CNY");
  EXPECT_TRUE(order.at("priceAmount").is_number());
  EXPECT_FALSE(created.at("paymentUrl").get<std::string>().empty());
  // A retried request with the same key is the same order.
  EXPECT_EQ(data("POST", "/member/subscription/orders", {{"productCode", "pro-3m"}, {"idempotencyKey", "k1"}})
                .at("order")
                .at("subscriptionOrderNo"),
            no);
  EXPECT_EQ(data("GET", "/member/subscription/orders/" + no).at("status"), "WAIT_PAY");

  // No status is given, so the control takes its default and fulfils the order in one step.
  control("POST", "subscription/orders", {{"orderNo", no}});
  const Json fulfilled = data("GET", "/member/subscription/orders/" + no);
  EXPECT_EQ(fulfilled.at("status"), "FULFILLED");
  EXPECT_EQ(fulfilled.at("periodStatus"), "ACTIVE");
  EXPECT_TRUE(fulfilled.at("paidTime").is_string());
  const Json current = data("GET", "/member/subscription/current");
  EXPECT_EQ(current.at("status"), "ACTIVE");
  EXPECT_EQ(current.at("currentProductCode"), "pro-3m");
  // A paid order can no longer be closed.
  EXPECT_EQ(call("POST", "/member/subscription/orders/" + no + "/close", nullptr, 400).at("code"), 400);

  // Now subscribed: a higher tier is an upgrade with the old plan's value taken off, the same
  // tier a renewal that may start later, a lower tier is refused.
  const Json upgrade =
      data("POST", "/member/subscription/orders", {{"productCode", "ultra-3m"}, {"idempotencyKey", "k2"}}).at("order");
  // The upgrade costs less than the list price of 537.30: half of the 186.30 paid for pro-3m comes
  // off, which leaves 444.15.
  EXPECT_EQ(upgrade.at("purchaseType"), "UPGRADE");
  EXPECT_LT(upgrade.at("priceAmount").get<double>(), 537.3);
  EXPECT_EQ(call("POST", "/member/subscription/orders", {{"productCode", "basic-1m"}, {"idempotencyKey", "k3"}}, 400)
                .at("code"),
            400);
  // Closing changes the status but keeps the order, so it still counts in the list paged below.
  call("POST", "/member/subscription/orders/" + upgrade.at("subscriptionOrderNo").get<std::string>() + "/close");
  EXPECT_EQ(
      data("GET", "/member/subscription/orders/" + upgrade.at("subscriptionOrderNo").get<std::string>()).at("status"),
      "CLOSED");
  const Json renewal =
      data("POST", "/member/subscription/orders", {{"productCode", "pro-1m"}, {"idempotencyKey", "k4"}}).at("order");
  EXPECT_EQ(renewal.at("purchaseType"), "RENEW");
  // Names no order, so the latest one, the renewal, is settled. Being scheduled it leaves the
  // current plan alone, and its period starts where that plan ends.
  EXPECT_EQ(control("POST", "subscription/orders", {{"scheduled", true}}).at("periodStatus"), "SCHEDULED");
  EXPECT_EQ(data("GET", "/member/subscription/orders/" + renewal.at("subscriptionOrderNo").get<std::string>())
                .at("periodStart"),
            current.at("periodEnd"));

  // Three orders exist by now: the first, the closed upgrade and the renewal. The retry with k1
  // and the refused downgrade made none. At 2 a page that is 2 pages, the second with 1 order.
  const Json page = data("GET", "/member/subscription/orders?pageNum=1&pageSize=2");
  EXPECT_EQ(page.at("records").size(), 2u);
  EXPECT_EQ(page.at("pages"), 2);
  EXPECT_EQ(page.at("records")[0].at("subscriptionOrderNo"), renewal.at("subscriptionOrderNo"));  // newest first
  EXPECT_EQ(data("GET", "/member/subscription/orders?pageNum=2&pageSize=2").at("records").size(), 1u);

  control("POST", "subscription", {{"current", "none"}});
  EXPECT_FALSE(call("GET", "/member/subscription/current").contains("data"));
}

TEST_F(MemberDataTest, MarkingReadTakesAMessageOutOfTheUnreadSet) {
  struct Case {
    std::string area;
    long unread_id;
  };
  // Both areas follow the same rules with ids of their own. Each is seeded with three messages,
  // one already read, so two are unread.
  for (const Case& c : {Case{"announcement", 3}, Case{"notification", 103}}) {
    // Adds the area to each failure message, as both cases run the same lines.
    SCOPED_TRACE(c.area);
    const std::string base = "/member/" + c.area + "/";
    const Json unread = data("GET", base + "unread?client=desktop&lang=zh-CN&pageNum=1&pageSize=50");
    ASSERT_EQ(unread.at("rows").size(), 2u);
    EXPECT_EQ(unread.at("total"), 2);
    EXPECT_EQ(unread.at("rows")[0].at("announcementId"), c.unread_id);  // newest first
    // The total counts all three messages although the page holds two. The newest Chinese title
    // has no Latin letters in either area, so finding one below shows that the English text was
    // chosen.
    const Json history = data("GET", base + "list?client=desktop&lang=en-US&pageNum=1&pageSize=2");
    EXPECT_EQ(history.at("rows").size(), 2u);
    EXPECT_EQ(history.at("total"), 3);
    EXPECT_EQ(history.at("rows")[0].at("lang"), "en-US");
    EXPECT_TRUE(history.at("rows")[0].at("title").get<std::string>().find_first_of("abcdefghijklmnopqrstuvwxyz") !=
                std::string::npos);

    call("POST", base + std::to_string(c.unread_id) + "/read?client=desktop&lang=zh-CN");
    const Json after = data("GET", base + "unread?client=desktop&lang=zh-CN&pageNum=1&pageSize=50");
    ASSERT_EQ(after.at("rows").size(), 1u);
    EXPECT_NE(after.at("rows")[0].at("announcementId"), c.unread_id);
    // Reading a message takes it out of the unread page alone; the history still has all three.
    EXPECT_EQ(data("GET", base + "list?client=desktop&lang=zh-CN&pageNum=1&pageSize=50").at("total"), 3);
    EXPECT_EQ(call("POST", base + "999999/read?lang=zh-CN", nullptr, 404).at("code"), 404);
  }
}

// Reads a raw event stream on its own thread.
class StreamReader {
 public:
  // The thread starts in the constructor's body because it uses mutex_, changed_ and text_, which
  // are declared after thread_ and are built only once the initialisers are done. The token is
  // captured by value, as the thread outlives the argument.
  explicit StreamReader(const std::string& base, const std::string& token) : client_(base) {
    client_.set_read_timeout(20, 0);
    thread_ = std::thread([this, token] {
      client_.Get("/resource/sse", {{"Authorization", "Bearer " + token}, {"Accept", "text/event-stream"}},
                  [this](const char* data, std::size_t size) {
                    std::scoped_lock lock(mutex_);
                    // A frame may arrive split over several chunks, so all text is kept and
                    // searched as a whole.
                    text_.append(data, size);
                    changed_.notify_all();
                    return true;
                  });
      // Reached whenever Get returns, whether the server closed the stream, the read failed or the
      // destructor stopped the client.
      std::scoped_lock lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~StreamReader() {
    // stop() must come before join(): it ends the request the thread is blocked in. Without it
    // join() would wait for the server or the read timeout, and a thread destroyed unjoined ends
    // the program.
    client_.stop();
    thread_.join();
  }
  bool wait_for_text(const std::string& needle) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so text that came earlier still counts. After
    // five seconds the result is whether the text is there by then.
    return changed_.wait_for(lock, 5s, [&] { return text_.find(needle) != std::string::npos; });
  }
  bool wait_for_end() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return ended_; });
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
};

TEST_F(MemberDataTest, ControlNotificationReachesEveryOpenStreamAndTheUnreadList) {
  StreamReader one(cloud_.base_url(), cloud_.account_token());
  StreamReader two(cloud_.base_url(), cloud_.account_token());
  // The streams open on other threads, and a frame pushed before both are registered would miss
  // one. This polls for up to about two seconds, and the assertion after it stops the test if they
  // never open.
  for (int i = 0; i < 200 && control("GET", "sse").at("open") != 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(control("GET", "sse").at("open"), 2);

  const Json added = control("POST", "notifications", {{"title", "任务完成"}, {"content", "第 1 段视频已生成。"}});
  ASSERT_EQ(added.at("ids").size(), 1u);
  const long id = added.at("ids")[0];
  EXPECT_EQ(added.at("pushedTo"), 2);
  // The whole frame is compared, with the blank line that ends an event in the stream format. It
  // is evt-1 because this fake has pushed nothing before.
  const std::string frame = "event: notification\nid: evt-1\ndata: {\"notificationId\":" + std::to_string(id) + "}\n\n";
  EXPECT_TRUE(one.wait_for_text(frame));
  EXPECT_TRUE(two.wait_for_text(frame));

  const Json unread = data("GET", "/member/notification/unread?client=desktop&lang=zh-CN&pageNum=1&pageSize=50");
  EXPECT_EQ(unread.at("rows")[0].at("announcementId"), id);
  EXPECT_EQ(unread.at("rows")[0].at("title"), "任务完成");

  // The close must also be seen by the readers, each of which notes it once its Get returns.
  EXPECT_EQ(control("POST", "sse/close").at("closed"), 2);
  EXPECT_TRUE(one.wait_for_end());
  EXPECT_TRUE(two.wait_for_end());
}

TEST_F(MemberDataTest, UpdateFeedServesItsPackageSignedWithAKeyTheBuildDoesNotTrust) {
  auto res = client_.Get("/update/manifest.json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const Json manifest = Json::parse(res->body);
  auto parsed = shell::parse_update_manifest(manifest, "linux-x86_64");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->version, "3.4.0");
  EXPECT_EQ(parsed->notes, "[zh]修复[/zh][en]Fixes[/en]");
  EXPECT_TRUE(parsed->pub_date.has_value());
  // Asserted, because the next request cuts the base address off the front of this URL to get the
  // path the client needs.
  ASSERT_EQ(*parsed->url, cloud_.base_url() + "/update/quorvel_3.4.0.AppImage");

  auto package = client_.Get(parsed->url->substr(cloud_.base_url().size()));
  ASSERT_TRUE(package);
  ASSERT_EQ(package->status, 200);
  const Json feed = control("GET", "update");
  EXPECT_EQ(package->body.size(), feed.at("packageSize").get<std::size_t>());

  auto signature = shell::parse_minisign_signature(*parsed->signature);
  ASSERT_TRUE(signature.has_value()) << signature.error();
  auto own_key = shell::parse_minisign_public_key(feed.at("publicKey").get<std::string>());
  ASSERT_TRUE(own_key.has_value()) << own_key.error();
  // The signature must first hold with the feed's own key. Only then does the refusal below show
  // that the key is to blame, and not a damaged package or signature.
  EXPECT_TRUE(shell::verify_minisign(package->body, *signature, *own_key).has_value());

  auto build_key = shell::parse_minisign_public_key(context::updater_public_key());
  ASSERT_TRUE(build_key.has_value()) << build_key.error();
  auto refused = shell::verify_minisign(package->body, *signature, *build_key);
  ASSERT_FALSE(refused.has_value());
  // The refusal has to name the key that made the signature, so that someone reading the error can
  // tell a wrong key from a changed file.
  EXPECT_NE(refused.error().find("it was made with key " + feed.at("keyId").get<std::string>()), std::string::npos)
      << refused.error();
}

}  // namespace
}  // namespace quorvel::testing
