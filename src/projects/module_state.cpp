/*
 * Stores and loads one JSON value per project and module. Reading and writing share the same
 * opening steps: load the projects afresh, find the one with the id, validate the key, and only
 * then build the path from it. Reading answers JSON null when there is no file, while a file that
 * exists but cannot be read is an error. Writing creates the folders first and then replaces the
 * file in one step.
 */
#include "projects/module_state.hpp"

#include <fmt/format.h>

#include "core/json_file.hpp"
#include "projects/discovery.hpp"
#include "projects/file_io.hpp"
#include "projects/lifecycle.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

bool is_module_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// The characters are checked after trimming, and the trimmed text is what callers get: " script-1
// " gives "script-1", while "a/b" and "a.b" are refused.
TextResult<std::string> validate_module_key(std::string_view key) {
  const std::string_view k = trim_unicode(key);
  if (k.empty()) return fail("模块标识不能为空", "The module identifier cannot be empty");
  for (char c : k) {
    if (!is_module_key_char(c)) return fail("非法模块标识", "Invalid module identifier", k);
  }
  return std::string(k);
}

// The key is joined in as it stands, so it must come from validate_module_key.
std::filesystem::path module_state_path(const Project& project, std::string_view key) {
  return std::filesystem::path(project.projectPath) / ".quorvel" / "workspace" / (std::string(key) + ".json");
}

TextResult<Json> read_module_state(const StorageLocation& location, std::string_view project_id,
                                   std::string_view module_key) {
  const auto projects = QV_TRY(load_projects(location));
  // The pointer leads into `projects`, which must therefore stay alive and unchanged while it is
  // used.
  const Project* project = QV_TRY(find_project(projects, project_id));
  const std::string key = QV_TRY(validate_module_key(module_key));
  const std::filesystem::path path = module_state_path(*project, key);
  // Only a state that is not there reads as none; one whose attributes cannot be read (no
  // access, a link loop) is a failure that names the file, never "no state yet".
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // The type is tested before ec, because a missing file can set ec as well.
  if (status.type() == std::filesystem::file_type::not_found) return Json(nullptr);
  if (ec) {
    return fail("读取模块状态失败", "Failed to read the module state",
                fmt::format("{}: {}", path_text(path), io_error_text(ec)));
  }
  auto value = read_json_file(path, DuplicateKeys::LastWins);
  if (!value) return fail("读取模块状态失败", "Failed to read the module state", value.error());
  return std::move(*value);
}

TextVoid write_module_state(const StorageLocation& location, std::string_view project_id, std::string_view module_key,
                            const Json& payload) {
  const auto projects = QV_TRY(load_projects(location));
  const Project* project = QV_TRY(find_project(projects, project_id));
  const std::string key = QV_TRY(validate_module_key(module_key));
  QV_TRY_VOID(create_project_dirs(std::filesystem::path(project->projectPath)));
  const std::filesystem::path path = module_state_path(*project, key);
  std::error_code ec;
  // The write needs its folder to exist, so the workspace folder is made here if it is still
  // missing.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail("创建模块状态目录失败", "Failed to create the module state directory", ec);
  if (auto written = write_json_atomically(path, payload); !written) {
    return fail("写入模块状态失败", "Failed to write the module state", written.error());
  }
  return {};
}

}  // namespace quorvel::projects
