#include "settings/app_settings.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/config_dir.hpp"
#include "core/damaged_file.hpp"
#include "core/json_file.hpp"
#include "core/log.hpp"
#include "core/profile.hpp"
#include "core/try.hpp"
#include "core/whole_file.hpp"
#include "settings/storage_migration.hpp"
#include "settings/text.hpp"

namespace quorvel::settings {
namespace {

constexpr std::string_view kTarget = "quorvel_lib::settings";

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

// Anything at the path, a link followed; an error counts as something there.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  const auto type = fs::status(path, ec).type();
  return type != fs::file_type::not_found;
}

bool is_not_there(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The settings a file holds, or nullopt when it cannot be read, is not UTF-8 or does not parse;
// `problem` then says why, empty when the file is simply not there.
std::optional<AppSettings> read_settings_at(const fs::path& path, std::string& problem) {
  problem.clear();
  std::string text;
  if (const auto ec = read_file_bytes(path, text)) {  // a directory in the file's place too
    if (!is_not_there(ec)) problem = io_error_text(ec);
    return std::nullopt;
  }
  if (!platform::is_valid_utf8(text)) {
    problem = "invalid UTF-8";
    return std::nullopt;
  }
  auto parsed = parse_app_settings(text);
  if (!parsed) {
    problem = parsed.error();
    return std::nullopt;
  }
  return normalize_settings(*parsed);
}

// Before settings.json is written over: a file there that does not read as settings (a hand
// edit, a torn copy) has its bytes kept beside it; when they cannot be kept, nothing is written.
VoidResult keep_unreadable_settings(const fs::path& path) {
  std::string problem;
  if (read_settings_at(path, problem) || problem.empty()) return {};
  auto kept = keep_damaged_file(path);
  if (!kept) return std::unexpected(io_error(path, kept.error()));
  if (kept->made_now)
    log::warn(kTarget, "设置文件无法解析，原内容已保留: {} -> {}", path.string(), kept->path.string());
  return {};
}

}  // namespace

std::expected<AppSettings, std::string> app_settings_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct AppSettings"));
  AppSettings settings;
  struct Flag {
    std::string_view key;
    bool AppSettings::*field;
  };
  constexpr Flag flags[] = {{"showInTray", &AppSettings::showInTray},
                            {"minimizeToTrayOnClose", &AppSettings::minimizeToTrayOnClose},
                            {"launchOnStartup", &AppSettings::launchOnStartup},
                            {"silentStartup", &AppSettings::silentStartup}};
  for (const auto& [key, member] : value.items()) {
    bool known = false;
    for (const auto& flag : flags) {
      if (key != flag.key) continue;
      known = true;
      if (!member.is_boolean()) return std::unexpected(invalid_type(member, "a boolean"));
      settings.*flag.field = member.get<bool>();
    }
    if (known || key != "projectStorageDir") continue;
    if (member.is_null()) {
      settings.projectStorageDir.reset();
    } else if (member.is_string()) {
      settings.projectStorageDir = member.get<std::string>();
    } else {
      return std::unexpected(invalid_type(member, "a string"));
    }
  }
  return settings;
}

std::expected<AppSettings, std::string> parse_app_settings(std::string_view text) {
  auto json = parse_json_text(text, DuplicateKeys::Refuse);
  if (!json) return std::unexpected(json.error());
  return app_settings_from_json(*json);
}

Json app_settings_to_json(const AppSettings& settings) {
  Json out = Json::object();
  out["showInTray"] = settings.showInTray;
  out["minimizeToTrayOnClose"] = settings.minimizeToTrayOnClose;
  out["launchOnStartup"] = settings.launchOnStartup;
  out["silentStartup"] = settings.silentStartup;
  out["projectStorageDir"] = settings.projectStorageDir ? Json(*settings.projectStorageDir) : Json(nullptr);
  return out;
}

AppSettings normalize_settings(AppSettings settings) {
  if (settings.projectStorageDir) {
    auto trimmed = trim_unicode_whitespace(*settings.projectStorageDir);
    if (trimmed.empty()) {
      settings.projectStorageDir.reset();
    } else {
      settings.projectStorageDir = std::string(trimmed);
    }
  }
  return settings;
}

bool is_projects_dir_name(const fs::path& path) {
  // The last named component; a trailing separator does not hide it.
  fs::path name;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) name = part;
  }
  if (name.empty() || name == "." || name == "..") return false;
  const auto& text = name.native();
  if (!platform::is_valid_utf8(text)) return false;
  return ascii_iequals(text, "projects");
}

