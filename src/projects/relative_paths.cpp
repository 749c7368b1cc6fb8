#include "projects/relative_paths.hpp"

#include <sys/stat.h>
#include <unicode/ucasemap.h>
#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>
#include <memory>

#include "core/ascii.hpp"
#include "projects/discovery.hpp"
#include "projects/file_swap.hpp"
#include "projects/lifecycle.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

TextResult<std::string> check_relative_text(std::string_view relative) {
  const std::string_view text = trim_unicode(relative);
  if (text.empty()) return fail("相对路径不能为空", "The relative path cannot be empty");
  if (text.front() == '/' || text.front() == '\\' || (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':')) {
    return fail("相对路径不能是绝对路径", "The relative path cannot be absolute");
  }
  // A NUL would cut the path short in every system call, so another file than the one named
  // would be written; other control characters never belong in a name the page sends.
  if (contains_ascii_control(text)) return fail("相对路径非法", "Invalid relative path", text);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("/\\", start);
    const std::string_view part =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return fail("相对路径非法", "Invalid relative path", text);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(text);
}

// The path with every symbolic link resolved, as far as it exists; the rest appended as written.
// nullopt when links loop or nest too deep.
std::optional<fs::path> resolve_links(const fs::path& path) {
  fs::path current = path.root_path();
  std::vector<fs::path> rest;
  for (const auto& part : path.relative_path()) rest.push_back(part);
  std::reverse(rest.begin(), rest.end());  // a stack: next component at the back
  int links_followed = 0;
  bool missing = false;
  while (!rest.empty()) {
    fs::path part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = current.parent_path();
      continue;
    }
    fs::path next = current / part;
    if (missing) {
      current = std::move(next);
      continue;
    }
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      missing = true;
      current = std::move(next);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links_followed > 40) return std::nullopt;
      std::error_code ec;
      const fs::path target = fs::read_symlink(next, ec);
      if (ec) return std::nullopt;
      if (target.is_absolute()) current = target.root_path();
      std::vector<fs::path> parts;
      for (const auto& p : target.relative_path()) parts.push_back(p);
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) rest.push_back(*it);
      continue;
    }
    current = std::move(next);
  }
  return current;
}

bool is_within(const fs::path& dir, const fs::path& path) {
  auto d = dir.begin();
  auto p = path.begin();
  for (; d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator
    if (p == path.end() || *d != *p) return false;
  }
  return true;
}

struct CaseMapDeleter {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* thread_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

enum class EntryKind { File, Directory };

// The folder as the caller named it and the system's reason, for a listing that failed.
std::string folder_detail(std::string_view relative_dir, const std::error_code& ec) {
  return fmt::format("{}: {}", trim_unicode(relative_dir), io_error_text(ec));
}

TextResult<std::vector<std::string>> list_entries(const Project& project, std::string_view relative_dir, EntryKind kind,
                                                  const std::optional<std::string>& filter) {
  const fs::path dir = QV_TRY(resolve_project_path(project, relative_dir));
  const bool files = kind == EntryKind::File;
  const auto cannot_start = [&](const std::error_code& ec) {
    return files ? fail("读取项目文本目录失败", "Failed to read the project text directory",
                        folder_detail(relative_dir, ec))
                 : fail("读取项目目录失败", "Failed to read the project directory", folder_detail(relative_dir, ec));
  };
  const auto entry_unreadable = [&](const std::error_code& ec) {
    return files ? fail("读取项目文本目录项失败", "Failed to read a project text directory entry",
                        folder_detail(relative_dir, ec))
                 : fail("读取项目目录项失败", "Failed to read a project directory entry",
                        folder_detail(relative_dir, ec));
  };
  // Only a folder that is not there lists as empty. One that cannot be examined (a link loop, a
  // name too long, no access) is a failure: callers delete, merge and count from this list as the
  // whole folder.
  std::error_code ec;
  const auto status = fs::status(dir, ec);
  if (status.type() == fs::file_type::not_found) return std::vector<std::string>{};
  if (ec) return cannot_start(ec);
  if (!fs::is_directory(status)) {
    return fail("项目相对路径不是目录", "The project-relative path is not a directory", relative_dir);
  }
  fs::directory_iterator it(dir, ec);
  if (ec) return cannot_start(ec);
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name)) continue;
    if (files && is_internal_file_name(name)) continue;
    // A link whose target is missing is no file and no folder; an entry whose kind cannot be
    // told fails the listing rather than leaving it short.
    std::error_code status_ec;
    const auto entry_status = fs::status(it->path(), status_ec);
    if (entry_status.type() == fs::file_type::not_found) continue;
    if (status_ec) return entry_unreadable(status_ec);
    if (files) {
      if (!fs::is_regular_file(entry_status)) continue;
      if (filter) {
        const auto ext = file_extension(name);
        if (!ext || !ascii_iequals(*ext, *filter)) continue;
      }
    } else if (!fs::is_directory(entry_status)) {
      continue;
    }
    names.push_back(name);
  }
  if (ec) return entry_unreadable(ec);
  sort_names_ignoring_case(names);
  return names;
}

}  // namespace

