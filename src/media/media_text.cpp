/*
 * Makes control characters visible in text meant for messages, and reads decimal numbers under a
 * grammar narrower than that of std::from_chars. The number reader strips the sign, answers the
 * inf and nan words, walks the grammar while counting digits, and only then converts. The digit
 * counts serve again when the conversion reports a value out of range. Neither function keeps
 * state between calls.
 */
#include "media/media_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace quorvel::media {

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where plain char is signed, the bytes of a multi-byte UTF-8 character are negative and would
    // pass the test below 0x20; the cast keeps them intact.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\uFFFD";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<double> parse_double_strict(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  // from_chars refuses a leading plus, so the sign comes off first. Only one is removed: "+-5"
  // then shows no digit and is refused.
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
  // One digit on either side of the point is enough: ".5" and "5." pass, "." and "e5" do not.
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
      // Past the cap, digits are still consumed but no longer added, so the exponent stays below
      // 1,000,000,000 and cannot overflow however long the text is.
      if (exponent < 100'000'000) exponent = exponent * 10 + (rest[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != rest.size()) return std::nullopt;

  double value = 0.0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  // from_chars leaves value untouched in this case, so the result has to be worked out from the
  // text.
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
        // For "1e400" this is 1 - 1 - 0 + 400 = 400, giving infinity; for "0.001e-400" it is 1 - 1
        // - 3 - 400 = -403, giving zero.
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