fs::path append_projects_dir(const fs::path& path) {
  if (is_projects_dir_name(path)) return path;
  return path / "projects";
}

fs::path legacy_storage_dir(const platform::Environment& env, const platform::KnownFolders& folders,
                            std::string_view data_namespace) {
  if (auto roaming = folders.roaming_app_data()) return *roaming / data_namespace;
  return resolve_home_dir(env, folders) / ".local" / "share" / data_namespace;
}

fs::path default_storage_dir(const platform::Environment& env, const platform::KnownFolders& folders,
                             std::string_view data_namespace) {
  if (auto test_home = env.get("QUORVEL_TEST_HOME"); test_home && !trim_unicode_whitespace(*test_home).empty()) {
    return resolve_home_dir(env, folders);
  }
  if (auto data_home = platform::user_data_home(env, folders)) return *data_home / data_namespace;
  return legacy_storage_dir(env, folders, data_namespace);
}

SettingsPlaces settings_places(const platform::Environment& env, const platform::KnownFolders& folders,
                               const fs::path& config_dir, std::string_view data_namespace) {
  return SettingsPlaces{config_dir, default_storage_dir(env, folders, data_namespace),
                        legacy_storage_dir(env, folders, data_namespace)};
}

SettingsPlaces system_settings_places() {
  return settings_places(platform::system_environment(), platform::system_known_folders(), app_config_dir(),
                         distribution_profile().dataNamespace);
}

VoidResult check_storage_dir_choice(std::string_view dir) {
  if (contains_ascii_control(dir) || !fs::path(dir).is_absolute()) {
    return std::unexpected(localized_error("config.invalid_path", "无效的路径", "Invalid path"));
  }
  return {};
}

fs::path SettingsService::storage_dir_from_settings(const AppSettings& settings) const {
  if (settings.projectStorageDir) {
    auto trimmed = trim_unicode_whitespace(*settings.projectStorageDir);
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
  }
  return places_.default_storage_dir;
}

AppSettings SettingsService::current() {
  std::call_once(loaded_, [this] { load(); });
  std::shared_lock lock(mutex_);
  return value_;
}

AppSettings SettingsService::read_settings_file() {
  const auto path = settings_file_path();
  std::string problem;
  if (auto settings = read_settings_at(path, problem)) return *settings;
  if (problem.empty()) return AppSettings{};  // not there: a first start
  // A settings.json that does not read must not cost the user the folder their projects live in:
  // the settings as last saved stand in for it, and its bytes are kept before anything writes.
  std::string last_good_problem;
  const auto last_good = read_settings_at(last_good_path(), last_good_problem);
  if (last_good) {
    log::warn(kTarget, "设置文件无法读取，已改用上次保存的设置。路径: {}, 错误: {}", path.string(), problem);
  } else {
    log::warn(kTarget, "解析设置文件失败，将使用默认设置。路径: {}, 错误: {}", path.string(), problem);
  }
  std::string bytes;
  if (!read_file_bytes(path, bytes)) {
    // Copied, never moved: the file itself stays as it is until a save writes over it.
    if (auto kept = keep_damaged_file(path); !kept) {
      log::warn(kTarget, "设置文件原内容未能保留: {}: {}", path.string(), io_error_text(kept.error()));
    } else if (kept->made_now) {
      log::warn(kTarget, "设置文件原内容已保留: {} -> {}", path.string(), kept->path.string());
      std::unique_lock lock(mutex_);
      notice_ = SettingsNotice{path, kept->path, last_good.has_value(), problem};
    }
  } else {
    // A file that is there but cannot be read (no access, an I/O error) is told as a damaged one
    // is; its bytes cannot be copied now, so the next save moves the file aside whole before it
    // writes (keep_unreadable_settings), and the user learns that before saving.
    std::unique_lock lock(mutex_);
    notice_ = SettingsNotice{path, {}, last_good.has_value(), problem};
  }
  return last_good.value_or(AppSettings{});
}

std::optional<SettingsNotice> SettingsService::take_notice() {
  std::call_once(loaded_, [this] { load(); });
  std::unique_lock lock(mutex_);
  return std::exchange(notice_, std::nullopt);
}

void SettingsService::load() {
  AppSettings settings = read_settings_file();
  migrate_legacy_default_projects(settings);
  // A save that was stopped after settings.json named the new root but before its staging
  // folder went: the move is in force, the folder is only a leftover.
  finish_projects_move(append_projects_dir(storage_dir_from_settings(settings)));
  std::unique_lock lock(mutex_);
  value_ = std::move(settings);
}

