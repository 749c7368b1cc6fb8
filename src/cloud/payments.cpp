/*
 * Turns payment and subscription commands into service requests and their replies into command
 * results. Commands that take required input check it first, so a refused argument costs no
 * request; page numbers are adjusted instead of refused. Requests then go through the signed-in
 * pipeline helpers, which read the stored token for each call. Both order-creating commands finish
 * by drawing the payment link of the reply as a QR code inside that same reply. Nearly all errors
 * leave as localized user text; a malformed memberId gives a plain text instead.
 */
#include "cloud/payments.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cloud/account_commands.hpp"
#include "cloud/envelope.hpp"
#include "cloud/pipeline.hpp"
#include "cloud/qr_svg.hpp"
#include "cloud/request_helpers.hpp"
#include "cloud/text.hpp"
#include "core/try.hpp"
#include "core/web_address.hpp"

namespace quorvel::cloud {
namespace {

using namespace std::chrono_literals;

// An absent text and one that trims to nothing count the same. A false result therefore also
// guarantees a value, which the callers rely on when they dereference without another check.
bool is_blank(const std::optional<std::string>& text) { return !text || trim_unicode(*text).empty(); }

// Sets `qrSvg` of an object reply from its link member; other replies pass unchanged. The order
// exists at the service already, so a failure here still fails the command: the front end has
// nothing to show.
Result<Json> attach_qr_svg(Json data, std::string_view link_key) {
  if (!data.is_object()) return data;
  auto it = data.find(std::string(link_key));
  if (it == data.end() || !it->is_string()) return data;
  const auto& link = it->get_ref<const std::string&>();
  if (trim_unicode(link).empty()) return data;
  // The link is a reference into data, so the drawing is finished before the next line changes the
  // object.
  auto svg = QV_TRY(render_qr_svg(link));
  data["qrSvg"] = std::move(svg);
  return data;
}

}  // namespace

std::expected<std::optional<std::uint64_t>, std::string> parse_id_argument(const std::optional<Json>& value,
                                                                           std::string_view name) {
  // Success with an empty optional means "not given", which is distinct from an error; the caller
  // decides whether the identifier is required.
  if (!value || value->is_null()) return std::optional<std::uint64_t>{};
  const Json& v = *value;
  // Tested before the signed case because values above the int64 maximum fit only the unsigned
  // type.
  if (v.is_number_unsigned()) return std::optional<std::uint64_t>{v.get<std::uint64_t>()};
  // Non-negative numbers can also be stored as signed, for instance when built from an int: 5 is
  // accepted here, while -3 gives "invalid memberId: -3" for the name memberId.
  if (v.is_number_integer()) {
    const auto signed_value = v.get<std::int64_t>();
    if (signed_value >= 0) return std::optional<std::uint64_t>{static_cast<std::uint64_t>(signed_value)};
    return std::unexpected(fmt::format("invalid {}: {}", name, v.dump()));
  }
  // Only floating-point numbers are left at this point, and they are refused even when whole, so
  // 3.0 is not taken as 3.
  if (v.is_number()) return std::unexpected(fmt::format("invalid {}: {}", name, v.dump()));
  if (v.is_string()) {
    const auto trimmed = trim_unicode(v.get_ref<const std::string&>());
    if (trimmed.empty()) return std::optional<std::uint64_t>{};
    if (auto parsed = parse_unsigned_digits(trimmed)) return std::optional<std::uint64_t>{*parsed};
    return std::unexpected(fmt::format("invalid {}: {}", name, trimmed));
  }
  return std::unexpected(fmt::format("invalid {}: expected number or string", name));
}

Result<std::uint64_t> yuan_to_fen(double amount_yuan) {
  // NaN compares false with everything, so the sign test alone would let it through.
  if (!std::isfinite(amount_yuan) || amount_yuan <= 0) {
    return std::unexpected(
        localized_error("payment.amount_positive", "充值金额必须大于 0", "The payment amount must be greater than 0"));
  }
  // Rounding, not truncation, is needed because decimal amounts are rarely exact in binary: 19.99
  // * 100.0 is slightly below 1999, and a plain cast would charge 1998 fen.
  const double fen = std::round(amount_yuan * 100.0);
  // A positive amount can still round to nothing: 0.004 yuan becomes 0 fen and is refused, while
  // 0.005 becomes 1.
  if (fen < 1) {
    return std::unexpected(localized_error("payment.amount_too_small", "充值金额不能少于 0.01 元",
                                           "The payment amount must be at least 0.01 yuan"));
  }
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  // Converting a double outside the target range is undefined behaviour, so huge amounts saturate.
  // This also catches a finite amount whose multiplication by 100 overflowed to infinity.
  if (fen >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(fen);
}

std::string format_yuan(double amount_yuan) {
  // Large enough for the fixed notation of every finite double, which stays below 330 characters.
  // 12.50 comes out as "12.5" and 10.0 as "10".
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, amount_yuan, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", amount_yuan);
  return std::string(buffer, end);
}

Result<std::string> require_subscription_order_no(std::string_view order_no) {
  const auto trimmed = trim_unicode(order_no);
  if (trimmed.empty()) {
    return std::unexpected(localized_error("subscription.order_no_required", "订阅订单号不能为空",
                                           "The subscription order number is required"));
  }
  return std::string(trimmed);
}

CommandResult quorvel_pay_create_wechat_qrcode(CloudService& cloud, const WechatOrderArgs& args) {
  auto member = parse_id_argument(args.member_id, "memberId");
  if (!member) return std::unexpected(std::move(member).error());
  // The result is an optional inside an expected: member tells whether parsing worked, *member
  // whether an identifier was given, and **member is the number itself.
  if (!*member) return std::unexpected(std::string("invalid memberId: memberId is required"));
  if (**member == 0) {
    return user_error_text(localized_error("payment.member_id_required", "memberId 不能为空", "memberId is required"));
  }
  auto fen = yuan_to_fen(args.amount_yuan);
  if (!fen) return user_error_text(std::move(fen).error());

  // With memberId "42", an amount of 12.5 and nothing else, the body carries memberId 42, amount
  // 1250 and the text "充值12.5元". Given texts are sent untrimmed; blank ones are replaced by a
  // default or, for the plan members below, left out.
  Json body = Json::object();
  body["memberId"] = **member;
  body["amount"] = *fen;
  body["subject"] = is_blank(args.subject) ? std::string("账户充值") : *args.subject;
  body["body"] = is_blank(args.body) ? fmt::format("充值{}元", format_yuan(args.amount_yuan)) : *args.body;
  if (!is_blank(args.order_type)) body["orderType"] = *args.order_type;
  if (!is_blank(args.plan_code)) body["planCode"] = *args.plan_code;
  if (!is_blank(args.billing_cycle)) body["billingCycle"] = *args.billing_cycle;
  if (args.duration_months) body["durationMonths"] = *args.duration_months;

  auto data = request_authorized_api_data(cloud.api, cloud.session,
                                          api_request(HttpMethod::Post, "/pay/wechat/createQrCode", 30s, body));
  if (!data) return user_error_text(std::move(data).error());
  return to_command_result(attach_qr_svg(std::move(*data), "codeUrl"));
}

CommandResult quorvel_pay_query_wechat_order(CloudService& cloud, const std::string& order_no) {
  const std::string trimmed(trim_unicode(order_no));
  if (trimmed.empty()) {
    return user_error_text(localized_error("payment.order_no_required", "orderNo 不能为空", "orderNo is required"));
  }
  auto data = request_authorized_api_data(
      cloud.api, cloud.session,
      api_request(HttpMethod::Get, "/pay/wechat/queryPayOrder/" + percent_encode(trimmed), 10s));
  if (!data) return user_error_text(std::move(data).error());
  // The reply's data goes whole under status, paired with the trimmed order number, so " A1 "
  // comes back as "A1".
  Json result = Json::object();
  result["orderNo"] = trimmed;
  result["status"] = std::move(*data);
  return result;
}

CommandResult quorvel_subscription_list_products(CloudService& cloud) {
  return to_command_result(request_authorized_api_data(
      cloud.api, cloud.session, api_request(HttpMethod::Get, "/member/subscription/products", 15s)));
}

CommandResult quorvel_subscription_get_current(CloudService& cloud) {
  // The token is fetched here because request_authorized_api_data would turn a reply without data
  // into an error, and this command has to tell that case apart.
  auto token = require_signed_in_token(cloud.session);
  if (!token) return user_error_text(std::move(token).error());
  auto request = api_request(HttpMethod::Get, "/member/subscription/current", 15s);
  request.token = std::move(*token);
  auto envelope = send_region_checked_api_request(cloud.api, cloud.session, request);
  if (!envelope) return user_error_text(std::move(envelope).error());
  // Having no subscription is an answer, not a failure.
  if (!envelope->data) return Json(nullptr);
  return std::move(*envelope->data);
}

CommandResult quorvel_subscription_create_order(CloudService& cloud, const Json& payload) {
  if (!payload.is_object()) {
    return user_error_text(localized_error("subscription.invalid_payload", "订阅订单参数格式不正确",
                                           "The subscription order payload is invalid"));
  }
  // The first failing key decides the message, productCode before idempotencyKey. The type is
  // tested before get_ref, which throws on a non-string. The payload itself is then sent as
  // received, extra members included.
  for (const char* key : {"productCode", "idempotencyKey"}) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_string() || trim_unicode(it->get_ref<const std::string&>()).empty()) {
      return user_error_text(localized_error_owned("subscription.required_field", fmt::format("{} 不能为空", key),
                                                   fmt::format("{} is required", key)));
    }
  }
  auto data = request_authorized_api_data(cloud.api, cloud.session,
                                          api_request(HttpMethod::Post, "/member/subscription/orders", 30s, payload));
  if (!data) return user_error_text(std::move(data).error());
  return to_command_result(attach_qr_svg(std::move(*data), "paymentUrl"));
}

