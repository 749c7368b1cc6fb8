// Setup: its steps one by one in this process, and the whole sequence in a child process of its
// own (setup fills process-wide slots that are set once per run), against a fake shell in a
// temporary home.
#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>

#include "core/config_dir.hpp"
#include "core/logging.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/fake_settings_store.hpp"
#include "fakes/fake_setup_host.hpp"
#include "fakes/temp_dir.hpp"
#include "settings/log_capture.hpp"

namespace quorvel::app {
namespace {

using testing::FakeEnvironment;
using testing::FakeKnownFolders;
using testing::FakeSetupHost;
using testing::FakeWindow;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The edition this build is made for. The marker cases expect it to write `cn`.
const DistributionProfile& profile() { return distribution_profile(); }

// ---- the steps -------------------------------------------------------------------------------

TEST(SetupSteps, HomeFormsOfTheOverride) {
  // `~` stands for the profile folder only when it is the whole value or is followed by a slash or
  // backslash. So `~\Docs` becomes /home/u/Docs, while `~x` and `a~/b` stay as they are.
  FakeKnownFolders folders;
  folders.home = "/home/u";
  struct Case {
    std::string_view value;
    fs::path expected;
  };
  const Case cases[] = {{"~", "/home/u"}, {"~/a/b", "/home/u/a/b"}, {"~\\Docs", "/home/u/Docs"},
                        {"~x", "~x"},     {"/abs/dir", "/abs/dir"}, {"rel/dir", "rel/dir"},
                        {"a~/b", "a~/b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(expand_home_forms(c.value, folders), c.expected);
  }
  // Without a profile folder the value is taken literally.
  EXPECT_EQ(expand_home_forms("~/a", FakeKnownFolders{}), fs::path("~/a"));
}

// A value is taken when, trimmed and with its `~` expanded, it names an existing directory.
// Whatever else the store holds, or a store that will not open, gives nullopt instead of an error,
// so a bad override cannot stop the start.
TEST(SetupSteps, OverrideIsTakenOnlyWhenItNamesAnExistingPath) {
  TempDir home("setup-override");
  fs::create_directories(home / "Custom");
  FakeKnownFolders folders;
  folders.home = home.path();
  struct Case {
    std::string name;
    // Either the store's content or the reason it could not be opened; the fake shell hands it out
    // as it is.
    std::expected<Json, std::string> store;
    std::optional<fs::path> expected;
  };
  const std::string key(kConfigDirOverrideKey);
  const Case cases[] = {
      {"store cannot be opened", std::unexpected(std::string("locked")), std::nullopt},
      {"no key", Json::object(), std::nullopt},
      {"a number", Json{{key, 5}}, std::nullopt},
      {"blank", Json{{key, " \t "}}, std::nullopt},
      {"tilde backslash, trimmed", Json{{key, "  ~\\Custom "}}, home / "Custom"},
      {"tilde slash", Json{{key, "~/Custom"}}, home / "Custom"},
      {"missing folder", Json{{key, "~/Missing"}}, std::nullopt},
      {"absolute", Json{{key, (home / "Custom").string()}}, home / "Custom"},
      {"a file, not a directory", Json{{key, (home / "file").string()}}, std::nullopt},
      {"cut short by a NUL", Json{{key, (home / "Custom").string() + std::string("\0/x", 3)}}, std::nullopt},
  };
  // The table above only built this path as text. The file has to exist before the loop, or its
  // case would pass as a missing path and not as a file.
  write_text(home / "file", "not a directory");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSetupHost host;
    host.store = c.store;
    EXPECT_EQ(read_config_dir_override(host, folders), c.expected);
    // The store is opened once per read, with no second try after a failure and no other shell
    // call.
    EXPECT_EQ(host.calls, std::vector<std::string>{"open_app_paths_store"});
  }
  // An override that names a file is an invalid one: the default is used, with a warning.
  testing::LogCapture log;
  FakeSetupHost host;
  host.store = Json{{key, (home / "file").string()}};
  EXPECT_EQ(read_config_dir_override(host, folders), std::nullopt);
  EXPECT_NE(log.text().find("Store 中配置的 app_config_dir 不是目录: " + (home / "file").string()), std::string::npos)
      << log.text();
}

// Runs the claim against many starting states. An unmarked directory is claimed if it holds
// nothing foreign; a marker naming another edition refuses; a blank or cut-off marker is written
// again; an unreadable one is an I/O error. A refusal must leave the directory's marker as it was.
TEST(SetupSteps, OwnershipMarker) {
  // A copy that differs in its channel alone. The marker is the channel and a newline, so this
  // edition writes `global`.
  DistributionProfile global = profile();
  global.channel = "global";
  struct Case {
    std::string name;
    const DistributionProfile* edition;
    std::function<void(const fs::path&)> prepare;
    std::string expected;  // "ok", or the error key
    // nullopt means that no regular marker file may be there afterwards. That covers refused
    // directories without a marker as well as a marker that is a directory or a broken link.
    std::optional<std::string> marker_after;
  };
  const Case cases[] = {
      {"fresh directory", &profile(), [](const fs::path&) {}, "ok", "cn\n"},
      {"empty directory", &profile(), [](const fs::path& d) { fs::create_directories(d); }, "ok", "cn\n"},
      {"other edition, empty", &global, [](const fs::path&) {}, "ok", "global\n"},
      {"marker with blanks", &profile(), [](const fs::path& d) { write_text(d / ".distribution", "cn\n\n  \n"); }, "ok",
       "cn\n\n  \n"},
      {"marker in capitals", &profile(), [](const fs::path& d) { write_text(d / ".distribution", "CN\n"); },
       "distribution.data_owner_mismatch", "CN\n"},
      {"marker of another edition", &profile(), [](const fs::path& d) { write_text(d / ".distribution", "global\n"); },
       "distribution.data_owner_mismatch", "global\n"},
      {"legacy data of the cn edition", &profile(), [](const fs::path& d) { write_text(d / "settings.json", "{}"); },
       "ok", "cn\n"},
      {"settings.json under another edition", &global, [](const fs::path& d) { write_text(d / "settings.json", "{}"); },
       "distribution.unowned_data_directory", std::nullopt},
      {"only what the program writes itself", &global,
       [](const fs::path& d) {
         // Crash logs, the log folder and leftovers of a half-written settings file do not count
         // as foreign data. A finished settings.json does for this edition, as the case before
         // shows.
         write_text(d / "crash.log", "x");
         write_text(d / "logs" / "QuorVel.log", "x");
         write_text(d / "settings.json.tmp.1.2.3", "x");
       },
       "ok", "global\n"},
      {"unknown content beside a crash log", &profile(),
       [](const fs::path& d) {
         // One unknown name is enough to refuse, even beside a file the program writes itself.
         write_text(d / "crash.log", "x");
         write_text(d / "notes.txt", "x");
       },
       "distribution.unowned_data_directory", std::nullopt},
      {"unknown content", &profile(), [](const fs::path& d) { write_text(d / "notes.txt", "x"); },
       "distribution.unowned_data_directory", std::nullopt},
      // What an interrupted first start leaves: the marker is written again, whatever else the
      // directory holds by now. Only a marker naming another edition refuses.
      {"empty marker beside data", &profile(),
       [](const fs::path& d) {
         // An empty marker names no edition, so nothing contradicts the claim and the existing
         // database is kept beside the new marker.
         write_text(d / ".distribution", "");
         write_text(d / "QuorVel.db", "x");
       },
       "ok", "cn\n"},
      {"empty marker, other edition, unknown content", &global,
       [](const fs::path& d) {
         // The notes file would refuse the claim if there were no marker; with an empty one
         // present, the content is not held against it.
         write_text(d / ".distribution", "");
         write_text(d / "notes.txt", "x");
       },
       "ok", "global\n"},
      {"one byte", &profile(), [](const fs::path& d) { write_text(d / ".distribution", "c"); }, "ok", "cn\n"},
      {"one byte of another edition", &global, [](const fs::path& d) { write_text(d / ".distribution", "c"); },
       "distribution.data_owner_mismatch", "c"},
      {"zero bytes a power cut left", &profile(),
       [](const fs::path& d) { write_text(d / ".distribution", std::string(3, '\0')); }, "ok", "cn\n"},
      // A marker that cannot be read says nothing about whose directory this is: never claimed.
      {"not text", &profile(), [](const fs::path& d) { write_text(d / ".distribution", "\xff\xfe\x01"); }, "io",
       "\xff\xfe\x01"},
      {"marker that cannot be read", &profile(),
       [](const fs::path& d) {
         // Two links that point at each other: opening either fails whoever runs the test, which
         // removed read permission would not ensure for root. The targets are relative, so they
         // resolve inside the directory.
         fs::create_directories(d);
         fs::create_symlink(".distribution.loop", d / ".distribution");
         fs::create_symlink(".distribution", d / ".distribution.loop");
       },
       "io", std::nullopt},
      {"other edition after zero bytes", &profile(),
       [](const fs::path& d) { write_text(d / ".distribution", std::string("global\n\0\0", 9)); },
       "distribution.data_owner_mismatch", std::string("global\n\0\0", 9)},
      {"marker is a directory", &profile(), [](const fs::path& d) { fs::create_directories(d / ".distribution"); },
       "io", std::nullopt},
      {"directory is a file", &profile(), [](const fs::path& d) { write_text(d, "x"); }, "io", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root("setup-marker");
    // Not created here, so in the fresh case the claim has to make the directory itself.
    const fs::path dir = root / "config";
    c.prepare(dir);
    const auto claimed = claim_config_dir(dir, *c.edition);
    if (c.expected == "ok") {
      EXPECT_TRUE(claimed.has_value()) << claimed.error().display_text();
    } else {
      // Fatal on purpose: error() must not be called on a result that holds a value.
      ASSERT_FALSE(claimed.has_value());
      if (c.expected == "io") {
        EXPECT_TRUE(claimed.error().is<CoreError::Io>()) << claimed.error().display_text();
      } else {
        EXPECT_EQ(claimed.error().key(), std::optional<std::string_view>(c.expected));
      }
    }
    if (c.marker_after) {
      EXPECT_EQ(read_text(dir / ".distribution"), *c.marker_after);
    } else {
      // Looking at the link loop is itself an error. This overload then answers false, where the
      // throwing one would end the test.
      std::error_code unreadable;
      EXPECT_FALSE(fs::is_regular_file(dir / ".distribution", unreadable));
    }
    // Written whole through a temporary file that does not stay behind.
    std::error_code ec;
    // Where `dir` is a plain file the iterator cannot open it, sets `ec` and the loop ends at
    // once. Stepping uses the same code, so an error there does not throw either.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      EXPECT_FALSE(it->path().filename().string().starts_with(".distribution.tmp")) << it->path();
    }
  }
}

// Checks the texts of both dialogs in both languages. The ownership dialog shows the bare error
// under the product's name; the database dialog wraps the same error with the file path and the
// two choices.
TEST(SetupSteps, DialogTexts) {
  auto unowned = [] {
    return localized_error("distribution.unowned_data_directory", "无法确认配置目录归属，请选择空目录。",
                           "The configuration directory ownership is unknown. Choose an empty directory.");
  };
  override_ui_language_for_testing(false);
  const auto error = unowned();
  const auto owner = ownership_dialog(error, "QuorVel Studio");
  EXPECT_EQ(owner.kind, platform::MessageKind::Error);
  EXPECT_EQ(owner.title, "QuorVel Studio");
  EXPECT_EQ(owner.text, "无法确认配置目录归属，请选择空目录。");
  // No button labels here, unlike the database dialog, whose labels name the retry and exit
  // answers.
  EXPECT_EQ(owner.confirm_label, std::nullopt);
  EXPECT_EQ(owner.cancel_label, std::nullopt);

  const auto zh = database_dialog(error, "/c/qv.db", false);
  EXPECT_EQ(zh.title, "数据库初始化失败");
  EXPECT_EQ(
      zh.text,
      "初始化数据库或迁移数据库结构时发生错误：\n\n无法确认配置目录归属，请选择空目录。\n\n数据库文件路径：\n/c/qv.db\n\n"
      "您的数据尚未丢失，应用不会自动删除数据库文件。\n\n点击「重试」重新尝试初始化\n点击「退出」关闭程序");
  EXPECT_EQ(zh.confirm_label, "重试");
  EXPECT_EQ(zh.cancel_label, "退出");

  override_ui_language_for_testing(true);
  // The error is made anew after the switch to English, so the test does not depend on when an
  // error picks its language.
  const auto en = database_dialog(unowned(), "/c/qv.db", true);
  EXPECT_EQ(en.kind, platform::MessageKind::Error);
  EXPECT_EQ(en.title, "Database Initialization Failed");
  EXPECT_TRUE(
      en.text.starts_with("An error occurred while initializing or migrating the database:\n\nThe configuration "
                          "directory ownership is unknown. Choose an empty directory.\n\nDatabase file path:\n"
                          "/c/qv.db\n\nYour data is NOT lost"))
      << en.text;
  EXPECT_EQ(en.confirm_label, "Retry");
  EXPECT_EQ(en.cancel_label, "Exit");
  // The override outlives this test, so it is cleared for those that run later in the same
  // process.
  override_ui_language_for_testing(std::nullopt);
}

class DatabaseLoopTest : public ::testing::Test {
 protected:
  // A directory where the database file belongs: SQLite cannot open it.
  void SetUp() override { write_text(db_path_ / "blocker", "x"); }
  // Gives the loop a fresh open on each call and counts the calls. It holds `this`, so it must not
  // outlive the fixture.
  DatabaseOpener opener() {
    return [this] {
      ++opens_;
      return settings::SettingsDatabase::open(db_path_);
    };
  }
  TempDir dir_{"setup-db"};
  // Built from `dir_`, which must therefore stay declared before it.
  fs::path db_path_ = dir_ / "qv.db";
  int opens_ = 0;
  FakeSetupHost host_;
};

TEST_F(DatabaseLoopTest, RetryAfterTheCauseIsGoneOpensTheDatabase) {
  // True answers "retry". The first open fails and brings up dialog 1, the second fails and brings
  // up dialog 2, which clears the path, and the third succeeds: three opens, two dialogs.
  host_.message_answers = {true, true};
  int dialogs = 0;
  host_.on_message = [&](const platform::MessageBoxRequest& request) {
    // The same message on every failure; the second time the user has cleared the way.
    EXPECT_NE(request.text.find(db_path_.string()), std::string::npos);
    // Removes the blocking directory while the second dialog is still being answered, so the very
    // next open finds the way free.
    if (++dialogs == 2) fs::remove_all(db_path_);
  };
  auto db = open_database_until_done(host_, opener(), db_path_);
  ASSERT_TRUE(db);
  EXPECT_EQ(opens_, 3);
  EXPECT_EQ(host_.messages.size(), 2u);
  EXPECT_EQ(host_.messages[0].text, host_.messages[1].text);
  EXPECT_TRUE(host_.exit_codes.empty());
  EXPECT_TRUE(fs::is_regular_file(db_path_));
}

TEST_F(DatabaseLoopTest, ExitEndsTheProcessWithCodeOne) {
  // One retry, then exit: two opens, both failing. The fake shell only records the exit code, so
  // the loop does return here, and it returns null.
  host_.message_answers = {true, false};
  EXPECT_EQ(open_database_until_done(host_, opener(), db_path_), nullptr);
  EXPECT_EQ(opens_, 2);
  EXPECT_EQ(host_.exit_codes, std::vector<int>{1});
  // The database is never removed behind the user's back.
  EXPECT_TRUE(fs::exists(db_path_ / "blocker"));
}

// Both kinds of start set the title first. A silent one then hides the window and takes it off the
// taskbar; a normal one just shows it and leaves the taskbar alone.
TEST(SetupSteps, MainWindowShowsUnlessTheStartIsSilent) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    testing::FakeAppControl control;
    auto main = std::make_shared<FakeWindow>("main");
    control.windows["main"] = main;
    settings::AppSettings s;
    s.silentStartup = silent;
    ASSERT_TRUE(show_main_window(control, s, "QuorVel Studio").has_value());
    EXPECT_EQ(main->title, "QuorVel Studio");
    EXPECT_EQ(main->visible, !silent);
    EXPECT_EQ(main->skip_taskbar, silent);
    const std::vector<std::string> expected =
        silent ? std::vector<std::string>{"set_title", "hide", "set_skip_taskbar(true)"}
               : std::vector<std::string>{"set_title", "show"};
    EXPECT_EQ(main->calls, expected);
  }
  // No main window: nothing to do. A title the shell refuses fails setup.
  testing::FakeAppControl none;
  EXPECT_TRUE(show_main_window(none, {}, "QuorVel Studio").has_value());
  testing::FakeAppControl broken;
  auto main = std::make_shared<FakeWindow>("main");
  // Makes the window's calls fail. The first is the title, and its error text must reach the
  // caller unchanged.
  main->failure = "window gone";
  broken.windows["main"] = main;
  const auto refused = show_main_window(broken, {}, "QuorVel Studio");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display_text(), "window gone");
}

