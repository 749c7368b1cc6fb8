/*
 * Checks the XDG form of autostart, where an entry is a .desktop file in the autostart directory
 * below the config folder. The fixture redirects that folder into a temporary home; tests either
 * write through the interface and compare the raw file, or seed a file and read it through the
 * interface. Results keep failure apart from the answer: a missing entry is a successful "not
 * registered" or false, while a refused name or an unusable path is an error.
 */
#include "platform/autostart.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class XdgAutostartTest : public ::testing::Test {
 protected:
  void SetUp() override { folders_.roaming = home_ / ".config"; }
  // The name goes into the file name unchanged, spaces included: "QuorVel Studio" becomes "QuorVel
  // Studio.desktop".
  fs::path entry(std::string_view name) const {
    return home_ / ".config" / "autostart" / (std::string(name) + ".desktop");
  }
  TempDir home_{"autostart"};
  testing::FakeKnownFolders folders_;
  // Built during member initialization, before SetUp fills in the roaming folder, so the folder
  // has to be looked up when an entry is used and not at construction. It must also stay declared
  // after folders_.
  std::unique_ptr<Autostart> autostart_ = make_xdg_autostart(folders_);
};

TEST_F(XdgAutostartTest, WritesADesktopEntryWithAQuotedExecLine) {
  ASSERT_TRUE(autostart_->write_entry("QuorVel Studio", "/opt/Quor Vel/bin/quorvel").has_value());
  EXPECT_EQ(read_text(entry("QuorVel Studio")),
            "[Desktop Entry]\nType=Application\nName=QuorVel Studio\nExec=\"/opt/Quor Vel/bin/quorvel\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  auto state = autostart_->read_entry("QuorVel Studio");
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->registered);
  EXPECT_FALSE(state->turned_off);
}

TEST_F(XdgAutostartTest, ExecArgumentEscapesReservedCharacters) {
  // In the file the quote ends up behind two backslashes, the single backslash becomes four, and %
  // becomes %%, which the second pass leaves alone. The C++ literal below doubles the backslashes
  // once again.
  ASSERT_TRUE(autostart_->write_entry("x", "/opt/a\"b$c`d\\e%f/q").has_value());
  // Quoting escapes " $ ` \ with a backslash and doubles %; value escaping then doubles every
  // backslash once more.
  EXPECT_NE(read_text(entry("x")).find("Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/q\"\n"), std::string::npos)
      << read_text(entry("x"));
}

TEST_F(XdgAutostartTest, ApprovalMarkIsReadAndKeptOnRewrite) {
  struct Case {
    std::string_view text;
    bool turned_off;
  };
  // Blanks around "=" and a capital "False" are accepted, Hidden=true counts as off as well, and a
  // key in another group has no effect.
  const Case cases[] = {
      {"[Desktop Entry]\nExec=q\n", false},
      {"[Desktop Entry]\nExec=q\nX-GNOME-Autostart-enabled=true\n", false},
      {"[Desktop Entry]\nExec=q\nX-GNOME-Autostart-enabled=false\n", true},
      {"[Desktop Entry]\nExec=q\nX-GNOME-Autostart-enabled = False\n", true},
      {"[Desktop Entry]\nExec=q\nHidden=true\n", true},
      {"[Other]\nX-GNOME-Autostart-enabled=false\n[Desktop Entry]\nExec=q\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(entry("n"), c.text);
    auto state = autostart_->read_entry("n");
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->registered);
    EXPECT_EQ(state->turned_off, c.turned_off);
  }

  // Writing the entry again keeps the user's "off"; approving turns it back on.
  write_text(entry("n"), "[Desktop Entry]\nExec=old\nX-GNOME-Autostart-enabled=false\n");
  ASSERT_TRUE(autostart_->write_entry("n", "/new/q").has_value());
  EXPECT_TRUE(autostart_->read_entry("n")->turned_off);
  EXPECT_NE(read_text(entry("n")).find("Exec=\"/new/q\""), std::string::npos);
  EXPECT_EQ(autostart_->approve_entry("n"), true);
  EXPECT_FALSE(autostart_->read_entry("n")->turned_off);
  // Approving changes the mark and must leave the command as it was.
  EXPECT_NE(read_text(entry("n")).find("Exec=\"/new/q\""), std::string::npos);
}

TEST_F(XdgAutostartTest, MissingEntriesAndRemoval) {
  auto none = autostart_->read_entry("QuorVel Studio");  // not even the directory exists
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->registered);
  // Having nothing to approve or remove is the value false. An error would not compare equal to
  // false, so these lines tell the two apart.
  EXPECT_EQ(autostart_->approve_entry("QuorVel Studio"), false);
  EXPECT_EQ(autostart_->remove_entry("QuorVel Studio"), false);

  ASSERT_TRUE(autostart_->write_entry("QuorVel Studio", "/q").has_value());
  EXPECT_EQ(autostart_->remove_entry("QuorVel Studio"), true);
  EXPECT_FALSE(fs::exists(entry("QuorVel Studio")));
  EXPECT_FALSE(autostart_->read_entry("QuorVel Studio")->registered);
}

TEST_F(XdgAutostartTest, FailuresAreErrors) {
  // Names that would leave the autostart directory are refused.
  for (std::string_view name : {"", "..", "a/b", "../evil"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(autostart_->write_entry(name, "/q").has_value());
    EXPECT_FALSE(autostart_->remove_entry(name).has_value());
  }
  // A line break in the command would start a new key line in the entry, so the write is refused.
  EXPECT_FALSE(autostart_->write_entry("n", "/q\nX-Evil=1").has_value());

  // A file where the autostart directory should be.
  write_text(home_ / ".config" / "autostart", "file");
  EXPECT_FALSE(autostart_->write_entry("n", "/q").has_value());
  // Unlike a missing directory, which reads as "not registered", a plain file in its place makes
  // even reading an error.
  EXPECT_FALSE(autostart_->read_entry("n").has_value());
  EXPECT_FALSE(autostart_->remove_entry("n").has_value());
  // Has to go first, or the directories below could not be created.
  fs::remove(home_ / ".config" / "autostart");

  // A directory where the entry should be.
  fs::create_directories(entry("n"));
  EXPECT_FALSE(autostart_->write_entry("n", "/q").has_value());
  EXPECT_FALSE(autostart_->remove_entry("n").has_value());
  // Reading still succeeds here: a directory is simply not an entry.
  EXPECT_FALSE(autostart_->read_entry("n")->registered);
}

}  // namespace
}  // namespace quorvel::platform
