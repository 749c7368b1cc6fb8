#include "projects/lifecycle.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "core/ascii.hpp"
#include "core/hex.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "platform/file_names.hpp"
#include "projects/discovery.hpp"
#include "projects/file_io.hpp"
#include "projects/leftovers.hpp"
#include "projects/rename_journal.hpp"
#include "projects/seed_files.hpp"
#include "projects/step_points.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::commands::project";

bool exists_no_follow(const fs::path& path, std::error_code& ec) {
  const auto status = fs::symlink_status(path, ec);
  if (ec == std::errc::no_such_file_or_directory) {
    ec.clear();
    return false;
  }
  return !ec && status.type() != fs::file_type::not_found;
}

std::string path_and_reason(const fs::path& path, const std::error_code& ec) {
  return fmt::format("{}: {}", path_text(path), io_error_text(ec));
}

// A project folder may be made or moved to `dir` only when nothing is there, a file or a dangling
// link included. Only "not there" counts as free: a name longer than a folder name may be here
// is said as such, and any other failure to look answers its own reason, never "taken".
TextVoid require_free_project_dir(const fs::path& dir, std::string_view zh_taken, std::string_view en_taken) {
  if (!platform::is_file_name_length_allowed(dir.parent_path(), dir.filename())) {
    return fail("项目名称过长", "The project name is too long", path_text(dir));
  }
  std::error_code ec;
  if (exists_no_follow(dir, ec)) return fail(zh_taken, en_taken, path_text(dir));
  if (ec) {
    return fail("无法检查项目目录", "Failed to check the project directory", path_and_reason(dir, ec));
  }
  return {};
}

// The C1 control characters U+0080..U+009F in UTF-8 text.
bool has_c1_control(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    const auto next = static_cast<std::uint8_t>(text[i + 1]);
    if (b == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
  }
  return false;
}

// One plain directory name that the listing will show again: no separators or drive colon,
// not "." or "..", no leading dot (hidden folders are never listed), and no control character
// (the system cuts a name at NUL, so another folder than the one named would be made).
bool is_valid_project_name(std::string_view name) {
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  if (name.starts_with('.')) return false;
  return !contains_ascii_control(name) && !has_c1_control(name);
}

// Create, update, delete and the finishing of a journaled rename run one at a time within the
// process, so a listing never finishes a rename that an update is still making.
std::mutex& lifecycle_mutex() {
  static std::mutex mutex;
  return mutex;
}

// With the lifecycle lock held: a rename that a kill stopped after its journal is finished, or
// its journal dropped. A folder is moved only as its journal says (see rename_journal.hpp). A
// journal that cannot be read fails the caller until it can.
TextVoid finish_journaled_rename(const StorageLocation& location) {
  const std::vector<fs::path> roots = project_roots(location);
  return finish_pending_rename(projects_root_dir(location), roots);
}

void remove_staging_dir(const fs::path& staging) {
  std::error_code ec;
  fs::remove_all(staging, ec);
}

std::optional<std::string> trimmed_optional(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string text = trimmed(*value);
  if (text.empty()) return std::nullopt;
  return text;
}

// Fills the fields that create and update take from the input alike.
void apply_input(Project& project, const ProjectInput& input) {
  project.projectName = trimmed(input.projectName);
  project.projectType = trimmed(input.projectType);
  project.projectMode = trimmed(input.projectMode);
  project.videoResolution = input.videoResolution;
  project.style = normalize_project_style(input.style);
  project.scriptLanguage = trimmed(input.scriptLanguage);
  project.redrawTarget = input.redrawTarget ? trimmed(*input.redrawTarget) : std::string();
  project.redrawStylePrompt = input.redrawStylePrompt ? trimmed(*input.redrawStylePrompt) : std::string();
}

