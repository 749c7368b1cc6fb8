#pragma once
// Where projects live: the projects root derived from the storage directory, the directory of a
// project name, the standard folder tree of a project, the store's time stamps and the small
// text functions on "/"-separated paths.
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "projects/messages.hpp"

namespace quorvel::projects {

namespace fs = std::filesystem;

// What the project store needs of the settings, taken afresh by every command so that a
// changed storage directory applies to the next one.
struct StorageLocation {
  // configured_storage_dir() of the settings: the user's directory, else the default one.
  fs::path storage_dir;
  // Whether the settings name a storage directory of their own; without one the projects
  // folder beside the program is scanned as well.
  bool storage_dir_chosen = false;
  // The directory holding the running program; nullopt when it cannot be determined.
  std::optional<fs::path> program_dir;
};

// From the settings' projectStorageDir (trimmed; blank counts as none) and the default storage
// directory; program_dir is the running executable's directory.
StorageLocation make_storage_location(const std::optional<fs::path>& chosen_storage_dir,
                                      const fs::path& default_storage_dir);

// The last component is "projects" in any ASCII letter case (a root or ".." never is).
bool is_projects_dir_name(const fs::path& dir);

// Equality component by component: separators, a trailing separator and "." do not matter.
bool same_path_components(const fs::path& a, const fs::path& b);

fs::path projects_root_dir(const StorageLocation& location);
TextVoid ensure_projects_root(const StorageLocation& location);
fs::path project_dir_for_name(const StorageLocation& location, std::string_view name);

// Creates the project directory and its standard subfolders; existing ones stay untouched.
TextVoid create_project_dirs(const fs::path& project_dir);

// Local time as "%Y-%m-%d %H:%M:%S".
std::string format_local_timestamp(std::time_t time);
std::string now_timestamp();

// Trimmed, every "\" replaced by "/".
std::string normalize_path_separators(std::string_view text);
// Begins with "/" or has ":" as its second byte (after trimming).
bool looks_like_absolute_path(std::string_view text);
// Pieces stripped of "/" at both ends, empty ones skipped, joined by "/"; nullopt when none remain.
std::optional<std::string> join_path_components(std::span<const std::string_view> pieces);

}  // namespace quorvel::projects
