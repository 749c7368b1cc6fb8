#pragma once
// The setup hook: run once by the shell on the main thread, when its event loop is ready and
// before any window shows. It fixes the configuration directory (guarded by its ownership
// marker), restores the signed-in account for crash reports, adds the updater and the log
// output, opens the settings database (the user may retry or give up), creates the tray icon,
// manages AppState, applies the stored log configuration, repairs start at login, and titles
// and shows the main window unless the start is silent.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/setup_host.hpp"
#include "core/error.hpp"
#include "core/profile.hpp"
#include "core/settings_store.hpp"
#include "platform/autostart.hpp"
#include "platform/dialogs.hpp"
#include "platform/known_folders.hpp"
#include "settings/app_settings.hpp"
#include "settings/auto_launch.hpp"
#include "settings/database.hpp"

namespace quorvel::app {

inline constexpr std::string_view kConfigDirOverrideKey = "app_config_dir_override";
inline constexpr std::string_view kOwnershipMarkerName = ".distribution";

// What setup reaches besides the shell. The defaults are the process's own services; tests
// replace the ones that would leave their temporary home.
struct SetupServices {
  // The profile folder, for the "~" forms of the override.
  const platform::KnownFolders* folders = &platform::system_known_folders();
  // Start at login; nullptr: the user's autostart folder.
  platform::Autostart* autostart = nullptr;
  // Reads the stored session (the file only, never the network) and names its account in crash
  // reports; nullptr: the cloud client's.
  std::function<void()> load_session;
};

// The whole sequence. The error is the failing step's: the ownership error (after its dialog),
// the shell's text for the log plugin, the tray or the window title, or the user's choice to
// exit after a database failure (once exit_process has been asked).
VoidResult setup_app(SetupHost& host, const SetupServices& services = {});

// ---- the steps, in the order setup runs them -------------------------------------------------

// Step 1: the override named in the store, when it names a path that exists. "~" alone is the
// profile folder, "~/x" and "~\x" lie under it (taken literally without a profile folder).
std::optional<fs::path> read_config_dir_override(SetupHost& host, const platform::KnownFolders& folders);
fs::path expand_home_forms(std::string_view value, const platform::KnownFolders& folders);

// Steps 3 and 4: creates the directory and checks or writes its ownership marker. Refuses a
// directory that belongs to another edition (distribution.data_owner_mismatch) or that holds
// data of unknown origin (distribution.unowned_data_directory).
VoidResult claim_config_dir(const fs::path& dir, const DistributionProfile& profile);

// The ownership dialog: the product name over the error's user message, one default button.
platform::MessageBoxRequest ownership_dialog(const CoreError& error, std::string_view product_name);

// Step 10's dialog for a failed open of the database at `database`.
platform::MessageBoxRequest database_dialog(const CoreError& error, const fs::path& database, bool english);

using DatabaseOpener = std::function<Result<std::shared_ptr<settings::SettingsDatabase>>()>;
// Step 10: opens until it works, asking Retry/Exit after each failure. nullptr when the user
// chose Exit: exit_process(1) has then been asked.
std::shared_ptr<settings::SettingsDatabase> open_database_until_done(SetupHost& host, const DatabaseOpener& open,
                                                                     const fs::path& database);

// Step 14: the stored log configuration becomes the process's maximum level; a failure leaves
// every level admitted.
void apply_stored_log_config(SettingsStore& store);

// Step 17: titles `main` and shows it, or keeps it hidden and off the taskbar on a silent start.
// Only a failed title is an error; no `main` window is no error.
VoidResult show_main_window(platform::AppControl& control, const settings::AppSettings& settings,
                            std::string_view product_name);

}  // namespace quorvel::app