// The record as it is now, as an input.
ProjectInput input_of(const Project& project) {
  return ProjectInput{project.projectName, project.projectType,    project.projectMode,  project.videoResolution,
                      project.style,       project.scriptLanguage, project.redrawTarget, project.redrawStylePrompt};
}

std::string optional_text(const std::optional<std::string>& text) { return text ? trimmed(*text) : std::string(); }

// The fields an edit changed from the record it was made from (`base`), laid over the record as
// it is now: a form left open in one window keeps what another stored meanwhile (a generated
// style prompt), as every other change is applied to the file as it is at write time.
ProjectInput changed_fields_over(const Project& current, const ProjectInput& input, const ProjectInput& base) {
  ProjectInput out = input_of(current);
  if (trimmed(input.projectName) != trimmed(base.projectName)) out.projectName = input.projectName;
  if (trimmed(input.projectType) != trimmed(base.projectType)) out.projectType = input.projectType;
  if (trimmed(input.projectMode) != trimmed(base.projectMode)) out.projectMode = input.projectMode;
  if (input.videoResolution != base.videoResolution) out.videoResolution = input.videoResolution;
  if (normalize_project_style(input.style) != normalize_project_style(base.style)) out.style = input.style;
  if (trimmed(input.scriptLanguage) != trimmed(base.scriptLanguage)) out.scriptLanguage = input.scriptLanguage;
  if (optional_text(input.redrawTarget) != optional_text(base.redrawTarget)) out.redrawTarget = input.redrawTarget;
  if (optional_text(input.redrawStylePrompt) != optional_text(base.redrawStylePrompt)) {
    out.redrawStylePrompt = input.redrawStylePrompt;
  }
  return out;
}

}  // namespace

TextVoid validate_project_input(const ProjectInput& input) {
  const std::string_view name = trim_unicode(input.projectName);
  if (name.empty()) return fail("项目名称不能为空", "The project name cannot be empty");
  if (!is_valid_project_name(name)) return fail("项目名称无效", "The project name is invalid");
  if (trim_unicode(input.projectType).empty()) return fail("项目类型不能为空", "The project type cannot be empty");
  if (trim_unicode(input.projectMode).empty()) return fail("创作模式不能为空", "The creation mode cannot be empty");
  if (trim_unicode(input.style.name).empty()) return fail("项目风格不能为空", "The project style cannot be empty");
  if (trim_unicode(input.scriptLanguage).empty())
    return fail("剧本语言不能为空", "The script language cannot be empty");
  if (input.videoResolution.width == 0 || input.videoResolution.height == 0) {
    return fail("视频分辨率无效", "The video resolution is invalid");
  }
  return {};
}

ProjectStyle normalize_project_style(const ProjectStyle& style) {
  return {trimmed(style.name), trimmed_optional(style.description), trimmed_optional(style.imgUrl),
          trimmed_optional(style.bgColor), trimmed_optional(style.imgPath)};
}

TextResult<const Project*> find_project(const std::vector<Project>& projects, std::string_view id) {
  for (const Project& project : projects) {
    if (project.id == id) return &project;
  }
  return fail("项目不存在", "Project does not exist", id);
}

bool project_name_taken(const std::vector<Project>& projects, std::string_view name, std::string_view id) {
  for (const Project& project : projects) {
    if (project.id != id && project.projectName == name) return true;
  }
  return false;
}

TextVoid move_project_dir(const fs::path& source, const fs::path& target) {
  if (same_path_components(source, target)) return {};
  QV_TRY_VOID(require_free_project_dir(target, "目标项目目录已存在", "The target project directory already exists"));
  std::error_code ec;
  if (!exists_no_follow(source, ec) && !ec) return {};
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    return fail("创建项目目录失败", "Failed to create the project directory",
                path_and_reason(target.parent_path(), ec));
  }
  if (auto rename_ec = rename_dir_no_replace(source, target)) {
    // A target that appeared after the check above is refused the same way.
    if (rename_ec == std::errc::file_exists) {
      return fail("目标项目目录已存在", "The target project directory already exists", path_text(target));
    }
    return fail("迁移项目目录失败", "Failed to move the project directory", path_and_reason(target, rename_ec));
  }
  return {};
}

