#include "projects/discovery.hpp"

#include <algorithm>
#include <unordered_set>

#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

bool something_at(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// Adds a further root when it is not the projects root itself and exists.
void add_root_if_distinct(std::vector<fs::path>& roots, const fs::path& candidate) {
  if (same_path_components(candidate, roots.front())) return;
  if (!something_at(candidate)) return;
  roots.push_back(candidate);
}

}  // namespace

std::vector<fs::path> project_roots(const StorageLocation& location) {
  std::vector<fs::path> roots{projects_root_dir(location)};
  if (is_projects_dir_name(location.storage_dir)) add_root_if_distinct(roots, location.storage_dir / "projects");
  if (!location.storage_dir_chosen && location.program_dir) {
    add_root_if_distinct(roots, *location.program_dir / "projects");
  }
  return roots;
}

TextResult<std::vector<Project>> load_projects(const StorageLocation& location) {
  std::vector<Project> result;
  std::unordered_set<std::string> seen_ids;
  for (const fs::path& root : project_roots(location)) {
    if (!something_at(root)) continue;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return fail("读取项目目录失败", "Failed to read the project directory", ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail("读取项目目录项失败", "Failed to read a project directory entry", ec);
      const fs::directory_entry& entry = *it;
      // Links are followed: a linked project folder is a project.
      std::error_code type_ec;
      if (!entry.is_directory(type_ec) || type_ec) continue;
      const fs::path file_name = entry.path().filename();
      const std::string& name = file_name.native();
      if (!is_valid_utf8(name) || name.starts_with('.')) continue;
      Project project = project_from_dir(entry.path(), name);
      if (!seen_ids.insert(project.id).second) continue;
      result.push_back(std::move(project));
    }
    if (ec) return fail("读取项目目录项失败", "Failed to read a project directory entry", ec);
  }
  sort_projects(result);
  return result;
}

void sort_projects(std::vector<Project>& projects) {
  // std::string compares through char_traits<char>, which compares as unsigned char: byte order.
  const auto before = [](const Project& a, const Project& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    if (a.projectName != b.projectName) return a.projectName < b.projectName;
    return a.id < b.id;
  };
  // list_projects sorts a list that load_projects sorted already; a sorted list stays as it is.
  if (std::is_sorted(projects.begin(), projects.end(), before)) return;
  std::stable_sort(projects.begin(), projects.end(), before);
}

}  // namespace quorvel::projects