// The stored row sets the process-wide log level: `enabled` false gives Off whatever `level` says,
// and a row that cannot be parsed or read changes nothing.
TEST(SetupSteps, StoredLogConfigSetsTheLevel) {
  testing::FakeSettingsStore store;
  store.rows["log_config"] = R"({"enabled":true,"level":"warn"})";
  // Starts from the most talkative level, so that the change to Warn can be seen.
  log::set_max_level(log::Level::Trace);
  apply_stored_log_config(store);
  EXPECT_EQ(log::max_level(), log::Level::Warn);
  store.rows["log_config"] = R"({"enabled":false,"level":"debug"})";
  apply_stored_log_config(store);
  EXPECT_EQ(log::max_level(), log::Level::Off);
  // A failure leaves the level as it was.
  log::set_max_level(log::Level::Trace);
  store.rows["log_config"] = "{broken";
  apply_stored_log_config(store);
  EXPECT_EQ(log::max_level(), log::Level::Trace);
  // The row still holds the broken text, but now the read itself fails; the level must survive
  // that as well.
  store.fail_get = database_error("disk I/O error");
  apply_stored_log_config(store);
  EXPECT_EQ(log::max_level(), log::Level::Trace);
  // The level belongs to the process, so it is not left at Trace for the tests that follow.
  log::set_max_level(log::Level::Off);
}

