// Media tool provisioning commands: the tool status (its check on the blocking pool) and the
// bootstrap (a task that moves only its install step to the blocking pool).
#include <string>

#include "commands/registry.hpp"

namespace quorvel::commands {

void register_resources_commands(CommandRegistry& reg) {
  reg.add("resource_get_status", not_built, Opt<std::string>{"uiLanguage"});
  reg.add("resource_start_bootstrap", not_built, AppParam{}, Opt<std::string>{"uiLanguage"});
}

}  // namespace quorvel::commands
