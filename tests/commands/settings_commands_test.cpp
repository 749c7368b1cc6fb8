// The settings and desktop commands through the dispatcher: argument decoding, the injected
// application handle, window and state, and one answer per command family. What the bodies do
// in detail is tested on the settings library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "commands/dispatch.hpp"
#include "commands/invoke_capture.hpp"
#include "commands/program_home.hpp"
#include "core/config_dir.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/profile.hpp"
#include "fakes/english_ui.hpp"
#include "fakes/fake_app_handle.hpp"
#include "fakes/temp_dir.hpp"
#include "settings/database.hpp"
#include "settings/settings_commands.hpp"

namespace quorvel::commands {

namespace {

namespace fs = std::filesystem;
using quorvel::testing::answer_of;
using quorvel::testing::FakeAppHandle;
using quorvel::testing::FakeWindow;
using quorvel::testing::make_invoke;
using quorvel::testing::TempDir;

// The autostart folder lands in the home too.
class CommandsHome : public quorvel::testing::ProgramHome {
 public:
  CommandsHome() : ProgramHome("settings-commands-home") {}
  void SetUp() override {
    // Runs first because the next line already uses the home directory it prepares.
    ProgramHome::SetUp();
    ::setenv("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
    // The qualified name is needed: the static member below has the same name and hides the
    // inherited function.
    config_dir = ProgramHome::config_dir();
  }

  static inline fs::path config_dir;
};
// The environment is registered before main starts, so the home is in place before the first test
// reads a setting.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new CommandsHome);

InvokeAnswer ok(std::string json) { return {true, std::move(json)}; }
// Takes plain text and adds the JSON quoting, so the expected messages can be written as a user
// would read them.
InvokeAnswer failed(std::string_view text) { return {false, json_string_text(text)}; }

// Each test gets its own fakes, dispatcher and database directory, while the settings file and the
// autostart folder live in a home shared by the whole program. No state is managed at first, so a
// test can check the refusal before it calls manage_database. Tests that write to the shared home
// have to put it back themselves.
class SettingsCommandsTest : public quorvel::testing::EnglishUiTest {
 protected:
  void TearDown() override {
    EnglishUiTest::TearDown();
    // set_log_config changes the level of the running logger, which outlives the fixture, so
    // logging is switched off again after each test.
    log::set_max_level(log::Level::Off);
  }

  // Built on first use and then kept, so the state added by manage_database is seen by the calls
  // that follow it.
  Dispatcher& dispatcher() {
    if (!dispatcher_) dispatcher_ = std::make_unique<Dispatcher>(build_command_registry(), runtime_);
    return *dispatcher_;
  }

  // The application handle goes into every call, but a window only when a test passes one.
  InvokeAnswer call(std::string command, std::string_view body = "{}",
                    std::shared_ptr<platform::WindowHandle> window = nullptr) {
    auto invoke = make_invoke(command, Json::parse(body), {});
    invoke.app = app_;
    invoke.window = std::move(window);
    return answer_of(dispatcher(), std::move(invoke));
  }

  // A real settings database in a temporary directory, managed as setup manages it.
  std::shared_ptr<settings::SettingsDatabase> manage_database() {
    auto db = settings::SettingsDatabase::open(db_dir_ / "settings.db");
    // An ASSERT cannot be used in a function that returns a value, so failure is recorded here and
    // null is returned for the caller to check.
    EXPECT_TRUE(db.has_value());
    if (!db) return nullptr;
    // The state is made from the same shared pointer that is returned, so a test can read directly
    // what the commands have stored.
    dispatcher().manage_app_state(std::make_shared<AppState>(*db));
    return *db;
  }

