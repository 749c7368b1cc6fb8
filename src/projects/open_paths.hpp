#pragma once
// Showing a project's folder, the projects root or any local path on the desktop. The path goes
// to the system's default handler through the opener seam, as one argument: never through a
// shell, and never executed by us.
#include <string_view>

#include "platform/opener.hpp"
#include "projects/messages.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {

// Re-creates the project's standard folders first, so the folder shown is complete.
TextVoid open_project_directory(const StorageLocation& location, platform::Opener& opener, std::string_view project_id);
// Creates the projects root when it is missing.
TextVoid open_projects_root_directory(const StorageLocation& location, platform::Opener& opener);
// Opens the trimmed path as given; whether it exists is the opener's to report.
TextVoid open_local_path(platform::Opener& opener, std::string_view path);

}  // namespace quorvel::projects
