#pragma once
// Text rules shared by the project store: Unicode trimming and the lossy UTF-8 form of paths.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::projects {

// True for a code point with the Unicode White_Space property (blanks, tabs, line breaks,
// no-break spaces, the ideographic space ...).
bool is_unicode_white_space(char32_t code_point);

// Removes Unicode white space at both ends. Bytes that are not valid UTF-8 are never trimmed.
std::string_view trim_unicode(std::string_view text);
inline std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as text for the front end and for messages (invalid UTF-8 replaced by U+FFFD).
std::string path_text(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view bytes);

}  // namespace quorvel::projects
