#pragma once
// Small file primitives of the project store that report the system's own error code, so that
// messages carry the system's text as their detail.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::projects {

// A fresh, exclusively created file beside `target` (hidden, random suffix) for a write that
// ends with a rename over the target.
std::filesystem::path temp_path_beside(const std::filesystem::path& target);

// Writes a temp file beside the target, flushes it and renames it over the target, so a reader
// or a crash sees the old content or the new, never a part. A symbolic link at the target is
// replaced, never followed.
std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Copies `source` into a temp file beside `target` and renames it over the target; copying a
// file onto itself leaves it whole.
std::error_code copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Renames without ever replacing: a target that appeared after any earlier check makes it fail
// with file_exists.
std::error_code rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quorvel::projects
