#pragma once
#include <filesystem>
#include <system_error>

namespace quorvel {

// Copies a directory tree into `target` (created when missing; existing files are replaced).
// A link to a file is copied as the file it points to; any other link is copied as a link, so
// a copy never follows a link out of the tree or around a loop.
std::error_code copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quorvel
