#include "settings/storage_migration.hpp"

#include "core/dir_copy.hpp"

#include <fmt/format.h>

#include <vector>

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;

// Components as written, without the empty component a trailing separator leaves.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  const auto whole = components(path);
  const auto lead = components(prefix);
  if (lead.size() > whole.size()) return false;
  for (std::size_t i = 0; i < lead.size(); ++i) {
    if (whole[i] != lead[i]) return false;
  }
  return true;
}

// The directory a path really names: links resolved, "." and ".." folded; the part that does
// not exist yet is kept as written.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  auto canonical = fs::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal();
  return canonical;
}

bool is_hidden_name(const fs::path& name) {
  const auto& text = name.native();
  return !text.empty() && text.front() == '.';
}

}  // namespace

bool same_path_as_written(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

Result<bool> migrate_projects_dir(const fs::path& old_root, const fs::path& new_root) {
  if (same_path_as_written(old_root, new_root)) return false;
  // Written differently (a link, "..", a relative form) the two roots may still be one
  // directory, or the new one may lie inside the old: the resolved forms decide.
  const fs::path old_real = resolved(old_root);
  const fs::path new_real = resolved(new_root);
  if (same_path_as_written(old_real, new_real)) return false;
  if (starts_with_components(new_root, old_root) || starts_with_components(new_real, old_real)) {
    const auto old_text = old_root.string();
    const auto new_text = new_root.string();
    return std::unexpected(localized_error_owned(
        "settings.project_target_nested",
        fmt::format("新项目目录不能位于当前 projects 目录内部，请选择其他目录。当前目录: {}, 新目录: {}", old_text, new_text),
        fmt::format("The new project directory cannot be inside the current projects directory. Choose another "
                    "directory. Current: {}, new: {}",
                    old_text, new_text)));
  }

  std::error_code ec;
  const auto status = fs::status(old_root, ec);
  if (status.type() == fs::file_type::not_found || (ec && status.type() == fs::file_type::none)) {
    return std::unexpected(localized_error_owned(
        "settings.old_projects_missing", fmt::format("旧项目目录不存在，请手动迁移项目后再切换目录: {}", old_root.string()),
        fmt::format("The previous project directory does not exist. Migrate the projects manually before changing "
                    "directories: {}",
                    old_root.string())));
  }
  if (status.type() != fs::file_type::directory) {
    return std::unexpected(localized_error_owned(
        "settings.old_projects_not_directory",
        fmt::format("旧项目路径不是目录，请检查后再切换项目目录: {}", old_root.string()),
        fmt::format("The previous project path is not a directory. Check it before changing the project directory: {}",
                    old_root.string())));
  }

  std::vector<fs::path> projects;
  fs::directory_iterator it(old_root, ec);
  if (ec) return std::unexpected(io_error(old_root, ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(io_error(old_root, ec));
    const auto& entry = *it;
    // Links are never projects, whatever they point to; neither are hidden directories.
    const auto type = entry.symlink_status(ec).type();
    if (ec) return std::unexpected(io_error(old_root, ec));
    if (type != fs::file_type::directory || is_hidden_name(entry.path().filename())) continue;
    fs::directory_iterator probe(entry.path(), ec);
    if (ec) return std::unexpected(io_error(entry.path(), ec));
    projects.push_back(entry.path());
  }
  if (ec) return std::unexpected(io_error(old_root, ec));
  if (projects.empty()) return false;

  for (const auto& project : projects) {
    const auto target = new_root / project.filename();
    const auto target_status = fs::symlink_status(target, ec);
    if (target_status.type() != fs::file_type::not_found && target_status.type() != fs::file_type::none) {
      return std::unexpected(localized_error_owned(
          "settings.project_target_exists", fmt::format("目标项目目录已存在，请先处理同名目录后再迁移: {}", target.string()),
          fmt::format("The target project directory already exists. Resolve the conflicting directory before "
                      "migration: {}",
                      target.string())));
    }
  }

  fs::create_directories(new_root, ec);
  if (ec) return std::unexpected(io_error(new_root, ec));
  for (const auto& project : projects) {
    const auto target = new_root / project.filename();
    if (auto failed = copy_dir_recursive(project, target)) return std::unexpected(io_error(target, failed));
  }
  return true;
}

}  // namespace quorvel::settings
