// The window, run and tray handlers: what closing a window means and when the program ends.
#include "app/events.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_setup_host.hpp"
#include "settings/log_capture.hpp"

namespace quorvel::app {
namespace {

using testing::FakeAppControl;
using testing::FakeEventWindow;

// Default settings with one flag changed, so two runs with the same label differ in nothing but
// that flag.
settings::AppSettings with_minimize(bool minimize) {
  settings::AppSettings s;
  s.minimizeToTrayOnClose = minimize;
  return s;
}

// The label alone picks the rule. `project-workspace-`, dash included, is a prefix: such a window
// is destroyed and the event's own close prevented, whatever the tray setting. The prefix is
// enough without a number behind it, but without the dash it does not match. `main` is compared
// exactly and with case, so `Main` and the other labels get no window call, no exit and no
// prevention.
TEST(WindowEvents, CloseRequestsByLabel) {
  struct Case {
    std::string label;
    bool minimize_to_tray;
    bool prevented;
    std::vector<std::string> window_calls;
    // Closing `main` without the tray option leaves the close unprevented and also asks for exit
    // code 0; with the option the window is hidden and no exit is asked for.
    std::vector<int> exit_codes;
  };
  const Case cases[] = {
      {"project-workspace-12", false, true, {"destroy"}, {}},
      {"project-workspace-", true, true, {"destroy"}, {}},
      {"project-workspace", true, false, {}, {}},
      {"main", true, true, {"hide", "set_skip_taskbar(true)"}, {}},
      {"main", false, false, {}, {0}},
      {"Main", false, false, {}, {}},
      {"credits-detail", false, false, {}, {}},
      {"video-player-1", true, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + (c.minimize_to_tray ? " minimize" : " close"));
    FakeEventWindow window(c.label);
    FakeAppControl app;
    // Counts how often the handler calls back for settings, so a read made for a window that does
    // not need them shows up.
    int settings_reads = 0;
    WindowEvent event{WindowEvent::Kind::CloseRequested};
    handle_window_event(window, event, app, [&] {
      ++settings_reads;
      return with_minimize(c.minimize_to_tray);
    });
    EXPECT_EQ(event.close_prevented, c.prevented);
    EXPECT_EQ(window.calls, c.window_calls);
    EXPECT_EQ(app.exit_codes, c.exit_codes);
    EXPECT_EQ(settings_reads, c.label == "main" ? 1 : 0);  // the settings lock only for `main`
  }
}

TEST(WindowEvents, FailuresKeepTheCloseDecision) {
  testing::LogCapture log;
  FakeAppControl app;
  FakeEventWindow workspace("project-workspace-3");
  workspace.failure = "window is busy";
  WindowEvent close{WindowEvent::Kind::CloseRequested};
  handle_window_event(workspace, close, app, [] { return with_minimize(true); });
  EXPECT_TRUE(close.close_prevented);  // the window stays; its close is still prevented
  // The log line must carry both the window's label and the shell's own error text.
  EXPECT_NE(log.text().find("项目工作台窗口关闭失败 (label=project-workspace-3): window is busy"), std::string::npos)
      << log.text();

  // Hiding `main` may fail: it is still not closed, and both steps are tried.
  FakeEventWindow main("main");
  main.failure = "no";
  WindowEvent close_main{WindowEvent::Kind::CloseRequested};
  handle_window_event(main, close_main, app, [] { return with_minimize(true); });
  EXPECT_TRUE(close_main.close_prevented);
  EXPECT_EQ(main.calls, (std::vector<std::string>{"hide", "set_skip_taskbar(true)"}));
  // `app` served both windows, so this covers the workspace too: neither failure may turn into an
  // exit.
  EXPECT_TRUE(app.exit_codes.empty());
}

// `main` with the tray option off would exit on a close request, so an untouched window and app
// here prove that the event's kind is checked.
TEST(WindowEvents, OtherEventsAreIgnored) {
  FakeEventWindow window("main");
  FakeAppControl app;
  WindowEvent event{WindowEvent::Kind::Other};
  handle_window_event(window, event, app, [] { return with_minimize(false); });
  EXPECT_FALSE(event.close_prevented);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(app.exit_codes.empty());
}

// A request without a code is prevented, which keeps the tray alive. What counts is whether a code
// is present, not its value: 0 ends the program just as 3 does.
TEST(RunEvents, OnlyAnExitWithACodeEndsTheProgram) {
  testing::LogCapture log;
  RunEvent last_window_gone{RunEvent::Kind::ExitRequested, std::nullopt};
  handle_run_event(last_window_gone);
  EXPECT_TRUE(last_window_gone.exit_prevented);

  RunEvent quit{RunEvent::Kind::ExitRequested, 0};
  handle_run_event(quit);
  EXPECT_FALSE(quit.exit_prevented);
  RunEvent failed{RunEvent::Kind::ExitRequested, 3};
  handle_run_event(failed);
  EXPECT_FALSE(failed.exit_prevented);

  // It lacks a code like the first request, so only its kind keeps it from being prevented.
  RunEvent other{RunEvent::Kind::Other, std::nullopt};
  handle_run_event(other);
  EXPECT_FALSE(other.exit_prevented);

  const auto text = log.text();
  EXPECT_NE(text.find("运行时触发退出请求（无存活窗口），阻止退出以保持托盘后台运行"), std::string::npos) << text;
  EXPECT_NE(text.find("收到用户主动退出请求 (code=0)，退出应用"), std::string::npos) << text;
  EXPECT_NE(text.find("收到用户主动退出请求 (code=3)，退出应用"), std::string::npos) << text;
}

// A plain click must leave no "unhandled" line, while a double click or a leave is logged under
// the name given in the event.
TEST(TrayEvents, IconClicksAreLeftToTheMenuOthersOnlyLogged) {
  testing::LogCapture log;
  handle_tray_icon_event({TrayIconEvent::Kind::Click, "Click"});
  handle_tray_icon_event({TrayIconEvent::Kind::DoubleClick, "DoubleClick"});
  handle_tray_icon_event({TrayIconEvent::Kind::Leave, "Leave"});
  const auto text = log.text();
  EXPECT_EQ(text.find("unhandled event Click"), std::string::npos) << text;
  EXPECT_NE(text.find("unhandled event DoubleClick"), std::string::npos) << text;
  EXPECT_NE(text.find("unhandled event Leave"), std::string::npos) << text;
}

TEST(TrayEvents, MenuItemsRestoreMainOrQuit) {
  FakeAppControl app;
  auto main = std::make_shared<testing::FakeWindow>("main");
  // Hidden from the taskbar and minimized is the state that restoring must undo, so both flags
  // start out set.
  main->skip_taskbar = true;
  main->minimized = true;
  app.windows["main"] = main;
  handle_tray_menu_event(app, "show_main");
  // Order matters to this check: the taskbar entry comes back first and focus is asked for last,
  // once the window is shown.
  EXPECT_EQ(main->calls, (std::vector<std::string>{"set_skip_taskbar(false)", "unminimize", "show", "set_focus"}));
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->skip_taskbar);

  handle_tray_menu_event(app, "other-menu-item");
  EXPECT_TRUE(app.exit_codes.empty());
  handle_tray_menu_event(app, "quit");
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});

  // `main` already destroyed: nothing happens.
  app.windows.clear();
  // The list still holds the single 0 from `quit`, so a missing window neither adds an exit nor
  // crashes the handler.
  handle_tray_menu_event(app, "show_main");
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

}  // namespace
}  // namespace quorvel::app
