/*
 * Plays the member side of the cloud from memory: the credit ledger, WeChat and subscription
 * orders, messages, and the update feed. A client's requests come in through handle(), while a
 * test reads and changes the same state through control(). Orders stay waiting until a control
 * settles them, and that is also when credits and the current plan change. One mutex guards the
 * state, since requests and controls may run on different threads. Hooks from the owner supply the
 * base address and push events to open streams.
 */
#include "fake_cloud/member_service.hpp"

#include <httplib.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "fake_cloud/fake_cloud.hpp"
#include "fake_cloud/update_feed.hpp"

namespace quorvel::testing {
namespace {

// The balance and the row count are what a reset goes back to; the two maxima cap what a control
// may ask for.
constexpr long kStartBalance = 12800;
constexpr long kLedgerRows = 65;
constexpr long kMaxLedgerRows = 1000;
constexpr long kMaxAddedMessages = 500;
// Amounts are in fen, so the sum is fen * 250 / 100: an order of 3000 fen adds 7500 credits.
constexpr long kCreditsPerYuan = 250;

// substr() shortens the count to what is there, so a text shorter than the prefix compares unequal
// and does not throw.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Each answers the request and returns true, so a route can end with `return answer(...)`.
bool answer(httplib::Response& res, const Json& data) {
  res.status = 200;
  res.set_content(envelope_text(data), "application/json");
  return true;
}

// Leaves `data` out of the envelope altogether, which a client can tell from a `data` that is
// null.
bool answer_empty(httplib::Response& res) {
  res.status = 200;
  res.set_content(envelope_text(std::nullopt), "application/json");
  return true;
}

// The same number goes into the HTTP status and the envelope's code, so a client may go by either.
bool refuse(httplib::Response& res, int status, const std::string& msg) {
  res.status = status;
  res.set_content(envelope_text(Json(nullptr), status, msg), "application/json");
  return true;
}

// A missing key, a null or a body that is not an object gives the fallback, which is returned
// unclamped. Any other value that is not a number throws, and a number is cut to a whole one and
// clamped: with a range of 1 to 200, 2.7 gives 2 and 500 gives 200.
long number_of(const Json& object, const char* key, long fallback, long low, long high) {
  if (!object.is_object() || !object.contains(key) || object.at(key).is_null()) return fallback;
  const Json& value = object.at(key);
  if (!value.is_number()) throw std::invalid_argument(fmt::format("`{}` must be a number", key));
  return std::clamp(static_cast<long>(value.get<double>()), low, high);
}

// An empty result means the flag was not given, so a caller can leave a setting as it is. Unlike
// in number_of(), null is refused here.
std::optional<bool> flag_of(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  if (!object.at(key).is_boolean()) throw std::invalid_argument(fmt::format("`{}` must be true or false", key));
  return object.at(key).get<bool>();
}

// A page number or size from the query; absent or unreadable: the fallback.
long query_number(const httplib::Request& req, const char* key, long fallback, long low, long high) {
  // At most nine digits pass, so std::stol cannot overflow even where long has 32 bits. A sign is
  // not a digit: "-1" gives the fallback, while "0" is read and clamped up to `low`.
  const std::string text = req.get_param_value(key);
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fallback;
  return std::clamp(std::stol(text), low, high);
}

std::string format_time(std::chrono::system_clock::time_point at, const char* pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  // The _r form writes to a local struct, which keeps requests on several threads apart, and it
  // gives UTC, as the Z in iso_now() says.
  gmtime_r(&seconds, &parts);
  // The longest pattern used here gives 25 characters. strftime leaves the buffer's contents
  // undefined when the text does not fit, so a longer pattern needs a larger buffer.
  char buffer[40];
  std::strftime(buffer, sizeof buffer, pattern, &parts);
  return buffer;
}

std::string iso_now(std::chrono::hours ahead = std::chrono::hours(0)) {
  return format_time(std::chrono::system_clock::now() + ahead, "%Y-%m-%dT%H:%M:%SZ");
}

// Thousands commas, as some ledger rows carry their numbers.
std::string with_commas(long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Works from the right, so earlier insertions do not shift later positions. For 25000 the first
  // place is 5 - 3 = 2, giving "25,000"; for 200 it is 0, and the loop ends before it can put a
  // comma in front.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return value < 0 ? "-" + digits : digits;
}

// ---- the ledger ----

// Row n (1 = newest). The rows mix the key spellings, types and statuses the service has been
// seen to send, so a page must read them all: ids under five names, amounts as numbers and as
// texts with commas, three time keys, statuses as codes, names and one it does not know.
Json ledger_row(long n) {
  // Each field is worked out from n alone, mostly by remainders with different divisors, so the
  // spellings meet in many combinations. Nothing is stored, and a row is the same whichever page
  // or request shows it.
  static constexpr const char* kTypes[] = {"CONSUME", "CONSUME", "RECHARGE", "FREEZE", "UNFREEZE",
                                           "CONSUME", "REFUND",  "消费",     "ADJUST", "COMMITMENT_SETTLE"};
  static constexpr const char* kTypeKeys[] = {"type", "transactionType", "changeType", "bizType"};
  static constexpr const char* kAmountKeys[] = {"amount", "changeAmount", "credits"};
  // Row 10 takes the first entry and row 2 is the first RECHARGE.
  const std::string type = kTypes[n % 10];
  Json row = Json::object();
  switch (n % 4) {
    case 0:
      row["id"] = 1000 + n;
      row["transactionNo"] = fmt::format("QV2026{:06d}", n);
      break;
    case 1:
      row["transactionId"] = fmt::format("TX{:06d}", n);
      break;
    case 2:
      row["transaction_no"] = fmt::format("QV2026{:06d}", n);
      row["serialNo"] = fmt::format("SN{:06d}", n);
      break;
    default:
      row["orderNo"] = fmt::format("WX2026{:06d}", n);
      break;
  }
  // Shares its remainder with the id above, so the two spellings go together: a row with
  // `transactionId` has its type under `transactionType`.
  row[kTypeKeys[n % 4]] = type;

  long amount = 0;
  // Spending is negative and lies between -40 and -439. Row 1 gives 40 + 37 = 77, so -77.
  if (type == "CONSUME" || type == "消费") amount = -(40 + (n * 37) % 400);
  else if (type == "RECHARGE") amount = 25000;
  else if (type == "FREEZE") amount = -200;
  else if (type == "UNFREEZE") amount = 200;
  else if (type == "REFUND") amount = 120;
  else if (type == "ADJUST") amount = n % 3 == 0 ? -50 : 50;
  else amount = -1300;
  const char* amount_key = kAmountKeys[n % 3];
  // Only the RECHARGE and COMMITMENT_SETTLE amounts reach a thousand, so these are the texts,
  // "25,000" and "-1,300", and the rest stay numbers.
  if (std::abs(amount) >= 1000) row[amount_key] = with_commas(amount);
  else row[amount_key] = amount;
  if (type == "CONSUME" || type == "消费") {
    // The second part is what the first leaves over, so the two add up to the amount despite the
    // integer division: 77 splits into 46 and 31.
    const long spent = -amount;
    row["subscriptionConsumed"] = spent * 3 / 5;
    row["topUpConsumed"] = spent - spent * 3 / 5;
  }

  static constexpr const char* kBalanceKeys[] = {"afterBalance", "balance", "remainCredits"};
  // Grows by 10 a row and is not a running sum of the amounts. Row 1 shows 12810.
  row[kBalanceKeys[n % 3]] = kStartBalance + n * 10;

  using namespace std::chrono;
  // Each row lies 5 hours before the last, and the minutes shift it by less than an hour, so times
  // fall strictly as n grows. Row 1 is 12:00 less 5 hours and 13 minutes, 06:47 on 30 November.
  const auto at = sys_days{year{2026} / 11 / 30} + hours(12) - hours(5 * n) - minutes((n * 13) % 60);
  switch (n % 3) {
    case 0:
      row["createTime"] = format_time(at, "%Y-%m-%d %H:%M:%S");
      break;
    case 1:
      // The offset is plain text in the pattern; the hour is not shifted for it.
      row["createdAt"] = format_time(at, "%Y-%m-%dT%H:%M:%S+08:00");
      break;
    default:
      row["gmtCreate"] = format_time(at, "%Y-%m-%d %H:%M:%S");
      break;
  }

  // Rows 5 and 11 are picked out before the cycle below, which would have made them "SUCCESS" and
  // "成功". Both fall on a first page of 30.
  if (n == 5) {
    row["status"] = "ON_HOLD";  // unknown, without a name
  } else if (n == 11) {
    row["status"] = "ARCHIVED";  // unknown, with a name to show
    row["statusName"] = "已归档";
  } else {
    // Remainders 0, 5 and 8 reach the default, so row 8 is the first with "SUCCESS". The cases
    // differ in key and in type, as `status` may be a word or a number.
    switch (n % 9) {
      case 1:
        row["statusCode"] = 1;
        break;
      case 2:
        row["status"] = "成功";
        break;
      case 3:
        row["statusEnum"] = "PENDING";
        break;
      case 4:
        row["status"] = 2;
        break;
      case 6:
        row["status"] = "CANCELED";
        break;
      case 7:
        row["status"] = "REFUNDED";
        break;
      default:
        row["status"] = "SUCCESS";
        break;
    }
  }

  switch (n % 5) {
    case 0:
      row["description"] = "生成分镜图片";
      break;
    case 1:
      row["remark"] = "视频生成";
      break;
    case 2:
      row["title"] = "语音合成";
      break;
    case 3:
      break;  // none: the type's label stands in
    default:
      row["source"] = "活动奖励";
      break;
  }
  return row;
}

// ---- subscriptions ----

struct Tier {
  const char* code;
  // Decides what a new order is when compared with the current plan's rank: higher is an upgrade,
  // equal a renewal, lower a refusal.
  int rank;
  const char* name;
  const char* description;
  // Prices stay whole fen until product_json() has taken the discount off; yuan() converts them
  // last.
  long monthly_fen;
  long bonus_credits;
  const char* privileges;  // JSON text; one tier's is unreadable on purpose
};

// products_json() takes the second entry by its position for the weekly product, and the badge
// goes to rank 2, so a tier put in between changes both.
constexpr Tier kTiers[] = {
    {"basic", 1, "基础版", "适合个人创作者", 2900, 5000,
     R"({"highlights":["每月 5000 订阅积分","标准生成队列"],"limits":[{"label":"并发任务","value":"2"}]})"},
    {"pro", 2, "专业版", "更快的队列与更多积分", 6900, 15000,
     R"({"highlights":["每月 15000 订阅积分","优先生成队列","高清导出"],"limits":[{"label":"并发任务","value":"5"},{"label":"项目数","value":"不限"}]})"},
    {"ultra", 3, "旗舰版", "团队与重度创作", 19900, 50000, R"({"highlights": ["每月 50000 订阅积分",)"},
};

double yuan(long fen) { return static_cast<double>(fen) / 100.0; }

Json product_json(const Tier& tier, int months) {
  const long original = tier.monthly_fen * months;
  // Three months cost 90 percent and twelve cost 80; any length other than 1 or 3 gets the yearly
  // rate. pro-3m is 6900 * 3 = 20700 fen, less a tenth 18630, so 186.30 yuan.
  const long price = months == 1 ? original : months == 3 ? original * 90 / 100 : original * 80 / 100;
  Json product{{"productCode", fmt::format("{}-{}m", tier.code, months)},
               {"periodUnit", "MONTH"},
               {"periodValue", months},
               {"tierCode", tier.code},
               {"tierRank", tier.rank},
               {"tierName", tier.name},
               {"description", tier.description},
               {"priceAmount", yuan(price)},
               {"originalPriceAmount", yuan(original)},
               {"currency", "CNY"},
               {"bonusCredits", tier.bonus_credits},
               {"privilegesJson", tier.privileges}};
  // The texts state the rates used for the price above, so the two change together.
  if (months > 1) product["discountText"] = months == 3 ? "9 折" : "8 折";
  if (months == 12 && tier.rank == 2) product["badgeText"] = "最受欢迎";
  return product;
}

Json products_json() {
  Json list = Json::array();
  for (int months : {12, 1, 3})  // not in page order: the page sorts them
    for (const auto& tier : kTiers) list.push_back(product_json(tier, months));
  // Offered elsewhere, never on the membership page.
  Json weekly = product_json(kTiers[1], 1);
  // Built from the monthly product, then changed in what differs. The period value stays 1, now
  // meaning one week, and equal prices mean there is no discount to show.
  weekly["productCode"] = "pro-1w";
  weekly["periodUnit"] = "WEEK";
  weekly["priceAmount"] = 19.9;
  weekly["originalPriceAmount"] = 19.9;
  list.push_back(std::move(weekly));
  return list;
}

std::optional<Json> find_product(const std::string& code) {
  // The catalogue is built anew for each search and the match is returned by value. No shared
  // state is touched, so callers may use this with or without the mutex.
  for (auto& product : products_json())
    if (product.at("productCode") == code) return product;
  return std::nullopt;
}

// ---- messages ----

struct Message {
  // Zero is a placeholder: MessageBox::add() gives the real id, whatever was passed in.
  long id = 0;
  std::string title_zh, title_en, content_zh, content_en;
  std::string created;
};

bool english(const std::string& lang) {
  // Only the first two letters count, so "en-US" and "EN" are English, and an empty or any other
  // language gets the Chinese text.
  return lang.size() >= 2 && (lang[0] == 'e' || lang[0] == 'E') && (lang[1] == 'n' || lang[1] == 'N');
}

// Has no lock of its own; the service's mutex must be held while a box is used.
struct MessageBox {
  const char* noun;          // in error texts
  std::vector<Message> all;  // oldest first
  // Read state lives here and not in the messages, so marking one read is a single erase and the
  // history stays whole.
  std::set<long> unread;
  long next_id = 1;

