#include "settings/app_settings.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"
#include "settings/log_capture.hpp"

namespace quorvel::settings {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(AppSettingsJson, ParsesWithDefaultsAndRefusesWrongTypes) {
  struct Case {
    std::string_view text;
    std::optional<AppSettings> expected;  // nullopt: refused
    std::string_view error;
  };
  const AppSettings defaults;
  AppSettings tray_off;
  tray_off.showInTray = false;
  AppSettings all_set{false, false, true, true, std::string("/data/work")};
  const Case cases[] = {
      {R"({})", defaults, ""},
      {R"({"showInTray":false})", tray_off, ""},
      {R"({"showInTray":false,"minimizeToTrayOnClose":false,"launchOnStartup":true,"silentStartup":true,)"
       R"("projectStorageDir":"/data/work"})",
       all_set, ""},
      {R"({"projectStorageDir":null,"unknownKey":[1,2]})", defaults, ""},
      {R"({"ShowInTray":false})", defaults, ""},  // key case counts: unknown, ignored
      {R"({"showInTray":"no"})", std::nullopt, "invalid type: string \"no\", expected a boolean"},
      {R"({"silentStartup":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"launchOnStartup":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"projectStorageDir":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"([true])", std::nullopt, "invalid type: sequence, expected struct AppSettings"},
      {R"({"showInTray":true,"showInTray":false})", std::nullopt, "duplicate field `showInTray`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_app_settings(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
    }
  }
}

TEST(AppSettingsJson, WritesAllFiveKeysInOrder) {
  EXPECT_EQ(app_settings_to_json(AppSettings{}).dump(),
            R"({"showInTray":true,"minimizeToTrayOnClose":true,"launchOnStartup":false,"silentStartup":false,)"
            R"("projectStorageDir":null})");
  AppSettings with_dir;
  with_dir.projectStorageDir = "D:\\Work";
  EXPECT_EQ(app_settings_to_json(with_dir)["projectStorageDir"], "D:\\Work");
}

TEST(AppSettingsNormalize, TrimsUnicodeBlanksAndDropsBlankDirectory) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\u3000 ", std::nullopt},
      {"  /data/work \n", "/data/work"},
      {"\u00a0/data/my work\u2003", "/data/my work"},
  };
  for (const auto& c : cases) {
    AppSettings settings;
    settings.projectStorageDir = c.in;
    EXPECT_EQ(normalize_settings(settings).projectStorageDir, c.out);
  }
}