  // Declared first and so destroyed last, after the dispatcher whose state uses the database file
  // inside it.
  TempDir db_dir_{"settings-commands-db"};
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "sc"}};
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(SettingsCommandsTest, SettingsAreReadAndSaved) {
  // Nothing has been saved in the home yet, so these are the defaults.
  EXPECT_EQ(call("get_settings"),
            ok(R"({"showInTray":true,"minimizeToTrayOnClose":true,"launchOnStartup":false,"silentStartup":false,)"
               R"("projectStorageDir":null})"));
  EXPECT_EQ(call("save_settings", R"({})"),
            failed("invalid args `settings` for command `save_settings`: command save_settings missing required key "
                   "settings"));
  EXPECT_EQ(call("save_settings", R"({"settings":[]})"),
            failed("invalid args `settings` for command `save_settings`: invalid type: sequence, expected struct "
                   "AppSettings"));
  // A field of the wrong kind is refused before anything is saved.
  const auto wrong = call("save_settings", R"({"settings":{"silentStartup":"yes"}})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_TRUE(wrong.json.starts_with("\"invalid args `settings` for command `save_settings`: invalid type: string"))
      << wrong.json;
  // No save has succeeded so far, so the file must not exist. This relies on no earlier test
  // having saved settings in the shared home.
  EXPECT_FALSE(fs::exists(CommandsHome::config_dir / "settings.json"));

  // Keys left out take their defaults.
  EXPECT_EQ(call("save_settings", R"({"settings":{"silentStartup":true,"minimizeToTrayOnClose":false}})"), ok("true"));
  EXPECT_TRUE(fs::exists(CommandsHome::config_dir / "settings.json"));
  EXPECT_EQ(call("get_settings"),
            ok(R"({"showInTray":true,"minimizeToTrayOnClose":false,"launchOnStartup":false,"silentStartup":true,)"
               R"("projectStorageDir":null})"));
  // An empty object stores the default for every field, which leaves the shared home with default
  // settings.
  EXPECT_EQ(call("save_settings", R"({"settings":{}})"), ok("true"));
}

TEST_F(SettingsCommandsTest, LogConfigGoesThroughTheManagedDatabase) {
  EXPECT_EQ(call("get_log_config"),
            failed("state not managed for field `state` on command `get_log_config`. You must call `.manage()` before "
                   "using this command"));
  auto db = manage_database();
  // Fatal, because a null pointer would be dereferenced below.
  ASSERT_TRUE(db);
  EXPECT_EQ(call("get_log_config"), ok(R"({"enabled":true,"level":"info"})"));
  EXPECT_EQ(call("set_log_config", R"({"config":{"enabled":true,"level":"debug"}})"), ok("true"));
  // The star unwraps the result of get and leaves the optional text, which is compared with the
  // exact JSON stored under the key.
  EXPECT_EQ(*db->get("log_config"), std::optional<std::string>(R"({"enabled":true,"level":"debug"})"));
  // The new level applies to the running logger at once and is not just stored.
  EXPECT_EQ(log::max_level(), log::Level::Debug);
  EXPECT_EQ(call("get_log_config"), ok(R"({"enabled":true,"level":"debug"})"));

  // Missing keys default; a value of the wrong kind is an argument failure and stores nothing.
  EXPECT_EQ(call("set_log_config", R"({"config":{"enabled":false}})"), ok("true"));
  // Disabled logging means Off, whatever level is stored; the level itself fell back to info, as
  // the read further down shows.
  EXPECT_EQ(log::max_level(), log::Level::Off);
  const auto wrong = call("set_log_config", R"({"config":{"enabled":"no"}})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_TRUE(wrong.json.starts_with("\"invalid args `config` for command `set_log_config`: invalid type: string"))
      << wrong.json;
  // Still the values of the last accepted call, so the refused one left the stored text alone.
  EXPECT_EQ(call("get_log_config"), ok(R"({"enabled":false,"level":"info"})"));

  // A stored text that does not parse is answered with the error's user message.
  ASSERT_TRUE(db->set("log_config", "{not json").has_value());
  EXPECT_FALSE(call("get_log_config").ok);
}

TEST_F(SettingsCommandsTest, StartUpRecordsAndFrontEndLog) {
  // Nothing in this program records a migration or a start-up error, so the answers are false and
  // null.
  EXPECT_EQ(call("get_migration_result"), ok("false"));
  EXPECT_EQ(call("get_init_error"), ok("null"));
  // The level is accepted with padding and in capitals, and a target of blanks is no error.
  EXPECT_EQ(call("app_log", R"({"level":" WARNING ","message":"hello","target":"  "})"), ok("true"));
  EXPECT_EQ(call("app_log", R"({"level":"debug","message":"quiet"})"), ok("true"));
  EXPECT_EQ(call("app_log", R"({"message":"x"})"),
            failed("invalid args `level` for command `app_log`: command app_log missing required key level"));
  // The target may be left out, as above, but if it is given it has to be a string.
  EXPECT_EQ(call("app_log", R"({"level":"info","message":"x","target":5})"),
            failed("invalid args `target` for command `app_log`: invalid type: integer `5`, expected a string"));
}

