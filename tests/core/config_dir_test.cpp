/*
 * Exercises how the configuration directory is found and how data from a legacy folder gets there.
 * Resolution takes a non-blank test home first, then the known folders, then the current
 * directory; if the default edition's target holds no app data, a legacy folder that does is moved
 * into it, whole or entry by entry. A failed move must leave the legacy folder complete and in
 * use. The fixture passes fake folders in, while the last two tests change process-wide state, so
 * their order of calls matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config_dir.hpp"
#include "core/logging.hpp"
#include "core/profile.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"
#include "platform/process_info.hpp"

namespace quorvel {
namespace {

using testing::FakeEnvironment;
using testing::FakeKnownFolders;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Lists the entry names of one directory, not of its subfolders. Directory order is unspecified,
// hence the sort before tests compare whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads do not throw: a directory that cannot be opened yields the end
  // iterator, so a missing one gives an empty list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary home and roaming folder; nothing in the real home is looked at.
class ConfigDirTest : public ::testing::Test {
 protected:
  // Creates home but not roaming, so the target is missing until a test writes into it; that
  // decides between moving the whole folder and moving entries.
  ConfigDirTest() {
    folders_.home = home();
    folders_.roaming = roaming();
    fs::create_directories(home());
  }
  fs::path home() const { return root_ / "home"; }
  fs::path roaming() const { return root_ / "roaming"; }
  fs::path target() const { return roaming() / "QuorVel"; }
  fs::path legacy() const { return home() / ".config" / "QuorVel"; }

  TempDir root_{"config-dir"};
  FakeEnvironment env_;
  FakeKnownFolders folders_;
};

TEST_F(ConfigDirTest, ResolvesTheDirectoryFromTestHomeOrKnownFolders) {
  const std::string test_home = (root_ / "test home").string();
  struct Case {
    const char* name;
    std::optional<std::string> quorvel_test_home;
    bool has_roaming;
    bool has_profile;
    fs::path expected;
  };
  // Blank or invalid UTF-8 values count as unset and fall through to the roaming folder. U+3000,
  // U+00A0 and U+2003 take several bytes in UTF-8, so trimming single ASCII bytes would miss them.
  // The space inside "test home" has to survive the trimming.
  const Case cases[] = {
      {"nothing set", std::nullopt, true, true, target()},
      {"test home blank", " \t\n ", true, true, target()},
      {"test home unicode blank", "\u3000\u00a0", true, true, target()},
      {"test home not UTF-8", "/tmp/\xff", true, true, target()},
      {"test home trimmed", "  " + test_home + "\t", true, true, fs::path(test_home) / ".config" / "QuorVel"},
      {"test home trimmed of unicode blanks", "\u3000" + test_home + "\u2003", true, true,
       fs::path(test_home) / ".config" / "QuorVel"},
      {"no roaming folder", std::nullopt, false, true, home() / ".config" / "QuorVel"},
      {"no roaming, no profile", std::nullopt, false, false, fs::path(".") / ".config" / "QuorVel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.vars.clear();
    if (c.quorvel_test_home) env_.vars["QUORVEL_TEST_HOME"] = *c.quorvel_test_home;
    folders_.roaming = c.has_roaming ? std::optional(roaming()) : std::nullopt;
    folders_.home = c.has_profile ? std::optional(home()) : std::nullopt;
    EXPECT_EQ(resolve_app_config_dir(env_, folders_), c.expected);
  }
  EXPECT_FALSE(fs::exists(target())) << "resolving creates nothing";
}

// Takes the sources away one at a time to show the order of preference. Unlike the configuration
// directory, the result carries no ".config" part.
TEST_F(ConfigDirTest, HomeDirPrefersTestHomeThenProfileThenCurrentDirectory) {
  env_.vars["QUORVEL_TEST_HOME"] = "  /srv/test-home ";
  EXPECT_EQ(resolve_home_dir(env_, folders_), fs::path("/srv/test-home"));
  env_.vars["QUORVEL_TEST_HOME"] = "   ";
  EXPECT_EQ(resolve_home_dir(env_, folders_), home());
  folders_.home.reset();
  EXPECT_EQ(resolve_home_dir(env_, folders_), fs::path("."));
}

TEST_F(ConfigDirTest, AppDataIsAnyOfTheKnownEntries) {
  struct Case {
    const char* entry;
    bool as_directory;
    bool has_data;
  };
  // One known entry is enough, and its kind does not matter: settings.json counts as a directory
  // too. Logs alone are not app data, which lets a target that holds only logs still receive
  // legacy data. The last row shows that letter case counts.
  constexpr Case cases[] = {{"QuorVel.db", false, true},    {"quorvel_auth.json", false, true},
                            {"settings.json", false, true}, {"settings.json", true, true},
                            {"assets", true, true},         {"logs", true, false},
                            {"crash.log", false, false},    {"Settings.json", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    TempDir dir("app-data");
    if (c.as_directory) {
      fs::create_directories(dir / c.entry);
    } else {
      write_text(dir / c.entry, "x");
    }
    EXPECT_EQ(config_dir_has_app_data(dir.path()), c.has_data);
  }
  EXPECT_FALSE(config_dir_has_app_data(root_ / "does-not-exist"));
}

TEST_F(ConfigDirTest, LegacyCandidateEqualToTargetIsNeverChosen) {
  // Gives the target app data of its own, so it would win as the first candidate if it were not
  // recognised as the target.
  write_text(target() / "settings.json", "{}");
  const auto other = root_ / "other";
  const auto empty = root_ / "empty";
  write_text(other / "QuorVel.db", "db");
  fs::create_directories(empty);

  const std::string p = target().string();
  // These name one directory but differ as paths: "x/" has an extra empty last element, and "." is
  // an element too, so plain path equality would not match them.
  const std::vector<fs::path> spellings = {target(), p + "/", p + "//", roaming() / "." / "QuorVel",
                                           roaming().string() + "//QuorVel/"};
  for (const auto& same : spellings) {
    SCOPED_TRACE(same);
    const std::vector<fs::path> candidates = {same, empty, other};
    EXPECT_EQ(find_legacy_config_dir(candidates, target()), other);
  }
  const std::vector<fs::path> only_target = {p + "/"};
  EXPECT_EQ(find_legacy_config_dir(only_target, target()), std::nullopt);

  // Letter case counts: a folder spelled differently is another folder here.
  write_text(roaming() / "quorvel" / "settings.json", "{}");
  const std::vector<fs::path> other_case = {roaming() / "quorvel", other};
  EXPECT_EQ(find_legacy_config_dir(other_case, target()), roaming() / "quorvel");
}

TEST_F(ConfigDirTest, LegacyDirectoryBecomesTheTargetByOneRename) {
  write_text(legacy() / "settings.json", R"({"showInTray":false})");
  write_text(legacy() / "assets" / "styles" / "a.json", "[]");

  // The target does not exist yet, so the legacy folder takes its place as a whole, nested files
  // included.
  EXPECT_EQ(resolve_app_config_dir(env_, folders_), target());

  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_EQ(read_text(target() / "settings.json"), R"({"showInTray":false})");
  EXPECT_EQ(read_text(target() / "assets" / "styles" / "a.json"), "[]");
  // Later resolutions find the data in place and move nothing.
  EXPECT_EQ(resolve_app_config_dir(env_, folders_), target());
}

TEST_F(ConfigDirTest, DotQuorvelUnderHomeIsTheSecondCandidate) {
  const auto dot_home = root_ / "posix-home";
  // HOME differs from the known home folder here, and the padding must be trimmed before
  // ".quorvel" is appended. The first candidate, under the known home, does not exist.
  env_.vars["HOME"] = " " + dot_home.string() + " ";
  write_text(dot_home / ".quorvel" / "quorvel_auth.json", "{}");

  EXPECT_EQ(resolve_app_config_dir(env_, folders_), target());
  EXPECT_EQ(read_text(target() / "quorvel_auth.json"), "{}");
  EXPECT_FALSE(fs::exists(dot_home / ".quorvel"));
}

TEST_F(ConfigDirTest, EntriesMoveOneByOneWhenTheTargetExists) {
  struct Case {
    const char* name;
    bool conflicting_logs;
  };
  for (const auto& c : {Case{"no conflicts", false}, Case{"logs already in target", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir("entries");
    const auto from = dir / "legacy";
    const auto to = dir / "target";
    write_text(from / "settings.json", "legacy settings");
    write_text(from / "QuorVel.db", "legacy db");
    write_text(from / "logs" / "QuorVel.log", "legacy log");
    fs::create_directories(to);
    if (c.conflicting_logs) write_text(to / "logs" / "QuorVel.log", "current log");

    // Succeeds in both cases: a name already present in the target is skipped, and a skip is no
    // failure as long as something moved.
    ASSERT_TRUE(migrate_legacy_config_dir(from, to));

    EXPECT_EQ(read_text(to / "settings.json"), "legacy settings");
    EXPECT_EQ(read_text(to / "QuorVel.db"), "legacy db");
    if (c.conflicting_logs) {
      // The skipped entry stays behind, so the legacy folder is kept.
      EXPECT_EQ(read_text(to / "logs" / "QuorVel.log"), "current log");
      EXPECT_EQ(names_in(from), std::vector<std::string>{"logs"});
    } else {
      EXPECT_EQ(read_text(to / "logs" / "QuorVel.log"), "legacy log");
      EXPECT_FALSE(fs::exists(from));
    }
  }
}

TEST_F(ConfigDirTest, ExistingTargetWithoutAppDataReceivesTheLegacyEntries) {
  write_text(legacy() / "settings.json", "legacy");
  // Logs make the target exist without giving it app data, so resolution still migrates, entry by
  // entry.
  write_text(target() / "logs" / "QuorVel.log", "log");

  EXPECT_EQ(resolve_app_config_dir(env_, folders_), target());
  EXPECT_EQ(read_text(target() / "settings.json"), "legacy");
  EXPECT_FALSE(fs::exists(legacy()));
}

TEST_F(ConfigDirTest, NothingToMoveFailsAndLeavesBothDirectories) {
  write_text(legacy() / "logs" / "a.log", "legacy");
  write_text(target() / "logs" / "b.log", "current");

  // The only entry, logs, exists on both sides and is skipped as a unit; its files are not merged.
  // With nothing moved the result is false.
  EXPECT_FALSE(migrate_legacy_config_dir(legacy(), target()));
  EXPECT_EQ(read_text(legacy() / "logs" / "a.log"), "legacy");
  EXPECT_FALSE(fs::exists(target() / "logs" / "a.log"));
  EXPECT_FALSE(migrate_legacy_config_dir(root_ / "no-such-dir", target()));
}

// A target directory so deep that one more long name passes the system's path length limit:
// the short entries move, the long one cannot (ENAMETOOLONG), a real failure that needs no
// permissions.
fs::path make_deep_dir(const fs::path& base) {
  // Grows a short base to between 3850 and 3891 bytes: the subtraction cannot wrap inside the
  // loop, and parts of at most 200 bytes stay below the usual 255-byte name limit. At the
  // shortest, 3850 + 8 for "/QuorVel" + 241 for a slash and a 240-byte name gives 4099, past
  // Linux's 4096, while short names still fit.
  fs::path deep = base;
  while (deep.native().size() < 3850) deep /= std::string(std::min<std::size_t>(200, 3890 - deep.native().size()), 'd');
  fs::create_directories(deep);
  return deep;
}

TEST_F(ConfigDirTest, FailedEntryMovesEverythingBackAndTheLegacyDirectoryIsUsed) {
  const auto deep_roaming = make_deep_dir(root_ / "deep");
  folders_.roaming = deep_roaming;
  const auto deep_target = deep_roaming / "QuorVel";
  // The target must exist beforehand, otherwise the whole folder would be moved and no single
  // entry could fail.
  write_text(deep_target / "logs" / "current.log", "current");

  const std::string long_name(240, 'n');
  std::vector<std::string> legacy_names = {"settings.json", "QuorVel.db", "quorvel_auth.json", long_name};
  // Listing order is unspecified; more short entries make it likelier that some have moved before
  // the long one fails and must be moved back.
  for (int i = 0; i < 8; ++i) legacy_names.push_back("style-" + std::to_string(i) + ".json");
  for (const auto& name : legacy_names) write_text(legacy() / name, "legacy " + name);
  write_text(legacy() / "assets" / "nested" / "x.json", "nested");
  legacy_names.push_back("assets");
  std::sort(legacy_names.begin(), legacy_names.end());

  const auto log_dir = root_ / "log-output";
  fs::create_directories(log_dir);
  ASSERT_TRUE(install_log_output(log_dir, "config-test"));
  EXPECT_EQ(resolve_app_config_dir(env_, folders_), legacy());
  remove_log_output();

  const auto log_text = read_text(log_dir / "config-test.log");
  EXPECT_NE(log_text.find("Failed to migrate legacy app config entry from " + (legacy() / long_name).string()),
            std::string::npos)
      << log_text;
  EXPECT_NE(log_text.find("Detected legacy app data at " + legacy().string() + ", but migration to " +
                          deep_target.string() + " failed; using legacy path"),
            std::string::npos)
      << log_text;
  EXPECT_NE(log_text.find("quorvel_lib::config"), std::string::npos);

  EXPECT_EQ(names_in(legacy()), legacy_names);
  for (const auto& name : legacy_names) {
    if (name != "assets") {
      EXPECT_EQ(read_text(legacy() / name), "legacy " + name) << name;
    }
  }
  EXPECT_EQ(read_text(legacy() / "assets" / "nested" / "x.json"), "nested");
  EXPECT_EQ(names_in(deep_target), std::vector<std::string>{"logs"});
}

TEST_F(ConfigDirTest, OtherEditionsLookForNoLegacyDirectory) {
  write_text(legacy() / "settings.json", "legacy");
  DistributionProfile overseas = distribution_profile();
  overseas.channel = "global";
  overseas.dataNamespace = "QuorVel Global";

  // The legacy folder has app data and the target none, so only the edition keeps the data from
  // moving.
  EXPECT_EQ(resolve_app_config_dir(env_, folders_, overseas), roaming() / "QuorVel Global");
  EXPECT_TRUE(fs::exists(legacy() / "settings.json"));
}

// Moves between file systems copy and then remove. /dev/shm is a tmpfs on the machines we run
// on; where it is not a separate writable file system the test has nothing to show.
class CrossDeviceTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    struct stat shm {};
    struct stat tmp {};
    // Device numbers mean something only after both stat calls succeed, so those come first. Equal
    // numbers would make the move a plain rename and leave the copy path untested.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
      GTEST_SKIP() << "no second writable file system at /dev/shm";
    }
    // The process id keeps test processes running at the same time apart.
    other_fs_.emplace("/dev/shm/qv-config-dir-" + std::to_string(::getpid()));
    fs::create_directories(*other_fs_);
  }
  void TearDown() override {
    // TearDown runs after a skip in SetUp too, when no folder was made.
    if (other_fs_) fs::remove_all(*other_fs_);
  }
  std::optional<fs::path> other_fs_;
};

TEST_F(CrossDeviceTest, WholeDirectoryAndEntriesMoveAcrossFileSystems) {
  const auto from = *other_fs_ / "legacy";
  write_text(from / "settings.json", "s");
  write_text(from / "assets" / "a.json", "a");
  // No target yet: the whole folder is copied and its source removed.
  ASSERT_TRUE(migrate_legacy_config_dir(from, root_ / "whole"));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read_text(root_ / "whole" / "assets" / "a.json"), "a");

  // Writing here creates the legacy folder again, and this time the target exists, so entries move
  // singly.
  write_text(from / "QuorVel.db", "db");
  write_text(from / "assets" / "b.json", "b");
  ASSERT_TRUE(migrate_legacy_config_dir(from, root_ / "whole"));
  EXPECT_EQ(read_text(root_ / "whole" / "QuorVel.db"), "db");
  EXPECT_EQ(read_text(from / "assets" / "b.json"), "b");  // skipped: the target has assets
}

TEST_F(CrossDeviceTest, CopyThatFailsRestoresTheLegacyDirectory) {
  // A FIFO cannot be copied, so the copy of "assets" fails and whatever moved before it returns.
  // tmpfs lists the newest entry first: "assets" is made first so the files move before it.
  const auto from = *other_fs_ / "legacy";
  write_text(from / "assets" / "a.json", "a");
  ASSERT_EQ(::mkfifo((from / "assets" / "pipe").c_str(), 0600), 0);
  write_text(from / "settings.json", "s");
  write_text(from / "QuorVel.db", "db");
  const auto to = root_ / "target";
  write_text(to / "logs" / "x.log", "x");

  EXPECT_FALSE(migrate_legacy_config_dir(from, to));
  EXPECT_EQ(names_in(from), (std::vector<std::string>{"QuorVel.db", "assets", "settings.json"}));
  EXPECT_EQ(read_text(from / "settings.json"), "s");
  EXPECT_EQ(read_text(from / "assets" / "a.json"), "a");
  // No half-copied assets folder and no moved file may remain in the target.
  EXPECT_EQ(names_in(to), std::vector<std::string>{"logs"});
}

TEST(AppConfigDir, OverrideWinsAndSearchDirsFollowIt) {
  TempDir dir("override");
  set_config_dir_override(dir.path());
  EXPECT_EQ(config_dir_override(), dir.path());
  EXPECT_EQ(app_config_dir(), dir.path());

  std::vector<fs::path> expected{dir.path()};
  const auto exe = platform::executable_path();
  ASSERT_TRUE(exe);
  expected.push_back(exe->parent_path());
  expected.push_back(exe->parent_path().parent_path());
  expected.push_back(fs::current_path());
  // Order is part of the check: the configuration directory comes first, then the program's
  // folder, its parent and the current directory.
  EXPECT_EQ(resource_search_dirs(), expected);

  // The override is process-wide, and the temporary directory is gone after the test, so it is
  // cleared at the end.
  set_config_dir_override(std::nullopt);
  EXPECT_EQ(config_dir_override(), std::nullopt);
}

// The stored directory cannot be replaced once set, so the fallbacks have to be checked before
// set_resolved_config_dir is called; afterwards neither env nor folders has a say.
TEST(LogBaseDir, FallsBackFromResolvedToTestHomeThenKnownFolders) {
  FakeEnvironment env;
  FakeKnownFolders folders;
  folders.home = "/home/someone";
  folders.roaming = "/home/someone/.config-roaming";
  EXPECT_EQ(log_base_dir(env, folders), fs::path("/home/someone/.config-roaming/QuorVel"));
  // A crash before setup has settled the directory stays in the test home, as everything else.
  env.vars["QUORVEL_TEST_HOME"] = " /srv/test-home ";
  EXPECT_EQ(log_base_dir(env, folders), fs::path("/srv/test-home/.config/QuorVel"));
  env.vars["QUORVEL_TEST_HOME"] = "  ";
  EXPECT_EQ(log_base_dir(env, folders), fs::path("/home/someone/.config-roaming/QuorVel"));
  folders.roaming.reset();
  EXPECT_EQ(log_base_dir(env, folders), fs::path("/home/someone/.config/QuorVel"));
  folders.home.reset();
  EXPECT_EQ(log_base_dir(env, folders), fs::path("./.config/QuorVel"));

  // A process started with a test home writes its crash log there before setup.
  const auto previous = platform::system_environment().get("QUORVEL_TEST_HOME");
  ::setenv("QUORVEL_TEST_HOME", "/srv/run-home", 1);
  // This call takes no environment argument, so the real variable is set for it and put back
  // afterwards.
  EXPECT_EQ(crash_log_path(), fs::path("/srv/run-home/.config/QuorVel/crash.log"));
  if (previous) {
    ::setenv("QUORVEL_TEST_HOME", previous->c_str(), 1);
  } else {
    ::unsetenv("QUORVEL_TEST_HOME");
  }

  // Once setup has stored the directory it wins, and it is stored only once.
  set_resolved_config_dir("/srv/quorvel-config");
  set_resolved_config_dir("/srv/ignored");
  EXPECT_EQ(log_base_dir(env, folders), fs::path("/srv/quorvel-config"));
  EXPECT_EQ(logs_dir(), fs::path("/srv/quorvel-config/logs"));
  EXPECT_EQ(crash_log_path(), fs::path("/srv/quorvel-config/crash.log"));
}

}  // namespace
}  // namespace quorvel
