#pragma once
// The project store's IPC commands, one function each: decoded arguments in, the command's answer
// out (the JSON value exactly as the command answers, or the failure text). The dispatcher decodes
// the arguments and builds the StorageLocation from the settings at the time of the call.
#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "platform/opener.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects::commands {

using CommandResult = std::expected<Json, std::string>;

// Array of projects (creates the projects root first).
CommandResult list_projects(const StorageLocation& location);
// A project, or null when no project has the id (compared byte for byte).
CommandResult get_project(const StorageLocation& location, std::string_view project_id);
// The new project. `input` comes from parse_project_input.
CommandResult create_project(const StorageLocation& location, const ProjectInput& input);
// The updated project.
CommandResult update_project(const StorageLocation& location, std::string_view project_id, const ProjectInput& input,
                             const std::optional<ProjectInput>& base = std::nullopt);
// true when a project was deleted, false when no project has the id.
CommandResult delete_project(const StorageLocation& location, std::string_view project_id);

// The stored value, or null.
CommandResult read_project_module_state(const StorageLocation& location, std::string_view project_id,
                                        std::string_view module_key);
// true. `payload` is any JSON value, null included (the key itself must be present).
CommandResult write_project_module_state(const StorageLocation& location, std::string_view project_id,
                                         std::string_view module_key, const Json& payload);

// true.
CommandResult open_project_directory(const StorageLocation& location, platform::Opener& opener,
                                     std::string_view project_id);
CommandResult open_projects_root_directory(const StorageLocation& location, platform::Opener& opener);
CommandResult open_local_path(platform::Opener& opener, std::string_view path);

}  // namespace quorvel::projects::commands
