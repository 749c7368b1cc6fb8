/*
 * Calls the command functions for settings, logging and desktop actions directly, with fakes in
 * place of the store, windows, dialogs, opener and clipboard. A command answers either a JSON
 * value or an error text meant for the user, and the fakes record what reached them, so the tests
 * check both sides. The fixture selects the Chinese texts before a test and lifts the override
 * afterwards; a test that expects English switches the language itself. The log level and the
 * migration flag are process-wide, so the tests that use them depend on the order of their calls.
 */
#include "settings/settings_commands.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_desktop.hpp"
#include "fakes/fake_settings_store.hpp"
#include "fakes/temp_dir.hpp"
#include "settings/log_capture.hpp"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

class CommandsTest : public ::testing::Test {
 protected:
  // false selects the Chinese messages and true the English ones. The expected texts below rely on
  // this, not on the language of the machine.
  void SetUp() override { override_ui_language_for_testing(false); }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
};

TEST_F(CommandsTest, TheSettingsNoticeIsAnsweredOnce) {
  TempDir dir("commands-notice");
  write_text(dir / "config" / "settings.json", "{ torn");
  SettingsService service({dir / "config", dir / "program", dir / "legacy"});
  // Taking the notice also clears it, which is why the second call at the end answers null. The
  // torn file is reported with the path where its damaged copy is kept.
  const auto notice = take_settings_notice(service);
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ((*notice)["file"], (dir / "config" / "settings.json").string());
  EXPECT_TRUE((*notice)["keptAt"].get<std::string>().starts_with((dir / "config" / "settings.damaged-").string()))
      << notice->dump();
  // The directory is new, so there are no earlier good settings to fall back on.
  EXPECT_EQ((*notice)["usingLastGood"], false);
  EXPECT_EQ(take_settings_notice(service), Json(nullptr));
}

TEST_F(CommandsTest, ProjectsRootIsTheOneTheStoreUses) {
  TempDir dir("commands-projects-root");
  SettingsService service({dir / "config", dir / "test-home", dir / "legacy"});
  // The default storage directory's projects folder.
  EXPECT_EQ(get_projects_root(service), Json((dir / "test-home" / "projects").string()));

  // A chosen directory: its projects folder, or itself when it already is one (any letter case).
  fs::create_directories(dir / "test-home" / "projects");
  fs::create_directories(dir / "work");
  AppSettings chosen;
  // This directory is not itself named "projects", so the root becomes its projects subfolder. The
  // later choice, "Projects", is taken as it stands.
  chosen.projectStorageDir = (dir / "work").string();
  const auto to_work = save_settings(service, chosen);
  ASSERT_TRUE(to_work.has_value()) << to_work.error();
  EXPECT_EQ(get_projects_root(service), Json((dir / "work" / "projects").string()));
  chosen.projectStorageDir = (dir / "Projects").string();
  const auto to_projects = save_settings(service, chosen);
  ASSERT_TRUE(to_projects.has_value()) << to_projects.error();
  EXPECT_EQ(get_projects_root(service), Json((dir / "Projects").string()));
}

TEST_F(CommandsTest, GetAndSaveSettings) {
  TempDir dir("commands-settings");
  SettingsService service({dir / "config", dir / "program", dir / "legacy"});
  // Comparing the dumped text fixes the key order and the explicit null as well as the values.
  EXPECT_EQ(get_settings(service)->dump(),
            R"({"showInTray":true,"minimizeToTrayOnClose":true,"launchOnStartup":false,"silentStartup":false,)"
            R"("projectStorageDir":null})");

  // An object holding only silentStartup saves the other values at their defaults.
  auto parsed = app_settings_from_json(Json::parse(R"({"silentStartup":true})"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(save_settings(service, *parsed), Json(true));
  EXPECT_EQ((*get_settings(service))["silentStartup"], true);

  // A failed save answers the user message and leaves the values as they were.
  AppSettings elsewhere;
  // With no directory chosen, the current root is program/projects. The new choice would put the
  // projects at program/projects/inner/projects, inside that root, so the save is refused.
  elsewhere.projectStorageDir = (dir / "program" / "projects" / "inner").string();
  fs::create_directories(dir / "program" / "projects");
  override_ui_language_for_testing(true);
  auto refused = save_settings(service, elsewhere);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("The new project directory cannot be inside the current projects directory."))
      << refused.error();
  // Still null: the refused directory must not show up in the settings that are read afterwards.
  EXPECT_EQ((*get_settings(service))["projectStorageDir"], nullptr);
}

TEST_F(CommandsTest, LogConfigCommands) {
  testing::FakeSettingsStore store;
  // An empty store is no error: the defaults are answered.
  EXPECT_EQ(get_log_config(store)->dump(), R"({"enabled":true,"level":"info"})");
  // A repeated key is refused with an error naming it, instead of letting one of the two values
  // win.
  store.rows["log_config"] = R"({"enabled":true,"enabled":false})";
  auto broken = get_log_config(store);
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().find("duplicate field `enabled`"), std::string::npos) << broken.error();

  // The capture has to be in place before the next call, or the update record would not reach the
  // file read below.
  testing::LogCapture log;
  EXPECT_EQ(set_log_config(store, LogConfig{true, "debug"}), Json(true));
  // One call changes two things: the stored row and the level of the running process.
  EXPECT_EQ(store.rows["log_config"], R"({"enabled":true,"level":"debug"})");
  EXPECT_EQ(log::max_level(), log::Level::Debug);
  EXPECT_NE(log.text().find("日志配置已更新: enabled=true, level=debug"), std::string::npos);

  EXPECT_EQ(set_log_config(store, LogConfig{false, "trace"}), Json(true));
  // enabled=false wins over the level: "trace" would let the most through, yet the maximum becomes
  // Off. The level from the call before was Debug, so the missing record shows that the new level
  // already applies when the record is logged.
  EXPECT_EQ(log::max_level(), log::Level::Off);
  EXPECT_EQ(log.text().find("enabled=false"), std::string::npos);  // its own record is not written either

  // A store failure leaves the running level alone.
  store.fail_set = database_error("disk I/O error");
  EXPECT_EQ(set_log_config(store, LogConfig{true, "error"}).error(), "数据库错误: disk I/O error");
  EXPECT_EQ(log::max_level(), log::Level::Off);
}

