#pragma once
// Small text helpers of the settings subsystem.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::settings {

// Removes Unicode white space (the White_Space property) at both ends of a UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// UTF-8 text with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
std::string lossy_path_text(const std::filesystem::path& path);

}  // namespace quorvel::settings
