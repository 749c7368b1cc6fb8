#pragma once
// The account service's reply form {code, msg, data} and the small value rules around it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace quorvel::cloud {

struct ApiEnvelope {
  std::optional<Json> code;  // absent when missing or null
  std::optional<std::string> msg;
  std::optional<Json> data;
};

// The error is the reader's message ("invalid type: ..., expected struct ApiEnvelope", ...).
std::expected<ApiEnvelope, std::string> parse_api_envelope(std::string_view body);

// Success is the integer 200 or the text "200" (surrounding white space allowed).
bool is_api_success_code(const std::optional<Json>& code);
std::optional<std::uint16_t> api_code_as_status(const std::optional<Json>& code);

// "请求失败" / "Request failed" by UI language.
std::string request_failed_text();

// A JSON integer identifier as decimal text; nothing for any other value (texts included).
std::optional<std::string> json_id_to_string(const Json& value);

}  // namespace quorvel::cloud
