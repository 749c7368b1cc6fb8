/*
 * Reads, lists, writes, moves, copies and deletes files inside a project's directory, addressed by
 * project-relative paths. The functions that take a storage location and an id go through
 * with_project, which loads the projects, finds the one meant and hands it to the matching
 * function that takes a Project. Those resolve the relative path first, then look at what is
 * there, and only then act, so a refused request changes nothing for that path. Writing over a
 * .json file has an extra step that detects damaged content and either refuses or keeps a copy
 * first. No state is held between calls, and calls that take several paths stop at the first
 * failure.
 */
#include "projects/project_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/damaged_file.hpp"
#include "core/log.hpp"
#include "core/whole_file.hpp"
#include "projects/discovery.hpp"
#include "projects/file_io.hpp"
#include "projects/lifecycle.hpp"
#include "projects/relative_paths.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::commands::project";
// Stands in for the system's reason when the bytes were read without error but are not text.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Other is an entry that exists but is no regular file, such as a folder. Unknown must not be
// handled like Missing: callers skip or create on Missing but report a failure on Unknown.
enum class Presence { Missing, File, Other, Unknown };

struct Lookup {
  Presence presence;
  std::error_code error;  // why the entry's attributes could not be read (Presence::Unknown)
};

// Links followed; a link whose target is missing counts as missing. Only "no such entry" is
// missing: attributes that cannot be read for another reason (no access, a link loop, an I/O
// error) say nothing about whether the file is there, and a caller that took them for "missing"
// would write a new file over the path.
Lookup look_up(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // Tested before ec, because status() can set ec for a missing entry too. In the other order a
  // plain missing file would come out as Unknown, and a new .json file could not be written.
  if (status.type() == fs::file_type::not_found) return {Presence::Missing, {}};
  if (ec) return {Presence::Unknown, ec};
  return {fs::is_regular_file(status) ? Presence::File : Presence::Other, {}};
}

// "<relative path>: <the system's reason>", the detail of a failure that names the file.
std::string named_detail(std::string_view relative_path, const std::error_code& ec) {
  return fmt::format("{}: {}", relative_path, io_error_text(ec));
}

// Loads the whole file and refuses invalid UTF-8 instead of repairing it. The text may go into a
// JSON answer, and JSON strings have to be valid UTF-8.
TextResult<std::string> read_utf8_file(const fs::path& path) {
  std::string text;
  if (auto ec = read_file_bytes(path, text)) {
    return fail("读取项目文本文件失败", "Failed to read the project text file", ec);
  }
  if (!is_valid_utf8(text)) return fail("读取项目文本文件失败", "Failed to read the project text file", kNotUtf8);
  return text;
}

// zh and en are the two wordings of the failure, so each caller can name its own operation.
// Directories that already exist are no error, and a path without a parent needs nothing.
TextVoid create_parent(const fs::path& path, std::string_view zh, std::string_view en) {
  if (!path.has_parent_path()) return {};
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(zh, en, ec);
  return {};
}

// A project JSON file is read, changed and written back whole by the page: writing over one that
// is there but does not parse (a hand edit that lost a comma) would lose it with no copy kept.
bool names_json_file(const fs::path& path) {
  const std::string name = path.filename().string();
  // The size test keeps size() - 5 from wrapping below zero on short names. "Data.JSON" has 9
  // characters, so the part from index 4 is compared in lower case and matches; "a.js" has 4 and
  // stops at the size test.
  return name.size() >= 5 && ascii_lower(std::string_view(name).substr(name.size() - 5)) == ".json";
}

// Blank, or JSON after an optional byte-order mark (the page strips one before it parses).
bool holds_json_or_nothing(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  // An empty file, or one with only the mark and white space, has no content to lose and counts as
  // undamaged. {"a":1} is accepted, while {"a":1 without its closing brace is damaged. accept()
  // reports a syntax error as false and does not throw.
  return trim_unicode(bytes).empty() || Json::accept(bytes);
}

// true when a file is there whose bytes do not parse. A file that cannot be read (no access, a
// link loop) may be anything, damaged included: the write is refused, naming it. Missing is only
// "no such entry"; something that is no file (a folder) is left to the write, which fails on it.
TextResult<bool> holds_damaged_json(const fs::path& path, std::string_view shown) {
  const Lookup found = look_up(path);
  if (found.presence == Presence::Unknown) {
    // Worded as a failed write although only a lookup failed, since this check runs as part of a
    // write.
    return fail("写入项目文本文件失败", "Failed to write the project text file", named_detail(shown, found.error));
  }
  if (found.presence != Presence::File) return false;
  std::string bytes;
  if (auto read_ec = read_file_bytes(path, bytes)) {
    // The file went away between the lookup and the read, so there is nothing left to protect and
    // the write may go on.
    if (read_ec == std::errc::no_such_file_or_directory) return false;  // removed meanwhile
    return fail("写入项目文本文件失败", "Failed to write the project text file", named_detail(shown, read_ec));
  }
  return !holds_json_or_nothing(bytes);
}