void SettingsService::migrate_legacy_default_projects(const AppSettings& settings) {
  if (settings.projectStorageDir && !trim_unicode_whitespace(*settings.projectStorageDir).empty()) return;
  const auto legacy_root = append_projects_dir(places_.legacy_storage_dir);
  const auto default_root = append_projects_dir(places_.default_storage_dir);
  if (same_path_as_written(legacy_root, default_root)) return;
  std::error_code ec;
  const auto marker = legacy_copy_marker_path();
  if (fs::exists(marker, ec)) return;
  const auto legacy_status = fs::status(legacy_root, ec);
  if (legacy_status.type() == fs::file_type::not_found || legacy_status.type() == fs::file_type::none) return;

  auto copied = migrate_projects_dir(legacy_root, default_root, step_hook_);
  // The default root is in force from this start on: the copies are ordinary projects now.
  if (copied && *copied) finish_projects_move(default_root);
  if (!copied) {
    log::warn(kTarget, "迁移历史默认项目目录失败: {}", copied.error().display_text());
  } else if (*copied) {
    log::info(kTarget, "已迁移历史默认项目目录: {} -> {}", legacy_root.string(), default_root.string());
  }
  // Once the copy has run (or was refused), it is not tried again: a project the user deletes
  // from the default root would otherwise come back from the legacy root at the next start. An
  // I/O failure (a disk that was full, a directory not yet writable) leaves it to the next start.
  if (!copied && !copied.error().is<CoreError::Localized>()) return;
  if (auto marked = atomic_write_file(marker, legacy_root.string() + "\n"); !marked) {
    log::warn(kTarget, "迁移历史默认项目目录失败: {}", marked.error().display_text());
  }
}

VoidResult SettingsService::save(AppSettings settings) {
  std::scoped_lock save_lock(save_mutex_);
  const auto old_root = append_projects_dir(configured_storage_dir());
  settings = normalize_settings(std::move(settings));
  if (settings.projectStorageDir) QV_TRY_VOID(check_storage_dir_choice(*settings.projectStorageDir));
  const auto new_root = append_projects_dir(storage_dir_from_settings(settings));
  // A root this service chose with nothing to copy into it is created only when projects are
  // first listed or made there; until then it holds nothing, so leaving it copies nothing.
  const bool old_root_never_made =
      unmade_root_ && same_path_as_written(*unmade_root_, old_root) && !path_exists(old_root);
  const bool copied = old_root_never_made ? false : QV_TRY(migrate_projects_dir(old_root, new_root, step_hook_));
  // Through a temporary file and a rename: a crash mid-write never leaves a torn settings.json.
  auto written = [&]() -> VoidResult {
    if (step_hook_) QV_TRY_VOID(step_hook_("write-settings"));
    QV_TRY_VOID(keep_unreadable_settings(settings_file_path()));
    return write_json_file(settings_file_path(), app_settings_to_json(settings));
  }();
  if (!written) {
    // The old root stays in force, so the copies would only block choosing this folder again.
    if (copied) discard_projects_move(old_root, new_root);
    return written;
  }
  {
    std::unique_lock lock(mutex_);
    value_ = settings;
  }
  // A copy that could not be made costs only the fallback of a later start, not this save.
  if (auto kept = write_json_file(last_good_path(), app_settings_to_json(settings)); !kept) {
    log::warn(kTarget, "上次保存的设置副本未能写入: {}", kept.error().display_text());
  }
  if (copied && (!step_hook_ || step_hook_("finish"))) finish_projects_move(new_root);
  if (!same_path_as_written(old_root, new_root)) {
    unmade_root_.reset();
    if (!path_exists(new_root)) unmade_root_ = new_root;
  }
  return {};
}

SettingsService& app_settings() {
  static SettingsService service(system_settings_places());
  return service;
}

AppSettings current_settings() { return app_settings().current(); }
VoidResult save_app_settings(AppSettings settings) { return app_settings().save(std::move(settings)); }
fs::path settings_file_path() { return app_settings().settings_file_path(); }
fs::path configured_storage_dir() { return app_settings().configured_storage_dir(); }
fs::path storage_dir_from_settings(const AppSettings& settings) {
  return app_settings().storage_dir_from_settings(settings);
}

}  // namespace quorvel::settings
