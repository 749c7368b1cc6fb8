#pragma once
// Moving the projects when the storage directory changes. The move is a copy: the old projects
// stay where they were. Every check runs before anything is copied.
#include <filesystem>
#include <system_error>

#include "core/error.hpp"

namespace quorvel::settings {

// true when at least one project directory was copied, false when there was nothing to copy
// (also when both roots are the same directory). Refusals are Localized errors whose texts tell
// the user what to do; other failures are Io errors.
Result<bool> migrate_projects_dir(const std::filesystem::path& old_root, const std::filesystem::path& new_root);

// Component-wise equality of the paths as written.
bool same_path_as_written(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quorvel::settings
