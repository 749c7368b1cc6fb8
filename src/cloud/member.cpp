/*
 * Builds the member requests from the front end's arguments, sends them with the stored session
 * and answers the reply's data or the user message of an error. Plain replies go through
 * authorized_data, page lists through fetch_page and read marks through mark_read; commands that
 * reshape their reply in another way call the request pipeline themselves. A malformed id or voice
 * payload is answered before any request is made.
 */
#include "cloud/member.hpp"

#include <charconv>

#include <fmt/format.h>

#include "cloud/envelope.hpp"
#include "cloud/pipeline.hpp"
#include "cloud/request_helpers.hpp"
#include "cloud/text.hpp"
#include "core/profile.hpp"
#include "core/web_address.hpp"

namespace quorvel::cloud {
namespace {

using namespace std::chrono_literals;

CommandResult authorized_data(CloudService& cloud, ApiRequest request) {
  return to_command_result(request_authorized_api_data(cloud.api, cloud.session, std::move(request)));
}

CommandResult fetch_page(CloudService& cloud, std::string_view path, const PageQuery& query,
                         std::uint32_t default_size) {
  // A missing page number becomes 1 and a missing size the caller's default, but a given 0 is sent
  // as it is. client and lang are encoded so that an "&" in them cannot start another parameter;
  // path goes in unchanged and must be ready for a URL.
  const auto target =
      fmt::format("{}?client={}&lang={}&pageNum={}&pageSize={}", path, percent_encode(query.client),
                  percent_encode(query.lang), query.page_num.value_or(1), query.page_size.value_or(default_size));
  auto data = request_authorized_api_data(cloud.api, cloud.session, api_request(HttpMethod::Get, target, 10s));
  if (!data) return user_error_text(std::move(data).error());
  return normalize_announcement_ids(std::move(*data));
}

// The query is put into the address unchanged, so callers must have percent-encoded its values.
// The id is parsed and the number printed afresh: "+7" and "007" both go out as 7, and no other
// text from the id reaches the path.
CommandResult mark_read(CloudService& cloud, std::string_view area, const std::string& id, std::string query) {
  auto parsed = parse_item_id(id);
  if (!parsed) return std::unexpected(fmt::format("invalid id: {}", id));
  auto done = send_authorized_api_request(
      cloud.api, cloud.session,
      api_request(HttpMethod::Post, fmt::format("/member/{}/{}/read?{}", area, *parsed, query), 10s));
  if (!done) return user_error_text(std::move(done).error());
  // The reply's content is dropped; success is a plain null.
  return Json(nullptr);
}

}  // namespace

Json build_transaction_filter(const TransactionFilter& filter) {
  Json body = Json::object();
  body["pageNum"] = filter.page_num.value_or(1);
  body["pageSize"] = filter.page_size.value_or(10);
  // The table points into `filter`, so a text is copied only once it is known to be non-blank.
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {{"keyword", &filter.keyword},
                                                                             {"type", &filter.type},
                                                                             {"startTime", &filter.start_time},
                                                                             {"endTime", &filter.end_time}};
  for (const auto& [key, value] : texts) {
    if (!*value) continue;
    const auto trimmed = trim_unicode(**value);
    // "  abc " is sent as "abc"; "   " leaves the key out, just as an absent filter does.
    if (!trimmed.empty()) body[key] = std::string(trimmed);
  }
  // An explicit false is sent too; only an absent value omits the key.
  if (filter.include_recharge) body["includeRecharge"] = *filter.include_recharge;
  return body;
}

Json normalize_announcement_ids(Json data) {
  // Points into `data`, so `data` must not be moved before the loop is done. It stays null for a
  // reply with no row array, which is returned as it came.
  Json* rows = nullptr;
  if (data.is_array()) {
    rows = &data;
  } else if (data.is_object()) {
    if (auto it = data.find("rows"); it != data.end() && it->is_array()) rows = &*it;
  }
  if (rows == nullptr) return data;
  for (auto& row : *rows) {
    if (!row.is_object()) continue;
    auto it = row.find("announcementId");
    if (it == row.end()) continue;
    // A reader that holds JSON numbers as doubles would round ids above 2^53; as text they stay
    // exact. An id that is already text gives nothing here and is kept.
    if (auto text = json_id_to_string(*it)) *it = *text;
  }
  return data;
}

std::optional<std::int64_t> parse_item_id(std::string_view text) {
  std::string_view digits = text;
  // One sign at most is set aside and the rest must be digits. That refuses "+-5", which
  // from_chars would otherwise read as -5 once the plus is gone, and it refuses empty text before
  // text.front() is used below.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a minus sign but no plus sign.
  std::string_view number = text.front() == '+' ? text.substr(1) : text;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The digits are known to be good, so this catches overflow: 9223372036854775807 is accepted,
  // 9223372036854775808 gives nothing.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

CommandResult quorvel_member_get_balance(CloudService& cloud) {
  return authorized_data(cloud, api_request(HttpMethod::Get, "/member/analytics/balance", 10s));
}

CommandResult quorvel_member_get_consume_pricing_tips(CloudService& cloud) {
  auto data = request_authorized_api_data(cloud.api, cloud.session,
                                          api_request(HttpMethod::Get, "/member/center/getConsumePricingTips", 10s));
  if (!data) return user_error_text(std::move(data).error());
  Json result = Json::object();
  // The whole data value goes under "list", whatever its type, so the front end gets an object in
  // each successful case.
  result["list"] = std::move(*data);
  return result;
}

CommandResult quorvel_member_get_transactions(CloudService& cloud, const TransactionFilter& filter) {
  return authorized_data(
      cloud, api_request(HttpMethod::Post, "/member/analytics/transactions", 30s, build_transaction_filter(filter)));
}

CommandResult quorvel_member_get_voices(CloudService& cloud, const std::optional<std::string>& language_code) {
  std::string code;
  if (language_code) code = std::string(trim_unicode(*language_code));
  // Covers both an absent code and one that is blank after trimming.
  if (code.empty()) code = distribution_profile().uiLanguage;
  auto data = request_authorized_api_data(
      cloud.api, cloud.session,
      api_request(HttpMethod::Get, "/member/voice/list?languageCode=" + percent_encode(code), 30s));
  if (!data) return user_error_text(std::move(data).error());
  // Null or an object becomes an empty list, so a successful answer is always an array.
  if (!data->is_array()) return Json::array();
  return std::move(*data);
}

CommandResult quorvel_member_create_voice(CloudService& cloud, const Json& payload) {
  if (!payload.is_object()) {
    return user_error_text(
        localized_error("voice.invalid_payload", "音色参数格式不正确", "The voice payload format is invalid"));
  }
  // Checked in this order, and the first key that is missing, not a text or blank is the one named
  // in the error. The check changes nothing: the payload is sent with its texts untrimmed and any
  // further keys included.
  for (const char* key : {"voiceName", "gender", "voiceGroup", "style", "description", "voiceUrl"}) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_string() || trim_unicode(it->get_ref<const std::string&>()).empty()) {
      return user_error_text(localized_error_owned("voice.required_field", fmt::format("{} 不能为空", key),
                                                   fmt::format("{} is required", key)));
    }
  }
  return authorized_data(cloud, api_request(HttpMethod::Post, "/member/voice", 60s, payload));
}