  // The returned reference points into the vector and lasts only until the next add(). A new
  // message starts unread; a caller who wants it read erases its id afterwards.
  Message& add(Message message) {
    message.id = next_id++;
    if (message.created.empty()) message.created = iso_now();
    all.push_back(std::move(message));
    unread.insert(all.back().id);
    return all.back();
  }

  Json row(const Message& m, const std::string& lang) const {
    const bool en = english(lang);
    return Json{{"announcementId", m.id},
                {"title", en ? m.title_en : m.title_zh},
                {"content", en ? m.content_en : m.content_zh},
                {"lang", lang.empty() ? "zh-CN" : lang},
                {"createTime", m.created},
                {"isRead", !unread.contains(m.id)}};
  }

  // Newest first, one page of it.
  Json page(const httplib::Request& req, bool only_unread, long default_size) const {
    const long num = query_number(req, "pageNum", 1, 1, 1000000);
    const long size = query_number(req, "pageSize", default_size, 1, 1000);
    const std::string lang = req.get_param_value("lang");
    // Filtered before it is cut into pages, so a page of unread messages is full while enough are
    // left, and the total counts the filtered messages.
    std::vector<const Message*> chosen;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (!only_unread || unread.contains(it->id)) chosen.push_back(&*it);
    Json rows = Json::array();
    // Page 2 with size 2 covers positions 2 and 3. A page past the end gives no rows but still the
    // right total.
    for (long i = (num - 1) * size; i < static_cast<long>(chosen.size()) && i < num * size; ++i)
      rows.push_back(row(*chosen[static_cast<std::size_t>(i)], lang));
    return Json{{"rows", std::move(rows)}, {"total", chosen.size()}};
  }