TextVoid delete_project_dir(const fs::path& dir) {
  std::error_code ec;
  const auto status = fs::symlink_status(dir, ec);
  if (status.type() == fs::file_type::not_found) return {};
  if (ec) return fail("删除项目目录失败", "Failed to delete the project directory", ec);
  if (fs::is_symlink(status)) {
    fs::remove(dir, ec);
  } else {
    // remove_all never follows a link inside the tree: it removes the link itself.
    fs::remove_all(dir, ec);
  }
  if (ec) return fail("删除项目目录失败", "Failed to delete the project directory", ec);
  return {};
}

std::string new_project_id() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    panic("系统随机数生成器不可用，无法生成项目 ID");
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0FU) | 0x40U);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3FU) | 0x80U);  // RFC 4122 variant
  return uuid_text(bytes);
}

TextResult<std::vector<Project>> list_projects(const StorageLocation& location) {
  QV_TRY_VOID(ensure_projects_root(location));
  sweep_projects_root_leftovers(projects_root_dir(location));
  std::scoped_lock lock(lifecycle_mutex());
  QV_TRY_VOID(finish_journaled_rename(location));
  auto projects = QV_TRY(load_projects(location));
  sort_projects(projects);
  return projects;
}

TextResult<std::optional<Project>> get_project(const StorageLocation& location, std::string_view project_id) {
  if (has_pending_rename(projects_root_dir(location))) {
    std::scoped_lock lock(lifecycle_mutex());
    QV_TRY_VOID(finish_journaled_rename(location));
  }
  const auto projects = QV_TRY(load_projects(location));
  for (const Project& project : projects) {
    if (project.id != project_id) continue;
    // Fetching a project is opening it: what a killed change left in it is finished or swept.
    sweep_project_leftovers(fs::path(project.projectPath));
    return std::optional<Project>(project);
  }
  return std::optional<Project>{};
}

TextResult<Project> create_project(const StorageLocation& location, const ProjectInput& input) {
  QV_TRY_VOID(validate_project_input(input));
  QV_TRY_VOID(ensure_projects_root(location));
  std::scoped_lock lock(lifecycle_mutex());
  const auto projects = QV_TRY(load_projects(location));
  const std::string name = trimmed(input.projectName);
  for (const Project& existing : projects) {
    if (existing.projectName == name) return fail("项目名称已存在", "The project name already exists", name);
  }
  const std::string created_at = now_timestamp();
  const fs::path dir = project_dir_for_name(location, name);
  // Anything at the path, a file or a dangling link included, is never reused or overwritten.
  QV_TRY_VOID(require_free_project_dir(dir, "项目目录已存在", "The project directory already exists"));

  Project project;
  project.id = new_project_id();
  apply_input(project, input);
  project.characterReferenceImageMode = character_reference_image_mode_for(project.projectType);
  project.projectPath = path_text(dir);
  project.createdAt = created_at;
  project.updatedAt = created_at;

  // The project is built whole in a hidden folder of the projects root and renamed into place:
  // a kill before the rename leaves nothing that lists as a project (the folder is swept once
  // stale), a kill after it leaves the finished project.
  const fs::path staging = temp_path_beside(dir.parent_path() / "new_project");
  std::error_code ec;
  fs::create_directory(staging, ec);
  if (ec) return fail("创建项目目录失败", "Failed to create the project directory", path_and_reason(staging, ec));
  reach_step("create.staging");
  Project staged = project;
  staged.projectPath = path_text(staging);
  auto built = seed_narrator_files(staged);
  if (built) {
    reach_step("create.seeded");
    built = write_project_config(project, staging);
  }
  if (!built) {
    remove_staging_dir(staging);
    return std::unexpected(std::move(built).error());
  }
  reach_step("create.built");
  if (auto rename_ec = rename_dir_no_replace(staging, dir)) {
    remove_staging_dir(staging);
    if (rename_ec == std::errc::file_exists || rename_ec == std::errc::directory_not_empty) {
      return fail("项目目录已存在", "The project directory already exists", path_text(dir));
    }
    return fail("创建项目目录失败", "Failed to create the project directory", path_and_reason(dir, rename_ec));
  }
  log::info(kLogTarget, "已创建项目: {} ({})", project.projectName, project.id);
  return project;
}

