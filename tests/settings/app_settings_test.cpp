#include "settings/app_settings.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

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

TEST(StorageDirs, SettingsPlacesFollowTestHomeThenDataHomeThenLegacy) {
  testing::FakeEnvironment env;
  testing::FakeKnownFolders folders;
  folders.home = "/home/u";
  folders.roaming = "/home/u/.config";
  struct Case {
    std::string name;
    std::map<std::string, std::string, std::less<>> vars;
    bool has_home;
    std::filesystem::path storage;  // the default storage directory
  };
  const Case cases[] = {
      {"XDG_DATA_HOME set", {{"XDG_DATA_HOME", "/data/xdg"}}, true, "/data/xdg/QuorVel"},
      {"XDG_DATA_HOME unset", {}, true, "/home/u/.local/share/QuorVel"},
      {"XDG_DATA_HOME relative: invalid, ignored", {{"XDG_DATA_HOME", "data"}}, true, "/home/u/.local/share/QuorVel"},
      {"XDG_DATA_HOME empty", {{"XDG_DATA_HOME", ""}}, true, "/home/u/.local/share/QuorVel"},
      {"test home, trimmed",
       {{"QUORVEL_TEST_HOME", "  /tmp/test home \t"}, {"XDG_DATA_HOME", "/data/xdg"}},
       true,
       "/tmp/test home"},
      {"test home of blanks: ignored", {{"QUORVEL_TEST_HOME", "   "}}, true, "/home/u/.local/share/QuorVel"},
      {"no home, no data home: the former default", {}, false, "/home/u/.config/QuorVel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.vars = c.vars;
    folders.home = c.has_home ? std::optional<std::filesystem::path>("/home/u") : std::nullopt;
    const auto places = settings_places(env, folders, "/cfg/QuorVel", "QuorVel");
    EXPECT_EQ(places.config_dir, "/cfg/QuorVel");
    EXPECT_EQ(places.default_storage_dir, c.storage);
    EXPECT_EQ(places.legacy_storage_dir, "/home/u/.config/QuorVel");
  }
  // The projects land in the data directory's projects folder.
  env.vars.clear();
  folders.home = "/home/u";
  EXPECT_EQ(append_projects_dir(settings_places(env, folders, "/cfg", "QuorVel").default_storage_dir),
            "/home/u/.local/share/QuorVel/projects");

  folders.roaming.reset();
  EXPECT_EQ(legacy_storage_dir(env, folders, "QuorVel"), "/home/u/.local/share/QuorVel");
}

class SettingsServiceTest : public ::testing::Test {
 protected:
  SettingsPlaces places() const { return SettingsPlaces{root_ / "config", root_ / "program", root_ / "legacy"}; }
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

// The copies of settings.json kept beside it, name -> bytes.
std::map<std::string, std::string> kept_settings_copies(const std::filesystem::path& dir) {
  std::map<std::string, std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("settings.damaged-") && name.ends_with(".json")) kept[name] = read_text(entry.path());
  }
  return kept;
}

// A settings.json that does not parse costs nothing: the last good copy of the previous save
// stands in for it when there is one, its bytes are kept beside it before anything writes over
// it, and the user is told once where.
TEST_F(SettingsServiceTest, ADamagedSettingsFileIsKeptAndTheLastGoodSettingsStandIn) {
  const std::string store = (root_ / "MyVideos").string();
  const std::string torn = R"({"showInTray":false,"projectStorageDir":")" + store.substr(0, 5);
  AppSettings mine;
  mine.projectStorageDir = store;
  mine.silentStartup = true;
  std::filesystem::create_directories(root_ / "program" / "projects");  // the root a save moves from
  struct Case {
    std::string name;
    bool saved_before;  // a save made the last good copy
    AppSettings expected;
  };
  const Case cases[] = {{"with a last good copy", true, mine}, {"without one", false, AppSettings{}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_ / "config");
    if (c.saved_before) {
      SettingsService before(places());
      ASSERT_TRUE(before.save(mine).has_value());
    }
    write_text(settings_file(), torn);

    SettingsService service(places());
    EXPECT_EQ(service.current(), c.expected);
    EXPECT_EQ(read_text(settings_file()), torn);  // the load writes nothing over it
    const auto kept = kept_settings_copies(root_ / "config");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->second, torn);
    const auto notice = service.take_notice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->damaged_file, settings_file());
    EXPECT_EQ(notice->kept_at, root_ / "config" / kept.begin()->first);
    EXPECT_EQ(notice->using_last_good, c.saved_before);
    EXPECT_EQ(service.take_notice(), std::nullopt);  // told once

    // A later start with the same bytes: kept already, nothing to tell.
    SettingsService restarted(places());
    EXPECT_EQ(restarted.current(), c.expected);
    EXPECT_EQ(restarted.take_notice(), std::nullopt);
    EXPECT_EQ(kept_settings_copies(root_ / "config").size(), 1u);

    // A save writes the sound settings; the damaged bytes stay where they were kept.
    AppSettings next = c.expected;
    next.launchOnStartup = true;
    ASSERT_TRUE(restarted.save(next).has_value());
    EXPECT_EQ(parse_app_settings(read_text(settings_file())), next);
    EXPECT_EQ(parse_app_settings(read_text(restarted.last_good_path())), next);
    EXPECT_EQ(kept_settings_copies(root_ / "config"), kept);
  }
}

