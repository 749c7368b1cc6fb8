#pragma once
// Text helpers the media code shares: tool output arrives as bytes, numbers arrive as text.
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace quorvel::media {

// Removes Unicode White_Space (ASCII blanks and controls 9-13, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends of a UTF-8 text.
using quorvel::trim_unicode_whitespace;

// Decodes bytes as UTF-8; every invalid sequence becomes U+FFFD.
using quorvel::decode_utf8_lossy;

// The text with each ASCII control character (NUL included) replaced by U+FFFD, for showing a
// refused name or path inside a message.
std::string printable_text(std::string_view text);

// Reads the whole text as a decimal double: optional sign, digits with an optional fraction
// and exponent (at least one digit), or inf / infinity / nan in any letter case. Anything else,
// a blank included, is refused. Values beyond the double range become an infinity or zero.
std::optional<double> parse_double_strict(std::string_view text);

}  // namespace quorvel::media