  Json state() const {
    Json ids = Json::array();
    for (long id : unread) ids.push_back(id);
    return Json{{"unread", std::move(ids)},
                {"total", all.size()},
                {"lastId", all.empty() ? Json(nullptr) : Json(all.back().id)}};
  }
};

void seed_announcements(MessageBox& box) {
  // Assigning a new box drops what a test added and starts the ids at 1 again, which the erase(1)
  // below depends on.
  box = MessageBox{"公告", {}, {}, 1};
  box.add({0, "QuorVel Studio 3.3 发布", "QuorVel Studio 3.3 is out", "新版带来项目模板与更快的导出。",
           "Project templates and faster exports.", "2026-11-20T02:00:00Z"});
  box.add({0, "积分规则调整", "Credit rules update", "自 12 月起，高清视频按秒计费。\n详情见积分说明。",
           "From December, HD video is billed per second.\nSee the credit note.", "2026-11-25T02:00:00Z"});
  box.add({0, "服务维护通知", "Scheduled maintenance", "12 月 3 日 02:00–04:00 服务维护。",
           "Maintenance on 3 December, 02:00–04:00.", "2026-11-28T02:00:00Z"});
  box.unread.erase(1);
}

void seed_notifications(MessageBox& box) {
  // Ids start at 101, apart from those of the seeded announcements, so a test that mixes up the
  // two boxes meets an unknown id.
  box = MessageBox{"通知", {}, {}, 101};
  box.add({0, "视频生成完成", "Video ready", "项目《海边》的第 3 段视频已生成。", "Clip 3 of “Seaside” is ready.",
           "2026-11-29T08:00:00Z"});
  box.add(
      {0, "充值成功", "Top-up complete", "25000 积分已到账。", "25,000 credits were added.", "2026-11-29T09:00:00Z"});
  box.add({0, "会员即将到期", "Membership ends soon", "你的会员将于 3 天后到期。", "Your membership ends in 3 days.",
           "2026-11-30T01:00:00Z"});
  // The middle message is the read one, so the unread page has a gap in its ids: 103, then 101.
  box.unread.erase(102);
}

// ---- orders ----

struct PayOrder {
  std::string order_no;
  long amount_fen = 0;
  std::string state = "0";  // "0" waiting, "10" paid, "30" closed
  // Kept so that a test can see through the `pay` control exactly what the client sent.
  Json request;             // the create body as sent
};

// The record is the JSON a client gets, so a change of status shows in its next query. The key is
// held beside it and is not sent.
struct SubscriptionOrder {
  Json record;
  std::string idempotency_key;
};

}  // namespace

struct MemberService::Impl {
  MemberServiceHooks hooks;
  // Made once and not changed by a reset or a control, so it is read without the mutex.
  UpdateFeed feed = make_update_feed();

