/*
 * Checks the text and path helpers beneath the project store: trimming, UTF-8 repair, separator
 * handling, the choice of the projects root, the standard folder tree and the timestamp. Most
 * tests are tables of input and expected output on plain strings. The folder tests work in a
 * temporary directory and switch the message language.
 */
#include "projects/project_paths.hpp"

#include <gtest/gtest.h>

#include <array>

#include "core/error.hpp"
#include "fakes/temp_dir.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

using testing::TempDir;

TEST(ProjectText, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"  Alpha  ", "Alpha"},
      {"\t\r\nAlpha\n", "Alpha"},
      {"\u3000项目\u3000", "项目"},        // ideographic space
      {"\u00A0a b\u2003", "a b"},          // no-break space, em space; inner blank stays
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {"   ", ""},
      {"", ""},
      {"\xFF  ", "\xFF"},  // invalid bytes are never trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim_unicode(c.in), c.out);
  }
}

TEST(ProjectText, LossyUtf8ReplacesEachMaximalBadSequence) {
  EXPECT_EQ(utf8_lossy("abc"), "abc");
  EXPECT_EQ(utf8_lossy("项目"), "项目");
  // The literal is split because b is a hex digit: written together, "\xFFb" would be read as one
  // escape.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(utf8_lossy("\xE9\xA1"), "\uFFFD");                  // truncated 3-byte sequence: one replacement
  // After ED the next byte may be at most 9F, so A0 does not continue the sequence and the three
  // bytes fail one by one. E9 A1 above is a valid beginning and counts as one.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate: each byte replaced
  EXPECT_EQ(path_text(std::filesystem::path("/tmp/p\xC0")), "/tmp/p\uFFFD");
}

TEST(ProjectPathText, NormalizeAbsoluteAndJoin) {
  // Outer blanks go and each backslash becomes one slash, so the doubled separator stays doubled.
  EXPECT_EQ(normalize_path_separators("  C:\\a\\\\b/c  "), "C:/a//b/c");
  EXPECT_EQ(normalize_path_separators("./../x"), "./../x");

  struct AbsCase {
    std::string_view text;
    bool absolute;
  };
  // A leading slash, or one character followed by a colon, is enough: even "1:" passes, while ":"
  // alone does not. Outer blanks are ignored.
  const AbsCase abs_cases[] = {{"/usr", true}, {"C:/x", true},  {"1:", true},   {"  /x", true},
                               {"", false},    {"name", false}, {"a/b", false}, {":", false}};
  for (const auto& c : abs_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_absolute_path(c.text), c.absolute);
  }

  const std::array<std::string_view, 3> pieces = {"a/", "/b/", "c"};
  EXPECT_EQ(join_path_components(pieces), "a/b/c");
  // Pieces made of slashes alone disappear; when none is left the result is nullopt, not an empty
  // string.
  const std::array<std::string_view, 3> empty = {"", "//", "/"};
  EXPECT_EQ(join_path_components(empty), std::nullopt);
  EXPECT_EQ(join_path_components({}), std::nullopt);
}

TEST(ProjectsRoot, StorageDirNamedProjectsIsTheRoot) {
  struct Case {
    std::string_view storage;
    std::string_view root;
  };
  // The last component is compared without regard to case, also when a slash follows it. It has to
  // match in full, so projectsX gets a subfolder, and a last component of ".." is not resolved to
  // the folder it leads to.
  const Case cases[] = {
      {"/data/projects", "/data/projects"},
      {"/data/PROJECTS", "/data/PROJECTS"},
      {"/data/Projects/", "/data/Projects/"},
      {"/data/work", "/data/work/projects"},
      {"/data/projectsX", "/data/projectsX/projects"},
      {"/", "/projects"},
      {"/data/projects/..", "/data/projects/../projects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage);
    StorageLocation location{std::filesystem::path(c.storage), true, std::nullopt};
    EXPECT_EQ(projects_root_dir(location), std::filesystem::path(c.root));
  }
}

TEST(ProjectsRoot, StorageLocationTrimsTheChosenDirectory) {
  auto chosen = make_storage_location(std::filesystem::path("  /srv/work \t"), "/default");
  EXPECT_EQ(chosen.storage_dir, std::filesystem::path("/srv/work"));
  EXPECT_TRUE(chosen.storage_dir_chosen);
  EXPECT_TRUE(chosen.program_dir.has_value());

  // A choice that trims to nothing counts as no choice: the default is used and the flag stays
  // false.
  auto blank = make_storage_location(std::filesystem::path("   "), "/default");
  EXPECT_EQ(blank.storage_dir, std::filesystem::path("/default"));
  EXPECT_FALSE(blank.storage_dir_chosen);
  EXPECT_FALSE(make_storage_location(std::nullopt, "/default").storage_dir_chosen);
}

TEST(ProjectsRoot, SamePathComponentsIgnoresSeparators) {
  EXPECT_TRUE(same_path_components("/a/b", "/a//b/"));
  EXPECT_TRUE(same_path_components("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path_components("/a/b", "/a/B"));
  // A "." is skipped, but ".." is compared as an ordinary component and not resolved.
  EXPECT_FALSE(same_path_components("/a/b/..", "/a"));
}

TEST(ProjectDirs, CreatesTheStandardTreeAndRestoresMissingParts) {
  TempDir tmp("qv-dirs");
  const auto dir = tmp / "Pilot";
  ASSERT_TRUE(create_project_dirs(dir));
  for (const char* sub : {"assets/script", "assets/characters", "assets/env", "assets/audios", "assets/pre_clipped",
                          "output/videos", "output/images"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir / sub)) << sub;
  }
  testing::write_text(dir / "assets/script/keep.txt", "kept");
  // The second call meets half a tree: it has to add what is missing without failing on, or
  // clearing, the folders that are there.
  std::filesystem::remove_all(dir / "output");
  ASSERT_TRUE(create_project_dirs(dir));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "output/videos"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "output/images"));
  EXPECT_EQ(testing::read_text(dir / "assets/script/keep.txt"), "kept");
}

TEST(ProjectDirs, AFileInTheWayFailsWithTheCreateMessage) {
  override_ui_language_for_testing(false);
  TempDir tmp("qv-dirs");
  // A regular file named output makes it impossible to create output/videos beneath it.
  testing::write_text(tmp / "Pilot" / "output", "not a folder");
  auto made = create_project_dirs(tmp / "Pilot");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().starts_with("创建项目目录失败: ")) << made.error();
  override_ui_language_for_testing(true);
  made = create_project_dirs(tmp / "Pilot");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().starts_with("Failed to create the project directory: ")) << made.error();
  // Lifts the override so that later tests in the same process do not inherit English.
  override_ui_language_for_testing(std::nullopt);
}

TEST(ProjectTimestamps, LocalTimeFormat) {
  const std::string now = now_timestamp();
  // "YYYY-MM-DD HH:MM:SS" is 10 + 1 + 8 = 19 characters, which puts the blank at index 10 and the
  // first colon at 13.
  ASSERT_EQ(now.size(), 19u) << now;
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], ' ');
  EXPECT_EQ(now[13], ':');
}

}  // namespace
}  // namespace quorvel::projects
