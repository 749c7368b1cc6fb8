#pragma once
// The handlers through which the shell reports window, run and tray events, all on the main
// thread. They decide what closing a window means (hide to the tray, destroy, or end the
// program) and keep the process alive in the tray once the last window has gone.
#include <functional>
#include <string_view>

#include "app/setup_host.hpp"
#include "platform/app_control.hpp"
#include "settings/app_settings.hpp"

namespace quorvel::app {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kProjectWorkspacePrefix = "project-workspace-";

// Only close requests are handled: a project workspace is destroyed instead; `main` hides to
// the tray when minimizeToTrayOnClose is set and ends the program (code 0) otherwise; other
// windows close as usual. `read_settings` is asked only for `main`.
void handle_window_event(EventWindow& window, WindowEvent& event, platform::AppControl& app,
                         const std::function<settings::AppSettings()>& read_settings = settings::current_settings);

// An exit request without a code (the last window has gone) is refused, so the program stays
// in the tray; one with a code (the program asked) goes through.
void handle_run_event(RunEvent& event);

// Clicks open the menu by themselves; other icon events are only logged.
void handle_tray_icon_event(const TrayIconEvent& event);

// The tray menu's items: "show_main" brings `main` back, "quit" ends the program with code 0.
void handle_tray_menu_event(platform::AppControl& app, std::string_view item_id);

}  // namespace quorvel::app