  // Not recursive. Helpers that look something up or build a part of an answer, such as
  // find_pay_order(), current_product() and mark_read(), expect it held and must not lock it
  // again.
  std::mutex mutex;
  long balance = kStartBalance;               // guarded by mutex
  long ledger_rows = kLedgerRows;             // guarded by mutex
  bool omit_total = false;                    // guarded by mutex
  std::vector<PayOrder> pay_orders;           // guarded by mutex
  // An order number from before a reset therefore cannot come to mean a new order.
  long pay_seq = 0;                           // guarded by mutex; keeps counting across resets
  std::vector<SubscriptionOrder> sub_orders;  // guarded by mutex
  long sub_seq = 0;                           // guarded by mutex; keeps counting across resets
  // Empty means no subscription; otherwise it is the very object the client is sent.
  std::optional<Json> current;                // guarded by mutex
  MessageBox announcements, notifications;    // guarded by mutex
  // Not set back by reset_locked() either, so event ids do not repeat within one service.
  long event_seq = 0;                         // guarded by mutex

  // No other thread can know the object yet, so the state is seeded without the lock.
  explicit Impl(MemberServiceHooks h) : hooks(std::move(h)) { reset_locked(); }

  // The caller holds the mutex, except in the constructor.
  void reset_locked() {
    balance = kStartBalance;
    ledger_rows = kLedgerRows;
    omit_total = false;
    pay_orders.clear();
    sub_orders.clear();
    current.reset();
    seed_announcements(announcements);
    seed_notifications(notifications);
  }

  // ---- routes ----