// A settings.json that is there but cannot be read is told as a damaged one is, with nothing
// kept yet; a save keeps its bytes when they read by then, else moves the file aside whole.
TEST_F(SettingsServiceTest, ASettingsFileThatCannotBeReadIsToldAndKeptBeforeASave) {
  std::filesystem::create_directories(root_ / "config");
  for (const bool readable_by_the_save : {true, false}) {
    SCOPED_TRACE(readable_by_the_save ? "readable by the save" : "still unreadable");
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "config")) std::filesystem::remove(entry);
    const auto other = root_ / "config" / "elsewhere.json";
    std::filesystem::create_symlink(other, settings_file());
    std::filesystem::create_symlink(settings_file(), other);  // a link loop: no bytes can be read

    SettingsService service(places());
    EXPECT_EQ(service.current(), AppSettings{});
    const auto notice = service.take_notice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->damaged_file, settings_file());
    EXPECT_TRUE(notice->kept_at.empty());
    EXPECT_FALSE(notice->using_last_good);
    EXPECT_NE(notice->reason.find("symbolic links"), std::string::npos) << notice->reason;

    if (readable_by_the_save) {
      std::filesystem::remove(other);
      write_text(other, "{\"showInTray\": tru");
    }
    AppSettings changed;
    changed.showInTray = false;
    ASSERT_TRUE(service.save(changed).has_value());
    EXPECT_EQ(parse_app_settings(read_text(settings_file())), changed);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "config")) {
      if (entry.path().filename().string().starts_with("settings.damaged-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    if (readable_by_the_save) {
      EXPECT_EQ(read_text(aside.front()), "{\"showInTray\": tru");
    } else {
      EXPECT_TRUE(std::filesystem::is_symlink(aside.front()));  // moved aside as it was
    }
  }
}

// Bytes that turned bad after the start (a hand edit while the studio runs) are kept by the
// save that writes over them, whatever the load saw.
TEST_F(SettingsServiceTest, ASaveKeepsTheBytesOfAFileThatNoLongerParses) {
  SettingsService service(places());
  EXPECT_EQ(service.current(), AppSettings{});
  EXPECT_EQ(service.take_notice(), std::nullopt);  // no file: a first start, nothing to tell
  write_text(settings_file(), "{\"showInTray\": tru");
  AppSettings changed;
  changed.showInTray = false;
  ASSERT_TRUE(service.save(changed).has_value());
  const auto kept = kept_settings_copies(root_ / "config");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->second, "{\"showInTray\": tru");
  EXPECT_EQ(parse_app_settings(read_text(settings_file())), changed);
}

