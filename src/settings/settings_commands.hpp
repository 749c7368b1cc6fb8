#pragma once
// The bodies of the settings and desktop commands. Each takes its decoded arguments and the
// seams it needs and answers the command's JSON result or its failure text; the dispatcher only
// decodes, calls and encodes.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/settings_store.hpp"
#include "platform/app_control.hpp"
#include "platform/autostart.hpp"
#include "platform/clipboard.hpp"
#include "platform/clock.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"
#include "settings/app_settings.hpp"
#include "settings/auto_launch.hpp"

namespace quorvel::settings {

using CommandResult = std::expected<Json, std::string>;

// The page listing the newest published release; check_for_updates opens it.
inline constexpr std::string_view kReleasePageUrl = "https://github.com/quorvel/quorvel-studio/releases/latest";
inline constexpr std::chrono::milliseconds kRestartDelay{100};

// A failure found during start-up, for get_init_error.
struct InitError {
  std::string path;
  std::string error;
};
void record_init_error(InitError error);
std::optional<InitError> read_init_error();
// Raised when projects were moved; get_migration_result reads and clears it in one step.
void raise_migration_flag();
bool take_migration_result();

// Settings and log commands.
CommandResult get_settings(SettingsService& settings);
CommandResult save_settings(SettingsService& settings, AppSettings new_settings);
// {file, keptAt, usingLastGood} when settings.json did not read at this start and its bytes were
// kept; null otherwise, and after the first answer.
CommandResult take_settings_notice(SettingsService& settings);
// The projects root the store uses now, as text: the chosen storage directory's projects folder,
// or the default one (under the test home when QUORVEL_TEST_HOME is set).
CommandResult get_projects_root(SettingsService& settings);
CommandResult get_log_config(SettingsStore& store);
CommandResult set_log_config(SettingsStore& store, const LogConfig& config);
CommandResult app_log(std::string_view level, std::string_view message, std::optional<std::string_view> target);
CommandResult get_migration_result();
CommandResult get_init_error();

// Start at login.
CommandResult get_auto_launch_status(platform::Autostart& autostart, const AutoLaunchNames& names);
CommandResult set_auto_launch(platform::Autostart& autostart, const AutoLaunchNames& names, bool enabled);

// Tray (the body lives with the tray menu).
CommandResult update_tray_menu_command(platform::TrayHost& tray, std::string_view tray_id);

// Desktop commands.
// Clipboard work blocks: the dispatcher runs this on the blocking pool.
CommandResult copy_text_to_clipboard(platform::Clipboard& clipboard, std::string_view text);
// The text for a clipboard job that ended abnormally (it threw or was cancelled).
std::string clipboard_task_failure(std::string_view runtime_error);
// Opens only http and https addresses: an address without a scheme gets "https://" in front,
// an address with any other scheme (mailto:, file:, javascript: ...) is refused.
CommandResult open_external(platform::Opener& opener, std::string_view url);
CommandResult set_window_theme(platform::WindowHandle& window, std::string_view theme);
// Blocks its caller until the dialog closes.
CommandResult pick_directory(platform::Dialogs& dialogs, const std::optional<std::string>& default_path);
// Answers true at once; the shell restarts the program kRestartDelay later.
CommandResult restart_app(platform::AppControl& app);
CommandResult check_for_updates(platform::Opener& opener, std::string_view release_page = kReleasePageUrl);
// Blocking (archives the logs): run on the blocking pool.
CommandResult compress_error_logs(const std::filesystem::path& logs_dir, const std::filesystem::path& crash_log,
                                  const platform::Clock& clock);
// With the logs directory and crash log of the configuration directory and the system clock.
CommandResult compress_error_logs();
CommandResult center_project_workspace_window_title(platform::WindowHandle& window, std::string_view title);

// Exposed for tests: the scheme an address names explicitly ("mailto" in "mailto:x"), or
// nullopt when it has none ("example.com:8080/a" names a host and port, not a scheme).
std::optional<std::string_view> explicit_url_scheme(std::string_view url);

}  // namespace quorvel::settings
