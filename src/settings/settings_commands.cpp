/*
 * Carries out the settings, log, start-at-login and desktop commands by forwarding to a service,
 * store or platform object passed in by reference and turning its outcome into a CommandResult. A
 * failure comes back as the unexpected string, which is either the error's own user message or a
 * localized prefix with the platform's detail behind it. Commands with nothing to report answer a
 * plain JSON true or null. Two pieces of state outlive a call, the start-up failure and the
 * migration flag. Other code sets them through record_init_error and raise_migration_flag, and
 * commands read them later, so each has its own mutex.
 */
#include "settings/settings_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "settings/log_archive.hpp"
#include "settings/text.hpp"
#include "settings/tray_menu.hpp"

namespace quorvel::settings {
namespace {

std::mutex g_init_error_mutex;
std::optional<InitError> g_init_error;  // guarded by g_init_error_mutex
std::mutex g_migration_mutex;
bool g_migration_flag = false;  // guarded by g_migration_mutex

// Fixed ASCII ranges: isalpha and isdigit depend on the locale and are undefined for negative char
// values, which UTF-8 bytes can be.
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Case and surrounding whitespace do not matter, so " WARNING " gives Warn. Info has no branch of
// its own: "info", an empty text and an unknown word all reach the last return.
log::Level level_from_text(std::string_view text) {
  const auto lower = ascii_lower(trim_unicode_whitespace(text));
  if (lower == "error") return log::Level::Error;
  if (lower == "warn" || lower == "warning") return log::Level::Warn;
  if (lower == "debug") return log::Level::Debug;
  if (lower == "trace") return log::Level::Trace;
  return log::Level::Info;
}

}  // namespace

// A later call replaces the earlier error; only the last one is kept.
void record_init_error(InitError error) {
  std::scoped_lock lock(g_init_error_mutex);
  g_init_error = std::move(error);
}

// Returns a copy made under the lock and leaves the stored error in place, so asking again gives
// the same answer, unlike take_migration_result.
std::optional<InitError> read_init_error() {
  std::scoped_lock lock(g_init_error_mutex);
  return g_init_error;
}

void raise_migration_flag() {
  std::scoped_lock lock(g_migration_mutex);
  g_migration_flag = true;
}

// Reading and clearing happen under one lock, so two concurrent callers cannot both get true for
// one raise. Several raises before a take still give a single true.
bool take_migration_result() {
  std::scoped_lock lock(g_migration_mutex);
  return std::exchange(g_migration_flag, false);
}

CommandResult get_settings(SettingsService& settings) { return app_settings_to_json(settings.current()); }

CommandResult save_settings(SettingsService& settings, AppSettings new_settings) {
  if (auto saved = settings.save(std::move(new_settings)); !saved) return std::unexpected(saved.error().user_message());
  return Json(true);
}

CommandResult take_settings_notice(SettingsService& settings) {
  const auto notice = settings.take_notice();
  if (!notice) return Json(nullptr);
  Json out = Json::object();
  out["file"] = path_text_lossy(notice->damaged_file);
  // Empty when the file could not be read at all: a save moves it aside before writing.
  out["keptAt"] = notice->kept_at.empty() ? std::string() : path_text_lossy(notice->kept_at);
  out["usingLastGood"] = notice->using_last_good;
  out["reason"] = notice->reason;
  return out;
}

CommandResult get_projects_root(SettingsService& settings) { return Json(path_text_lossy(settings.projects_root())); }

// Answers what the store holds, loaded anew on each call, rather than asking the running logger.
CommandResult get_log_config(SettingsStore& store) {
  auto config = load_log_config(store);
  if (!config) return std::unexpected(config.error().user_message());
  return log_config_to_json(*config);
}

// The order matters: the configuration is applied only after it was saved, so a failed save
// returns early and leaves the logger as it was.
CommandResult set_log_config(SettingsStore& store, const LogConfig& config) {
  if (auto saved = save_log_config(store, config); !saved) return std::unexpected(saved.error().user_message());
  apply_log_config(config);
  log::info("quorvel_lib::commands::settings", "日志配置已更新: enabled={}, level={}", config.enabled, config.level);
  return Json(true);
}

CommandResult app_log(std::string_view level, std::string_view message, std::optional<std::string_view> target) {
  const auto chosen = level_from_text(level);
  std::string_view where = "frontend";
  // A missing or blank target falls back to "frontend"; any other is used without its surrounding
  // whitespace.
  if (target) {
    if (auto trimmed = trim_unicode_whitespace(*target); !trimmed.empty()) where = trimmed;
  }
  // The message goes in as an argument of "{}", never as the format itself, so braces in the
  // caller's text are logged literally.
  log::record(chosen, where, "{}", message);
  return Json(true);
}

CommandResult get_migration_result() { return Json(take_migration_result()); }

CommandResult get_init_error() {
  auto error = read_init_error();
  if (!error) return Json(nullptr);
  Json out = Json::object();
  out["path"] = error->path;
  out["error"] = error->error;
  return out;
}

CommandResult get_auto_launch_status(platform::Autostart& autostart, const AutoLaunchNames& names) {
  auto enabled = is_auto_launch_enabled(autostart, names);
  if (!enabled) {
    return std::unexpected(
        localized_detail_message("获取开机自启状态失败", "Failed to get auto launch status", enabled.error()));
  }
  return Json(*enabled);
}

// True means the requested change succeeded, not that start at login is now on: a successful
// disable answers true as well.
CommandResult set_auto_launch(platform::Autostart& autostart, const AutoLaunchNames& names, bool enabled) {
  if (enabled) {
    if (auto done = enable_auto_launch(autostart, names); !done) {
      return std::unexpected(
          localized_detail_message("启用开机自启失败", "Failed to enable auto launch", done.error()));
    }
  } else {
    if (auto done = disable_auto_launch(autostart, names); !done) {
      return std::unexpected(
          localized_detail_message("禁用开机自启失败", "Failed to disable auto launch", done.error()));
    }
  }
  return Json(true);
}

CommandResult update_tray_menu_command(platform::TrayHost& tray, std::string_view tray_id) {
  return update_tray_menu(tray, tray_id);
}

CommandResult copy_text_to_clipboard(platform::Clipboard& clipboard, std::string_view text) {
  if (auto stored = clipboard.set_text(text); !stored) {
    return std::unexpected(
        localized_detail_message("写入系统剪贴板失败", "Failed to write to the system clipboard", stored.error()));
  }
  return Json(true);
}

std::string clipboard_task_failure(std::string_view runtime_error) {
  return localized_detail_message("剪贴板任务执行失败", "Failed to run the clipboard task", runtime_error);
}

// The result is a view into url and must not outlive the text behind it. For "mailto:x" the colon
// is at 6 and the first six characters are returned, in the case they were written. A leading
// colon is refused first, which also keeps scheme.front() valid.
std::optional<std::string_view> explicit_url_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = url.substr(0, colon);
  if (!is_ascii_alpha(scheme.front())) return std::nullopt;
  for (char c : scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // "example.com:8080/path": what follows the colon is a port, so the text names a host.
  const auto rest = url.substr(colon + 1);
  const auto port = rest.substr(0, rest.find_first_of("/?#"));
  if (!port.empty() && std::all_of(port.begin(), port.end(), is_ascii_digit)) return std::nullopt;
  return scheme;
}

CommandResult open_external(platform::Opener& opener, std::string_view url) {
  std::string address;
  if (url.starts_with("http://") || url.starts_with("https://")) {
    address = std::string(url);
  } else {
    // The desktop would hand any other scheme to whatever program claims it (a mail client,
    // a file manager, a script host); this command only ever opens web pages.
    if (auto scheme = explicit_url_scheme(url)) {
      const auto lower = ascii_lower(*scheme);
      if (lower != "http" && lower != "https") {
        // The inner bilingual text, with the scheme as the caller wrote it, becomes the detail of
        // the outer message.
        return std::unexpected(
            localized_detail_message("打开链接失败", "Failed to open link",
                                     localized_text(fmt::format("不支持的链接协议: {}", *scheme),
                                                    fmt::format("unsupported link scheme: {}", *scheme))));
      }
    }
    address = "https://" + std::string(url);
  }
  if (auto opened = opener.open_url(address); !opened) {
    return std::unexpected(localized_detail_message("打开链接失败", "Failed to open link", opened.error()));
  }
  return Json(true);
}

CommandResult set_window_theme(platform::WindowHandle& window, std::string_view theme) {
  // Stays empty for any text other than exactly "light" or "dark", and the empty value is still
  // passed to the window, so an unknown theme is not an error here.
  std::optional<platform::WindowTheme> chosen;
  if (theme == "light") chosen = platform::WindowTheme::Light;
  if (theme == "dark") chosen = platform::WindowTheme::Dark;
  if (auto set = window.set_theme(chosen); !set) {
    return std::unexpected(localized_detail_message("设置主题失败", "Failed to set theme", set.error()));
  }
  return Json(nullptr);
}

CommandResult pick_directory(platform::Dialogs& dialogs, const std::optional<std::string>& default_path) {
  platform::PickFolderRequest request{"Select directory", std::nullopt};
  if (default_path) {
    // A blank default path counts as none, so start_dir stays unset instead of becoming an empty
    // path.
    if (auto trimmed = trim_unicode_whitespace(*default_path); !trimmed.empty()) {
      request.start_dir = std::filesystem::path(std::string(trimmed));
    }
  }
  auto answer = dialogs.pick_folder(request);
  if (!answer) {
    return std::unexpected(
        localized_detail_message("读取所选目录路径失败", "Failed to read the selected directory path", answer.error()));
  }
  // Two layers are unwrapped: the outer one held a dialog failure, handled above, and the inner
  // one is empty when no folder came back. That case answers null, not an error.
  if (!*answer) return Json(nullptr);
  return Json(lossy_path_text(**answer));
}

CommandResult restart_app(platform::AppControl& app) {
  app.restart_after(kRestartDelay);
  return Json(true);
}

// No versions are compared here; true says only that the opener reported no failure for the page.
CommandResult check_for_updates(platform::Opener& opener, std::string_view release_page) {
  if (auto opened = opener.open_url(release_page); !opened) {
    return std::unexpected(
        localized_detail_message("打开更新页面失败", "Failed to open the update page", opened.error()));
  }
  return Json(true);
}

CommandResult compress_error_logs(const std::filesystem::path& logs_dir, const std::filesystem::path& crash_log,
                                  const platform::Clock& clock) {
  auto archive = create_error_log_archive(logs_dir, crash_log, clock);
  // The archive's error is already the bilingual text for the user, so it is passed on without
  // another prefix.
  if (!archive) return std::unexpected(std::move(archive).error());
  return Json(*archive);
}

CommandResult compress_error_logs() {
  auto archive = create_error_log_archive();
  if (!archive) return std::unexpected(std::move(archive).error());
  return Json(*archive);
}

CommandResult center_project_workspace_window_title(platform::WindowHandle& /*window*/, std::string_view /*title*/) {
  return Json(false);
}

}  // namespace quorvel::settings