TEST_F(CommandsTest, AppLogMapsLevelsAndTargets) {
  testing::LogCapture log;
  // Sets the level without a store. It is needed because the maximum is process-wide and an
  // earlier test in the same process can leave it at Off.
  apply_log_config(LogConfig{true, "info"});
  // The level is trimmed and matched in any letter case, so "  WARNING " is written as WARN. An
  // unknown level such as "fatal" falls back to INFO. A target that is absent or blank becomes
  // "frontend", and any other is trimmed.
  EXPECT_EQ(app_log("  WARNING ", "disk almost full", std::nullopt), Json(true));
  EXPECT_EQ(app_log("fatal", " kept as sent ", std::string_view("   ")), Json(true));
  EXPECT_EQ(app_log("Error", "boom", std::string_view(" ui::editor ")), Json(true));
  EXPECT_EQ(app_log("debug", "too detailed", std::nullopt), Json(true));  // above the maximum: nothing
  const auto text = log.text();
  EXPECT_NE(text.find("[WARN]\x1b[0m\x1b[90m[frontend]\x1b[0m disk almost full"), std::string::npos) << text;
  // The file holds the terminal colour codes too, so they are part of the search text. Two spaces
  // stand before "kept": one separates the fields and the other belongs to the message, which is
  // not trimmed.
  EXPECT_NE(text.find("[INFO]\x1b[0m\x1b[90m[frontend]\x1b[0m  kept as sent "), std::string::npos) << text;
  EXPECT_NE(text.find("[ERROR]\x1b[0m\x1b[90m[ui::editor]\x1b[0m boom"), std::string::npos) << text;
  EXPECT_EQ(text.find("too detailed"), std::string::npos);
}

TEST_F(CommandsTest, StartUpRecordsAreEmpty) {
  EXPECT_EQ(get_init_error(), Json(nullptr));
  EXPECT_EQ(get_migration_result(), Json(false));
  // The flag is process-wide. The first read after this answers true and clears it, so nothing is
  // left set for a later test.
  raise_migration_flag();
  EXPECT_EQ(get_migration_result(), Json(true));
  EXPECT_EQ(get_migration_result(), Json(false));  // reading clears it
}

