#pragma once
// Small file primitives of the project store that report the system's own error code, so that
// messages carry the system's text as their detail.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::projects {

// Ours: "." + a target's name + "." + 16 lower-case hex digits + ".tmp", the form that
// temp_path_beside gives. Listings never show them; opening a project sweeps stale ones.
bool is_temp_file_name(std::string_view name);

// A fresh, exclusively created file beside `target` (hidden, random suffix) for a write that
// ends with a rename over the target.
std::filesystem::path temp_path_beside(const std::filesystem::path& target);

// Writes a temp file beside the target, flushes it and renames it over the target, so a reader
// or a crash sees the old content or the new, never a part. A symbolic link at the target is
// replaced, never followed.
std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Pretty JSON written through write_file_atomically, parent folders created; the error reads
// as write_json_file's. Project files go through this so that every temp file left by a kill
// has the one hidden form above.
VoidResult write_json_atomically(const std::filesystem::path& target, const Json& value);

// Creates `path` exclusively, writes the bytes and flushes them to disk; removed again on failure.
std::error_code write_new_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Copies `source` into a temp file beside `target` and renames it over the target; copying a
// file onto itself leaves it whole.
std::error_code copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Renames without ever replacing: a target that appeared after any earlier check makes it fail
// with file_exists.
std::error_code rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target);

// The same for a directory (on file systems without RENAME_NOREPLACE: a rename after a check
// that nothing is at the target).
std::error_code rename_dir_no_replace(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quorvel::projects