// The store file lies in the data directory under the given identifier. XDG_DATA_HOME is used if
// it is absolute, otherwise .local/share below the home folder.
TEST(SetupSteps, AppPathsStoreFile) {
  FakeEnvironment env;
  FakeKnownFolders folders;
  folders.home = "/home/u";
  EXPECT_EQ(app_paths_store_path(env, folders, "cn.quorvel.client"),
            fs::path("/home/u/.local/share/cn.quorvel.client/app_paths.json"));
  // A relative value is ignored as though the variable were unset, so the path does not depend on
  // the working directory.
  env.vars["XDG_DATA_HOME"] = "relative/data";
  EXPECT_EQ(app_paths_store_path(env, folders, "cn.quorvel.client"),
            fs::path("/home/u/.local/share/cn.quorvel.client/app_paths.json"));
  env.vars["XDG_DATA_HOME"] = "/data";
  EXPECT_EQ(app_paths_store_path(env, folders, "cn.quorvel.client"),
            fs::path("/data/cn.quorvel.client/app_paths.json"));
  env.vars.clear();
  // With neither variable nor home folder there is no path at all, not a guessed one.
  EXPECT_EQ(app_paths_store_path(env, FakeKnownFolders{}, "cn.quorvel.client"), std::nullopt);

  TempDir dir("setup-store");
  // A missing file is an ordinary first start and reads as an empty object. A file that is there
  // but holds broken JSON, or JSON that is not an object such as `[1]`, is an error.
  EXPECT_EQ(read_app_paths_store(dir / "app_paths.json"), Json::object());
  write_text(dir / "app_paths.json", R"({"app_config_dir_override":"/x"})");
  EXPECT_EQ(read_app_paths_store(dir / "app_paths.json"), (Json{{"app_config_dir_override", "/x"}}));
  write_text(dir / "app_paths.json", "[1]");
  EXPECT_FALSE(read_app_paths_store(dir / "app_paths.json").has_value());
  write_text(dir / "app_paths.json", "{not json");
  EXPECT_FALSE(read_app_paths_store(dir / "app_paths.json").has_value());
}

