/*
 * Builds the tray icon's menu in the UI language, installs or replaces it through the tray host,
 * and acts on the item the user picks. The entry ids tie this together: the builder uses them to
 * tell which item failed, and the event handler dispatches on them. Creating the tray and updating
 * it share the same builder, but creation reports a build failure as an error while an update logs
 * it and answers false.
 */
#include "settings/tray_menu.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/try.hpp"

namespace quorvel::settings {
namespace {

constexpr std::string_view kTrayTarget = "quorvel_lib::tray";

}  // namespace

// The labels are fixed when the model is made, so a changed UI language shows up only once
// update_tray_menu has built a new menu.
platform::TrayMenu tray_menu_model(bool english) {
  using Kind = platform::TrayMenuEntry::Kind;
  platform::TrayMenu menu;
  menu.entries.push_back({Kind::Item, std::string(kTrayShowMainId), english ? "Open main window" : "打开主界面", true});
  menu.entries.push_back({Kind::Separator, {}, {}, true});
  menu.entries.push_back({Kind::Item, std::string(kTrayQuitId), english ? "Quit" : "退出", true});
  return menu;
}

Result<platform::NativeMenuPtr> build_tray_menu(platform::TrayHost& tray) {
  const auto model = tray_menu_model(is_ui_language_english());
  auto menu = tray.create_menu(model);
  if (menu) return std::move(*menu);
  const auto& failure = menu.error();
  // failure.entry is an optional index into model.entries, checked against the size before use.
  // Index 0 leads to the show_main error and 2 to the quit error; the separator at 1 has an empty
  // id and, like a missing or out-of-range index, ends in the general tray.build error.
  const platform::TrayMenuEntry* entry =
      failure.entry && *failure.entry < model.entries.size() ? &model.entries[*failure.entry] : nullptr;
  if (entry != nullptr && entry->id == kTrayShowMainId) {
    return std::unexpected(
        localized_error_owned("tray.create_show_main", fmt::format("创建打开主界面菜单失败: {}", failure.text),
                              fmt::format("Failed to create the Open main window menu item: {}", failure.text)));
  }
  if (entry != nullptr && entry->id == kTrayQuitId) {
    return std::unexpected(localized_error_owned("tray.create_quit", fmt::format("创建退出菜单失败: {}", failure.text),
                                                 fmt::format("Failed to create the Quit menu item: {}", failure.text)));
  }
  return std::unexpected(localized_error_owned("tray.build", fmt::format("构建菜单失败: {}", failure.text),
                                               fmt::format("Failed to build the tray menu: {}", failure.text)));
}

VoidResult create_tray_icon(platform::TrayHost& tray, std::string_view tray_id) {
  auto menu = QV_TRY(build_tray_menu(tray));
  // A missing icon is no reason to give up: it is logged and the tray is requested all the same.
  if (!tray.has_default_window_icon()) log::warn("quorvel_lib", "Failed to get default window icon for tray");
  auto created = tray.create_tray(platform::TrayIconRequest{std::string(tray_id), true}, std::move(menu));
  if (!created) return std::unexpected(message_error(std::move(created).error()));
  return {};
}

void handle_tray_menu_event(platform::AppControl& app, std::string_view item_id) {
  log::info(kTrayTarget, "处理托盘菜单事件: {}", item_id);
  if (item_id == kTrayQuitId) {
    log::info(kTrayTarget, "退出应用");
    app.exit(0);
    return;
  }
  if (item_id == kTrayShowMainId) {
    auto window = app.window("main");
    // Without a main window there is nothing to bring back, and returning here keeps a known id
    // from being logged as unhandled.
    if (!window) return;
    // Each step is tried even when an earlier one failed: a window that cannot be focused
    // should still come back on screen.
    (void)window->set_skip_taskbar(false);
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    return;
  }
  log::warn(kTrayTarget, "未处理的菜单事件: {}", item_id);
}

std::expected<Json, std::string> update_tray_menu(platform::TrayHost& tray, std::string_view tray_id) {
  auto menu = build_tray_menu(tray);
  if (!menu) {
    log::error("quorvel_lib", "创建托盘菜单失败: {}", menu.error().display_text());
    // The caller gets a plain false here, so the log line above is the one place where the reason
    // is kept.
    return Json(false);
  }
  // Looked up after the build, so a build failure is logged even when no tray has this id.
  if (!tray.has_tray(tray_id)) return Json(false);
  if (auto replaced = tray.set_menu(tray_id, std::move(*menu)); !replaced) {
    return std::unexpected(
        localized_detail_message("更新托盘菜单失败", "Failed to update the tray menu", replaced.error()));
  }
  return Json(true);
}

}  // namespace quorvel::settings