// Keeps the damaged file's bytes beside it; answers the copy's project-relative path, in the
// folder the caller named.
TextResult<std::string> keep_damaged_json(const fs::path& path, std::string_view shown) {
  auto kept = keep_damaged_file(path);
  if (!kept) {
    return fail("未能保留损坏的项目文件原内容，未写入",
                "The content of the damaged project file could not be kept, so it was not written",
                named_detail(shown, kept.error()));
  }
  // Logged with both full paths, while the caller gets only the project-relative path of the copy.
  log::warn(kLogTarget, "damaged project file kept before it is written over: {} -> {}", path_text(path),
            path_text(kept->path));
  const std::string relative = normalize_path_separators(shown);
  // Everything up to and including the last slash is put before the copy's file name: for
  // "data/state.json" the folder is "data/". A path without a slash gives an empty folder, so the
  // answer is the bare file name.
  const std::size_t slash = relative.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
  return folder + path_text(kept->path.filename());
}

// Loads the project list afresh on each call and runs fn on the match; a failed load or lookup
// returns before fn runs. The list is a local that lives until fn has returned, so fn's result
// must own its data and not refer to the Project.
template <class Fn>
auto with_project(const StorageLocation& location, std::string_view project_id, Fn fn)
    -> decltype(fn(std::declval<const Project&>())) {
  const auto projects = QV_TRY(load_projects(location));
  const Project* project = QV_TRY(find_project(projects, project_id));
  return fn(*project);
}

}  // namespace

// Both keys are always present. The two parts start as explicit objects because a default Json is
// null: with no entries they are written as {} and the receiver needs no null check.
Json serialize_project_file_bundle(const ProjectFileBundle& bundle) {
  Json files = Json::object();
  for (const auto& [dir, names] : bundle.filesByDirectory) files[dir] = names;
  Json texts = Json::object();
  for (const auto& [path, text] : bundle.textByPath) texts[path] = text;
  Json out = Json::object();
  out["filesByDirectory"] = std::move(files);
  out["textByPath"] = std::move(texts);
  return out;
}

// Looks before reading so that a missing file, a folder and an unreadable entry each get their own
// message. A file that disappears after the lookup is reported as a failed read.
TextResult<std::string> read_project_text(const Project& project, std::string_view relative_path) {
  const fs::path path = QV_TRY(resolve_project_path(project, relative_path));
  const Lookup found = look_up(path);
  switch (found.presence) {
    case Presence::Missing:
      return fail("项目文本文件不存在", "The project text file does not exist", relative_path);
    case Presence::Unknown:
      return fail("读取项目文本文件失败", "Failed to read the project text file",
                  named_detail(relative_path, found.error));
    case Presence::Other:
      return fail("项目相对路径不是文件", "The project-relative path is not a file", relative_path);
    case Presence::File:
      break;
  }
  return read_utf8_file(path);
}

TextResult<std::optional<std::string>> write_project_text(const Project& project, std::string_view relative_path,
                                                          std::string_view content, DamagedJson damaged) {
  const fs::path path = QV_TRY(resolve_project_write_path(project, relative_path));
  // The trimmed form is used in the messages and as the base of the kept copy's path; the path
  // written to comes from the resolver above.
  const std::string shown = trimmed(relative_path);
  std::optional<std::string> kept;
  // The name is tested first, so files without the .json ending are replaced without being read.
  if (names_json_file(path) && QV_TRY(holds_damaged_json(path, shown))) {
    if (damaged != DamagedJson::KeepAndReplace) {
      return std::unexpected(localized_text(
          fmt::format("项目文件 {} 已存在但不是有效的 JSON，未被覆盖", shown),
          fmt::format("The project file {} exists but is not valid JSON and was not written over", shown)));
    }
    // Must come before the write: once the new content is in place, the damaged bytes are gone. If
    // no copy can be kept, the call returns here.
    kept = QV_TRY(keep_damaged_json(path, shown));
  }
  // Created only after the refusals above, so a refused write leaves no new folders behind.
  QV_TRY_VOID(create_parent(path, "创建项目文本目录失败", "Failed to create the project text directory"));
  if (auto ec = write_file_atomically(path, content)) {
    return fail("写入项目文本文件失败", "Failed to write the project text file", ec);
  }
  return kept;
}