// ---- the whole sequence, each run in a child process -----------------------------------------

class SetupRunTest : public ::testing::Test {
 protected:
  // Must agree with the XDG_CONFIG_HOME that the child sets, since the parent looks here for what
  // setup wrote.
  fs::path config_dir() const { return home_ / ".config" / profile().dataNamespace; }
  fs::path log_file() const { return config_dir() / "logs" / (log_file_stem(profile()) + ".log"); }
  // Claims the directory beforehand, so a test can put files in it without leaning on the rules
  // for unmarked directories.
  void write_marker() { write_text(config_dir() / ".distribution", "cn\n"); }

  // Runs setup_app in a child whose home is the temp dir; `prepare` scripts the fake shell there.
  // Answers what the child saw: the shell calls, the result and the main window's state.
  Json run_setup(const std::function<void(FakeSetupHost&)>& prepare = {}) {
    const fs::path record = home_ / "setup-record.json";
    // The child has its own copy of memory: whatever `prepare` or setup changes there is invisible
    // here, and the answers come back through the record file. The empty pattern accepts any error
    // output; only exit code 0 counts.
    EXPECT_EXIT(run_setup_child(home_.path(), record, prepare), ::testing::ExitedWithCode(0), "");
    return Json::parse(read_text(record));
  }

  // The environment has to lead into the temp home before setup_app looks up its directories. It
  // is set in the child alone, so the parent's own stays as it was.
  [[noreturn]] static void run_setup_child(const fs::path& home, const fs::path& record,
                                           const std::function<void(FakeSetupHost&)>& prepare) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("QUORVEL_TEST_HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    FakeSetupHost host;
    if (prepare) prepare(host);
    const auto result = setup_app(host);
    Json out;
    out["calls"] = host.calls;
    // The error's user message stands in for "ok", so a test can compare the exact text.
    out["result"] = result ? std::string("ok") : result.error().user_message();
    out["exit_codes"] = host.exit_codes;
    out["managed"] = host.managed != nullptr;
    out["main"] = {{"visible", host.main_window->visible},
                   {"skip_taskbar", host.main_window->skip_taskbar},
                   {"title", host.main_window->title}};
    out["messages"] = Json::array();
    for (const auto& m : host.messages) out["messages"].push_back(m.text);
    remove_log_output();  // closes the log file, so the parent reads every line
    write_text(record, out.dump());
    // Ends without destructors, exit handlers or stream flushes, so the record and the log must be
    // complete on disk before this line. No cleanup runs here that could take the home away from
    // the parent.
    std::_Exit(0);
  }

