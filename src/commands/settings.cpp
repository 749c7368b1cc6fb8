// Settings, log configuration and start-at-login commands.
#include <memory>
#include <string>

#include "commands/records.hpp"
#include "commands/registry.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "platform/autostart.hpp"
#include "platform/known_folders.hpp"
#include "settings/app_settings.hpp"
#include "settings/auto_launch.hpp"
#include "settings/settings_commands.hpp"

namespace quorvel::commands {
namespace {

using settings::CommandResult;

// Only a state built without a database (tests of the dispatcher) lacks one; setup always
// manages the opened database.
std::expected<SettingsStore*, std::string> settings_store_of(const std::shared_ptr<AppState>& state) {
  // The null test comes first, so settings_store() is not called on an absent state. Either case
  // gives the caller the same localized error.
  if (!state || !state->settings_store()) {
    return std::unexpected(localized_text("设置数据库尚未打开", "The settings database is not open"));
  }
  // The pointer is borrowed, not owned: the log configuration handlers hold their own shared_ptr
  // to the state while they use it and do not keep the pointer after they return.
  return state->settings_store().get();
}

// Takes no state: this handler and the next three work on the object settings::app_settings()
// returns, so settings_store_of and its error play no part in them.
CommandResult handle_get_settings() { return settings::get_settings(settings::app_settings()); }

CommandResult handle_save_settings(settings::AppSettings record) {
  return settings::save_settings(settings::app_settings(), std::move(record));
}

CommandResult handle_take_settings_notice() { return settings::take_settings_notice(settings::app_settings()); }

CommandResult handle_get_projects_root() { return settings::get_projects_root(settings::app_settings()); }

CommandResult handle_get_log_config(std::shared_ptr<AppState> state) {
  auto store = settings_store_of(state);
  // This return must come before the store is used: in the next line the first * unwraps the
  // expected and the second follows the pointer.
  if (!store) return std::unexpected(std::move(store).error());
  return settings::get_log_config(**store);
}

CommandResult handle_set_log_config(LogConfig config, std::shared_ptr<AppState> state) {
  auto store = settings_store_of(state);
  if (!store) return std::unexpected(std::move(store).error());
  return settings::set_log_config(**store, config);
}

CommandResult handle_get_migration_result() { return settings::get_migration_result(); }
CommandResult handle_get_init_error() { return settings::get_init_error(); }

// Start at login lives in the user's autostart folder, which follows the environment of the
// moment (XDG_CONFIG_HOME), so the seam is built per call.
CommandResult handle_get_auto_launch_status() {
  auto autostart = platform::make_xdg_autostart(platform::system_known_folders());
  return settings::get_auto_launch_status(*autostart, settings::auto_launch_names_from_profile());
}

// Builds the seam and the names from the same calls as the status query, so a change to one
// handler's inputs must be made in the other too.
CommandResult handle_set_auto_launch(bool enabled) {
  auto autostart = platform::make_xdg_autostart(platform::system_known_folders());
  return settings::set_auto_launch(*autostart, settings::auto_launch_names_from_profile(), enabled);
}

}  // namespace

// The descriptors after a handler follow the order of its parameters: set_log_config lists the
// "config" key, then the state, to match (config, state). Each handler returns its result
// directly, so these use add, not add_deferred.
void register_settings_commands(CommandRegistry& reg) {
  reg.add("get_settings", handle_get_settings);
  reg.add("save_settings", handle_save_settings, Key<settings::AppSettings>{"settings"});
  reg.add("take_settings_notice", handle_take_settings_notice);
  reg.add("get_log_config", handle_get_log_config, StateParam{});
  reg.add("set_log_config", handle_set_log_config, Key<LogConfig>{"config"}, StateParam{});
  reg.add("get_migration_result", handle_get_migration_result);
  reg.add("get_projects_root", handle_get_projects_root);
  reg.add("get_init_error", handle_get_init_error);
  reg.add("get_auto_launch_status", handle_get_auto_launch_status);
  reg.add("set_auto_launch", handle_set_auto_launch, Key<bool>{"enabled"});
}

}  // namespace quorvel::commands