  bool handle(const httplib::Request& req, httplib::Response& res) {
    // True means the request was answered, refusals included. False means that no route here
    // matched and the response is untouched.
    const std::string& path = req.path;
    const bool get = req.method == "GET";
    const bool post = req.method == "POST";
    if (get && path == "/member/analytics/balance") return balance_answer(res);
    if (post && path == "/member/analytics/transactions") return transactions(req, res);
    if (post && path == "/pay/wechat/createQrCode") return create_pay_order(req, res);
    // 26 is the length of the prefix, so what is left is the order number.
    if (get && starts_with(path, "/pay/wechat/queryPayOrder/")) return query_pay_order(path.substr(26), res);
    if (get && path == "/member/subscription/products") return answer(res, products_json());
    if (get && path == "/member/subscription/current") return current_subscription(res);
    if (post && path == "/member/subscription/orders") return create_sub_order(req, res);
    if (get && path == "/member/subscription/orders") return list_sub_orders(req, res);
    // Tested after the exact path without a slash. 28 is the length of this prefix and 6 below
    // that of "/close": "SUB00000001/close" becomes "SUB00000001".
    if (starts_with(path, "/member/subscription/orders/")) {
      std::string rest = path.substr(28);
      if (post && rest.ends_with("/close")) return close_sub_order(rest.substr(0, rest.size() - 6), res);
      if (get && rest.find('/') == std::string::npos) return get_sub_order(rest, res);
      return false;
    }
    for (auto [prefix, box] : {std::pair{std::string_view("/member/announcement/"), &announcements},
                               std::pair{std::string_view("/member/notification/"), &notifications}}) {
      if (!starts_with(path, prefix)) continue;
      const std::string rest = path.substr(prefix.size());
      // Held for the box's paging and for mark_read() alike, which is why neither locks.
      std::scoped_lock lock(mutex);
      if (get && rest == "unread") return answer(res, box->page(req, true, 50));
      // Used when the request has no readable page size: 20 for announcements, 50 for
      // notifications.
      if (get && rest == "list") return answer(res, box->page(req, false, box == &announcements ? 20 : 50));
      // "3/read" loses its last five characters and leaves "3".
      if (post && rest.ends_with("/read")) return mark_read(*box, rest.substr(0, rest.size() - 5), res);
      return false;
    }
    if (get && path == "/update/manifest.json") return answer_manifest(res);
    if (get && path == "/update/" + feed.package_name) {
      res.status = 200;
      res.set_content(feed.package, "application/octet-stream");
      return true;
    }
    return false;
  }

  bool balance_answer(httplib::Response& res) {
    std::scoped_lock lock(mutex);
    answer(res, Json{{"balance", balance}, {"currency", "CNY"}});
    return true;
  }

  bool transactions(const httplib::Request& req, httplib::Response& res) {
    // Parsing without exceptions turns a broken or empty body into a value that is not an object,
    // and number_of() then falls back to page 1 with 10 rows.
    const Json body = Json::parse(req.body, nullptr, false);
    long num = 1, size = 10;
    try {
      num = number_of(body, "pageNum", 1, 1, 1000000);
      size = number_of(body, "pageSize", 10, 1, 200);
    } catch (const std::invalid_argument& e) {
      refuse(res, 400, e.what());
      return true;
    }
    std::scoped_lock lock(mutex);
    Json rows = Json::array();
    // Rows count from 1. Page 3 of 30 runs from 61 to 90 and stops at the last row, 65 by default.
    for (long n = (num - 1) * size + 1; n <= ledger_rows && n <= num * size; ++n) rows.push_back(ledger_row(n));
    Json data{{"rows", std::move(rows)}};
    if (!omit_total) data["total"] = ledger_rows;
    answer(res, data);
    return true;
  }

  bool create_pay_order(const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    // The amount must be a whole number of fen above zero, so 30.5 and even 30.0 are refused.
    if (!body.is_object() || !body.contains("amount") || !body.at("amount").is_number_integer() ||
        body.at("amount").get<long>() <= 0) {
      refuse(res, 400, "金额不正确");
      return true;
    }
    std::scoped_lock lock(mutex);
    PayOrder order;
    // Counted only after the checks, so a refused request uses up no number. The first is
    // WX00000001.
    order.order_no = fmt::format("WX{:08d}", ++pay_seq);
    order.amount_fen = body.at("amount").get<long>();
    order.request = body;
    pay_orders.push_back(order);
    answer(res, Json{{"orderNo", order.order_no},
                     {"amount", order.amount_fen},
                     {"codeUrl", "weixin://wxpay/bizpayurl?pr=" + order.order_no}});
    return true;
  }

  // Points into the vector, so it is good only while the mutex is held and no order is added.
  PayOrder* find_pay_order(const std::string& order_no) {
    for (auto& order : pay_orders)
      if (order.order_no == order_no) return &order;
    return nullptr;
  }

  bool query_pay_order(const std::string& order_no, httplib::Response& res) {
    std::scoped_lock lock(mutex);
    const PayOrder* order = find_pay_order(order_no);
    // The answer's data is the bare state text, such as "0", not an object around it.
    if (order == nullptr) refuse(res, 404, "订单不存在: " + order_no);
    else answer(res, Json(order->state));
    return true;
  }

  bool current_subscription(httplib::Response& res) {
    std::scoped_lock lock(mutex);
    if (current) answer(res, *current);
    else answer_empty(res);  // no subscription: an envelope without data
    return true;
  }

  // Looks the plan up in the catalogue by its code, which gives the price and rank that `current`
  // does not fully carry. The caller holds the mutex.
  std::optional<Json> current_product() const {
    if (!current) return std::nullopt;
    return find_product(text_of(*current, "currentProductCode"));
  }