  // Owned by the parent's fixture, so the files outlast the child and can be checked after it has
  // ended.
  TempDir home_{"setup-home"};
};

using Calls = std::vector<std::string>;

// Nothing exists yet: setup has to create the config directory, its marker, the database and the
// log, and then show the window. The updater is made to fail as well, and must not stop any of
// that.
TEST_F(SetupRunTest, FreshHomeRunsEveryStepInOrder) {
  const auto run = run_setup([](FakeSetupHost& host) { host.updater_failure = "no endpoint"; });
  EXPECT_EQ(run["result"], "ok");
  // A failed updater is only a warning, and it comes before the log exists, so it is not written.
  EXPECT_EQ(run["calls"].get<Calls>(), (Calls{"open_app_paths_store", "add_updater_plugin", "add_log_plugin",
                                              "create_tray:" + profile().technicalName, "manage_app_state"}));
  EXPECT_EQ(run["managed"], true);
  EXPECT_EQ(read_text(config_dir() / ".distribution"), "cn\n");
  EXPECT_TRUE(fs::is_regular_file(config_dir() / profile().databaseFile));
  EXPECT_EQ(run["main"], (Json{{"visible", true}, {"skip_taskbar", false}, {"title", profile().productName}}));
  const auto log = read_text(log_file());
  // No log settings were stored in the new database, so these are the defaults.
  EXPECT_NE(log.find("已加载日志配置: enabled=true, level=info"), std::string::npos) << log;
  EXPECT_NE(log.find("正常启动模式：主窗口已显示"), std::string::npos) << log;
  EXPECT_EQ(log.find("Updater"), std::string::npos) << log;
}

