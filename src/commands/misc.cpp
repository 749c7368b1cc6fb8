// The front end's log records, the tray menu, the error-log archive and the desktop commands.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/registry.hpp"
#include "core/profile.hpp"
#include "settings/settings_commands.hpp"

namespace quorvel::commands {
namespace {

using settings::CommandResult;
using Text = std::string;
using AppPtr = std::shared_ptr<AppHandle>;
using WindowPtr = std::shared_ptr<platform::WindowHandle>;

CommandResult handle_app_log(Text level, Text message, std::optional<Text> target) {
  std::optional<std::string_view> where;
  if (target) where = *target;
  return settings::app_log(level, message, where);
}

// The state is taken only so that the menu is not rebuilt before setup has finished the tray.
CommandResult handle_update_tray_menu(AppPtr app, std::shared_ptr<AppState> /*state*/) {
  return settings::update_tray_menu_command(app->tray(), distribution_profile().technicalName);
}

CommandResult handle_compress_error_logs() { return settings::compress_error_logs(); }

CommandResult handle_copy_text_to_clipboard(Text text, AppPtr app) {
  return settings::copy_text_to_clipboard(app->clipboard(), text);
}

CommandResult handle_open_external(Text url, AppPtr app) { return settings::open_external(app->opener(), url); }

CommandResult handle_set_window_theme(Text theme, WindowPtr window) {
  return settings::set_window_theme(*window, theme);
}

CommandResult handle_pick_directory(std::optional<Text> default_path, AppPtr app) {
  return settings::pick_directory(app->dialogs(), default_path);
}

CommandResult handle_restart_app(AppPtr app) { return settings::restart_app(app->control()); }

CommandResult handle_check_for_updates(AppPtr app) { return settings::check_for_updates(app->opener()); }

CommandResult handle_center_project_workspace_window_title(Text title, WindowPtr window) {
  return settings::center_project_workspace_window_title(*window, title);
}

}  // namespace

void register_misc_commands(CommandRegistry& reg) {
  reg.add("app_log", handle_app_log, Key<Text>{"level"}, Key<Text>{"message"}, Opt<Text>{"target"});
  reg.add("update_tray_menu", handle_update_tray_menu, AppParam{}, StateParam{});
  reg.add("compress_error_logs", handle_compress_error_logs);
  // The clipboard belongs to the shell: the handle is injected, the front end sends only the text.
  reg.add("copy_text_to_clipboard", handle_copy_text_to_clipboard, Key<Text>{"text"}, AppParam{});
  reg.add("open_external", handle_open_external, Key<Text>{"url"}, AppParam{});
  reg.add("set_window_theme", handle_set_window_theme, Key<Text>{"theme"}, WindowParam{});
  reg.add("pick_directory", handle_pick_directory, Opt<Text>{"defaultPath"}, AppParam{});
  reg.add("restart_app", handle_restart_app, AppParam{});
  reg.add("check_for_updates", handle_check_for_updates, AppParam{});
  reg.add("center_project_workspace_window_title", handle_center_project_workspace_window_title, Key<Text>{"title"},
          WindowParam{});
}

}  // namespace quorvel::commands
