/*
 * Checks text meant for an HTTP header, turns a status number into readable text and parses
 * decimal digits. The three functions share no state and do not call each other; input they cannot
 * handle comes back as false, a bare number or nullopt, not as an exception.
 */
#include "cloud/text.hpp"

#include <array>
#include <charconv>
#include <fmt/format.h>

namespace quorvel::cloud {

bool is_valid_header_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Tab is the one control character let through. 0x7F and the bytes of multi-byte UTF-8
    // characters lie above 0x7E and are refused. An empty value passes.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::string status_with_reason(long status) {
  struct Phrase {
    long status;
    std::string_view text;
  };
  // The array size must match the list: extra entries fail to compile, while a size left too large
  // adds a zero status with empty text.
  static constexpr std::array<Phrase, 40> kPhrases{{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {418, "I'm a teapot"},
      {422, "Unprocessable Entity"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  }};
  for (const auto& p : kPhrases)
    if (p.status == status) return fmt::format("{} {}", status, p.text);
  return fmt::format("{}", status);
}

std::optional<std::uint64_t> parse_unsigned_digits(std::string_view text) {
  // Only one plus is dropped, because from_chars accepts none: "++5" then fails the digit loop,
  // and a lone "+" leaves empty text.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With digits assured, overflow is what can still fail: 18446744073709551616 is one too large
  // and gives nullopt, while "+007" gives 7.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quorvel::cloud
