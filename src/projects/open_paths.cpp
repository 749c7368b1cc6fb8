/*
 * Hands a folder or path to the desktop's opener and turns a refusal into a message for the user.
 * The two folder functions first make sure that what they show exists, and stop if that fails. The
 * function for a local path touches nothing on disk itself and checks only the text.
 */
#include "projects/open_paths.hpp"

#include "core/ascii.hpp"
#include "projects/discovery.hpp"
#include "projects/lifecycle.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {

TextVoid open_project_directory(const StorageLocation& location, platform::Opener& opener,
                                std::string_view project_id) {
  const auto projects = QV_TRY(load_projects(location));
  const Project* project = QV_TRY(find_project(projects, project_id));
  const fs::path dir(project->projectPath);
  // The folders are made before the opener runs, so a failure here is reported and nothing is
  // opened.
  QV_TRY_VOID(create_project_dirs(dir));
  if (auto opened = opener.open_path(dir); !opened) {
    return fail("打开项目目录失败", "Failed to open the project directory", opened.error());
  }
  return {};
}

TextVoid open_projects_root_directory(const StorageLocation& location, platform::Opener& opener) {
  QV_TRY_VOID(ensure_projects_root(location));
  if (auto opened = opener.open_path(projects_root_dir(location)); !opened) {
    return fail("打开项目根目录失败", "Failed to open the project root directory", opened.error());
  }
  return {};
}

TextVoid open_local_path(platform::Opener& opener, std::string_view path) {
  const std::string_view trimmed_path = trim_unicode(path);
  if (trimmed_path.empty()) return fail("路径不能为空", "The path cannot be empty");
  // The system cuts a path at NUL, so the opener would open another path than the one named.
  if (contains_ascii_control(trimmed_path)) {
    return fail("打开本地路径失败", "Failed to open the local path", std::make_error_code(std::errc::invalid_argument));
  }
  // The view is copied into a string for the path; the opener gets the trimmed text, not the
  // original.
  if (auto opened = opener.open_path(fs::path(std::string(trimmed_path))); !opened) {
    return fail("打开本地路径失败", "Failed to open the local path", opened.error());
  }
  return {};
}

}  // namespace quorvel::projects
