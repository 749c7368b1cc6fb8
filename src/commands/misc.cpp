// The front end's log records, the tray menu, the error-log archive and the desktop commands.
#include <string>

#include "commands/registry.hpp"

namespace quorvel::commands {

void register_misc_commands(CommandRegistry& reg) {
  using Text = std::string;
  reg.add("app_log", not_built, Key<Text>{"level"}, Key<Text>{"message"}, Opt<Text>{"target"});
  reg.add("update_tray_menu", not_built, AppParam{}, StateParam{});
  reg.add("compress_error_logs", not_built);
  reg.add("copy_text_to_clipboard", not_built, Key<Text>{"text"});
  reg.add("open_external", not_built, Key<Text>{"url"}, AppParam{});
  reg.add("set_window_theme", not_built, Key<Text>{"theme"}, WindowParam{});
  reg.add("pick_directory", not_built, Opt<Text>{"defaultPath"}, AppParam{});
  reg.add("restart_app", not_built, AppParam{});
  reg.add("check_for_updates", not_built, AppParam{});
  reg.add("center_project_workspace_window_title", not_built, Key<Text>{"title"}, WindowParam{});
}

}  // namespace quorvel::commands
