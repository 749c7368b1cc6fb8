#include "media/media_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::media {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one well-formed scalar at text[i] (length in len); nullopt for an invalid sequence.
std::optional<char32_t> decode_at(std::string_view text, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1FU;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0FU;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07U;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    len = 1;
    return std::nullopt;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= text.size()) {
      len = k;
      return std::nullopt;
    }
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) {
      len = k;  // the maximal invalid prefix; the offending byte starts anew
      return std::nullopt;
    }
    cp = (cp << 6U) | (b & 0x3FU);
  }
  return cp;
}

// Length of the well-formed scalar ending at text[end - 1], or 0.
std::size_t scalar_before(std::string_view text, std::size_t end) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    std::size_t got = 0;
    if (decode_at(text, end - len, got) && got == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    auto cp = decode_at(text, begin, len);
    if (!cp || !is_unicode_white_space(*cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t len = scalar_before(text, end);
    if (len == 0) break;
    std::size_t got = 0;
    auto cp = decode_at(text, end - len, got);
    if (!cp || !is_unicode_white_space(*cp)) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t len = 0;
    if (decode_at(bytes, i, len)) {
      out.append(bytes.substr(i, len));
    } else {
      out.append(kReplacement);
    }
    i += len;
  }
  return out;
}

std::optional<double> parse_double_strict(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  auto equals_ci = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  if (equals_ci(rest, "inf") || equals_ci(rest, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ci(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // The grammar is checked here so that from_chars never sees forms it would take but we refuse
  // (hex floats, "nan(...)") and never stops early on trailing text.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++int_digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  long long exponent = 0;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
      exp_negative = rest[i] == '-';
      ++i;
    }
    const std::size_t exp_start = i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
      if (exponent < 100'000'000) exponent = exponent * 10 + (rest[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != rest.size()) return std::nullopt;

  double value = 0.0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Decimal order of magnitude of the first non-zero digit decides: overflow or underflow.
    long long order = 0;
    bool found = false;
    std::size_t digit_index = 0;  // digits seen before the first non-zero one, counting the point
    for (std::size_t k = 0; k < mantissa_end; ++k) {
      if (rest[k] == '.') continue;
      if (rest[k] != '0') {
        found = true;
        const auto position = static_cast<long long>(digit_index);
        order = static_cast<long long>(int_digits) - 1 - position + exponent;
        break;
      }
      ++digit_index;
    }
    value = (found && order > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || ptr != rest.data() + rest.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace quorvel::media
