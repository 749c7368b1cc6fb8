#pragma once
// The tray icon's menu: bring the main window back, or end the program.
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/app_control.hpp"
#include "platform/tray.hpp"

namespace quorvel::settings {

inline constexpr std::string_view kTrayShowMainId = "show_main";
inline constexpr std::string_view kTrayQuitId = "quit";

// The menu's entries with the labels of the UI language: show_main, a separator, quit.
platform::TrayMenu tray_menu_model(bool english);

// Asks the shell for the native menu; a failing step is tray.create_show_main,
// tray.create_quit or tray.build with the shell's text.
Result<platform::NativeMenuPtr> build_tray_menu(platform::TrayHost& tray);

// Setup's tray: the menu, the id technicalName, the menu on left click and the default window
// icon when the shell has one. Failures stop the start.
VoidResult create_tray_icon(platform::TrayHost& tray, std::string_view tray_id);

// The tray's menu-event handler, on the main thread: "quit" ends the program with code 0,
// "show_main" brings the main window back; other ids are only logged.
void handle_tray_menu_event(platform::AppControl& app, std::string_view item_id);

// update_tray_menu: false when the menu cannot be built or no tray has the id; the error text
// when the shell refuses the new menu.
std::expected<Json, std::string> update_tray_menu(platform::TrayHost& tray, std::string_view tray_id);

}  // namespace quorvel::settings
