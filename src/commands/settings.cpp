// Settings, log configuration and start-at-login commands.
#include <string>

#include "commands/registry.hpp"

namespace quorvel::commands {

void register_settings_commands(CommandRegistry& reg) {
  reg.add("get_settings", not_built);
  reg.add("save_settings", not_built, Record{"settings", "AppSettings"});
  reg.add("get_log_config", not_built, StateParam{});
  reg.add("set_log_config", not_built, Record{"config", "LogConfig"}, StateParam{});
  reg.add("get_migration_result", not_built);
  reg.add("get_init_error", not_built);
  reg.add("get_auto_launch_status", not_built);
  reg.add("set_auto_launch", not_built, Key<bool>{"enabled"});
}

}  // namespace quorvel::commands
