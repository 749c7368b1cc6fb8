#pragma once
// Small text helpers of the settings subsystem; the shared ones live in core/text.hpp.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace quorvel::settings {

// Removes Unicode white space (the White_Space property) at both ends of a UTF-8 text.
using quorvel::trim_unicode_whitespace;

// UTF-8 text with every invalid sequence replaced by U+FFFD.
inline std::string lossy_utf8(std::string_view bytes) { return quorvel::decode_utf8_lossy(bytes); }
inline std::string lossy_path_text(const std::filesystem::path& path) { return quorvel::path_text_lossy(path); }

}  // namespace quorvel::settings
