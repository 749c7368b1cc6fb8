#pragma once
// Installing a downloaded tool package (a ZIP archive) into its tool directory.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "resources/manifest.hpp"

namespace quorvel::resources {

// The entry name as a path inside the extraction tree, or nullopt when it could leave it: a
// NUL, a drive or UNC prefix, a leading separator ("/" and "\" both separate), or a ".." that
// climbs above the top. Inner ".." that stay inside are resolved ("a/../b" is "b").
std::optional<fs::path> safe_entry_path(std::string_view name);

// What an installation left in the tool directory.
enum class InstallOutcome {
  Installed,             // the new package, with ".version.json"
  InstalledNotRunnable,  // the new package did not run, nor did anything before it: in place
                         // without ".version.json", so the next start downloads it again
  KeptPrevious,          // the new package did not run and the installed tools do: they stay
};

// Whether the tools of a tree run ("-version" answers). Asked of the unpacked package before it
// goes in, and of the installed tools when the package does not run.
using ToolTreeCheck = std::function<bool(const fs::path& dir)>;

// Unpacks into a staging folder beside tool_dir (one lone top-level folder is unwrapped), writes
// ".version.json" into the unpacked tree, and only then swaps it in for tool_dir by rename; the
// previous installation is removed after the swap. Any failure (an unreadable archive, a bad
// entry, no version for the platform) leaves tool_dir and its version file untouched. Without
// `runs` the package counts as runnable. Staging folders of killed earlier runs are swept.
// Only regular files and directories are extracted (links and devices are skipped); files get
// 0644, or 0755 when the archive marks them executable or they are named after a tool; no
// other mode bit is ever applied.
std::expected<InstallOutcome, std::string> install_tool_archive(const fs::path& archive_path, const fs::path& tool_dir,
                                                                const ToolManifest& manifest, std::string_view platform,
                                                                const ToolTreeCheck& runs = {});

// "%Y-%m-%d %H:%M:%S" in local time.
std::string local_timestamp_now();

}  // namespace quorvel::resources
