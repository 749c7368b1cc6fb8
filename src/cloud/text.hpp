#pragma once
// Small text helpers of the cloud client: Unicode trimming, lossy UTF-8 decoding and the checks
// that keep outside text from changing what a request means.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace quorvel::cloud {

// Removes leading and trailing Unicode white space (U+3000 and the other White_Space code
// points included). Bytes that are not valid UTF-8 are never trimmed.
inline std::string_view trim_unicode(std::string_view text) { return quorvel::trim_unicode_whitespace(text); }

// Invalid sequences become U+FFFD, the way a lossy decoder does.
using quorvel::decode_utf8_lossy;

// Decimal digits with an optional leading "+", as an unsigned 64-bit number; nullopt for
// anything else (signs, blanks, overflow).
std::optional<std::uint64_t> parse_unsigned_digits(std::string_view text);

// A header value may hold visible ASCII, spaces and tabs only: a CR or LF in a token must never
// split one header into two.
bool is_valid_header_value(std::string_view value);

// "401 Unauthorized"; the number alone for a status without a standard phrase.
std::string status_with_reason(long status);

}  // namespace quorvel::cloud