CommandResult quorvel_announcement_list_unread(CloudService& cloud, const PageQuery& query) {
  return fetch_page(cloud, "/member/announcement/unread", query, 50);
}

CommandResult quorvel_announcement_list_history(CloudService& cloud, const PageQuery& query) {
  return fetch_page(cloud, "/member/announcement/list", query, 20);
}

CommandResult quorvel_notification_list_unread(CloudService& cloud, const PageQuery& query) {
  return fetch_page(cloud, "/member/notification/unread", query, 50);
}

CommandResult quorvel_notification_list_history(CloudService& cloud, const PageQuery& query) {
  return fetch_page(cloud, "/member/notification/list", query, 50);
}

CommandResult quorvel_announcement_mark_read(CloudService& cloud, const std::string& id,
                                             const std::optional<std::string>& client, const std::string& lang) {
  // An empty client counts as absent and the parameter is left out. Notification marks differ:
  // they send client even when it is empty.
  std::string query = client && !client->empty()
                          ? fmt::format("client={}&lang={}", percent_encode(*client), percent_encode(lang))
                          : fmt::format("lang={}", percent_encode(lang));
  return mark_read(cloud, "announcement", id, std::move(query));
}

CommandResult quorvel_notification_mark_read(CloudService& cloud, const std::string& id, const std::string& client,
                                             const std::string& lang) {
  return mark_read(cloud, "notification", id,
                   fmt::format("client={}&lang={}", percent_encode(client), percent_encode(lang)));
}

}  // namespace quorvel::cloud
