#pragma once
// The application settings of the settings screen, kept in settings.json in the configuration
// directory, and the rules that say where projects live.
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "settings/storage_migration.hpp"

namespace quorvel::settings {

namespace fs = std::filesystem;

// Fields in the order they are written.
struct AppSettings {
  bool showInTray = true;  // kept and returned only: the tray icon is always there
  bool minimizeToTrayOnClose = true;
  bool launchOnStartup = false;
  bool silentStartup = false;
  std::optional<std::string> projectStorageDir;  // absent: the default storage directory
  bool operator==(const AppSettings&) const = default;
};

// An object with the exact keys above; missing keys take their defaults, unknown keys are
// ignored, a value of the wrong type makes the whole object invalid. Errors read like the JSON
// reader's ("invalid type: string \"x\", expected a boolean").
std::expected<AppSettings, std::string> app_settings_from_json(const Json& value);
// The same from a text; a key given twice is refused.
std::expected<AppSettings, std::string> parse_app_settings(std::string_view text);
// All five keys in order; an absent directory is null.
Json app_settings_to_json(const AppSettings& settings);

// projectStorageDir trimmed; blank becomes absent.
AppSettings normalize_settings(AppSettings settings);

// The last component equals "projects", ignoring ASCII case. False without a last component.
bool is_projects_dir_name(const fs::path& path);
// The path itself when it already is a projects directory, else path/"projects".
fs::path append_projects_dir(const fs::path& path);

// The former default: RoamingAppData/<dataNamespace>, else <home>/.local/share/<dataNamespace>.
fs::path legacy_storage_dir(const platform::Environment& env, const platform::KnownFolders& folders,
                            std::string_view data_namespace);
// The test home when QUORVEL_TEST_HOME is set and not blank; else the per-user data directory
// joined with the data namespace ($XDG_DATA_HOME/<dataNamespace>, ~/.local/share/<dataNamespace>
// when unset); else the legacy storage directory. Never the folder beside the program: a
// packaged install keeps it read-only, and a build tree is deleted with everything in it.
fs::path default_storage_dir(const platform::Environment& env, const platform::KnownFolders& folders,
                             std::string_view data_namespace);

struct SettingsPlaces {
  fs::path config_dir;  // holds settings.json
  fs::path default_storage_dir;
  fs::path legacy_storage_dir;
};

SettingsPlaces settings_places(const platform::Environment& env, const platform::KnownFolders& folders,
                               const fs::path& config_dir, std::string_view data_namespace);
// From the configuration directory, the process environment and the profile.
SettingsPlaces system_settings_places();

// A storage directory the user may choose: an absolute path without control characters. A
// relative one would resolve against the working directory, which a desktop program does not
// choose; a NUL would cut the path short. Refused with config.invalid_path.
VoidResult check_storage_dir_choice(std::string_view dir);

// Said to the user once: settings.json did not read, so the last good copy or the defaults are in
// use, and its bytes are kept at `kept_at`.
struct SettingsNotice {
  fs::path damaged_file;
  fs::path kept_at;
  bool using_last_good = false;
  std::string reason;  // why it did not read: a parse error, or the system's reason
  bool operator==(const SettingsNotice&) const = default;
};

// The settings of one process: loaded once on first use, replaced whole by a save.
class SettingsService {
 public:
  explicit SettingsService(SettingsPlaces places) : places_(std::move(places)) {}

  // A copy of the current value; the first call loads settings.json (and may copy projects
  // from the former default location, once per installation).
  AppSettings current();
  // Moves the projects when the storage directory changes, writes settings.json, then makes the
  // new record current. On failure the current value stays as it was, and so does the new
  // projects root. Saves never overlap.
  VoidResult save(AppSettings settings);

  // A test seam: called before each step of a save ("write-settings", "finish") and of the
  // projects move inside it (see MoveStepHook); an error stops the save there.
  void set_step_hook(MoveStepHook hook) { step_hook_ = std::move(hook); }

  // What the load has to tell the user about a damaged settings.json, once: the first call after
  // the load answers it, later calls nothing. Nothing either when these very bytes were already
  // kept at an earlier start (the user was told then).
  std::optional<SettingsNotice> take_notice();

  fs::path settings_file_path() const { return places_.config_dir / "settings.json"; }
  // The settings as last saved, written after each successful save: what a settings.json that no
  // longer parses is replaced by at the next start.
  fs::path last_good_path() const { return places_.config_dir / "settings.last-good.json"; }
  // Remembers that the legacy copy ran, so that projects the user deleted never come back.
  fs::path legacy_copy_marker_path() const { return places_.config_dir / ".legacy_projects_copied"; }
  fs::path storage_dir_from_settings(const AppSettings& settings) const;
  fs::path configured_storage_dir() { return storage_dir_from_settings(current()); }
  fs::path projects_root() { return append_projects_dir(configured_storage_dir()); }
  const SettingsPlaces& places() const { return places_; }

 private:
  void load();
  // settings.json when it does not parse, the last good copy when that does, or the defaults.
  AppSettings read_settings_file();
  void migrate_legacy_default_projects(const AppSettings& settings);

  SettingsPlaces places_;
  std::once_flag loaded_;
  std::shared_mutex mutex_;
  AppSettings value_;                     // guarded by mutex_
  std::optional<SettingsNotice> notice_;  // guarded by mutex_
  std::mutex save_mutex_;                 // held for a whole save
  // The root the last save moved to when that save copied nothing and left it uncreated; a
  // later save may leave it while it still does not exist. Guarded by save_mutex_.
  std::optional<fs::path> unmade_root_;
  MoveStepHook step_hook_;
};

// The process's settings, built on first use from system_settings_places().
SettingsService& app_settings();

AppSettings current_settings();
VoidResult save_app_settings(AppSettings settings);
fs::path settings_file_path();
fs::path configured_storage_dir();
fs::path storage_dir_from_settings(const AppSettings& settings);

}  // namespace quorvel::settings