TEST(ProjectsRoot, ProjectsNameIsMatchedIgnoringAsciiCase) {
  struct Case {
    std::string_view path;
    std::string_view root;
  };
  const Case cases[] = {
      {"/data/Work", "/data/Work/projects"},
      {"/data/projects", "/data/projects"},
      {"/data/PROJECTS", "/data/PROJECTS"},
      {"/data/Projects/", "/data/Projects/"},
      {"/data/projects/..", "/data/projects/../projects"},
      {"/", "/projects"},
      {"/data/my-projects", "/data/my-projects/projects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(append_projects_dir(c.path).string(), c.root);
  }
  EXPECT_FALSE(is_projects_dir_name(std::filesystem::path("/data/proj\xff")));
}

TEST(StorageDirs, DefaultFollowsTestHomeThenProgramThenLegacy) {
  testing::FakeEnvironment env;
  testing::FakeKnownFolders folders;
  folders.home = "/home/u";
  folders.roaming = "/home/u/.config";
  const std::optional<std::filesystem::path> exe = std::filesystem::path("/opt/quorvel/bin/quorvel");

  env.vars["QUORVEL_TEST_HOME"] = "  /tmp/test home \t";
  EXPECT_EQ(default_storage_dir(env, folders, exe, "QuorVel"), "/tmp/test home");
  EXPECT_EQ(append_projects_dir(default_storage_dir(env, folders, exe, "QuorVel")), "/tmp/test home/projects");

  env.vars["QUORVEL_TEST_HOME"] = "   ";  // blanks only: ignored
  EXPECT_EQ(default_storage_dir(env, folders, exe, "QuorVel"), "/opt/quorvel/bin");
  EXPECT_EQ(default_storage_dir(env, folders, std::filesystem::path("/opt/quorvel/bin/"), "QuorVel"), "/opt/quorvel");
  EXPECT_EQ(default_storage_dir(env, folders, std::nullopt, "QuorVel"), "/home/u/.config/QuorVel");
  // Nothing left before the program's name: the former default.
  EXPECT_EQ(default_storage_dir(env, folders, std::filesystem::path("/quorvel"), "QuorVel"), "/home/u/.config/QuorVel");

  folders.roaming.reset();
  EXPECT_EQ(legacy_storage_dir(env, folders, "QuorVel"), "/home/u/.local/share/QuorVel");
}

class SettingsServiceTest : public ::testing::Test {
 protected:
  SettingsPlaces places() const {
    return SettingsPlaces{root_ / "config", root_ / "program", root_ / "legacy"};
  }
  std::filesystem::path settings_file() const { return root_ / "config" / "settings.json"; }
  TempDir root_{"settings"};
};

TEST_F(SettingsServiceTest, LoadsDefaultsWhenTheFileIsMissingOrInvalid) {
  {
    SettingsService service(places());
    EXPECT_EQ(service.current(), AppSettings{});
  }
  write_text(settings_file(), R"({"showInTray":"no","silentStartup":true})");
  testing::LogCapture log;
  SettingsService service(places());
  EXPECT_EQ(service.current(), AppSettings{});  // the whole file is ignored, not only the bad key
  const auto logged = log.text();
  EXPECT_NE(logged.find("[quorvel_lib::settings]"), std::string::npos);
  EXPECT_NE(logged.find("解析设置文件失败，将使用默认设置。路径: " + settings_file().string() +
                        ", 错误: invalid type: string \"no\", expected a boolean"),
            std::string::npos)
      << logged;
  EXPECT_EQ(read_text(settings_file()), R"({"showInTray":"no","silentStartup":true})");  // left as it was
}

TEST_F(SettingsServiceTest, LoadNormalizesAndSaveRewritesTheWholeFile) {
  write_text(settings_file(), R"({"showInTray":false,"projectStorageDir":"  )" + (root_ / "store").string() +
                                  R"(  ","extra":1})");
  SettingsService service(places());
  auto loaded = service.current();
  EXPECT_FALSE(loaded.showInTray);
  EXPECT_TRUE(loaded.minimizeToTrayOnClose);
  EXPECT_EQ(loaded.projectStorageDir, (root_ / "store").string());
  EXPECT_EQ(service.configured_storage_dir(), root_ / "store");

  loaded.silentStartup = true;
  ASSERT_TRUE(service.save(loaded).has_value());
  EXPECT_EQ(read_text(settings_file()), "{\n  \"showInTray\": false,\n  \"minimizeToTrayOnClose\": true,\n"
                                        "  \"launchOnStartup\": false,\n  \"silentStartup\": true,\n"
                                        "  \"projectStorageDir\": \"" +
                                            (root_ / "store").string() + "\"\n}");
  EXPECT_TRUE(service.current().silentStartup);

  // Back to the default directory: the current root must exist to be moved from.
  std::filesystem::create_directories(root_ / "store" / "projects");
  AppSettings blank;
  blank.projectStorageDir = "   ";
  ASSERT_TRUE(service.save(blank).has_value());
  EXPECT_NE(read_text(settings_file()).find("\"projectStorageDir\": null"), std::string::npos);
  EXPECT_EQ(service.current().projectStorageDir, std::nullopt);
}

TEST_F(SettingsServiceTest, SaveMovesProjectsToTheNewStorageDirectory) {
  write_text(root_ / "program" / "projects" / "p1" / "project_config.json", "{}");
  SettingsService service(places());
  AppSettings moved;
  moved.projectStorageDir = (root_ / "Work").string();
  ASSERT_TRUE(service.save(moved).has_value());
  EXPECT_EQ(read_text(root_ / "Work" / "projects" / "p1" / "project_config.json"), "{}");
  EXPECT_TRUE(std::filesystem::exists(root_ / "program" / "projects" / "p1"));  // a copy, not a move
  EXPECT_EQ(service.projects_root(), root_ / "Work" / "projects");

  // Only the on/off options change: nothing is copied (the target holds p1 already, so a copy
  // would be refused).
  moved.showInTray = false;
  ASSERT_TRUE(service.save(moved).has_value());
}