// A file that is missing is left out of the bundle, so the caller recognises it by the absent key.
// Other failures, such as a folder given as a file or invalid UTF-8, fail the whole call and no
// partial bundle is returned.
TextResult<ProjectFileBundle> read_file_bundle(const Project& project, const std::vector<std::string>& relative_dirs,
                                               const std::vector<std::string>& relative_paths) {
  ProjectFileBundle bundle;
  std::set<std::string> seen;
  for (const std::string& dir : relative_dirs) {
    std::string key = normalize_path_separators(dir);
    // Duplicates are found on the normalized path, the same string that becomes the key in the
    // answer. For "docs", "docs" and an empty string, the folder is listed once and the empty one
    // is skipped.
    if (key.empty() || !seen.insert(key).second) continue;
    auto names = QV_TRY(list_dir_files(project, key, std::nullopt));
    // The key is moved only here, after its last use; the set holds its own copy.
    bundle.filesByDirectory.emplace(std::move(key), std::move(names));
  }
  // Directories and files are tracked apart. Without the reset, a file path equal to a directory
  // asked for above would be skipped silently instead of being looked up.
  seen.clear();
  for (const std::string& relative : relative_paths) {
    std::string key = normalize_path_separators(relative);
    if (key.empty() || !seen.insert(key).second) continue;
    const fs::path path = QV_TRY(resolve_project_path(project, key));
    const Lookup found = look_up(path);
    if (found.presence == Presence::Missing) continue;
    if (found.presence == Presence::Unknown) {
      return fail("读取项目文本文件失败", "Failed to read the project text file", named_detail(key, found.error));
    }
    if (found.presence == Presence::Other) {
      return fail("项目相对路径不是文件", "The project-relative path is not a file", key);
    }
    std::string text = QV_TRY(read_utf8_file(path));
    bundle.textByPath.emplace(std::move(key), std::move(text));
  }
  return bundle;
}

// Answers true when the file was moved and false when there was nothing to move: a blank source
// path or a source that does not exist. A target that exists is an error, not something to
// replace.
TextResult<bool> move_file_in_project(const Project& project, std::string_view source_relative,
                                      std::string_view target_relative) {
  const std::string source(trim_unicode(source_relative));
  if (source.empty()) return false;
  const fs::path source_path = QV_TRY(resolve_project_path(project, source));
  const Lookup found = look_up(source_path);
  if (found.presence == Presence::Missing) return false;
  if (found.presence == Presence::Unknown) {
    return fail("移动项目文件失败", "Failed to move the project file", named_detail(source, found.error));
  }
  if (found.presence == Presence::Other) {
    return fail("项目相对路径不是文件", "The project-relative path is not a file", source);
  }
  // The lookup follows links, so a link to a file elsewhere also passes as a file; where the path
  // really leads is tested here, before anything is touched. Coming after the lookup, it leaves a
  // missing source to answer false.
  if (!resolves_inside(fs::path(project.projectPath), source_path)) {
    return fail("相对路径非法", "Invalid relative path", source);
  }
  const std::string target(trim_unicode(target_relative));
  const fs::path target_path = QV_TRY(resolve_project_write_path(project, target));
  std::error_code ec;
  // Links are not followed here, unlike in look_up: a link whose target is missing still occupies
  // the name and is refused. A type of none means the status could not be read; that case goes on,
  // and the steps below report the failure.
  const auto target_type = fs::symlink_status(target_path, ec).type();
  if (target_type != fs::file_type::not_found && target_type != fs::file_type::none)
    return fail("目标项目文件已存在", "The target project file already exists", target);
  // A rename does not create folders, so the parent has to exist first. Folders made here stay if
  // the rename then fails.
  QV_TRY_VOID(create_parent(target_path, "创建项目文件目录失败", "Failed to create the project file directory"));
  if (auto rename_ec = rename_no_replace(source_path, target_path)) {
    // A target that appeared after the check above is refused the same way.
    if (rename_ec == std::errc::file_exists) {
      return fail("目标项目文件已存在", "The target project file already exists", target);
    }
    return fail("移动项目文件失败", "Failed to move the project file", rename_ec);
  }
  return true;
}

