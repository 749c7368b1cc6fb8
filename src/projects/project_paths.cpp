/*
 * Derives the directories of the project store and supplies the path-text and time-stamp helpers
 * around them. A StorageLocation is built first from the settings; the projects root is then
 * computed from it on each call, and a project's directory is that root joined with its name.
 * Computing a path touches no disk: directories appear only through the two creating functions,
 * which accept existing ones and report failures as results. No state is kept between calls.
 */
#include "projects/project_paths.hpp"

#include <array>
#include <vector>

#include "platform/process_info.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

constexpr std::string_view kProjectsDirName = "projects";

// Folds only A-Z, so bytes of multi-byte UTF-8 characters must match exactly. The size check first
// keeps b[i] in range.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The components that name something: empty ones (a trailing separator) and "." after the
// first are dropped, so "a//b/./" and "a/b" compare equal. ".." stays as written.
std::vector<fs::path> meaningful_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (part.empty()) continue;
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

StorageLocation make_storage_location(const std::optional<fs::path>& chosen_storage_dir,
                                      const fs::path& default_storage_dir) {
  StorageLocation location;
  location.storage_dir = default_storage_dir;
  if (chosen_storage_dir) {
    const std::string text = trimmed(chosen_storage_dir->native());
    // A blank choice leaves both the default directory and storage_dir_chosen = false in place.
    if (!text.empty()) {
      location.storage_dir = fs::path(text);
      location.storage_dir_chosen = true;
    }
  }
  if (auto exe = platform::executable_path(); exe && exe->has_parent_path()) {
    location.program_dir = exe->parent_path();
  }
  return location;
}

bool is_projects_dir_name(const fs::path& dir) {
  const auto parts = meaningful_components(dir);
  if (parts.empty()) return false;
  const fs::path& last = parts.back();
  // A bare root such as "/" yields itself as its only component, so it is ruled out here along
  // with the dot names.
  if (last == ".." || last == "." || last == dir.root_path() || last == dir.root_directory()) return false;
  return equals_ignoring_ascii_case(last.native(), kProjectsDirName);
}

bool same_path_components(const fs::path& a, const fs::path& b) {
  return meaningful_components(a) == meaningful_components(b);
}

fs::path projects_root_dir(const StorageLocation& location) {
  // A storage directory "/data/Projects" is itself the root, while "/data" gives "/data/projects";
  // without this check the first would become "/data/Projects/projects".
  if (is_projects_dir_name(location.storage_dir)) return location.storage_dir;
  return location.storage_dir / kProjectsDirName;
}

TextVoid ensure_projects_root(const StorageLocation& location) {
  std::error_code ec;
  fs::create_directories(projects_root_dir(location), ec);
  if (ec) return fail("创建项目目录失败", "Failed to create the project directory", ec);
  return {};
}

fs::path project_dir_for_name(const StorageLocation& location, std::string_view name) {
  return projects_root_dir(location) / fs::path(std::string(name));
}

TextVoid create_project_dirs(const fs::path& project_dir) {
  // In creation order; the empty entry is the project directory itself.
  static constexpr std::array<std::string_view, 10> kTree = {
      "",
      "assets",
      "assets/script",
      "assets/characters",
      "assets/env",
      "assets/audios",
      "assets/pre_clipped",
      "output",
      "output/videos",
      "output/images",
  };
  // Stops at the first failure, leaving the folders already made. resolve_project_path runs this
  // on every call, so repeating it on a complete tree must succeed.
  for (std::string_view sub : kTree) {
    // Joining an empty path would add a trailing separator, hence the separate case.
    const fs::path dir = sub.empty() ? project_dir : project_dir / fs::path(sub);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("创建项目目录失败", "Failed to create the project directory", ec);
  }
  return {};
}

std::string format_local_timestamp(std::time_t time) {
  std::tm local{};
  // localtime_r fills the caller's own struct, so threads share no buffer; a time it cannot
  // convert gives an empty string.
  if (localtime_r(&time, &local) == nullptr) return {};
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

std::string now_timestamp() { return format_local_timestamp(std::time(nullptr)); }

std::string normalize_path_separators(std::string_view text) {
  std::string out(trim_unicode(text));
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool looks_like_absolute_path(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  if (t.empty()) return false;
  if (t.front() == '/') return true;
  return t.size() >= 2 && t[1] == ':';
}

// Only the ends of a piece are stripped, so slashes inside it stay: {"/a/", "", "b/c"} gives
// "a/b/c", and {"/", ""} gives nullopt.
std::optional<std::string> join_path_components(std::span<const std::string_view> pieces) {
  std::string out;
  bool any = false;
  for (std::string_view piece : pieces) {
    while (!piece.empty() && piece.front() == '/') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '/') piece.remove_suffix(1);
    if (piece.empty()) continue;
    if (any) out.push_back('/');
    out.append(piece);
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace quorvel::projects