TextResult<fs::path> resolve_project_path(const Project& project, std::string_view relative) {
  std::string text = QV_TRY(check_relative_text(relative));
  const fs::path project_dir(project.projectPath);
  QV_TRY_VOID(create_project_dirs(project_dir));
  // Both separators name components in what the front end sends; on this system only "/" does.
  std::replace(text.begin(), text.end(), '\\', '/');
  fs::path path = project_dir / fs::path(text);
  // A change of several files that a kill interrupted is finished before anyone looks: the
  // folder named, or the folder of the file named, is then as after the change. One that cannot
  // be finished (its journal unreadable, a step refused) keeps the folder from use: it is neither
  // as before the change nor as after it, and a write now would be undone by the finishing later.
  for (const fs::path& folder : {path, path.parent_path()}) QV_TRY_VOID(finish_pending_file_swap(folder));
  return path;
}

TextResult<fs::path> resolve_project_write_path(const Project& project, std::string_view relative) {
  fs::path path = QV_TRY(resolve_project_path(project, relative));
  if (!resolves_inside(fs::path(project.projectPath), path)) {
    return fail("相对路径非法", "Invalid relative path", trim_unicode(relative));
  }
  return path;
}

bool resolves_inside(const fs::path& dir, const fs::path& path) {
  const auto real_dir = resolve_links(fs::absolute(dir));
  const auto real_path = resolve_links(fs::absolute(path));
  if (!real_dir || !real_path) return false;
  return is_within(*real_dir, *real_path);
}

std::optional<std::string_view> file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string unicode_lower(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(thread_case_map(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

std::strong_ordering compare_names_ignoring_case(std::string_view a, std::string_view b) {
  const std::string la = unicode_lower(a);
  const std::string lb = unicode_lower(b);
  const int c = std::string_view(la).compare(lb);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

void sort_names_ignoring_case(std::vector<std::string>& names) {
  // Each key is made once; comparing lower-cased copies inside the sort would redo them n log n times.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) keyed.emplace_back(unicode_lower(name), std::move(name));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

TextResult<std::vector<std::string>> list_dir_files(const Project& project, std::string_view relative_dir,
                                                    const std::optional<std::string>& extension) {
  std::optional<std::string> filter;
  if (extension) {
    std::string_view e = trim_unicode(*extension);
    while (!e.empty() && e.front() == '.') e.remove_prefix(1);
    if (!e.empty()) filter = unicode_lower(e);
  }
  return list_entries(project, relative_dir, EntryKind::File, filter);
}

TextResult<std::vector<std::string>> list_dir_directories(const Project& project, std::string_view relative_dir) {
  return list_entries(project, relative_dir, EntryKind::Directory, std::nullopt);
}

TextResult<std::vector<std::string>> list_project_files_by_id(const StorageLocation& location,
                                                              std::string_view project_id,
                                                              std::string_view relative_dir,
                                                              const std::optional<std::string>& extension) {
  const auto projects = QV_TRY(load_projects(location));
  const Project* project = QV_TRY(find_project(projects, project_id));
  return list_dir_files(*project, relative_dir, extension);
}

TextResult<std::vector<std::string>> list_project_directories(const StorageLocation& location,
                                                              std::string_view project_id,
                                                              std::string_view relative_dir) {
  const auto projects = QV_TRY(load_projects(location));
  const Project* project = QV_TRY(find_project(projects, project_id));
  return list_dir_directories(*project, relative_dir);
}

}  // namespace quorvel::projects
