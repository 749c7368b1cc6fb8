/*
 * Turns start at login on and off, reports whether it is on, and clears entries registered under
 * legacy names. No state is kept here: the caller passes in the platform::Autostart that does the
 * work and the names to use. Enabling, disabling and the status check go through
 * build_auto_launch_entry before they touch the current entry, so an unknown executable or empty
 * name ends them with a localized error.
 */
#include "settings/auto_launch.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/profile.hpp"
#include "core/try.hpp"
#include "platform/process_info.hpp"
#include "settings/text.hpp"

namespace quorvel::settings {
namespace {

constexpr std::string_view kTarget = "quorvel_lib::auto_launch";

// Picks only the wording of the warning; the removal is the same for both kinds.
enum class SweepKind { Disable, Repair };

// Handles each legacy name on its own: a failed removal is logged and the loop goes on to the next
// name.
void sweep_legacy_entries(platform::Autostart& autostart, const AutoLaunchNames& names, SweepKind kind) {
  for (const auto& name : names.legacy_names) {
    if (name == names.technical_name) continue;
    // The built entry is thrown away; the call only tests the preconditions. An empty legacy name
    // is skipped without a warning, and with an unknown executable nothing is swept.
    if (!build_auto_launch_entry(names, name)) continue;
    auto removed = autostart.remove_entry(name);
    if (removed) continue;
    const std::string reason = removed.error().message();
    if (kind == SweepKind::Disable) {
      log::warn(kTarget, "Failed to disable legacy auto-launch entry {}: {}", name, reason);
    } else {
      log::warn(kTarget, "Failed to repair legacy auto-launch entry {}: {}", name, reason);
    }
  }
}

}  // namespace

AutoLaunchNames auto_launch_names_from_profile() {
  const auto& profile = distribution_profile();
  // program starts as an error and becomes a path only when the lookup succeeds; the error
  // surfaces later, in build_auto_launch_entry.
  AutoLaunchNames names{profile.technicalName, profile.legacyAutoLaunchNames,
                        std::unexpected(std::string("cannot read the path of the running executable"))};
  if (auto exe = platform::executable_path()) names.program = *exe;
  return names;
}

Result<AutoLaunchEntry> build_auto_launch_entry(const AutoLaunchNames& names, std::string_view name) {
  if (!names.program) {
    return std::unexpected(
        localized_error_owned("auto_launch.current_exe", fmt::format("无法获取应用路径: {}", names.program.error()),
                              fmt::format("Failed to get application path: {}", names.program.error())));
  }
  // This text may differ from the real path, so enable_auto_launch hands *names.program to the
  // platform, not entry.program.
  std::string program = lossy_path_text(*names.program);
  if (name.empty() || program.empty()) {
    const std::string_view what = name.empty() ? "application name is empty" : "application path is empty";
    return std::unexpected(localized_error_owned("auto_launch.create", fmt::format("创建 AutoLaunch 失败: {}", what),
                                                 fmt::format("Failed to create AutoLaunch: {}", what)));
  }
  return AutoLaunchEntry{std::string(name), std::move(program)};
}

VoidResult enable_auto_launch(platform::Autostart& autostart, const AutoLaunchNames& names) {
  auto entry = QV_TRY(build_auto_launch_entry(names, names.technical_name));
  auto fail = [](const std::error_code& ec) {
    return std::unexpected(localized_error_owned("auto_launch.enable",
                                                 fmt::format("启用开机自启失败: {}", ec.message()),
                                                 fmt::format("Failed to enable auto launch: {}", ec.message())));
  };
  if (auto written = autostart.write_entry(entry.name, *names.program); !written) return fail(written.error());
  // A desktop without approval marks still starts the entry: only a write failure counts.
  if (auto approved = autostart.approve_entry(entry.name); !approved) return fail(approved.error());
  log::info(kTarget, "已启用开机自启");
  return {};
}

VoidResult disable_auto_launch(platform::Autostart& autostart, const AutoLaunchNames& names) {
  // Comes first so that a failure to remove the current entry cannot keep the legacy ones
  // registered.
  sweep_legacy_entries(autostart, names, SweepKind::Disable);
  auto entry = QV_TRY(build_auto_launch_entry(names, names.technical_name));
  if (auto removed = autostart.remove_entry(entry.name); !removed) {
    const std::string reason = removed.error().message();
    return std::unexpected(localized_error_owned("auto_launch.disable", fmt::format("禁用开机自启失败: {}", reason),
                                                 fmt::format("Failed to disable auto launch: {}", reason)));
  }
  log::info(kTarget, "已禁用开机自启");
  return {};
}

Result<bool> is_auto_launch_enabled(platform::Autostart& autostart, const AutoLaunchNames& names) {
  auto entry = QV_TRY(build_auto_launch_entry(names, names.technical_name));
  // Only the current name is looked up, so a leftover legacy entry alone does not count as
  // enabled.
  auto state = autostart.read_entry(entry.name);
  if (!state) {
    const std::string reason = state.error().message();
    return std::unexpected(localized_error_owned("auto_launch.status", fmt::format("检查开机自启状态失败: {}", reason),
                                                 fmt::format("Failed to check auto launch status: {}", reason)));
  }
  return state->registered && !state->turned_off;
}

void remove_legacy_auto_launch_entries(platform::Autostart& autostart, const AutoLaunchNames& names) {
  sweep_legacy_entries(autostart, names, SweepKind::Repair);
}

void repair_auto_launch(platform::Autostart& autostart, const AutoLaunchNames& names) {
  remove_legacy_auto_launch_entries(autostart, names);
  // Writes the entry again with the present program path, which replaces a path that has changed
  // since the last registration.
  if (auto enabled = enable_auto_launch(autostart, names); !enabled) {
    log::warn("quorvel_lib", "Failed to repair auto-launch registration: {}", enabled.error().display_text());
  }
}

}  // namespace quorvel::settings
