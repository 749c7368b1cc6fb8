/*
 * Keeps one rename record as a JSON file in a projects root and, when the record is found again,
 * either moves the folder or discards the record. Control runs from a presence test through
 * reading and parsing to a list of checks, and the folder moves only when these find no objection.
 * The file on disk is the only state that calls share, so it must outlive the move. An unreadable
 * record is the one outcome of finishing that comes back as an error; the others are logged at
 * most and return success.
 */
#include "projects/rename_journal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <optional>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/whole_file.hpp"
#include "projects/file_io.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::commands::project";

fs::path journal_path(const fs::path& root) { return root / kRenameJournalName; }

// Looks at the entry itself, so a dangling link at the new name still counts as something there.
bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_plain_directory(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One visible folder name: the rename never leaves the root, never makes a hidden folder.
bool is_plain_folder_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// An empty "to" passes here and is turned down later by the folder name check; either way the
// journal goes.
std::optional<ProjectRename> parse_journal(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto text = [&](std::string_view key) -> std::optional<std::string> {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto id = text("id");
  auto from = text("from");
  auto to = text("to");
  if (!id || id->empty() || !from || from->empty() || !to) return std::nullopt;
  return ProjectRename{std::move(*id), fs::path(*from), std::move(*to)};
}

// Why the journaled rename cannot be finished as written; empty when it can.
std::string_view unfinishable(const fs::path& root, const ProjectRename& rename,
                              std::span<const fs::path> source_roots) {
  // This must hold before the name is joined to the root: "../x" would climb out of it, and
  // joining "/x" would replace it.
  if (!is_plain_folder_name(rename.to)) return "the new name is no plain folder name";
  const fs::path source = rename.from;
  // A path with a trailing slash, such as "/p/Old/", has an empty file name and is refused here.
  const std::string source_name = source.filename().native();
  if (!is_plain_folder_name(source_name)) return "the folder is no plain folder of a projects root";
  bool in_a_root = false;
  // Only the direct parent counts: with the root "/p", "/p/Old" passes and "/p/a/Old" does not.
  for (const fs::path& source_root : source_roots) {
    in_a_root = in_a_root || same_path_components(source.parent_path(), source_root);
  }
  if (!in_a_root) return "the folder is no plain folder of a projects root";
  // This is the state left by a kill after the move but before the journal was removed.
  if (!exists_no_follow(source)) return "the folder has moved already";
  if (!is_plain_directory(source)) return "the folder is no plain folder of a projects root";
  const fs::path target = root / rename.to;
  if (same_path_components(source, target)) return "the folder has the new name already";
  const Project project = project_from_dir(source, source_name);
  if (project.id != rename.id) return "the folder holds another project";
  // Tells on which side of the configuration write the kill came. For a rename from "Old" to
  // "New", a configuration still saying "Old" matches its folder, and moving it would create the
  // mismatch.
  if (project.projectName != rename.to) return "the configuration kept the old name";
  if (exists_no_follow(target)) return "something is at the new name";
  return {};
}

}  // namespace

TextVoid write_rename_journal(const fs::path& root, const ProjectRename& rename) {
  Json journal = Json::object();
  journal["id"] = rename.id;
  journal["from"] = path_text(rename.from);
  journal["to"] = rename.to;
  if (auto written = write_json_atomically(journal_path(root), journal); !written) {
    return fail("迁移项目目录失败", "Failed to move the project directory", written.error());
  }
  return {};
}

void remove_rename_journal(const fs::path& root) {
  const fs::path path = journal_path(root);
  // A journal already gone counts as removed. Other failures are only logged, since a journal left
  // after a finished move is dropped next time because its source is missing.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    log::warn(kLogTarget, "project rename journal not removed: {}: {}", path_text(path),
              io_error_text(std::error_code(errno, std::generic_category())));
  }
}

bool has_pending_rename(const fs::path& root) { return exists_no_follow(journal_path(root)); }

TextVoid finish_pending_rename(const fs::path& root, std::span<const fs::path> source_roots) {
  const fs::path path = journal_path(root);
  if (!exists_no_follow(path)) return {};
  std::string bytes;
  if (auto ec = read_file_bytes(path, bytes)) {
    // The journal can vanish between the check above and this read; then nothing is pending.
    if (ec == std::errc::no_such_file_or_directory) return {};
    // The rename it names may be half done: without it the folder would keep the old name while
    // the configuration carries the new one. It stays until it can be read.
    log::warn(kLogTarget, "project rename journal cannot be read, kept: {}: {}", path_text(path), io_error_text(ec));
    return fail("未完成的项目重命名记录无法读取", "The record of an unfinished project rename cannot be read",
                fmt::format("{}: {}", path_text(path), io_error_text(ec)));
  }
  std::optional<ProjectRename> rename;
  // Invalid UTF-8, broken JSON and missing fields all leave the rename unset and share the branch
  // below.
  if (is_valid_utf8(bytes)) {
    if (auto value = parse_json_text(bytes, DuplicateKeys::LastWins)) rename = parse_journal(*value);
  }
  if (!rename) {
    // Read, but torn or not one of ours: it names no rename that could be finished.
    log::warn(kLogTarget, "damaged project rename journal removed: {}", path_text(path));
    remove_rename_journal(root);
    return {};
  }
  if (const std::string_view why = unfinishable(root, *rename, source_roots); !why.empty()) {
    log::info(kLogTarget, "project rename journal dropped ({}): {} -> {}", why, path_text(rename->from), rename->to);
    remove_rename_journal(root);
    return {};
  }
  const fs::path target = root / rename->to;
  // A failed move still returns success, so the caller carries on, and the next call repeats every
  // check.
  if (auto ec = rename_dir_no_replace(rename->from, target)) {
    log::warn(kLogTarget, "interrupted project rename not finished: {} -> {}: {}", path_text(rename->from),
              path_text(target), io_error_text(ec));
    return {};
  }
  remove_rename_journal(root);
  log::info(kLogTarget, "interrupted project rename finished: {} -> {}", path_text(rename->from), path_text(target));
  return {};
}

}  // namespace quorvel::projects
