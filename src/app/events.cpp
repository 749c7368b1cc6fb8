/*
 * Decides what happens on close requests, exit requests and tray events. The handlers keep no
 * state between calls: they check the event's kind, act through the window or app they are given,
 * and refuse a default action by setting a prevented flag on the event for the caller to read.
 */
#include "app/events.hpp"

#include "core/log.hpp"
#include "settings/tray_menu.hpp"

namespace quorvel::app {
namespace {

constexpr std::string_view kTarget = "quorvel_lib";

}  // namespace

void handle_window_event(EventWindow& window, WindowEvent& event, platform::AppControl& app,
                         const std::function<settings::AppSettings()>& read_settings) {
  if (event.kind != WindowEvent::Kind::CloseRequested) return;
  const std::string label = window.label();
  if (label.starts_with(kProjectWorkspacePrefix)) {
    // Set before destroy and kept even if that fails, so the ordinary close never runs as well.
    event.close_prevented = true;
    if (auto destroyed = window.destroy(); !destroyed) {
      log::error(kTarget, "项目工作台窗口关闭失败 (label={}): {}", label, destroyed.error());
    }
    return;
  }
  if (label != kMainWindowLabel) return;
  if (read_settings().minimizeToTrayOnClose) {
    event.close_prevented = true;
    // The tray's show_main brings it back; a failure here leaves the window as the shell left it.
    (void)window.hide();
    (void)window.set_skip_taskbar(true);
    return;
  }
  app.exit(0);
}

void handle_run_event(RunEvent& event) {
  if (event.kind != RunEvent::Kind::ExitRequested) return;
  // The test is for a code being present, not for its value: exit(0) carries a code and is let
  // through.
  if (!event.exit_code) {
    log::info(kTarget, "运行时触发退出请求（无存活窗口），阻止退出以保持托盘后台运行");
    event.exit_prevented = true;
    return;
  }
  log::info(kTarget, "收到用户主动退出请求 (code={})，退出应用", *event.exit_code);
}

void handle_tray_icon_event(const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click) return;
  log::debug(kTarget, "unhandled event {}", event.description);
}

void handle_tray_menu_event(platform::AppControl& app, std::string_view item_id) {
  settings::handle_tray_menu_event(app, item_id);
}

}  // namespace quorvel::app
