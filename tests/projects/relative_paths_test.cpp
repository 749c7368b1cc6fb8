/*
 * Checks how a text naming a place inside a project becomes a path, and how project folders are
 * listed. Resolution trims the text, takes both slash kinds as separators and refuses empty,
 * absolute or parent-going texts. Paths meant for writing or deleting must also stay inside the
 * project once links are followed. Listings keep a folder that is not there, which gives an empty
 * list, apart from one that cannot be read, which gives an error. The tests work on project_ and
 * its folder dir_ from the fixture.
 */
#include "projects/relative_paths.hpp"

#include <gtest/gtest.h>

#include "projects/lifecycle.hpp"
#include "projects/project_files.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::write_text;

using RelativePathsTest = testing::PilotProjectTest;

TEST_F(RelativePathsTest, RefusesEmptyAbsoluteNulAndParentTexts) {
  // Strings that carry their length, because one case holds a NUL byte. Its expected error is 26
  // bytes long: 23 of fixed message plus the 3 of the text.
  struct Case {
    std::string text;
    std::string error;
  };
  // The full-width space U+3000 counts as blank. Messages quote the trimmed text but keep its
  // separators, so ..\b is reported with its backslash. A parent step is refused even where the
  // result would still lie inside the project, as a/../b does.
  const Case cases[] = {
      {"", "The relative path cannot be empty"},
      {" \t\u3000", "The relative path cannot be empty"},
      {"/x", "The relative path cannot be absolute"},
      {"\\x", "The relative path cannot be absolute"},
      {"C:x", "The relative path cannot be absolute"},
      {"c:\\x", "The relative path cannot be absolute"},
      {"\\\\server\\share\\x", "The relative path cannot be absolute"},
      {" a/../b ", "Invalid relative path: a/../b"},
      {"..\\b", "Invalid relative path: ..\\b"},
      {"..", "Invalid relative path: .."},
      {"a\\..", "Invalid relative path: a\\.."},
      {std::string("a\0b", 3), std::string("Invalid relative path: a\0b", 26)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto resolved = resolve_project_path(project_, c.text);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), c.error);
  }
  // Only a name of exactly two dots goes up; dots within a longer name, three dots and the
  // current-folder dot are accepted.
  for (std::string ok : {"...", "..a", "a..b", ".", "assets/./x"}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(resolve_project_path(project_, ok));
  }
}

TEST_F(RelativePathsTest, JoinsTheTrimmedTextWithBothSeparatorsAndRestoresTheFolders) {
  // Removed first so that the last check can show that resolving a path brings the project folders
  // back.
  fs::remove_all(dir_ / "assets");
  auto resolved = resolve_project_path(project_, "  output\\images/cover.png ");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, dir_ / "output/images/cover.png");
  EXPECT_TRUE(fs::is_directory(dir_ / "assets/pre_clipped"));
}

TEST_F(RelativePathsTest, WritesThroughALinkOutOfTheProjectAreRefused) {
  quorvel::testing::TempDir outside{"qv-outside"};
  write_text(outside / "secret.txt", "keep");
  fs::create_directory_symlink(outside.path(), dir_ / "escape");
  fs::create_symlink(outside / "secret.txt", dir_ / "link.txt");
  // The target does not exist, so a check that looked only at existing targets would let a write
  // create it outside the project.
  fs::create_symlink(outside / "missing.txt", dir_ / "dangling.txt");

  for (std::string text : {"escape/new.txt", "escape\\secret.txt", "link.txt", "dangling.txt"}) {
    SCOPED_TRACE(text);
    auto resolved = resolve_project_write_path(project_, text);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), "Invalid relative path: " + text);
    auto written = write_project_text(project_, text, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Invalid relative path: " + text);
  }
  auto deleted = delete_files_in_project(project_, {"link.txt"});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "Invalid relative path: link.txt");
  // An error alone would not show that nothing was touched before it was returned, so the outside
  // folder is checked as well.
  EXPECT_EQ(quorvel::testing::read_text(outside / "secret.txt"), "keep");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "missing.txt"));

  // A link that stays inside the project is fine.
  fs::create_directory_symlink(dir_ / "output", dir_ / "out-link");
  EXPECT_TRUE(resolve_project_write_path(project_, "out-link/a.txt"));
}

