/*
 * Turns a reply body into an ApiEnvelope and interprets its code, which may arrive as a number or
 * as text. Parsing checks only the outer object and the type of msg; code and data are kept as
 * they came. The two code functions differ in strictness: the text "0200" converts to status 200
 * but is not a success.
 */
#include "cloud/envelope.hpp"

#include <charconv>
#include <fmt/format.h>

#include "cloud/text.hpp"
#include "core/error.hpp"

namespace quorvel::cloud {

std::expected<ApiEnvelope, std::string> parse_api_envelope(std::string_view body) {
  auto parsed = parse_json_text(body, DuplicateKeys::Refuse);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  const Json& json = *parsed;
  if (!json.is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected struct ApiEnvelope", describe_json_value(json)));
  ApiEnvelope envelope;
  if (auto it = json.find("code"); it != json.end() && !it->is_null()) envelope.code = *it;
  if (auto it = json.find("msg"); it != json.end() && !it->is_null()) {
    if (!it->is_string())
      return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(*it)));
    envelope.msg = it->get<std::string>();
  }
  if (auto it = json.find("data"); it != json.end() && !it->is_null()) envelope.data = *it;
  return envelope;
}

bool is_api_success_code(const std::optional<Json>& code) {
  if (!code) return false;
  if (code->is_number_integer()) {
    // is_number_integer() holds for unsigned values too, so they are split off first: one above
    // the signed range would not survive a read as int64. A float such as 200.0 is no integer and
    // fails.
    if (code->is_number_unsigned()) return code->get<std::uint64_t>() == 200;
    return code->get<std::int64_t>() == 200;
  }
  if (code->is_string()) return trim_unicode(code->get_ref<const std::string&>()) == "200";
  return false;
}

std::optional<std::uint16_t> api_code_as_status(const std::optional<Json>& code) {
  if (!code) return std::nullopt;
  if (code->is_number_unsigned()) {
    auto v = code->get<std::uint64_t>();
    if (v < 65536) return static_cast<std::uint16_t>(v);
    return std::nullopt;
  }
  if (code->is_number_integer()) {
    auto v = code->get<std::int64_t>();
    if (v >= 0 && v < 65536) return static_cast<std::uint16_t>(v);
    return std::nullopt;
  }
  if (code->is_string()) {
    std::string_view text = trim_unicode(code->get_ref<const std::string&>());
    // from_chars takes no plus sign, so one is dropped here; "+200" gives 200, "++200" nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint16_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "70000" overflows 16 bits and "200x" leaves a rest; both give nothing.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string request_failed_text() { return localized_text("请求失败", "Request failed"); }

std::optional<std::string> json_id_to_string(const Json& value) {
  if (value.is_number_unsigned()) return fmt::format("{}", value.get<std::uint64_t>());
  if (value.is_number_integer()) return fmt::format("{}", value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace quorvel::cloud
