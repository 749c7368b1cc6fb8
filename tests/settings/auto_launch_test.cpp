/*
 * Runs the auto-launch functions against a real XDG autostart backend that writes .desktop files
 * under a temporary home, so tests can check both the returned results and the files on disk.
 * Enabling, disabling, repairing and the settings commands share one backend and one set of names
 * held by the fixture. Failures are provoked by putting a file or a directory where the other kind
 * is expected, or by spoiling the names. Expected messages are compared literally, so the UI
 * language is fixed before each test.
 */
#include "settings/auto_launch.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"
#include "settings/log_capture.hpp"
#include "settings/settings_commands.hpp"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The fixture's members depend on their order: autostart_ is built from folders_, so folders_ has
// to be declared first and is destroyed last.
class AutoLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // autostart_ is already constructed when this runs, so entry() and the backend agree only if
    // the backend looks the folder up through folders_ at call time.
    folders_.roaming = home_ / ".config";
    // False selects the Chinese texts the tests compare with, whatever the machine's locale is;
    // true selects English.
    override_ui_language_for_testing(false);
  }
  // The override lives outside the fixture, so it is cleared here to keep it from reaching later
  // tests.
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
  fs::path entry(std::string_view name) const {
    return home_ / ".config" / "autostart" / (std::string(name) + ".desktop");
  }
  // A failed query marks the test as failed and then reads as "off". The error text is streamed
  // only on failure, so error() is not called on a successful result.
  bool status() {
    auto enabled = is_auto_launch_enabled(*autostart_, names_);
    EXPECT_TRUE(enabled.has_value()) << enabled.error().display_text();
    return enabled.value_or(false);
  }

  TempDir home_{"auto-launch"};
  testing::FakeKnownFolders folders_;
  std::unique_ptr<platform::Autostart> autostart_ = platform::make_xdg_autostart(folders_);
  // The legacy list deliberately contains the technical name as well, which forces the sweep to
  // tell the live entry from old ones.
  AutoLaunchNames names_{"QuorVel Studio", {"QuorVel Studio", "QuorVel"}, fs::path("/opt/quorvel/quorvel")};
};

