#include "settings/storage_migration.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/dir_copy.hpp"
#include "core/hex.hpp"
#include "core/json_file.hpp"
#include "core/log.hpp"
#include "core/try.hpp"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "quorvel_lib::settings";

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

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  const auto type = fs::symlink_status(path, ec).type();
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

std::error_code last_os_error() { return {errno, std::generic_category()}; }

fs::path staging_dir(const fs::path& new_root) { return new_root / kMoveStagingDirName; }
fs::path journal_path(const fs::path& new_root) { return staging_dir(new_root) / kMoveJournalName; }

// ---- the journal: the source and the project names of a move, kept in the staging folder ----
// Names and paths are stored as hex of their bytes: a directory name need not be UTF-8.

std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string to_hex(const std::string& bytes) {
  return hex_lower({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// A name the journal may hand to a removal: one plain component that could be a project.
bool is_plain_project_name(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

struct Journal {
  fs::path from;
  std::vector<fs::path> projects;
};

// nullopt when there is none or it cannot be used; a journal is written whole (temporary file
// and rename), so a torn one does not occur.
std::optional<Journal> read_journal(const fs::path& new_root) {
  auto json = read_json_file(journal_path(new_root));
  if (!json || !json->is_object()) return std::nullopt;
  const auto from = json->find("from");
  const auto projects = json->find("projects");
  if (from == json->end() || !from->is_string() || projects == json->end() || !projects->is_array()) {
    return std::nullopt;
  }
  auto from_bytes = from_hex(from->get<std::string>());
  if (!from_bytes || from_bytes->empty()) return std::nullopt;
  Journal journal{fs::path(*from_bytes), {}};
  for (const auto& item : *projects) {
    if (!item.is_string()) return std::nullopt;
    auto name = from_hex(item.get<std::string>());
    if (!name || !is_plain_project_name(*name)) return std::nullopt;
    journal.projects.emplace_back(*name);
  }
  return journal;
}

VoidResult write_journal(const fs::path& new_root, const Journal& journal) {
  Json names = Json::array();
  for (const auto& name : journal.projects) names.push_back(to_hex(name.native()));
  return write_json_file(journal_path(new_root), Json{{"from", to_hex(journal.from.native())}, {"projects", names}});
}

// The journal of an earlier move from the same source, if new_root holds one.
std::optional<Journal> journal_of_move(const fs::path& old_root, const fs::path& new_root) {
  auto journal = read_journal(new_root);
  if (!journal || !same_path_as_written(journal->from, old_root)) return std::nullopt;
  return journal;
}

bool contains_name(const std::vector<fs::path>& names, const fs::path& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A finished copy reaches the disk before it is renamed into place: after a power cut a placed
// project is whole. One syncfs covers the whole staging folder's file system.
std::error_code sync_file_system(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_os_error();
  std::error_code ec;
  if (::syncfs(fd) != 0) ec = last_os_error();
  ::close(fd);
  return ec;
}

// The renames into the directory are made durable.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Never over something that appeared at the target meanwhile: a directory rename would
// silently replace an empty directory.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_os_error();
  // A file system without the flag: check, then rename.
  if (exists_no_follow(to)) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return {};
}

VoidResult run_step(const MoveStepHook& hook, std::string_view step) {
  if (!hook) return {};
  return hook(step);
}

std::string step_name(std::string_view step, const fs::path& name) { return fmt::format("{}:{}", step, name.native()); }

CoreError target_exists_error(const fs::path& target) {
  return localized_error_owned(
      "settings.project_target_exists",
      fmt::format("目标项目目录已存在，请先处理同名目录后再迁移: {}", target.string()),
      fmt::format("The target project directory already exists. Resolve the conflicting directory before "
                  "migration: {}",
                  target.string()));
}

// Steps 9 and 10 of a move whose checks have passed: everything that writes to the new root.
VoidResult place_projects(const fs::path& old_root, const fs::path& new_root, const std::vector<fs::path>& projects,
                          const std::vector<fs::path>& leftovers, const MoveStepHook& hook) {
  std::error_code ec;
  QV_TRY_VOID(run_step(hook, "create-root"));
  fs::create_directories(new_root, ec);
  if (ec) return std::unexpected(io_error(new_root, ec));

  // The journal comes before any change it stands for, and names every project this move may
  // leave in the new root (the leftovers of the earlier attempt included).
  Journal journal{old_root, leftovers};
  for (const auto& project : projects) {
    if (!contains_name(journal.projects, project.filename())) journal.projects.push_back(project.filename());
  }
  QV_TRY_VOID(run_step(hook, "journal"));
  const fs::path staging = staging_dir(new_root);
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(io_error(staging, ec));
  QV_TRY_VOID(write_journal(new_root, journal));
  // Copies an interrupted attempt left half done in the staging folder.
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == kMoveJournalName) continue;
    std::error_code remove_ec;
    fs::remove_all(it->path(), remove_ec);
    if (remove_ec) return std::unexpected(io_error(it->path(), remove_ec));
  }
  if (ec) return std::unexpected(io_error(staging, ec));

  // The earlier attempt's projects are copied afresh: the old root, still in force, may have
  // changed since, and a copy placed before a power cut may not have reached the disk whole.
  for (const auto& name : leftovers) {
    const fs::path target = new_root / name;
    if (!exists_no_follow(target)) continue;
    QV_TRY_VOID(run_step(hook, step_name("clear", name)));
    fs::remove_all(target, ec);
    if (ec) return std::unexpected(io_error(target, ec));
  }

  for (const auto& project : projects) {
    const fs::path target = new_root / project.filename();
    QV_TRY_VOID(run_step(hook, step_name("copy", project.filename())));
    if (auto failed = copy_dir_recursive(project, staging / project.filename())) {
      return std::unexpected(io_error(target, failed));
    }
  }
  QV_TRY_VOID(run_step(hook, "sync"));
  if (auto failed = sync_file_system(staging)) return std::unexpected(io_error(staging, failed));

  for (const auto& project : projects) {
    const fs::path target = new_root / project.filename();
    QV_TRY_VOID(run_step(hook, step_name("place", project.filename())));
    if (auto failed = rename_no_replace(staging / project.filename(), target)) {
      if (failed == std::errc::file_exists || failed == std::errc::directory_not_empty) {
        // Someone else's directory appeared there meanwhile: it leaves the journal, so that
        // undoing this move never removes it.
        std::erase(journal.projects, project.filename());
        if (!write_journal(new_root, journal)) fs::remove(journal_path(new_root), ec);
        return std::unexpected(target_exists_error(target));
      }
      return std::unexpected(io_error(target, failed));
    }
  }
  sync_directory(new_root);
  return {};
}

}  // namespace

bool same_path_as_written(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

Result<bool> migrate_projects_dir(const fs::path& old_root, const fs::path& new_root, const MoveStepHook& hook) {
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
        fmt::format("新项目目录不能位于当前 projects 目录内部，请选择其他目录。当前目录: {}, 新目录: {}", old_text,
                    new_text),
        fmt::format("The new project directory cannot be inside the current projects directory. Choose another "
                    "directory. Current: {}, new: {}",
                    old_text, new_text)));
  }

  // Only "no such entry" is a missing root. One whose status cannot be read (a link loop, no
  // access on the way) is there, and the user is not told to move its projects by hand.
  std::error_code ec;
  const auto status = fs::status(old_root, ec);
  if (status.type() == fs::file_type::not_found) {
    return std::unexpected(localized_error_owned(
        "settings.old_projects_missing",
        fmt::format("旧项目目录不存在，请手动迁移项目后再切换目录: {}", old_root.string()),
        fmt::format("The previous project directory does not exist. Migrate the projects manually before changing "
                    "directories: {}",
                    old_root.string())));
  }
  if (ec) return std::unexpected(io_error(old_root, ec));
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

  // What an interrupted move from this same root placed is no conflict: it is cleared below.
  std::vector<fs::path> leftovers;
  if (auto journal = journal_of_move(old_root, new_root)) leftovers = std::move(journal->projects);
  for (const auto& project : projects) {
    const auto target = new_root / project.filename();
    if (exists_no_follow(target) && !contains_name(leftovers, project.filename())) {
      return std::unexpected(target_exists_error(target));
    }
  }

  if (auto placed = place_projects(old_root, new_root, projects, leftovers, hook); !placed) {
    discard_projects_move(old_root, new_root);
    return std::unexpected(std::move(placed).error());
  }
  return true;
}

void finish_projects_move(const fs::path& new_root) {
  const fs::path staging = staging_dir(new_root);
  if (!exists_no_follow(staging)) return;
  // The journal first: once it is gone no later attempt can take these projects for its own,
  // even if the rest of the folder stays.
  std::error_code ec;
  fs::remove(journal_path(new_root), ec);
  if (!ec) fs::remove_all(staging, ec);
  if (ec) log::warn(kTarget, "移除项目迁移的临时目录失败: {}: {}", staging.string(), ec.message());
}

void discard_projects_move(const fs::path& old_root, const fs::path& new_root) {
  const auto journal = journal_of_move(old_root, new_root);
  if (!journal) return;
  std::error_code ec;
  for (const auto& name : journal->projects) {
    fs::remove_all(new_root / name, ec);
    if (ec) {
      // The journal stays, so the next attempt still knows this project for its own.
      log::warn(kTarget, "移除未生效的项目副本失败: {}: {}", (new_root / name).string(), ec.message());
      return;
    }
  }
  finish_projects_move(new_root);
}

}  // namespace quorvel::settings