TextResult<Project> update_project(const StorageLocation& location, std::string_view project_id,
                                   const ProjectInput& sent, const std::optional<ProjectInput>& base) {
  QV_TRY_VOID(validate_project_input(sent));
  QV_TRY_VOID(ensure_projects_root(location));
  std::scoped_lock lock(lifecycle_mutex());
  // One journal at a time: a rename a kill left journaled goes first.
  QV_TRY_VOID(finish_journaled_rename(location));
  const auto projects = QV_TRY(load_projects(location));
  if (!base || trimmed(sent.projectName) != trimmed(base->projectName)) {
    const std::string sent_name = trimmed(sent.projectName);
    if (project_name_taken(projects, sent_name, project_id)) {
      return fail("项目名称已存在", "The project name already exists", sent_name);
    }
  }
  const Project* found = QV_TRY(find_project(projects, project_id));
  const ProjectInput input = base ? changed_fields_over(*found, sent, *base) : sent;
  if (base) QV_TRY_VOID(validate_project_input(input));
  const std::string name = trimmed(input.projectName);
  const fs::path source(found->projectPath);
  const fs::path target = project_dir_for_name(location, name);

  Project project = *found;
  apply_input(project, input);
  project.projectPath = path_text(target);
  project.updatedAt = now_timestamp();

  std::error_code ec;
  const bool moves = !same_path_components(source, target) && exists_no_follow(source, ec) && !ec;
  if (moves) {
    QV_TRY_VOID(require_free_project_dir(target, "目标项目目录已存在", "The target project directory already exists"));
    // The journal first, then the configuration takes the new name and the folder follows. After
    // a kill before the configuration is written the journal matches nothing and is dropped, so
    // the project stays as it was; after it, the next listing or open finishes the move.
    const fs::path root = projects_root_dir(location);
    QV_TRY_VOID(write_rename_journal(root, {project.id, source, name}));
    reach_step("update.journal");
    if (auto written = write_project_config(project, source); !written) {
      remove_rename_journal(root);
      return std::unexpected(std::move(written).error());
    }
    reach_step("update.config");
    if (auto moved = move_project_dir(source, target); !moved) {
      if (auto restored = write_project_config(*found, source); !restored) {
        // The journal stays: the next listing moves the folder to the name its configuration holds.
        log::warn(kLogTarget, "项目配置未能恢复: {}: {}", path_text(source), restored.error());
      } else {
        remove_rename_journal(root);
      }
      return std::unexpected(std::move(moved).error());
    }
    reach_step("update.moved");
    remove_rename_journal(root);
  } else {
    QV_TRY_VOID(move_project_dir(source, target));
    QV_TRY_VOID(write_project_config(project));
  }
  log::info(kLogTarget, "已更新项目: {} ({})", project.projectName, project.id);
  return project;
}

TextResult<bool> delete_project(const StorageLocation& location, std::string_view project_id) {
  std::scoped_lock lock(lifecycle_mutex());
  const auto projects = QV_TRY(load_projects(location));
  for (const Project& project : projects) {
    if (project.id != project_id) continue;
    QV_TRY_VOID(delete_project_dir(fs::path(project.projectPath)));
    log::info(kLogTarget, "已删除项目: {} ({})", project.projectName, project.id);
    return true;
  }
  return false;
}

}  // namespace quorvel::projects
