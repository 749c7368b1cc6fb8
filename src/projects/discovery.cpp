#include "projects/discovery.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "core/ascii.hpp"
#include "core/json_file.hpp"
#include "core/log.hpp"
#include "projects/file_io.hpp"
#include "projects/lifecycle.hpp"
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

constexpr std::string_view kLogTarget = "quorvel_lib::commands::project";

struct DirIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const DirIdentity&) const = default;
};

// Links followed, as the listing follows them; nullopt when the folder cannot be examined.
std::optional<DirIdentity> identity_of(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return DirIdentity{st.st_dev, st.st_ino};
}

// Writes a new code into the configuration of a folder whose code another folder already
// carries (a project folder copied by hand). Only the code changes: the key that gave the code
// (or project_code when there was none) is set, everything else stays as stored. A folder
// without a configuration object gets a whole one written from its record.
TextVoid write_new_project_code(const fs::path& dir, const Project& project, const std::string& new_id) {
  std::string code;
  for (char c : new_id) {
    if (c != '-') code.push_back(ascii_upper(c));
  }
  const fs::path config_path = dir / kProjectConfigFileName;
  auto config = read_json_file(config_path, DuplicateKeys::LastWins);
  if (!config || !config->is_object()) {
    Project recoded = project;
    recoded.id = new_id;
    return write_project_config(recoded, dir);
  }
  const bool camel = json_first_string(*config, {"projectCode"}).has_value();
  (*config)[camel ? "projectCode" : "project_code"] = code;
  if (auto written = write_json_atomically(config_path, *config); !written) {
    return fail("写入项目配置失败", "Failed to write the project configuration", written.error());
  }
  return {};
}

// One writer of new codes at a time: two listings meeting the same copy give it one code.
std::mutex& recode_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The record of a folder whose id another folder has already given: read again under the
// lock (another listing may have given it a code meanwhile), and given a new code when its id
// is still taken. The copy stays listed even when its configuration cannot be written.
Project with_unique_id(const fs::path& dir, const std::string& name,
                       const std::unordered_map<std::string, DirIdentity>& seen) {
  std::scoped_lock lock(recode_mutex());
  Project project = project_from_dir(dir, name);
  if (!seen.contains(project.id)) return project;
  const std::string taken = project.id;
  const std::string new_id = new_project_id();
  if (auto written = write_new_project_code(dir, project, new_id); !written) {
    log::warn(kLogTarget, "项目副本的新编号未能写入: {}: {}", path_text(dir), written.error());
  } else {
    log::info(kLogTarget, "项目副本与另一项目同编号，已分配新编号: {} ({} -> {})", path_text(dir), taken, new_id);
  }
  project.id = new_id;
  return project;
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
  // Each id with the folder that gave it; the same folder reached twice (through a link or a
  // second root) is listed once, another folder with the same id is a copy.
  std::unordered_map<std::string, DirIdentity> seen_ids;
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
      const DirIdentity identity = identity_of(entry.path()).value_or(DirIdentity{});
      if (auto first = seen_ids.find(project.id); first != seen_ids.end()) {
        if (first->second == identity) continue;
        project = with_unique_id(entry.path(), name, seen_ids);
      }
      seen_ids.emplace(project.id, identity);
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
