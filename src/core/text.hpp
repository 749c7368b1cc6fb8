#pragma once
// Unicode text helpers every module shares: white-space trimming and the lossy UTF-8 form of
// bytes and paths. Strictness of UTF-8 itself lives in platform::is_valid_utf8.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// True for a code point with the Unicode White_Space property: ASCII blanks and controls 9-13,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t code_point);

// Removes Unicode white space at both ends of a UTF-8 text. Bytes that are not valid UTF-8 are
// never trimmed.
std::string_view trim_unicode_whitespace(std::string_view text);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one U+FFFD (the
// replacement the Unicode standard recommends, and what common lossy decoders do).
std::string decode_utf8_lossy(std::string_view bytes);

// A path as text for the front end and for messages (invalid UTF-8 replaced by U+FFFD).
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace quorvel