// The two settings are read from settings.json in the claimed directory. The first keeps the
// window hidden; the second asks for start at login while the temp home has no autostart entry
// yet, so setup has to write one.
TEST_F(SetupRunTest, SilentStartKeepsMainHiddenAndRepairsStartAtLogin) {
  write_marker();
  write_text(config_dir() / "settings.json", R"({"silentStartup":true,"launchOnStartup":true})");
  const auto run = run_setup();
  EXPECT_EQ(run["result"], "ok");
  EXPECT_EQ(run["main"], (Json{{"visible", false}, {"skip_taskbar", true}, {"title", profile().productName}}));
  EXPECT_TRUE(fs::is_regular_file(home_ / ".config" / "autostart" / (profile().technicalName + ".desktop")));
  EXPECT_NE(read_text(log_file()).find("静默启动模式：主窗口已隐藏"), std::string::npos);
}

// The stored value uses a backslash after `~`, so this also runs the expansion inside the full
// sequence. Marker, database and logs must all land in the chosen folder.
TEST_F(SetupRunTest, OverrideInTheStoreMovesTheData) {
  fs::create_directories(home_ / "Custom");
  const auto run = run_setup([](FakeSetupHost& host) { host.store = Json{{"app_config_dir_override", "~\\Custom"}}; });
  EXPECT_EQ(run["result"], "ok");
  EXPECT_EQ(read_text(home_ / "Custom" / ".distribution"), "cn\n");
  EXPECT_TRUE(fs::is_regular_file(home_ / "Custom" / profile().databaseFile));
  EXPECT_TRUE(fs::is_directory(home_ / "Custom" / "logs"));
  // The default directory must not be claimed as well, or it would carry a marker for data that
  // lives elsewhere.
  EXPECT_FALSE(fs::exists(config_dir() / ".distribution"));
}

