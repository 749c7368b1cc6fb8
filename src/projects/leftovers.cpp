/*
 * Clears what interrupted writes left on disk, at two levels: a walk through one project's whole
 * tree, and a single pass over the entries of the projects root. In the tree, a folder has its
 * pending swap finished before its entries are looked at, and a failed finish keeps that folder's
 * temp files. Both passes delete only entries with a temp name that are old enough. Neither
 * returns a result: a failed removal is logged and the entry waits for a later sweep.
 */
#include "projects/leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/log.hpp"
#include "projects/file_io.hpp"
#include "projects/file_swap.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "quorvel_lib::commands::project";

// The comparison is strict: with an age of 24 hours the cutoff lies 86400 seconds back, and an
// entry modified exactly then, or stamped in the future, stays.
bool is_stale(const struct stat& st) {
  const std::time_t cutoff = std::time(nullptr) - std::chrono::seconds(kStaleTempAge).count();
  return st.st_mtime < cutoff;
}

void remove_stale_file(const fs::path& path) {
  // ENOENT means the file went away in the meantime, which is the wanted outcome, so it is not
  // logged.
  if (::unlink(path.c_str()) == 0) {
    log::info(kLogTarget, "stale temp file removed: {}", path_text(path));
  } else if (errno != ENOENT) {
    log::warn(kLogTarget, "stale temp file not removed: {}: {}", path_text(path),
              io_error_text(std::error_code(errno, std::generic_category())));
  }
}

}  // namespace

void sweep_project_leftovers(const fs::path& project_dir) {
  std::vector<fs::path> folders{project_dir};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    // Journals first: the temp files they name are renamed into place, never swept. Where one
    // stays (unreadable, or a step refused; told by the finishing) its temp files stay with it.
    const bool finished = finish_pending_file_swap(folder).has_value();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path path = it->path();
      struct stat st {};
      // lstat describes a link itself, so a linked folder is never pushed and the walk cannot loop
      // or leave the tree through one.
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(path);
      } else if (finished && S_ISREG(st.st_mode) && is_temp_file_name(path.filename().native()) && is_stale(st)) {
        remove_stale_file(path);
      }
    }
  }
}

void sweep_projects_root_leftovers(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    // This pass can remove a folder with its content, so the name is tested before anything else.
    if (!is_temp_file_name(path.filename().native())) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !is_stale(st)) continue;
    if (!S_ISDIR(st.st_mode)) {
      remove_stale_file(path);
      continue;
    }
    // A project that was never renamed into place; remove_all never follows links inside it.
    std::error_code remove_ec;
    fs::remove_all(path, remove_ec);
    if (remove_ec) {
      log::warn(kLogTarget, "unfinished project folder not removed: {}: {}", path_text(path), io_error_text(remove_ec));
    } else {
      log::info(kLogTarget, "unfinished project folder removed: {}", path_text(path));
    }
  }
}

}  // namespace quorvel::projects