  bool create_sub_order(const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    const std::string code = text_of(body, "productCode");
    const std::string key = text_of(body, "idempotencyKey");
    if (code.empty() || key.empty()) {
      refuse(res, 400, "productCode 和 idempotencyKey 不能为空");
      return true;
    }
    // Done before the lock, since the catalogue does not depend on any guarded state.
    const auto product = find_product(code);
    if (!product) {
      refuse(res, 400, "商品不存在: " + code);
      return true;
    }
    std::scoped_lock lock(mutex);
    // The same key is the same purchase: a retried request gets the order it already made.
    for (const auto& held : sub_orders)
      if (held.idempotency_key == key) return answer(res, order_answer(held.record));
    // Stays "NEW" at full price when there is no current plan.
    std::string purchase = "NEW";
    double price = product->at("priceAmount").get<double>();
    if (const auto old = current_product()) {
      const int old_rank = old->at("tierRank").get<int>();
      const int new_rank = product->at("tierRank").get<int>();
      // Ranks are compared, not codes: with pro-3m running, pro-1m is a renewal and basic-1m is
      // refused.
      if (new_rank < old_rank) {
        refuse(res, 400, "当前套餐到期后可降级");
        return true;
      }
      // Half of the old plan's price counts as its remaining value. From pro-3m to ultra-3m that
      // is 537.30 - 93.15 = 444.15. From pro-12m to ultra-1m it would be 199 - 331.20, below zero,
      // so the floor of 0.01 applies.
      if (new_rank > old_rank) {
        purchase = "UPGRADE";
        // The old plan's remaining value is taken off the price.
        price = std::max(0.01, std::round((price - old->at("priceAmount").get<double>() / 2) * 100) / 100);
      } else {
        purchase = "RENEW";
      }
    }
    // The period and payment fields are there from the start as null, and settle_sub_order() fills
    // them in.
    Json record{{"subscriptionOrderNo", fmt::format("SUB{:08d}", ++sub_seq)},
                {"productCode", code},
                {"status", "WAIT_PAY"},
                {"priceAmount", price},
                {"currency", product->at("currency")},
                {"tierName", product->at("tierName")},
                {"tierRank", product->at("tierRank")},
                {"purchaseType", purchase},
                {"periodStatus", nullptr},
                {"periodStart", nullptr},
                {"createTime", iso_now()},
                {"paidTime", nullptr},
                {"fulfilledTime", nullptr}};
    sub_orders.push_back({record, key});
    answer(res, order_answer(record));
    return true;
  }

  // Shared by a new order and a repeated request, so both get the same shape and the same payment
  // link.
  static Json order_answer(const Json& record) {
    return Json{{"order", record},
                {"paymentUrl", "weixin://wxpay/bizpayurl?pr=" + record.at("subscriptionOrderNo").get<std::string>()}};
  }

  SubscriptionOrder* find_sub_order(const std::string& order_no) {
    for (auto& order : sub_orders)
      if (order.record.at("subscriptionOrderNo") == order_no) return &order;
    return nullptr;
  }

  bool get_sub_order(const std::string& order_no, httplib::Response& res) {
    std::scoped_lock lock(mutex);
    const auto* order = find_sub_order(order_no);
    if (order == nullptr) refuse(res, 404, "订阅订单不存在: " + order_no);
    else answer(res, order->record);
    return true;
  }

  bool close_sub_order(const std::string& order_no, httplib::Response& res) {
    std::scoped_lock lock(mutex);
    // Closing a closed order again succeeds, which lets a client repeat the request. Paid and
    // fulfilled orders are refused.
    auto* order = find_sub_order(order_no);
    if (order == nullptr) {
      refuse(res, 404, "订阅订单不存在: " + order_no);
    } else if (order->record.at("status") != "WAIT_PAY" && order->record.at("status") != "CLOSED") {
      refuse(res, 400, "订单已支付，不能关闭");
    } else {
      order->record["status"] = "CLOSED";
      answer_empty(res);
    }
    return true;
  }

  bool list_sub_orders(const httplib::Request& req, httplib::Response& res) {
    const long num = query_number(req, "pageNum", 1, 1, 1000000);
    const long size = query_number(req, "pageSize", 10, 1, 100);
    std::scoped_lock lock(mutex);
    Json records = Json::array();
    const long total = static_cast<long>(sub_orders.size());
    // i counts from the newest order while the vector has the oldest first. With 3 orders and size
    // 2, page 1 takes indices 2 and 1, and page 2 index 0.
    for (long i = (num - 1) * size; i < total && i < num * size; ++i)
      records.push_back(sub_orders[static_cast<std::size_t>(total - 1 - i)].record);  // newest first
    // The page count is rounded up: 3 orders at 2 a page give (3 + 1) / 2 = 2, and no orders give
    // 0.
    answer(res, Json{{"records", std::move(records)},
                     {"total", total},
                     {"pages", (total + size - 1) / size},
                     {"current", num},
                     {"size", size}});
    return true;
  }

  bool mark_read(MessageBox& box, const std::string& id_text, httplib::Response& res) {
    long id = 0;
    try {
      std::size_t used = 0;
      // stol stops at the first character it cannot use, so "12x" would pass as 12 without the
      // length check below. The catch covers that, a text without digits and a number too large
      // for long.
      id = std::stol(id_text, &used);
      if (used != id_text.size()) throw std::invalid_argument(id_text);
    } catch (const std::exception&) {
      refuse(res, 400, "id 不正确: " + id_text);
      return true;
    }
    // Asked first because erasing an unknown id would quietly do nothing. Marking a known message
    // twice is accepted.
    const bool known = std::any_of(box.all.begin(), box.all.end(), [&](const Message& m) { return m.id == id; });
    if (!known) {
      refuse(res, 404, fmt::format("{}不存在: {}", box.noun, id));
      return true;
    }
    box.unread.erase(id);
    answer_empty(res);
    return true;
  }

