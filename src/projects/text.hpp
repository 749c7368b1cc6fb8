#pragma once
// Text rules shared by the project store: Unicode trimming and the lossy UTF-8 form of paths.
// The implementations live in core/text.hpp and platform/environment.hpp.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "platform/environment.hpp"

namespace quorvel::projects {

// True for a code point with the Unicode White_Space property (blanks, tabs, line breaks,
// no-break spaces, the ideographic space ...).
using quorvel::is_unicode_white_space;

// Removes Unicode white space at both ends. Bytes that are not valid UTF-8 are never trimmed.
inline std::string_view trim_unicode(std::string_view text) { return quorvel::trim_unicode_whitespace(text); }
inline std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
inline std::string utf8_lossy(std::string_view bytes) { return quorvel::decode_utf8_lossy(bytes); }

// A path as text for the front end and for messages (invalid UTF-8 replaced by U+FFFD).
inline std::string path_text(const std::filesystem::path& path) { return quorvel::path_text_lossy(path); }

using quorvel::platform::is_valid_utf8;

}  // namespace quorvel::projects