TEST_F(SettingsServiceTest, LoadNormalizesAndSaveRewritesTheWholeFile) {
  write_text(settings_file(),
             R"({"showInTray":false,"projectStorageDir":"  )" + (root_ / "store").string() + R"(  ","extra":1})");
  SettingsService service(places());
  auto loaded = service.current();
  EXPECT_FALSE(loaded.showInTray);
  EXPECT_TRUE(loaded.minimizeToTrayOnClose);
  EXPECT_EQ(loaded.projectStorageDir, (root_ / "store").string());
  EXPECT_EQ(service.configured_storage_dir(), root_ / "store");

  loaded.silentStartup = true;
  ASSERT_TRUE(service.save(loaded).has_value());
  EXPECT_EQ(read_text(settings_file()),
            "{\n  \"showInTray\": false,\n  \"minimizeToTrayOnClose\": true,\n"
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

TEST_F(SettingsServiceTest, AChosenDirectoryWithoutProjectsIsNotCreatedAndCanBeLeftAgain) {
  std::filesystem::create_directories(root_ / "program" / "projects");
  SettingsService service(places());
  AppSettings chosen;
  chosen.projectStorageDir = (root_ / "Videos").string();
  ASSERT_TRUE(service.save(chosen).has_value());
  EXPECT_EQ(service.projects_root(), root_ / "Videos" / "projects");
  EXPECT_FALSE(std::filesystem::exists(root_ / "Videos"));  // nothing to copy: nothing made
  // On to a third directory, then straight back to the default, before any project was made.
  AppSettings third;
  third.projectStorageDir = (root_ / "Third").string();
  ASSERT_TRUE(service.save(third).has_value());
  EXPECT_FALSE(std::filesystem::exists(root_ / "Third"));
  ASSERT_TRUE(service.save(AppSettings{}).has_value());
  EXPECT_EQ(service.projects_root(), root_ / "program" / "projects");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ / "program" / "projects"),
                          std::filesystem::directory_iterator()),
            0);

  // A root that is missing though this service did not leave it so (a drive not mounted) is
  // still refused: the projects there would seem lost.
  chosen.projectStorageDir = (root_ / "Unmounted").string();
  write_text(settings_file(), app_settings_to_json(chosen).dump());
  SettingsService restarted(places());
  auto saved = restarted.save(AppSettings{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().key(), "settings.old_projects_missing");
  EXPECT_EQ(restarted.projects_root(), root_ / "Unmounted" / "projects");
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

TEST_F(SettingsServiceTest, StorageDirMustBeAbsoluteWithoutControlCharacters) {
  write_text(root_ / "program" / "projects" / "p1" / "project_config.json", "{}");
  // A relative directory would land under the working directory: make that one we can look in.
  const auto previous_cwd = std::filesystem::current_path();
  std::filesystem::create_directories(root_ / "cwd");
  std::filesystem::current_path(root_ / "cwd");
  const std::string absolute = (root_ / "store").string();
  const std::string refused[] = {"rel-store",
                                 "./rel-store",
                                 "~/store",
                                 "D:\\Work",
                                 absolute + std::string("\0/x", 3),
                                 absolute + "\x01",
                                 "/data/a\x7f"
                                 "b"};
  override_ui_language_for_testing(true);
  SettingsService service(places());
  for (const auto& dir : refused) {
    SCOPED_TRACE(::testing::PrintToString(dir));
    AppSettings settings;
    settings.projectStorageDir = dir;
    auto saved = service.save(settings);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().key(), "config.invalid_path");
    EXPECT_EQ(saved.error().user_message(), "Invalid path");
  }
  override_ui_language_for_testing(std::nullopt);
  std::filesystem::current_path(previous_cwd);
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "cwd"));  // nothing copied beside the program's cwd
  EXPECT_FALSE(std::filesystem::exists(root_ / "store"));
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(service.current(), AppSettings{});

  // Blanks around an absolute directory are trimmed, not refused.
  AppSettings padded;
  padded.projectStorageDir = "  " + absolute + "\t";
  ASSERT_TRUE(service.save(padded).has_value());
  EXPECT_EQ(read_text(root_ / "store" / "projects" / "p1" / "project_config.json"), "{}");
}

// ---- a save stopped between any two of its steps ---------------------------------------------

// The projects of the current root, file by file, to compare a copy with.
std::map<std::string, std::string> tree_of(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto rel = std::filesystem::relative(it->path(), dir).string();
    files[rel] = it->is_directory() ? std::string("<dir>") : read_text(it->path());
  }
  return files;
}

class InterruptedSaveTest : public SettingsServiceTest {
 protected:
  void SetUp() override {
    write_text(old_root() / "p1" / "project_config.json", R"({"id":"1"})");
    write_text(old_root() / "p1" / ".quorvel" / "workspace" / "script.json", "[1,2,3]");
    write_text(old_root() / "p2" / "project_config.json", R"({"id":"2"})");
    write_text(old_root() / "p2" / "assets" / "empty.json", "");
    write_text(new_root() / "mine" / "keep.txt", "the user's own project, already there");
    expected_ = tree_of(old_root());
    expected_["mine"] = "<dir>";
    expected_["mine/keep.txt"] = "the user's own project, already there";
    moved_.projectStorageDir = (root_ / "Work").string();
  }
  std::filesystem::path old_root() const { return root_ / "program" / "projects"; }
  std::filesystem::path new_root() const { return root_ / "Work" / "projects"; }

  // Every step a whole save passes, in order, from a run on a copy of the same layout.
  std::vector<std::string> steps_of_a_save() {
    TempDir scratch("settings-steps");
    std::filesystem::copy(root_.path(), scratch.path(), std::filesystem::copy_options::recursive);
    SettingsService service({scratch / "config", scratch / "program", scratch / "legacy"});
    std::vector<std::string> steps;
    service.set_step_hook([&steps](std::string_view step) -> VoidResult {
      steps.emplace_back(step);
      return {};
    });
    AppSettings moved;
    moved.projectStorageDir = (scratch / "Work").string();
    EXPECT_TRUE(service.save(moved).has_value());
    return steps;
  }

