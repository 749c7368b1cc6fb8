#pragma once
// Start at login: enabling, disabling and reading the entry named after the product, and the
// sweep of entries that older versions registered under other names.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/autostart.hpp"

namespace quorvel::settings {

struct AutoLaunchNames {
  std::string technical_name;
  std::vector<std::string> legacy_names;
  // The running executable, or the system's reason why it cannot be found.
  std::expected<std::filesystem::path, std::string> program;
};

// From the distribution profile and the running executable.
AutoLaunchNames auto_launch_names_from_profile();

struct AutoLaunchEntry {
  std::string name;
  std::string program;  // as text; characters that cannot be shown become U+FFFD
};

// auto_launch.current_exe when the executable is unknown; auto_launch.create without a name or
// a program.
Result<AutoLaunchEntry> build_auto_launch_entry(const AutoLaunchNames& names, std::string_view name);

VoidResult enable_auto_launch(platform::Autostart& autostart, const AutoLaunchNames& names);
// Sweeps the legacy entries, then removes the current one. An entry that is already gone
// counts as removed, so turning start at login off always ends with it off.
VoidResult disable_auto_launch(platform::Autostart& autostart, const AutoLaunchNames& names);
// Registered and not turned off in the desktop's start-up settings.
Result<bool> is_auto_launch_enabled(platform::Autostart& autostart, const AutoLaunchNames& names);
// Failures only reach the log. A legacy name equal to the current one is left alone: the
// current entry is written again right after by the repair.
void remove_legacy_auto_launch_entries(platform::Autostart& autostart, const AutoLaunchNames& names);

// Setup's repair while launchOnStartup is set: sweep, then enable; both only warn.
void repair_auto_launch(platform::Autostart& autostart, const AutoLaunchNames& names);

}  // namespace quorvel::settings