TEST_F(AutoLaunchTest, EnableDisableAndStatus) {
  EXPECT_FALSE(status());
  ASSERT_TRUE(enable_auto_launch(*autostart_, names_).has_value());
  ASSERT_TRUE(enable_auto_launch(*autostart_, names_).has_value());  // twice is fine
  EXPECT_TRUE(status());
  // The path is written in quotes inside Exec, and the check includes them.
  EXPECT_NE(read_text(entry("QuorVel Studio")).find("Exec=\"/opt/quorvel/quorvel\""), std::string::npos);

  // Turned off in the desktop's start-up settings: registered but not enabled.
  write_text(entry("QuorVel Studio"), "[Desktop Entry]\nExec=whatever\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(status());
  // Enabling approves it again.
  ASSERT_TRUE(enable_auto_launch(*autostart_, names_).has_value());
  EXPECT_TRUE(status());

  ASSERT_TRUE(disable_auto_launch(*autostart_, names_).has_value());
  EXPECT_FALSE(fs::exists(entry("QuorVel Studio")));
  EXPECT_FALSE(status());
  // Already off: still a success, so the switch in the settings screen always works.
  ASSERT_TRUE(disable_auto_launch(*autostart_, names_).has_value());
}

TEST_F(AutoLaunchTest, LegacyEntriesAreSweptButNotTheCurrentOne) {
  ASSERT_TRUE(enable_auto_launch(*autostart_, names_).has_value());
  write_text(entry("QuorVel"), "[Desktop Entry]\nExec=/old/quorvel\n");

  remove_legacy_auto_launch_entries(*autostart_, names_);
  EXPECT_FALSE(fs::exists(entry("QuorVel")));
  EXPECT_TRUE(fs::exists(entry("QuorVel Studio")));  // equal to technicalName: left alone
  EXPECT_TRUE(status());

  // Disabling has to remove the legacy entry along with the current one, otherwise the old entry
  // would still start the program.
  write_text(entry("QuorVel"), "[Desktop Entry]\nExec=/old/quorvel\n");
  ASSERT_TRUE(disable_auto_launch(*autostart_, names_).has_value());
  EXPECT_FALSE(fs::exists(entry("QuorVel")));
  EXPECT_FALSE(fs::exists(entry("QuorVel Studio")));
}

TEST_F(AutoLaunchTest, RepairRewritesTheEntryAndOnlyWarns) {
  // The entry exists but points to a former location; the repair must replace that path with
  // names_.program.
  write_text(entry("QuorVel Studio"), "[Desktop Entry]\nExec=\"/old/place/quorvel\"\n");
  fs::create_directories(entry("QuorVel"));  // a legacy entry that cannot be removed
  testing::LogCapture log;
  // The legacy failure is logged and does not stop the repair: the current entry is still
  // rewritten and enabled.
  repair_auto_launch(*autostart_, names_);
  EXPECT_NE(read_text(entry("QuorVel Studio")).find("Exec=\"/opt/quorvel/quorvel\""), std::string::npos);
  EXPECT_TRUE(status());
  EXPECT_NE(log.text().find("Failed to repair legacy auto-launch entry QuorVel: "), std::string::npos) << log.text();

  // The whole autostart directory is blocked: the repair warns and returns.
  fs::remove_all(home_ / ".config" / "autostart");
  // With a plain file in the directory's place, no entry can be created beneath it.
  write_text(home_ / ".config" / "autostart", "file");
  repair_auto_launch(*autostart_, names_);
  EXPECT_NE(log.text().find("Failed to repair auto-launch registration: 启用开机自启失败: "), std::string::npos);
}

TEST_F(AutoLaunchTest, EntryNeedsTheProgramPath) {
  // program holds either a path or the reason it could not be found; that reason is appended to
  // the translated message.
  names_.program = std::unexpected(std::string("no such file"));
  auto enabled = enable_auto_launch(*autostart_, names_);
  ASSERT_FALSE(enabled.has_value());
  EXPECT_EQ(enabled.error().key(), "auto_launch.current_exe");
  EXPECT_EQ(enabled.error().display_text(), "无法获取应用路径: no such file");
  // Even a status query needs the program path, so it fails with the same key instead of answering
  // false.
  EXPECT_EQ(is_auto_launch_enabled(*autostart_, names_).error().key(), "auto_launch.current_exe");

  // A valid path is restored first, so the empty technical name is what makes the build fail.
  names_.program = fs::path("/q");
  names_.technical_name.clear();
  EXPECT_EQ(build_auto_launch_entry(names_, "").error().key(), "auto_launch.create");
}

TEST_F(AutoLaunchTest, CommandsAnswerAndFailWithTheirTexts) {
  EXPECT_EQ(get_auto_launch_status(*autostart_, names_), Json(false));
  // The answer true means the change succeeded, not that auto-launch is now on; switching off
  // below answers true as well.
  EXPECT_EQ(set_auto_launch(*autostart_, names_, true), Json(true));
  EXPECT_EQ(get_auto_launch_status(*autostart_, names_), Json(true));
  EXPECT_EQ(set_auto_launch(*autostart_, names_, false), Json(true));
  EXPECT_EQ(get_auto_launch_status(*autostart_, names_), Json(false));

  fs::remove_all(home_ / ".config" / "autostart");
  write_text(home_ / ".config" / "autostart", "file");
  auto status_failed = get_auto_launch_status(*autostart_, names_);
  ASSERT_FALSE(status_failed.has_value());
  EXPECT_TRUE(status_failed.error().starts_with("获取开机自启状态失败: 检查开机自启状态失败: "))
      << status_failed.error();
  auto enable_failed = set_auto_launch(*autostart_, names_, true);
  ASSERT_FALSE(enable_failed.has_value());
  // The command's prefix, then the error's own message, which starts with the same words.
  EXPECT_TRUE(enable_failed.error().starts_with("启用开机自启失败: 启用开机自启失败: ")) << enable_failed.error();
  override_ui_language_for_testing(true);
  // An absent entry counts as already off, but a blocked autostart directory is still reported as
  // an error.
  auto disable_failed = set_auto_launch(*autostart_, names_, false);
  ASSERT_FALSE(disable_failed.has_value());
  // The keyed error was built in the UI language too, so both halves are English.
  EXPECT_TRUE(disable_failed.error().starts_with("Failed to disable auto launch: Failed to disable auto launch: "))
      << disable_failed.error();
}

}  // namespace
}  // namespace quorvel::settings
