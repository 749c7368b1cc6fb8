#pragma once
// The configuration directory and the paths derived from it.
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/profile.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"

namespace quorvel {

namespace fs = std::filesystem;

// QUORVEL_TEST_HOME (trimmed, when set, valid text and not blank), else the profile folder,
// else "." with a warning. Never fails.
fs::path resolve_home_dir(const platform::Environment& env = platform::system_environment(),
                          const platform::KnownFolders& folders = platform::system_known_folders());

// Resolves the configuration directory from scratch, including the China edition's one-time
// move of a legacy directory. app_config_dir() calls it at most once per process.
fs::path resolve_app_config_dir(const platform::Environment& env, const platform::KnownFolders& folders);
// The same for a given profile (the edition decides whether a legacy directory is looked for).
fs::path resolve_app_config_dir(const platform::Environment& env, const platform::KnownFolders& folders,
                                const DistributionProfile& profile);

// The override set by setup when there is one; else the directory resolved once for the run.
// Does not create the directory.
fs::path app_config_dir();

// Setup's slots. The override takes precedence for the rest of the run once set.
void set_config_dir_override(std::optional<fs::path> dir);
std::optional<fs::path> config_dir_override();
void set_resolved_config_dir(const fs::path& dir);  // set once; later calls are ignored

// True when the profile's database or sign-in file, "settings.json" or "assets" exists in dir.
bool config_dir_has_app_data(const fs::path& dir);
bool config_dir_has_app_data(const fs::path& dir, const DistributionProfile& profile);

// The first candidate that is not the target (compared component by component) and holds
// application data.
std::optional<fs::path> find_legacy_config_dir(std::span<const fs::path> candidates, const fs::path& target);
std::optional<fs::path> find_legacy_config_dir(std::span<const fs::path> candidates, const fs::path& target,
                                               const DistributionProfile& profile);

// Moves a legacy configuration directory into target: one rename when target is absent, else
// entry by entry, skipping entries target already has. All or nothing: when an entry cannot be
// moved, the entries moved so far go back and the result is false. Logs what it does.
bool migrate_legacy_config_dir(const fs::path& legacy, const fs::path& target);

// The configuration directory setup resolved; before that (a crash early in the start) the
// default one without the legacy move: under the test home when QUORVEL_TEST_HOME is set, so a
// test run never writes into the real user's folders; else RoamingAppData/<dataNamespace>.
fs::path log_base_dir(const platform::Environment& env = platform::system_environment(),
                      const platform::KnownFolders& folders = platform::system_known_folders());
fs::path logs_dir();
fs::path crash_log_path();

// Where tools are looked for, in order: the configuration directory, the executable's
// directory, its parent, the working directory.
std::vector<fs::path> resource_search_dirs();

}  // namespace quorvel