// The ownership check comes before plugins, tray and state: the call list ends with the dialog,
// and the file that caused the refusal gets no marker beside it. The text shown is also the error
// setup returns.
TEST_F(SetupRunTest, UnownedDirectoryStopsAfterTheDialog) {
  write_text(config_dir() / "notes.txt", "someone else's");
  const auto run = run_setup();
  EXPECT_EQ(run["result"], "无法确认配置目录归属，请选择空目录。");
  EXPECT_EQ(run["calls"].get<Calls>(), (Calls{"open_app_paths_store", "dialog:" + profile().productName}));
  EXPECT_EQ(run["messages"], (Json{"无法确认配置目录归属，请选择空目录。"}));
  EXPECT_FALSE(fs::exists(config_dir() / ".distribution"));
  EXPECT_EQ(run["main"]["visible"], false);
}

TEST_F(SetupRunTest, DatabaseRetryThenSuccess) {
  write_marker();
  const fs::path db = config_dir() / profile().databaseFile;
  // Puts a directory where the database file belongs, so the first open fails.
  write_text(db / "blocker", "x");
  const auto run = run_setup([db](FakeSetupHost& host) {
    host.message_answers = {true};
    // Clears the path while the dialog is up, so the one "retry" answer is enough. This runs after
    // `prepare` has returned, hence the path captured by value.
    host.on_message = [db](const platform::MessageBoxRequest&) { fs::remove_all(db); };
  });
  EXPECT_EQ(run["result"], "ok");
  // The tray and the managed state come after the database is open; a retry adds one dialog and
  // repeats none of the earlier steps.
  EXPECT_EQ(run["calls"].get<Calls>(),
            (Calls{"open_app_paths_store", "add_updater_plugin", "add_log_plugin", "dialog:数据库初始化失败",
                   "create_tray:" + profile().technicalName, "manage_app_state"}));
  const auto log = read_text(log_file());
  EXPECT_NE(log.find("Failed to init database: "), std::string::npos) << log;
  EXPECT_NE(log.find("用户选择重试初始化数据库"), std::string::npos) << log;
}

