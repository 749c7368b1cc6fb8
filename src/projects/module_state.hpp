#pragma once
// The front end's working state per project and module, kept as one JSON file per module in
// .quorvel/workspace of the project directory. The native side never looks inside it.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "projects/messages.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {

// The trimmed key when it is non-empty and made only of ASCII letters, digits, "-" and "_".
// These characters keep the key a plain file name inside the workspace folder.
TextResult<std::string> validate_module_key(std::string_view key);

// <projectPath>/.quorvel/workspace/<key>.json for a validated key.
std::filesystem::path module_state_path(const Project& project, std::string_view key);

// The stored value, or null when no state was written for the key.
TextResult<Json> read_module_state(const StorageLocation& location, std::string_view project_id,
                                   std::string_view module_key);
// Replaces the state file atomically; re-creates any missing standard folder of the project first.
TextVoid write_module_state(const StorageLocation& location, std::string_view project_id, std::string_view module_key,
                            const Json& payload);

}  // namespace quorvel::projects
