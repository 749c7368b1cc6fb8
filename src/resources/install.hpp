#pragma once
// Installing a downloaded tool package (a ZIP archive) into its tool directory.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "resources/manifest.hpp"

namespace quorvel::resources {

// The entry name as a path inside the extraction tree, or nullopt when it could leave it: a
// NUL, a drive or UNC prefix, a leading separator ("/" and "\" both separate), or a ".." that
// climbs above the top. Inner ".." that stay inside are resolved ("a/../b" is "b").
std::optional<fs::path> safe_entry_path(std::string_view name);

// Unpacks into a staging directory beside tool_dir, replaces tool_dir's whole content with the
// unpacked tree (one lone top-level folder is unwrapped), and writes ".version.json" last. A
// failure removes both the staging directory and tool_dir. Only regular files and directories
// are extracted (links and devices are skipped); files get 0644, or 0755 when the archive
// marks them executable or they are named after a tool; no other mode bit is ever applied.
std::expected<void, std::string> install_tool_archive(const fs::path& archive_path, const fs::path& tool_dir,
                                                      const ToolManifest& manifest, std::string_view platform);

// "%Y-%m-%d %H:%M:%S" in local time.
std::string local_timestamp_now();

}  // namespace quorvel::resources
