#pragma once
// Creating, listing, reading, updating and deleting projects as a whole. There is no project
// cache: every operation loads the projects afresh and writes its change back before it returns.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/messages.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {

// The first failing test's message (no detail), in the order the front end's form shows them.
TextVoid validate_project_input(const ProjectInput& input);

// Name trimmed (kept even when empty); optional fields trimmed, absent when empty.
ProjectStyle normalize_project_style(const ProjectStyle& style);

// The first project whose id equals the id byte for byte, else "项目不存在" / "Project does not exist".
TextResult<const Project*> find_project(const std::vector<Project>& projects, std::string_view id);

// A project other than `id` already uses `name` (byte for byte).
bool project_name_taken(const std::vector<Project>& projects, std::string_view name, std::string_view id);

// Renames a project directory; refuses to replace anything at the target.
TextVoid move_project_dir(const fs::path& source, const fs::path& target);

// Removes a project directory with its content. A symbolic link is removed as a link: what it
// points to stays, and links inside the directory are never followed.
TextVoid delete_project_dir(const fs::path& dir);

// A random version-4 UUID, lower-case 8-4-4-4-12.
std::string new_project_id();

// Shows every folder as it is, named as it is, whatever name its configuration holds; only a
// rename this program journaled and a kill cut short is finished first. Sweeps stale half-built
// projects from the projects root.
TextResult<std::vector<Project>> list_projects(const StorageLocation& location);
// Fetching a project opens it: a journaled rename cut short is finished, interrupted multi-file
// changes in it are finished and stale temp files swept.
TextResult<std::optional<Project>> get_project(const StorageLocation& location, std::string_view project_id);
// Builds the project whole in a hidden folder of the projects root and renames it into place.
TextResult<Project> create_project(const StorageLocation& location, const ProjectInput& input);
// A rename journals itself, writes the configuration with the new name, then moves the folder.
// With `base` (the record the edit was made from), only the fields that differ from it are
// applied, to the record as it is at write time; without it the input is the whole record.
TextResult<Project> update_project(const StorageLocation& location, std::string_view project_id,
                                   const ProjectInput& input, const std::optional<ProjectInput>& base = std::nullopt);
// false when no project has the id.
TextResult<bool> delete_project(const StorageLocation& location, std::string_view project_id);

}  // namespace quorvel::projects
