/*
 * Runs the tray menu code against in-memory fakes and compares what the fakes recorded, the
 * returned values and the captured log. Menus are built in the UI language set by a process-wide
 * override, so a test that checks wording sets it before the call. The fakes carry the failures to
 * inject, and a log capture has to exist before the call whose messages it should hold. The last
 * test sends menu ids to the click handler and reads the effect from a fake window and the
 * recorded exit codes.
 */
#include "settings/tray_menu.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "fakes/fake_desktop.hpp"
#include "settings/log_capture.hpp"

namespace quorvel::settings {
namespace {

using testing::FakeAppControl;
using testing::FakeTrayHost;
using testing::FakeWindow;

// Flattens a menu to one string per entry, so a single vector comparison covers order, ids and
// labels. A separator becomes "---" and its own id and label are not looked at.
std::vector<std::string> labels(const platform::TrayMenu& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu.entries) {
    out.push_back(entry.kind == platform::TrayMenuEntry::Kind::Separator ? "---" : entry.id + "=" + entry.label);
  }
  return out;
}

class TrayMenuTest : public ::testing::Test {
 protected:
  // The override outlives the test that set it; clearing it keeps one test's language out of the
  // next.
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
};

TEST_F(TrayMenuTest, LabelsFollowTheUiLanguage) {
  struct Case {
    std::string_view ui_language;
    std::vector<std::string> labels;
  };
  const std::vector<std::string> english = {"show_main=Open main window", "---", "quit=Quit"};
  const std::vector<std::string> chinese = {"show_main=打开主界面", "---", "quit=退出"};
  // The tag check is case-sensitive and wants the whole "en", alone or before "-" or "_". "EN",
  // "e" and an empty tag therefore get the Chinese labels.
  const Case cases[] = {{"en", english}, {"en-US", english}, {"en_GB", english}, {"zh-CN", chinese},
                        {"EN", chinese}, {"e", chinese},     {"", chinese}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ui_language);
    override_ui_language_for_testing(is_english_language_tag(c.ui_language));
    FakeTrayHost tray;
    // The tray has to be known under this id first, or the update answers false and sets no menu.
    tray.trays["QuorVel Studio"] = {};
    EXPECT_EQ(update_tray_menu(tray, "QuorVel Studio"), Json(true));
    EXPECT_EQ(labels(tray.trays["QuorVel Studio"]), c.labels);
  }
}

TEST_F(TrayMenuTest, UpdateAnswersFalseOrTheShellsRefusal) {
  override_ui_language_for_testing(false);
  FakeTrayHost tray;
  EXPECT_EQ(update_tray_menu(tray, "QuorVel Studio"), Json(false));  // no tray with that id

  tray.trays["QuorVel Studio"] = {};
  tray.set_menu_failure = "menu is gone";
  EXPECT_EQ(update_tray_menu(tray, "QuorVel Studio").error(), "更新托盘菜单失败: menu is gone");

  tray.set_menu_failure.reset();
  // A menu that can't be built is not returned as an error, unlike a refused set_menu above: the
  // update answers false and the reason goes to the log, outer message first, then the failed
  // step, then the cause.
  tray.create_failure = platform::TrayMenuFailure{0, "no display"};
  testing::LogCapture log;
  EXPECT_EQ(update_tray_menu(tray, "QuorVel Studio"), Json(false));
  EXPECT_NE(log.text().find("创建托盘菜单失败: 创建打开主界面菜单失败: no display"), std::string::npos) << log.text();
}

TEST_F(TrayMenuTest, BuildFailuresNameTheStep) {
  override_ui_language_for_testing(true);
  struct Case {
    std::optional<std::size_t> entry;
    std::string_view key;
    std::string_view message;
  };
  // The index is the entry's place in the menu: 0 is show_main, 1 the separator, 2 quit. The
  // separator has no message of its own, so it shares the general one with a failure that names no
  // entry.
  const Case cases[] = {
      {0, "tray.create_show_main", "Failed to create the Open main window menu item: boom"},
      {1, "tray.build", "Failed to build the tray menu: boom"},
      {2, "tray.create_quit", "Failed to create the Quit menu item: boom"},
      {std::nullopt, "tray.build", "Failed to build the tray menu: boom"},
  };
  for (const auto& c : cases) {
    FakeTrayHost tray;
    tray.create_failure = platform::TrayMenuFailure{c.entry, "boom"};
    auto menu = build_tray_menu(tray);
    ASSERT_FALSE(menu.has_value());
    EXPECT_EQ(menu.error().key(), c.key);
    EXPECT_EQ(menu.error().user_message(), c.message);
  }
}

TEST_F(TrayMenuTest, CreateTrayIconUsesTheTrayIdAndWarnsWithoutIcon) {
  FakeTrayHost tray;
  tray.default_icon = false;
  testing::LogCapture log;
  ASSERT_TRUE(create_tray_icon(tray, "QuorVel Studio").has_value());
  ASSERT_EQ(tray.created.size(), 1U);
  EXPECT_EQ(tray.created[0].id, "QuorVel Studio");
  EXPECT_TRUE(tray.created[0].menu_on_left_click);
  EXPECT_EQ(tray.trays["QuorVel Studio"].entries.size(), 3U);
  EXPECT_NE(log.text().find("Failed to get default window icon for tray"), std::string::npos);
}

TEST_F(TrayMenuTest, MenuEvents) {
  FakeAppControl app;
  auto main = std::make_shared<FakeWindow>("main");
  // Starts in the states the handler must undo, so the flags checked below can't hold by default.
  main->skip_taskbar = true;
  main->minimized = true;
  app.windows["main"] = main;
  testing::LogCapture log;

  handle_tray_menu_event(app, "show_main");
  EXPECT_EQ(main->calls, (std::vector<std::string>{"set_skip_taskbar(false)", "unminimize", "show", "set_focus"}));
  EXPECT_TRUE(main->visible && main->focused && !main->minimized && !main->skip_taskbar);

  // Every step runs even when the window refuses the earlier ones.
  main->calls.clear();
  main->failure = "refused";
  handle_tray_menu_event(app, "show_main");
  EXPECT_EQ(main->calls.size(), 4U);

  app.windows.clear();
  handle_tray_menu_event(app, "show_main");  // main destroyed: nothing happens
  handle_tray_menu_event(app, "other_menu_item");
  EXPECT_TRUE(app.exit_codes.empty());
  // No window is left at this point, so quitting doesn't depend on the main window.
  handle_tray_menu_event(app, "quit");
  EXPECT_EQ(app.exit_codes, (std::vector<int>{0}));

  const auto logged = log.text();
  EXPECT_NE(logged.find("处理托盘菜单事件: show_main"), std::string::npos);
  EXPECT_NE(logged.find("未处理的菜单事件: other_menu_item"), std::string::npos);
  EXPECT_NE(logged.find("退出应用"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::settings