TEST_F(SettingsCommandsTest, StartAtLoginFollowsTheAutostartFolder) {
  EXPECT_EQ(call("set_auto_launch"),
            failed("invalid args `enabled` for command `set_auto_launch`: command set_auto_launch missing required key "
                   "enabled"));
  EXPECT_EQ(call("set_auto_launch", R"({"enabled":true})"), ok("true"));
  // The environment variable was pointed into the test home, so the entry does not touch the
  // autostart folder of the user who runs the tests.
  const fs::path entry =
      fs::path(::getenv("XDG_CONFIG_HOME")) / "autostart" / (distribution_profile().technicalName + ".desktop");
  EXPECT_TRUE(fs::exists(entry)) << entry;
  EXPECT_EQ(call("get_auto_launch_status"), ok("true"));
  EXPECT_EQ(call("set_auto_launch", R"({"enabled":false})"), ok("true"));
  // Turning the setting off deletes the entry itself, and the status that follows agrees with the
  // folder.
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(call("get_auto_launch_status"), ok("false"));
  // Turning it off again finds nothing to remove and still succeeds.
  EXPECT_EQ(call("set_auto_launch", R"({"enabled":false})"), ok("true"));
}

TEST_F(SettingsCommandsTest, DesktopCommandsReachTheShellSeams) {
  EXPECT_EQ(call("open_external", R"({"url":"example.com/a"})"), ok("true"));
  EXPECT_EQ(call("check_for_updates"), ok("true"));
  EXPECT_EQ(app_->opener_fake.urls,
            (std::vector<std::string>{"https://example.com/a", std::string(settings::kReleasePageUrl)}));
  const auto mail = call("open_external", R"({"url":"mailto:someone@example.com"})");
  EXPECT_FALSE(mail.ok);
  EXPECT_TRUE(mail.json.starts_with("\"Failed to open link: ")) << mail.json;
  // Still two addresses, so the mailto link was refused before it reached the opener.
  EXPECT_EQ(app_->opener_fake.urls.size(), 2u);
  // The opener's own text is appended to the message of the command that used it.
  app_->opener_fake.failure = "no browser";
  EXPECT_EQ(call("check_for_updates"), failed("Failed to open the update page: no browser"));

  // The fake hands these out in turn: first a chosen folder, then an empty value for a dialog
  // closed without a choice, which the command answers as null.
  app_->dialogs_fake.folder_answers = {std::optional<fs::path>("/chosen/dir"), std::optional<fs::path>()};
  EXPECT_EQ(call("pick_directory", R"({"defaultPath":"  /start  "})"), ok(R"("/chosen/dir")"));
  EXPECT_EQ(call("pick_directory", R"({"defaultPath":null})"), ok("null"));
  ASSERT_EQ(app_->dialogs_fake.folder_requests.size(), 2u);
  // The padding around "  /start  " is cut before the dialog sees the path, and a null default
  // leaves the start directory unset.
  EXPECT_EQ(app_->dialogs_fake.folder_requests[0].start_dir, std::optional<fs::path>("/start"));
  EXPECT_EQ(app_->dialogs_fake.folder_requests[1].start_dir, std::nullopt);

  EXPECT_EQ(call("restart_app"), ok("true"));
  // The fake only records the delay it is given, so the test process keeps running.
  EXPECT_EQ(app_->control_fake.restarts, (std::vector<std::chrono::milliseconds>{settings::kRestartDelay}));
}