CommandResult quorvel_subscription_get_order(CloudService& cloud, const std::string& order_no) {
  auto number = require_subscription_order_no(order_no);
  if (!number) return user_error_text(std::move(number).error());
  return to_command_result(request_authorized_api_data(
      cloud.api, cloud.session,
      api_request(HttpMethod::Get, "/member/subscription/orders/" + percent_encode(*number), 15s)));
}

CommandResult quorvel_subscription_list_orders(CloudService& cloud, std::optional<std::uint32_t> page_num,
                                               std::optional<std::uint32_t> page_size) {
  // Absent values become page 1 with 10 entries. An explicit size of 0 becomes 1, not the default,
  // and 250 becomes 100.
  std::uint32_t num = page_num.value_or(1);
  if (num == 0) num = 1;
  std::uint32_t size = page_size.value_or(10);
  if (size == 0) size = 1;
  if (size > 100) size = 100;
  return to_command_result(request_authorized_api_data(
      cloud.api, cloud.session,
      api_request(HttpMethod::Get, fmt::format("/member/subscription/orders?pageNum={}&pageSize={}", num, size), 15s)));
}

CommandResult quorvel_subscription_close_order(CloudService& cloud, const std::string& order_no) {
  auto number = require_subscription_order_no(order_no);
  if (!number) return user_error_text(std::move(number).error());
  // Closing needs no data in the reply, so the variant that drops the envelope is used and success
  // is answered with null.
  auto done = send_authorized_api_request(
      cloud.api, cloud.session,
      api_request(HttpMethod::Post, "/member/subscription/orders/" + percent_encode(*number) + "/close", 15s));
  if (!done) return user_error_text(std::move(done).error());
  return Json(nullptr);
}

}  // namespace quorvel::cloud
