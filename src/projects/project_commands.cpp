/*
 * Adapts the project store's calls to one answer shape: a JSON value on success, the store's
 * failure text otherwise. The functions keep no state; each takes what it needs as arguments and
 * makes a single store call. QV_TRY leaves early with the store's error, so the conversion to JSON
 * runs only on a value.
 */
#include "projects/project_commands.hpp"

#include "projects/lifecycle.hpp"
#include "projects/module_state.hpp"
#include "projects/open_paths.hpp"

namespace quorvel::projects::commands {
namespace {

// Store calls that yield no value on success answer JSON true; the error text passes through
// unchanged.
CommandResult answer_true(const TextVoid& done) {
  if (!done) return std::unexpected(done.error());
  return Json(true);
}

}  // namespace

CommandResult list_projects(const StorageLocation& location) {
  auto projects = QV_TRY(projects::list_projects(location));
  Json out = Json::array();
  // Reserves on the array underneath, so the loop below appends without regrowing it.
  out.get_ref<Json::array_t&>().reserve(projects.size());
  // The list is local and not used again, so each record can be moved out of it.
  for (Project& project : projects) out.push_back(to_json(std::move(project)));
  return out;
}

CommandResult get_project(const StorageLocation& location, std::string_view project_id) {
  auto project = QV_TRY(projects::get_project(location, project_id));
  // An id that matches nothing is a successful answer of null; only a failed lookup is an error.
  return project ? to_json(std::move(*project)) : Json(nullptr);
}

CommandResult create_project(const StorageLocation& location, const ProjectInput& input) {
  return to_json(QV_TRY(projects::create_project(location, input)));
}

CommandResult update_project(const StorageLocation& location, std::string_view project_id, const ProjectInput& input,
                             const std::optional<ProjectInput>& base) {
  return to_json(QV_TRY(projects::update_project(location, project_id, input, base)));
}

CommandResult delete_project(const StorageLocation& location, std::string_view project_id) {
  // The flag is wrapped as it comes, so false is an answer here and not a failure.
  return Json(QV_TRY(projects::delete_project(location, project_id)));
}

CommandResult read_project_module_state(const StorageLocation& location, std::string_view project_id,
                                        std::string_view module_key) {
  return read_module_state(location, project_id, module_key);
}

CommandResult write_project_module_state(const StorageLocation& location, std::string_view project_id,
                                         std::string_view module_key, const Json& payload) {
  return answer_true(write_module_state(location, project_id, module_key, payload));
}

CommandResult open_project_directory(const StorageLocation& location, platform::Opener& opener,
                                     std::string_view project_id) {
  return answer_true(projects::open_project_directory(location, opener, project_id));
}

CommandResult open_projects_root_directory(const StorageLocation& location, platform::Opener& opener) {
  return answer_true(projects::open_projects_root_directory(location, opener));
}

CommandResult open_local_path(platform::Opener& opener, std::string_view path) {
  return answer_true(projects::open_local_path(opener, path));
}

}  // namespace quorvel::projects::commands