  bool answer_manifest(httplib::Response& res) {
    res.status = 200;
    // The manifest is put together for each request, with the base address the fake has at that
    // time.
    res.set_content(update_manifest(feed, hooks.base_url()).dump(), "application/json");
    return true;
  }

  // ---- control ----

  std::optional<Json> control(const std::string& method, const std::string& route, const Json& body) {
    // An unknown route gives an empty result, while a bad value throws std::invalid_argument, so
    // the caller can tell the two apart.
    const bool post = method == "POST";
    const bool get = method == "GET";
    if (post && route == "balance") {
      std::scoped_lock lock(mutex);
      // The present value is the fallback, so a body without `balance` just reports it.
      balance = number_of(body, "balance", balance, -1000000000, 1000000000);
      return Json{{"balance", balance}};
    }
    if (post && route == "ledger") {
      std::scoped_lock lock(mutex);
      if (auto omit = flag_of(body, "omitTotal")) omit_total = *omit;
      ledger_rows = number_of(body, "count", ledger_rows, 0, kMaxLedgerRows);
      return Json{{"count", ledger_rows}, {"omitTotal", omit_total}};
    }
    if (get && route == "pay") return pay_state();
    if (post && route == "pay") return settle_pay_order(body);
    if (get && route == "subscription") return subscription_state();
    if (post && route == "subscription") return set_current(body);
    if (post && route == "subscription/orders") return settle_sub_order(body);
    if (get && route == "messages") {
      std::scoped_lock lock(mutex);
      return Json{{"announcements", announcements.state()}, {"notifications", notifications.state()}};
    }
    // The last argument allows events: new notifications go out to open streams, announcements do
    // not.
    if (post && route == "notifications") return add_messages(notifications, body, true);
    if (post && route == "announcements") return add_messages(announcements, body, false);
    if (get && route == "update") {
      const std::string base = hooks.base_url();
      return Json{{"manifestUrl", base + "/update/manifest.json"},
                  {"packageUrl", base + "/update/" + feed.package_name},
                  {"packageSize", feed.package.size()},
                  {"version", feed.version},
                  {"keyId", feed.key_id},
                  {"publicKey", base64(feed.public_key_file)}};
    }
    return std::nullopt;
  }

  Json pay_state() {
    std::scoped_lock lock(mutex);
    Json orders = Json::array();
    for (const auto& order : pay_orders)
      orders.push_back(Json{{"orderNo", order.order_no},
                            {"amount", order.amount_fen},
                            {"state", order.state},
                            {"request", order.request}});
    return Json{{"lastOrderNo", pay_orders.empty() ? Json(nullptr) : Json(pay_orders.back().order_no)},
                {"orders", std::move(orders)},
                {"balance", balance}};
  }

  Json settle_pay_order(const Json& body) {
    // With an empty body this pays the latest order, the most common step in a test.
    const std::string state = text_of(body, "state", "10");
    if (state != "0" && state != "10" && state != "30")
      throw std::invalid_argument("`state` must be \"0\", \"10\" or \"30\"");
    std::scoped_lock lock(mutex);
    if (pay_orders.empty()) throw std::invalid_argument("no WeChat order yet");
    const std::string order_no = text_of(body, "orderNo", pay_orders.back().order_no);
    PayOrder* order = find_pay_order(order_no);
    if (order == nullptr) throw std::invalid_argument("no WeChat order " + order_no);
    // A payment adds its credits once; closing or reopening an order takes nothing back.
    if (state == "10" && order->state != "10") balance += order->amount_fen * kCreditsPerYuan / 100;
    // Set after the credit is decided, as the line above compares with the old state. From "10" to
    // "10" adds nothing, but an order set back to "0" and paid again is credited again.
    order->state = state;
    return Json{{"orderNo", order->order_no}, {"state", order->state}, {"balance", balance}};
  }

  Json subscription_state() {
    std::scoped_lock lock(mutex);
    Json orders = Json::array();
    for (const auto& order : sub_orders) orders.push_back(order.record);
    return Json{
        {"current", current ? *current : Json(nullptr)},
        {"lastOrderNo", sub_orders.empty() ? Json(nullptr) : sub_orders.back().record.at("subscriptionOrderNo")},
        {"orders", std::move(orders)}};
  }

  Json make_current(const Json& product, long credits, const std::string& period_end) const {
    return Json{{"status", "ACTIVE"},
                {"periodEnd", period_end},
                {"currentProductCode", product.at("productCode")},
                {"tierRank", product.at("tierRank")},
                {"tierName", product.at("tierName")},
                {"subscriptionAvailableCredits", credits}};
  }

  // Sets or removes the plan without any order behind it. By default it is pro-1m with its 15000
  // bonus credits, ending in 30 days.
  Json set_current(const Json& body) {
    const std::string state = text_of(body, "current", "ACTIVE");
    std::scoped_lock lock(mutex);
    if (state == "none") {
      current.reset();
      return Json{{"current", nullptr}};
    }
    if (state != "ACTIVE") throw std::invalid_argument("`current` must be \"ACTIVE\" or \"none\"");
    const std::string code = text_of(body, "productCode", "pro-1m");
    const auto product = find_product(code);
    if (!product) throw std::invalid_argument("no product " + code);
    current = make_current(*product, number_of(body, "credits", product->at("bonusCredits").get<long>(), 0, 1000000000),
                           text_of(body, "periodEnd", iso_now(std::chrono::hours(24 * 30))));
    return Json{{"current", *current}};
  }