TEST_F(SettingsCommandsTest, ClipboardRunsAsABlockingJob) {
  EXPECT_EQ(call("copy_text_to_clipboard", R"({"text":"你好"})"), ok("true"));
  EXPECT_EQ(app_->clipboard_fake.written, (std::vector<std::string>{"你好"}));
  // The failure stays set for the rest of the test. The last call still reports its missing key
  // instead, so the arguments are checked before the clipboard is touched.
  app_->clipboard_fake.failure = "held by another party";
  EXPECT_EQ(call("copy_text_to_clipboard", R"({"text":"x"})"),
            failed("Failed to write to the system clipboard: held by another party"));
  EXPECT_EQ(call("copy_text_to_clipboard"),
            failed("invalid args `text` for command `copy_text_to_clipboard`: command copy_text_to_clipboard missing "
                   "required key text"));
}

TEST_F(SettingsCommandsTest, WindowCommandsActOnTheCallingWindow) {
  auto window = std::make_shared<FakeWindow>("project-workspace-3");
  EXPECT_EQ(call("set_window_theme", R"({"theme":"dark"})", window), ok("null"));
  // There are two layers of optional: the outer one tells whether a theme was set at all, the
  // inner one holds the theme or nothing for the system's choice.
  EXPECT_EQ(window->theme, std::optional<std::optional<platform::WindowTheme>>(platform::WindowTheme::Dark));
  // Theme names are matched by exact case, so "Dark" is not dark. It is not refused either and
  // falls back to following the system.
  EXPECT_EQ(call("set_window_theme", R"({"theme":"Dark"})", window), ok("null"));
  // Set, to "follow the system".
  EXPECT_EQ(window->theme, std::optional<std::optional<platform::WindowTheme>>(std::in_place, std::nullopt));
  window->failure = "gone";
  EXPECT_EQ(call("set_window_theme", R"({"theme":"light"})", window), failed("Failed to set theme: gone"));

  // Drops the calls recorded by the theme commands, so the emptiness check below speaks for the
  // title command alone.
  window->calls.clear();
  // The window is still set to fail, yet the answer is a plain false with no call recorded, so the
  // command gave up before asking the window for anything.
  EXPECT_EQ(call("center_project_workspace_window_title", R"({"title":"T"})", window), ok("false"));
  EXPECT_TRUE(window->calls.empty());
  EXPECT_EQ(call("center_project_workspace_window_title", "{}", window),
            failed("invalid args `title` for command `center_project_workspace_window_title`: command "
                   "center_project_workspace_window_title missing required key title"));
}

TEST_F(SettingsCommandsTest, TrayMenuIsRebuiltOnceTheStateIsManaged) {
  EXPECT_EQ(call("update_tray_menu"),
            failed("state not managed for field `state` on command `update_tray_menu`. You must call `.manage()` "
                   "before using this command"));
  ASSERT_TRUE(manage_database());
  EXPECT_EQ(call("update_tray_menu"), ok("false"));  // no tray with the id yet
  // The tray is found by the profile's technical name. Indexing the map creates an empty entry
  // under it, and the next call can then fill in its menu.
  app_->tray_fake.trays[distribution_profile().technicalName] = {};
  EXPECT_EQ(call("update_tray_menu"), ok("true"));
  const auto& menu = app_->tray_fake.trays[distribution_profile().technicalName];
  // Fatal, because the first and the last entry are read by index below.
  ASSERT_EQ(menu.entries.size(), 3u);
  EXPECT_EQ(menu.entries[0].id, "show_main");
  EXPECT_EQ(menu.entries[2].id, "quit");
  // With the tray present, the only thing left to fail is setting the menu, and the fake's text
  // has to show up in the answer.
  app_->tray_fake.set_menu_failure = "refused";
  EXPECT_EQ(call("update_tray_menu"), failed("Failed to update the tray menu: refused"));
}

TEST_F(SettingsCommandsTest, ErrorLogsArePackedInTheLogsDirectory) {
  const auto answer = call("compress_error_logs");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The answer is a JSON string, so it is parsed to get the path without quotes and escapes.
  const auto path = Json::parse(answer.json).get<std::string>();
  EXPECT_EQ(fs::path(path).parent_path(), logs_dir());
  // Only the start of the file name is compared; what follows it is left open.
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("QuorVel-error-log-")) << path;
  EXPECT_TRUE(fs::is_regular_file(path));
}

}  // namespace
}  // namespace quorvel::commands
