// Installing a tool package: entry paths that stay inside, the unwrapped top folder, the
// version file written last, failures and unrunnable packages that leave the installed tools
// as they were, and staging folders left by killed runs.
#include "resources/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "fakes/temp_dir.hpp"
#include "resources/resource_server.hpp"
#include "resources/work_dir.hpp"

namespace quorvel::resources {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::make_zip;
using quorvel::testing::read_text;
using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using quorvel::testing::ZipEntry;

// A case without a path is a name that must be refused. Climbing inside the tree is allowed:
// a/../b goes down one folder and back up, so it becomes b, while a/../../b climbs once more than
// it went down. Backslashes count as separators, and a drive letter is enough for a refusal even
// without a slash, as in c:x.
TEST(SafeEntryPath, RefusesNamesThatLeaveTheTree) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> path;
  };
  const Case cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"./c.txt", "c.txt"},
      {"a/../b", "b"},
      {"a\\b.exe", "a/b.exe"},
      {"../x", std::nullopt},
      {"a/../../b", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"c:x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = safe_entry_path(c.name);
    // An assertion that ends the test, because the comparison below dereferences c.path and may do
    // so only when both sides agree.
    ASSERT_EQ(path.has_value(), c.path.has_value());
    if (path) {
      EXPECT_EQ(path->generic_string(), *c.path);
    }
  }
  // The length is given because a view built from the literal alone would end at the NUL and test
  // plain "a".
  EXPECT_EQ(safe_entry_path(std::string_view("a\0b", 3)), std::nullopt);
}

// The paths are built from dir_, so it must stay declared first. The fixture does not create
// tool_dir_: a test begins with no tools installed unless it puts some there, and a second
// install() acts as an update over what the first one left.
class InstallTest : public quorvel::testing::EnglishUiTest {
 protected:
  std::expected<InstallOutcome, std::string> install(const std::vector<ZipEntry>& entries) {
    write_text(archive_, make_zip(entries));
    return install_tool_archive(archive_, tool_dir_, manifest_, "linux");
  }
  // Staging folders are made beside the tool folder, hence the look into its parent. The iterator
  // throws when dir_/tools does not exist, so call this after something has created it.
  bool has_staging_left() const {
    for (const auto& e : fs::directory_iterator(dir_ / "tools"))
      if (e.path().filename().string().ends_with(".extracting")) return true;
    return false;
  }

  TempDir dir_{"install"};
  fs::path archive_ = dir_ / "archive.zip";
  fs::path tool_dir_ = dir_ / "tools" / "ffmpeg";
  // No mac version is set, which the failure test relies on. The Windows address is there to show
  // that the version file records it even for a Linux install.
  ToolManifest manifest_ = [] {
    ToolManifest m;
    m.url_linux = "https://example.test/l.zip";
    m.version_linux = "7.1";
    m.url_win = "https://example.test/w.zip";
    return m;
  }();
};

TEST_F(InstallTest, UnwrapsTheSingleTopFolderAndWritesTheVersionFile) {
  // A file from an earlier tree: it must be gone afterwards, which shows that the folder is
  // replaced and not merged into.
  write_text(tool_dir_ / "old.txt", "stale");
  ASSERT_TRUE(
      install({{"pkg/bin/ffmpeg", "#!/bin/sh\n"}, {"pkg/readme.txt", "r"}, {"pkg/x/", "", ZipEntry::Type::Dir}}));
  EXPECT_TRUE(fs::is_regular_file(tool_dir_ / "bin" / "ffmpeg"));
  EXPECT_EQ(read_text(tool_dir_ / "readme.txt"), "r");
  EXPECT_TRUE(fs::is_directory(tool_dir_ / "x"));
  EXPECT_FALSE(fs::exists(tool_dir_ / "old.txt"));
  EXPECT_FALSE(has_staging_left());
  // Tools are executable; nothing gets more than rwx.
  struct stat st {};
  ASSERT_EQ(::stat((tool_dir_ / "bin" / "ffmpeg").c_str(), &st), 0);
  // The entry was packed as 0644, so the execute bits come from the install. The mask keeps the
  // setuid, setgid and sticky bits too, so equality also proves that none of them is set.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((tool_dir_ / "readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  auto record = parse_tool_version_file(read_text(tool_dir_ / ".version.json"));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->version, "");
  EXPECT_EQ(record->platform, "linux");
  EXPECT_EQ(record->platformVersion, "7.1");
  EXPECT_EQ(record->url, "https://example.test/l.zip");
  EXPECT_EQ(record->urlWin, "https://example.test/w.zip");
  EXPECT_EQ(record->updatedAt.size(), 19u);
}