// Answers the full path of the copy, not the project-relative one. The source may lie anywhere on
// the machine and is left in place; only the target has to resolve within the project's rules for
// writing.
TextResult<std::string> copy_local_file_into_project(const Project& project, std::string_view source_file_path,
                                                     std::string_view relative_path) {
  const fs::path source(std::string(trim_unicode(source_file_path)));
  // The system cuts a path at NUL: a source path holding a control character names no file.
  if (contains_ascii_control(source.native())) {
    return fail("源文件不存在", "The source file does not exist", path_text(source));
  }
  // The source is examined before the target is resolved, so a bad source fails before any folder
  // is created in the project.
  const Lookup found = look_up(source);
  switch (found.presence) {
    case Presence::Missing:
      return fail("源文件不存在", "The source file does not exist", path_text(source));
    case Presence::Unknown:
      return fail("复制项目文件失败", "Failed to copy the project file", named_detail(path_text(source), found.error));
    case Presence::Other:
      return fail("源路径不是文件", "The source path is not a file", path_text(source));
    case Presence::File:
      break;
  }
  const fs::path target = QV_TRY(resolve_project_write_path(project, relative_path));
  QV_TRY_VOID(create_parent(target, "创建项目文件目录失败", "Failed to create the project file directory"));
  if (auto ec = copy_file_atomically(source, target)) {
    return fail("复制项目文件失败", "Failed to copy the project file", ec);
  }
  return path_text(target);
}

// Answers how many files were removed. Blank and missing paths are skipped and not counted: with
// "a.txt", a missing "b.txt" and "a.txt" again, the result is 1, because the repeat finds the file
// already gone. An error ends the loop and the count is lost, but files deleted before it stay
// deleted.
TextResult<std::uint64_t> delete_files_in_project(const Project& project,
                                                  const std::vector<std::string>& relative_paths) {
  std::uint64_t count = 0;
  for (const std::string& relative : relative_paths) {
    const std::string text(trim_unicode(relative));
    if (text.empty()) continue;
    const fs::path path = QV_TRY(resolve_project_path(project, text));
    const Lookup found = look_up(path);
    if (found.presence == Presence::Missing) continue;
    if (found.presence == Presence::Unknown) {
      return fail("删除项目文件失败", "Failed to delete the project file", named_detail(text, found.error));
    }
    // Folders are refused, never removed, even when empty.
    if (found.presence == Presence::Other) {
      return fail("项目相对路径不是文件", "The project-relative path is not a file", text);
    }
    // Same test as for a move: the lookup alone would accept a link that leads out of the project.
    if (!resolves_inside(fs::path(project.projectPath), path)) {
      return fail("相对路径非法", "Invalid relative path", text);
    }
    // unlink removes the entry itself, so for a link the link goes and the file it points to
    // stays. errno is read at once, before another call can change it.
    if (::unlink(path.c_str()) != 0) {
      return fail("删除项目文件失败", "Failed to delete the project file",
                  std::error_code(errno, std::generic_category()));
    }
    ++count;
  }
  return count;
}

TextResult<std::string> read_project_text_file(const StorageLocation& location, std::string_view project_id,
                                               std::string_view relative_path) {
  // Capturing by reference is enough here and in the functions below, since with_project runs the
  // lambda before it returns.
  return with_project(location, project_id, [&](const Project& p) { return read_project_text(p, relative_path); });
}

TextResult<std::optional<std::string>> write_project_text_file(const StorageLocation& location,
                                                               std::string_view project_id,
                                                               std::string_view relative_path, std::string_view content,
                                                               DamagedJson damaged) {
  return with_project(location, project_id,
                      [&](const Project& p) { return write_project_text(p, relative_path, content, damaged); });
}

TextResult<ProjectFileBundle> read_project_file_bundle(const StorageLocation& location, std::string_view project_id,
                                                       const std::vector<std::string>& relative_dirs,
                                                       const std::vector<std::string>& relative_paths) {
  return with_project(location, project_id,
                      [&](const Project& p) { return read_file_bundle(p, relative_dirs, relative_paths); });
}

TextResult<bool> move_project_file(const StorageLocation& location, std::string_view project_id,
                                   std::string_view source_relative, std::string_view target_relative) {
  return with_project(location, project_id,
                      [&](const Project& p) { return move_file_in_project(p, source_relative, target_relative); });
}

TextResult<std::string> copy_local_file_to_project(const StorageLocation& location, std::string_view project_id,
                                                   std::string_view source_file_path, std::string_view relative_path) {
  // The source path is passed on untouched; the project found by id decides only where the copy
  // goes.
  return with_project(location, project_id, [&](const Project& p) {
    return copy_local_file_into_project(p, source_file_path, relative_path);
  });
}

TextResult<std::uint64_t> delete_project_files(const StorageLocation& location, std::string_view project_id,
                                               const std::vector<std::string>& relative_paths) {
  return with_project(location, project_id,
                      [&](const Project& p) { return delete_files_in_project(p, relative_paths); });
}

}  // namespace quorvel::projects