TEST_F(RelativePathsTest, NameOrderIsTheLowerCaseByteOrder) {
  // Bytes are compared after lower-casing: digits (from 0x30), then _ (0x5F), letters (from 0x61)
  // and the multi-byte name last. Without lower-casing, A (0x41) would come before _. A.txt and
  // a.txt compare equal and stay in input order.
  std::vector<std::string> names = {"b.txt", "A.txt", "_x.txt", "10.txt", "9.txt", "中文.txt", "a.txt"};
  sort_names_ignoring_case(names);
  EXPECT_EQ(names, (std::vector<std::string>{"10.txt", "9.txt", "_x.txt", "A.txt", "a.txt", "b.txt", "中文.txt"}));
  EXPECT_EQ(compare_names_ignoring_case("ΣΑΣ", "σας"), std::strong_ordering::equal);  // final sigma
  EXPECT_EQ(compare_names_ignoring_case("ab", "abc"), std::strong_ordering::less);
  // Lower-casing keeps ß, so after the common "stra" its first byte 0xC3 meets s, 0x73. Full case
  // folding would have made the two names equal.
  EXPECT_EQ(compare_names_ignoring_case("Straße", "STRASSE"), std::strong_ordering::greater);
}

TEST_F(RelativePathsTest, ListsFilesWithAnExtensionFilterAndDirectories) {
  for (std::string name : {"a.txt", "B.TxT", "c.txt.bak", "readme", ".txt", "d.TXTX"}) {
    write_text(dir_ / "assets/script" / name, "x");
  }
  fs::create_directory(dir_ / "assets/script/sub.txt");
  // The filter is trimmed, loses its leading dot and ignores case. Only the part after the last
  // dot is compared, so c.txt.bak is out.
  auto txt = list_dir_files(project_, "assets/script", std::string("  .TXT "));
  ASSERT_TRUE(txt) << txt.error();
  EXPECT_EQ(*txt, (std::vector<std::string>{"a.txt", "B.TxT"}));
  for (std::optional<std::string> no_filter :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("...")}) {
    auto all = list_dir_files(project_, " assets\\script ", no_filter);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->size(), 6u);
  }
  auto root_files = list_dir_files(project_, ".", std::nullopt);
  EXPECT_EQ(*root_files, (std::vector<std::string>{"project_config.json"}));
  auto dirs = list_dir_directories(project_, ".");
  EXPECT_EQ(*dirs, (std::vector<std::string>{"assets", "output"}));

  EXPECT_EQ(*list_dir_files(project_, "nowhere", std::nullopt), std::vector<std::string>{});
  auto not_dir = list_dir_files(project_, " assets/script/a.txt", std::nullopt);
  EXPECT_EQ(not_dir.error(), "The project-relative path is not a directory:  assets/script/a.txt");
  auto by_id = list_project_files_by_id(location_, "nope", ".", std::nullopt);
  EXPECT_EQ(by_id.error(), "Project does not exist: nope");
}

// Only a folder that is not there lists as empty: one that cannot be examined, or an entry whose
// kind cannot be told, fails the listing with the folder named, never a short or empty list.
TEST_F(RelativePathsTest, AListingThatCannotBeReadFailsNamingTheFolder) {
  fs::create_directories(dir_ / "assets/characters");
  write_text(dir_ / "assets/characters/a.png", "x");
  write_text(dir_ / "assets/characters/b.png", "x");
  fs::create_directory(dir_ / "assets/characters/sub");
  fs::create_symlink(dir_ / "assets/characters/missing.png", dir_ / "assets/characters/dangling.png");
  // The dangling link is left out without an error, since an absent target is a definite answer.
  auto before = list_dir_files(project_, "assets/characters", std::nullopt);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(*before, (std::vector<std::string>{"a.png", "b.png"}));

  // A link that loops: its status cannot be read (ELOOP), which is not "not there".
  fs::create_symlink("loop.png", dir_ / "assets/characters/loop.png");
  fs::create_symlink("folder_loop", dir_ / "assets/folder_loop");
  struct Case {
    std::string listing;
    TextResult<std::vector<std::string>> result;
    std::string error_start;
  };
  // The listings run while this table is built, so both loops have to exist by now. loop.png
  // spoils one entry of a readable folder, folder_loop the listed folder itself.
  const Case cases[] = {
      {"entry of a file listing", list_dir_files(project_, "assets/characters", std::nullopt),
       "Failed to read a project text directory entry: assets/characters: "},
      {"entry of a folder listing", list_dir_directories(project_, "assets/characters"),
       "Failed to read a project directory entry: assets/characters: "},
      {"folder of a file listing", list_dir_files(project_, " assets/folder_loop", std::nullopt),
       "Failed to read the project text directory: assets/folder_loop: "},
      {"folder of a folder listing", list_dir_directories(project_, "assets/folder_loop"),
       "Failed to read the project directory: assets/folder_loop: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing);
    ASSERT_FALSE(c.result) << "listed " << c.result->size() << " names";
    EXPECT_TRUE(c.result.error().starts_with(c.error_start)) << c.result.error();
  }
  // Not there, also below a file: empty, as before.
  EXPECT_EQ(*list_dir_files(project_, "assets/nowhere", std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(*list_dir_directories(project_, "assets/characters/a.png/x"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvel::projects