TEST_F(InstallTest, KeepsSeveralTopEntriesAndSkipsUnsafeOnes) {
  // With A/ and top.txt side by side there is no single top folder to unwrap, so A stays in the
  // installed path. Refused entries are skipped without failing the install.
  ASSERT_TRUE(install({{"A/bin/ffmpeg", "a"},
                       {"top.txt", "t"},
                       {"../escape.txt", "x"},
                       {"/abs.txt", "x"},
                       {"A/../../up.txt", "x"},
                       {"dup.txt", "first"},
                       {"dup.txt", "second"},
                       {"link", "", ZipEntry::Type::Symlink, 0777, "/etc"},
                       {"setuid", "s", ZipEntry::Type::File, 06755}}));
  EXPECT_TRUE(fs::is_regular_file(tool_dir_ / "A" / "bin" / "ffmpeg"));
  EXPECT_EQ(read_text(tool_dir_ / "top.txt"), "t");
  EXPECT_EQ(read_text(tool_dir_ / "dup.txt"), "second");
  EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
  // Joined to tool_dir_, both ../escape.txt and A/../../up.txt would land here in dir_/tools.
  EXPECT_FALSE(fs::exists(dir_ / "tools" / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "tools" / "up.txt"));
  // symlink_status looks at the link itself, so a link left behind would show whether or not its
  // target exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tool_dir_ / "link")));
  struct stat st {};
  ASSERT_EQ(::stat((tool_dir_ / "setuid").c_str(), &st), 0);
  // Packed as 06755, that is setuid and setgid on top of 0755: the file is installed, but without
  // those bits.
  EXPECT_EQ(st.st_mode & 07000, 0u);
}

TEST_F(InstallTest, EmptyArchiveLeavesOnlyTheVersionFile) {
  ASSERT_TRUE(install({{"../only-unsafe", "x"}}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tool_dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".version.json"});
}

TEST_F(InstallTest, FailuresKeepTheInstalledTools) {
  // The steps below build on this state, so their order matters: three refused installs must leave
  // v1 as it is before the v2 package may replace it.
  ASSERT_TRUE(install({{"pkg/bin/ffmpeg", "v1"}}));
  const std::string version_before = read_text(tool_dir_ / ".version.json");
  auto expect_v1_untouched = [&] {
    EXPECT_EQ(read_text(tool_dir_ / "bin" / "ffmpeg"), "v1");
    EXPECT_EQ(read_text(tool_dir_ / ".version.json"), version_before);
    EXPECT_FALSE(has_staging_left());
  };

  auto missing = install_tool_archive(dir_ / "nope.zip", tool_dir_, manifest_, "linux");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to open the tool archive: " + (dir_ / "nope.zip").string() + ": "))
      << missing.error();
  expect_v1_untouched();

  write_text(archive_, "this is not a zip file");
  auto garbage = install_tool_archive(archive_, tool_dir_, manifest_, "linux");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().starts_with("Failed to read the tool archive: ")) << garbage.error();
  expect_v1_untouched();

  // No version for the platform: refused before anything is swapped in.
  write_text(archive_, make_zip({{"pkg/bin/ffmpeg", "v2"}}));
  // The archive is sound this time, so the missing mac version is the one thing that can make the
  // call fail.
  auto no_version = install_tool_archive(archive_, tool_dir_, manifest_, "mac");
  ASSERT_FALSE(no_version);
  EXPECT_EQ(no_version.error(), "No tool version was found for platform mac");
  expect_v1_untouched();

  // A good package then replaces it whole, and the previous tree goes with the staging folder.
  ASSERT_TRUE(install({{"pkg/bin/ffmpeg", "v2"}, {"pkg/new.txt", "n"}}));
  EXPECT_EQ(read_text(tool_dir_ / "bin" / "ffmpeg"), "v2");
  EXPECT_TRUE(fs::exists(tool_dir_ / "new.txt"));
  EXPECT_FALSE(has_staging_left());
  std::vector<std::string> siblings;
  for (const auto& e : fs::directory_iterator(dir_ / "tools")) siblings.push_back(e.path().filename().string());
  EXPECT_EQ(siblings, std::vector<std::string>{"ffmpeg"});
}