  // Reopened as at the next start: the old settings with the old root untouched, or the new
  // settings with every project whole in the new root; then the save, tried again, succeeds.
  void expect_before_or_after_then_retry(bool stopped_by_failure, std::string_view step) {
    SCOPED_TRACE(std::string(step) + (stopped_by_failure ? " (failure)" : " (exit)"));
    SettingsService reopened(places());
    const auto current = reopened.current();
    const bool after = current.projectStorageDir.has_value();
    if (after) {
      EXPECT_EQ(current, moved_);
      EXPECT_EQ(tree_of(new_root()), expected_);
    } else {
      EXPECT_EQ(current, AppSettings{});
      if (stopped_by_failure) {
        // A failed move takes back what it placed: the new root is as it was.
        EXPECT_EQ(tree_of(new_root()), (std::map<std::string, std::string>{
                                           {"mine", "<dir>"}, {"mine/keep.txt", expected_["mine/keep.txt"]}}));
      }
    }
    auto old_tree = tree_of(old_root());
    old_tree["mine"] = "<dir>";
    old_tree["mine/keep.txt"] = expected_["mine/keep.txt"];
    EXPECT_EQ(old_tree, expected_);  // the move copies; the old root never changes

    auto retried = reopened.save(moved_);
    ASSERT_TRUE(retried.has_value()) << retried.error().display_text();
    EXPECT_EQ(reopened.current(), moved_);
    EXPECT_EQ(tree_of(new_root()), expected_);  // no staging folder left, no project half there
  }

  std::map<std::string, std::string> expected_;
  AppSettings moved_;
};

TEST_F(InterruptedSaveTest, FailureBetweenAnyTwoStepsLeavesTheOldOrTheNewState) {
  const auto steps = steps_of_a_save();
  ASSERT_EQ(steps.size(), 9U) << ::testing::PrintToString(steps);
  const auto layout = tree_of(root_.path());
  for (const auto& stop_at : steps) {
    SettingsService service(places());
    service.set_step_hook([&stop_at](std::string_view step) -> VoidResult {
      if (step == stop_at) return std::unexpected(message_error("stopped at " + stop_at));
      return {};
    });
    auto saved = service.save(moved_);
    // Once settings.json is written the save has succeeded; only the tidying is left undone.
    EXPECT_EQ(saved.has_value(), stop_at == "finish") << stop_at;
    expect_before_or_after_then_retry(true, stop_at);

    // Back to the layout of the start for the next step.
    std::filesystem::remove_all(root_ / "Work");
    std::filesystem::remove_all(root_ / "config");
    SetUp();
    ASSERT_EQ(tree_of(root_.path()), layout);
  }
}

TEST_F(InterruptedSaveTest, ExitBetweenAnyTwoStepsLeavesTheOldOrTheNewState) {
  const auto steps = steps_of_a_save();
  ASSERT_FALSE(steps.empty());
  for (const auto& stop_at : steps) {
    // The process ends at that step as a kill would end it: nothing after it runs.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      SettingsService service(places());
      service.set_step_hook([&stop_at](std::string_view step) -> VoidResult {
        if (step == stop_at) ::_exit(0);
        return {};
      });
      (void)service.save(moved_);
      ::_exit(3);  // the step never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stop_at;
    expect_before_or_after_then_retry(false, stop_at);

    std::filesystem::remove_all(root_ / "Work");
    std::filesystem::remove_all(root_ / "config");
    SetUp();
  }
}

TEST_F(SettingsServiceTest, LegacyCopyStoppedAnywhereIsCompletedAtTheNextStart) {
  write_text(root_ / "legacy" / "projects" / "old" / "project_config.json", R"({"id":"old"})");
  write_text(root_ / "legacy" / "projects" / "older" / "assets" / "a.json", "");
  const auto expected = tree_of(root_ / "legacy" / "projects");
  std::vector<std::string> steps;
  {
    TempDir scratch("legacy-steps");
    std::filesystem::copy(root_.path(), scratch.path(), std::filesystem::copy_options::recursive);
    SettingsService service({scratch / "config", scratch / "program", scratch / "legacy"});
    service.set_step_hook([&steps](std::string_view step) -> VoidResult {
      steps.emplace_back(step);
      return {};
    });
    service.current();
  }
  ASSERT_EQ(steps.size(), 7U) << ::testing::PrintToString(steps);
  for (const auto& stop_at : steps) {
    SCOPED_TRACE(stop_at);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      SettingsService service(places());
      service.set_step_hook([&stop_at](std::string_view step) -> VoidResult {
        if (step == stop_at) ::_exit(0);
        return {};
      });
      service.current();
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    SettingsService next_start(places());
    next_start.current();
    EXPECT_EQ(tree_of(root_ / "program" / "projects"), expected);
    EXPECT_TRUE(std::filesystem::exists(next_start.legacy_copy_marker_path()));
    std::filesystem::remove_all(root_ / "program");
    std::filesystem::remove_all(root_ / "config");
  }
}

}  // namespace
}  // namespace quorvel::settings