  Json settle_sub_order(const Json& body) {
    const std::string status = text_of(body, "status", "FULFILLED");
    if (status != "FULFILLED" && status != "PAID" && status != "CLOSED" && status != "WAIT_PAY")
      throw std::invalid_argument("`status` must be FULFILLED, PAID, CLOSED or WAIT_PAY");
    // Matters only together with FULFILLED; with the other statuses it is checked for its type and
    // then ignored.
    const bool scheduled = flag_of(body, "scheduled").value_or(false);
    std::scoped_lock lock(mutex);
    if (sub_orders.empty()) throw std::invalid_argument("no subscription order yet");
    const std::string order_no =
        text_of(body, "orderNo", sub_orders.back().record.at("subscriptionOrderNo").get<std::string>());
    auto* order = find_sub_order(order_no);
    if (order == nullptr) throw std::invalid_argument("no subscription order " + order_no);
    // A reference, so the edits below land in the stored order and the next query shows them.
    Json& record = order->record;
    record["status"] = status;
    // PAID fills in the payment time alone. It stands for the stretch between payment and
    // delivery, when the client must go on waiting.
    if (status == "PAID" || status == "FULFILLED") record["paidTime"] = iso_now();
    if (status == "FULFILLED") {
      record["fulfilledTime"] = iso_now();
      const auto product = find_product(record.at("productCode").get<std::string>());
      if (scheduled) {
        // A renewal paid ahead: the period starts when the current one ends.
        record["periodStatus"] = "SCHEDULED";
        // `current` is left as it is on this branch, so the running plan keeps its product and
        // credits. Without a plan the start is put 30 days ahead.
        record["periodStart"] = current ? text_of(*current, "periodEnd", iso_now(std::chrono::hours(24 * 30)))
                                        : iso_now(std::chrono::hours(24 * 30));
      } else {
        record["periodStatus"] = "ACTIVE";
        record["periodStart"] = iso_now();
        // Credits left from the old plan carry over: 15000 left on pro plus 50000 for ultra make
        // 65000.
        const long credits = product->at("bonusCredits").get<long>() +
                             (current ? current->value("subscriptionAvailableCredits", 0L) : 0L);
        // A month counts as 30 days, so pro-3m ends 2160 hours from now.
        current = make_current(*product, credits,
                               iso_now(std::chrono::hours(24 * 30 * product->at("periodValue").get<long>())));
      }
    }
    return record;
  }

  Json add_messages(MessageBox& box, const Json& body, bool push) {
    const long count = number_of(body, "count", 1, 1, kMaxAddedMessages);
    const bool unread = flag_of(body, "unread").value_or(true);
    // Both must agree: the box has to be one that pushes, and the body must not have turned it
    // off.
    const bool send = push && flag_of(body, "push").value_or(true);
    // Frames are collected under the lock and sent after it is released, so the hook does not run
    // with the mutex held and a slow stream cannot block other requests.
    std::vector<std::string> frames;
    Json ids = Json::array();
    {
      std::scoped_lock lock(mutex);
      for (long i = 0; i < count; ++i) {
        // The id that add() is about to give, so the default texts name the message's real number.
        const long n = box.next_id;
        // English falls back to the text given for Chinese before the numbered default, so a test
        // that sets only `title` sees it in either language.
        Message message{0,
                        text_of(body, "title", fmt::format("新{} {}", box.noun, n)),
                        text_of(body, "titleEn", text_of(body, "title", fmt::format("New message {}", n))),
                        text_of(body, "content", fmt::format("这是第 {} 条{}。", n, box.noun)),
                        text_of(body, "contentEn", text_of(body, "content", fmt::format("This is message {}.", n))),
                        {}};
        const long id = box.add(std::move(message)).id;
        if (!unread) box.unread.erase(id);
        ids.push_back(id);
        if (send)
          frames.push_back(fmt::format("event: notification\nid: evt-{}\ndata: {}\n\n", ++event_seq,
                                       Json{{"notificationId", id}}.dump()));
      }
    }
    // Holds the count from the last push, not a sum: two messages to two streams report 2. It
    // stays 0 when nothing was sent.
    int streams = 0;
    for (const auto& frame : frames) streams = hooks.push_event(frame);
    return Json{{"ids", std::move(ids)}, {"pushedTo", streams}};
  }
};

MemberService::MemberService(MemberServiceHooks hooks) : impl_(std::make_unique<Impl>(std::move(hooks))) {}
// Defined here, where Impl is complete, because destroying the owned Impl needs its full type.
MemberService::~MemberService() = default;

bool MemberService::handle(const httplib::Request& req, httplib::Response& res) { return impl_->handle(req, res); }

std::optional<Json> MemberService::control(const std::string& method, const std::string& route, const Json& body) {
  return impl_->control(method, route, body);
}

// Takes the lock that reset_locked() expects, so a request on another thread sees the state from
// before or after the reset, not a half cleared one.
void MemberService::reset() {
  std::scoped_lock lock(impl_->mutex);
  impl_->reset_locked();
}

}  // namespace quorvel::testing