TEST_F(InstallTest, APackageThatDoesNotRunNeverReplacesToolsThatDo) {
  // Here a tree "runs" when its bin/ffmpeg says so; the bootstrap tests run real tools.
  std::vector<fs::path> asked;
  // Records the folders it is asked about, so the test can tell which tree was checked and in what
  // order.
  const ToolTreeCheck runs = [&](const fs::path& dir) {
    asked.push_back(dir);
    std::error_code ec;
    return fs::is_regular_file(dir / "bin" / "ffmpeg", ec) && read_text(dir / "bin" / "ffmpeg") == "runs";
  };
  auto install_checked = [&](const std::vector<ZipEntry>& entries) {
    write_text(archive_, make_zip(entries));
    asked.clear();
    return install_tool_archive(archive_, tool_dir_, manifest_, "linux", runs);
  };

  // Nothing runnable before: the package goes in, without a version file.
  auto broken_first = install_checked({{"pkg/bin/ffmpeg", "broken"}});
  ASSERT_TRUE(broken_first) << broken_first.error();
  // There were no working tools to protect. Without a version file local_tool_needs_update still
  // answers true, so the package does not pass for an up-to-date install.
  EXPECT_EQ(*broken_first, InstallOutcome::InstalledNotRunnable);
  EXPECT_EQ(read_text(tool_dir_ / "bin" / "ffmpeg"), "broken");
  EXPECT_FALSE(fs::exists(tool_dir_ / ".version.json"));

  auto good = install_checked({{"pkg/bin/ffmpeg", "runs"}});
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, InstallOutcome::Installed);
  // The unpacked tree was checked where it was staged, before it went in.
  ASSERT_EQ(asked.size(), 1u);
  // The checked folder is the unwrapped top folder, two levels below the staging folder:
  // <staging>/package/pkg.
  EXPECT_TRUE(asked[0].parent_path().parent_path().filename().string().ends_with(".extracting")) << asked[0];
  const std::string version_good = read_text(tool_dir_ / ".version.json");

  auto broken_again = install_checked({{"pkg/bin/ffmpeg", "broken"}});
  ASSERT_TRUE(broken_again) << broken_again.error();
  EXPECT_EQ(*broken_again, InstallOutcome::KeptPrevious);
  // The staged tree failed first, and then the installed one was asked. Because that one runs, it
  // is kept together with its version file.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], tool_dir_);
  EXPECT_EQ(read_text(tool_dir_ / "bin" / "ffmpeg"), "runs");
  EXPECT_EQ(read_text(tool_dir_ / ".version.json"), version_good);
  EXPECT_FALSE(has_staging_left());
}

TEST_F(InstallTest, LeftoverStagingFoldersAreSweptUnlessInUse) {
  // A killed update left a half-unpacked staging folder, and another run is filling its own.
  const fs::path tools = dir_ / "tools";
  const fs::path abandoned = tools / ("." + std::string(32, 'a') + ".extracting");
  write_text(abandoned / "package" / "ffmpeg-7.1" / "bin" / "ffmpeg", "half");
  auto live = WorkDir::create(tools / ("." + std::string(32, 'b') + ".extracting"));
  ASSERT_TRUE(live);
  // Ends like a staging folder but lacks the 32 characters between the dots, so the sweep must
  // leave it alone.
  const fs::path not_ours = tools / ".user.extracting";
  fs::create_directories(not_ours);

  ASSERT_TRUE(install({{"pkg/bin/ffmpeg", "v1"}}));
  EXPECT_EQ(read_text(tool_dir_ / "bin" / "ffmpeg"), "v1");
  EXPECT_FALSE(fs::exists(abandoned));
  // live is still in scope here and stands for the other run at work. has_staging_left() would be
  // no use in this test, since two such folders are meant to remain.
  EXPECT_TRUE(fs::is_directory(live->path()));
  EXPECT_TRUE(fs::is_directory(not_ours));
}

TEST_F(InstallTest, CorruptEntryDataFailsTheWrite) {
  std::string zip = make_zip({{"ffmpeg", std::string(4096, 'a')}});
  // Flip a byte inside the compressed data, which follows the local header, name and extra field.
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  // The fixed part of the local header is 30 bytes, with the name length at offset 26 and the
  // extra field length at 28. For the name "ffmpeg" the data starts at 36 plus the extra field.
  const std::size_t data = 30 + u16(26) + u16(28);
  // XOR with a value other than zero is sure to change the byte, and the archive keeps its length,
  // so the headers still match.
  zip[data + 2] = static_cast<char>(zip[data + 2] ^ 0x55);
  write_text(archive_, zip);
  auto result = install_tool_archive(archive_, tool_dir_, manifest_, "linux");
  ASSERT_FALSE(result);
  // The archive opens and lists normally; the damage shows once the entry's data is unpacked,
  // hence a write error and not a read error.
  EXPECT_TRUE(result.error().starts_with("Failed to write the extracted file: ")) << result.error();
  EXPECT_FALSE(fs::exists(tool_dir_));
  EXPECT_FALSE(has_staging_left());
}

}  // namespace
}  // namespace quorvel::resources