TEST_F(CommandsTest, OpenExternalOpensOnlyWebAddresses) {
  struct Case {
    std::string_view url;
    std::optional<std::string_view> opened;  // nullopt: refused
  };
  // A colon alone does not make a scheme: "localhost:3000" is taken as host and port and gets the
  // https prefix, while "mailto:" and "ms-settings:" are refused.
  const Case cases[] = {
      {"https://example.com/a?b=c", "https://example.com/a?b=c"},
      {"http://example.com", "http://example.com"},
      {"example.com/path", "https://example.com/path"},
      {"example.com:8080/x", "https://example.com:8080/x"},
      {"localhost:3000", "https://localhost:3000"},
      {"HTTP://example.com", "https://HTTP://example.com"},  // the prefix test is case-sensitive
      {"mailto:someone@example.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"ftp://example.com", std::nullopt},
      {"ms-settings:privacy", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A new opener for each case, so that urls holds nothing from the case before.
    testing::FakeOpener opener;
    auto answer = open_external(opener, c.url);
    if (c.opened) {
      EXPECT_EQ(answer, Json(true));
      EXPECT_EQ(opener.urls, std::vector<std::string>{std::string(*c.opened)});
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_TRUE(answer.error().starts_with("打开链接失败: 不支持的链接协议: ")) << answer.error();
      // A refused address must never reach the opener; the error text alone would not show that.
      EXPECT_TRUE(opener.urls.empty());
    }
  }
  testing::FakeOpener failing;
  failing.failure = "no browser";
  EXPECT_EQ(open_external(failing, "https://x").error(), "打开链接失败: no browser");
}

TEST_F(CommandsTest, WindowTheme) {
  struct Case {
    std::string_view theme;
    // nullopt means that the window is given no fixed theme. "Dark" ends up there too, because the
    // names are matched with their letter case.
    std::optional<platform::WindowTheme> set;
  };
  const Case cases[] = {{"light", platform::WindowTheme::Light},
                        {"dark", platform::WindowTheme::Dark},
                        {"", std::nullopt},
                        {"system", std::nullopt},
                        {"Dark", std::nullopt}};
  for (const auto& c : cases) {
    testing::FakeWindow window("project-workspace-1");
    EXPECT_EQ(set_window_theme(window, c.theme), Json(nullptr));
    // The fake's theme is an optional inside an optional. The outer one tells whether the window
    // was called at all, the inner one which theme it was given.
    ASSERT_TRUE(window.theme.has_value());
    EXPECT_EQ(*window.theme, c.set);
  }
  testing::FakeWindow refusing("main");
  refusing.failure = "window closed";
  EXPECT_EQ(set_window_theme(refusing, "dark").error(), "设置主题失败: window closed");
}

TEST_F(CommandsTest, PickDirectory) {
  testing::FakeDialogs dialogs;
  // The fake hands these out one per call, in order: a picked folder, a cancelled dialog, a path
  // that is not UTF-8 and a failure. The four calls below have to keep this order.
  dialogs.folder_answers = {std::optional<fs::path>("/home/u/Work"), std::optional<fs::path>{},
                            std::optional<fs::path>("/home/u/bad\xff"), std::unexpected(std::string("not a file URI"))};
  EXPECT_EQ(pick_directory(dialogs, std::string("  /home/u  ")), Json("/home/u/Work"));
  EXPECT_EQ(pick_directory(dialogs, std::string(" \t ")), Json(nullptr));  // cancelled
  // JSON text must be UTF-8, so the byte 0xff comes back as the replacement character U+FFFD,
  // whose bytes are ef bf bd.
  EXPECT_EQ(pick_directory(dialogs, std::nullopt), Json("/home/u/bad\xef\xbf\xbd"));
  EXPECT_EQ(pick_directory(dialogs, std::nullopt).error(), "读取所选目录路径失败: not a file URI");
  ASSERT_EQ(dialogs.folder_requests.size(), 4U);
  EXPECT_EQ(dialogs.folder_requests[0].title, "Select directory");
  EXPECT_EQ(dialogs.folder_requests[0].start_dir, fs::path("/home/u"));
  // A start directory of blanks counts as none, just like one that was not given. The request
  // before shows that a real one is trimmed.
  EXPECT_EQ(dialogs.folder_requests[1].start_dir, std::nullopt);
  EXPECT_EQ(dialogs.folder_requests[2].start_dir, std::nullopt);
}

TEST_F(CommandsTest, SmallDesktopCommands) {
  testing::FakeAppControl app;
  EXPECT_EQ(restart_app(app), Json(true));
  // The restart is asked for with a delay of 100 ms, and the command answers without waiting for
  // it.
  EXPECT_EQ(app.restarts, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100)});

  testing::FakeOpener opener;
  EXPECT_EQ(check_for_updates(opener), Json(true));
  EXPECT_EQ(opener.urls, std::vector<std::string>{std::string(kReleasePageUrl)});
  opener.failure = "no browser";
  EXPECT_EQ(check_for_updates(opener).error(), "打开更新页面失败: no browser");

  testing::FakeClipboard clipboard;
  EXPECT_EQ(copy_text_to_clipboard(clipboard, "复制 me"), Json(true));
  EXPECT_EQ(clipboard.written, std::vector<std::string>{"复制 me"});
  clipboard.failure = "The native clipboard is not accessible due to being held by another party.";
  EXPECT_EQ(copy_text_to_clipboard(clipboard, "x").error(),
            "写入系统剪贴板失败: The native clipboard is not accessible due to being held by another party.");
  EXPECT_EQ(clipboard_task_failure("task panicked"), "剪贴板任务执行失败: task panicked");

  testing::FakeWindow window("project-workspace-7");
  EXPECT_EQ(center_project_workspace_window_title(window, "Any title"), Json(false));
  // The answer false goes with an untouched window: no call was recorded on it.
  EXPECT_TRUE(window.calls.empty());
}

}  // namespace
}  // namespace quorvel::settings