// The fake only records the exit, so setup goes on to return an error. The tray must not have been
// created by then, nor the state handed to the shell.
TEST_F(SetupRunTest, DatabaseExitEndsWithCodeOne) {
  write_marker();
  write_text(config_dir() / profile().databaseFile / "blocker", "x");
  const auto run = run_setup([](FakeSetupHost& host) { host.message_answers = {false}; });
  EXPECT_NE(run["result"], "ok");
  EXPECT_EQ(run["calls"].get<Calls>(), (Calls{"open_app_paths_store", "add_updater_plugin", "add_log_plugin",
                                              "dialog:数据库初始化失败", "exit_process:1"}));
  EXPECT_EQ(run["exit_codes"], (Json{1}));
  EXPECT_EQ(run["managed"], false);
  EXPECT_NE(read_text(log_file()).find("用户选择退出程序"), std::string::npos);
}

// Stores the disabled setting in a real database first; the inner block closes it again before the
// child opens the same file.
TEST_F(SetupRunTest, DisabledLoggingWritesNothingAfterItIsLoaded) {
  write_marker();
  {
    auto db = settings::SettingsDatabase::open(config_dir() / profile().databaseFile);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE((*db)->set("log_config", R"({"enabled":false,"level":"info"})").has_value());
  }
  const auto run = run_setup();
  EXPECT_EQ(run["result"], "ok");
  const auto log = read_text(log_file());
  // The level is already Off when this message would be written, so even the line that reports the
  // loaded settings is dropped. The file itself exists, because the log plugin is added before the
  // database is read.
  EXPECT_EQ(log.find("已加载日志配置"), std::string::npos) << log;
  EXPECT_EQ(log.find("正常启动模式"), std::string::npos) << log;
}

// Unlike the updater, the log plugin is required: its error becomes setup's result, and no dialog,
// tray or managed state follows.
TEST_F(SetupRunTest, LogPluginFailureStopsSetup) {
  const auto run = run_setup([](FakeSetupHost& host) { host.log_plugin_failure = "plugin refused"; });
  EXPECT_EQ(run["result"], "plugin refused");
  EXPECT_EQ(run["calls"].get<Calls>(), (Calls{"open_app_paths_store", "add_updater_plugin", "add_log_plugin"}));
}

}  // namespace
}  // namespace quorvel::app