TEST_F(SettingsServiceTest, FailedSaveKeepsTheOldValues) {
  // A directory where settings.json should be: the write fails.
  std::filesystem::create_directories(settings_file());
  SettingsService service(places());
  AppSettings changed;
  changed.silentStartup = true;
  auto saved = service.save(changed);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().is<CoreError::IoContext>() || saved.error().is<CoreError::Io>())
      << saved.error().display_text();
  EXPECT_FALSE(service.current().silentStartup);

  // A refused move fails before anything is written.
  std::filesystem::remove(settings_file());
  AppSettings nested;
  nested.projectStorageDir = (root_ / "program" / "projects" / "x").string();
  override_ui_language_for_testing(true);
  saved = service.save(nested);
  override_ui_language_for_testing(std::nullopt);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().key(), "settings.project_target_nested");
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(service.current().projectStorageDir, std::nullopt);
}

TEST_F(SettingsServiceTest, LegacyProjectsAreCopiedOnlyOnce) {
  write_text(root_ / "legacy" / "projects" / "old" / "project_config.json", R"({"id":"old"})");
  {
    testing::LogCapture log;
    SettingsService service(places());
    service.current();
    EXPECT_NE(log.text().find("已迁移历史默认项目目录: " + (root_ / "legacy" / "projects").string() + " -> " +
                              (root_ / "program" / "projects").string()),
              std::string::npos);
  }
  EXPECT_EQ(read_text(root_ / "program" / "projects" / "old" / "project_config.json"), R"({"id":"old"})");
  EXPECT_TRUE(std::filesystem::exists(root_ / "legacy" / "projects" / "old"));  // left in place

  // The user deletes the project; the next start must not bring it back.
  std::filesystem::remove_all(root_ / "program" / "projects" / "old");
  SettingsService next_start(places());
  next_start.current();
  EXPECT_FALSE(std::filesystem::exists(root_ / "program" / "projects" / "old"));
}

TEST_F(SettingsServiceTest, LegacyCopyIsRetriedOnlyAfterAnIoFailure) {
  write_text(root_ / "legacy" / "projects" / "old" / "a.txt", "a");
  write_text(root_ / "program" / "projects", "a file where the default root should be");
  {
    testing::LogCapture log;
    SettingsService service(places());
    service.current();
    EXPECT_NE(log.text().find("迁移历史默认项目目录失败: IO 错误: "), std::string::npos) << log.text();
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "config" / ".legacy_projects_copied"));

  std::filesystem::remove(root_ / "program" / "projects");
  std::filesystem::create_directories(root_ / "program" / "projects" / "old");  // now a conflict
  {
    testing::LogCapture log;
    SettingsService service(places());
    service.current();
    EXPECT_NE(log.text().find("迁移历史默认项目目录失败: 目标项目目录已存在"), std::string::npos) << log.text();
  }
  // A refusal counts as done: removing the conflicting project does not let the copy run later.
  EXPECT_TRUE(std::filesystem::exists(root_ / "config" / ".legacy_projects_copied"));
  std::filesystem::remove_all(root_ / "program" / "projects" / "old");
  SettingsService service(places());
  service.current();
  EXPECT_FALSE(std::filesystem::exists(root_ / "program" / "projects" / "old"));
}

TEST_F(SettingsServiceTest, LegacyCopyIsSkippedWhenTheUserChoseADirectory) {
  write_text(root_ / "legacy" / "projects" / "old" / "a.txt", "a");
  write_text(settings_file(), R"({"projectStorageDir":")" + (root_ / "mine").string() + R"("})");
  SettingsService service(places());
  service.current();
  EXPECT_FALSE(std::filesystem::exists(root_ / "program" / "projects"));
  EXPECT_FALSE(std::filesystem::exists(service.legacy_copy_marker_path()));
}

}  // namespace
}  // namespace quorvel::settings
