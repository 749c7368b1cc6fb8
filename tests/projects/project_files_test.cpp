/*
 * Exercises reading, writing, bundling, moving, copying and deleting files by project id and
 * project-relative path, against a real folder on disk. Each operation finds the project, checks
 * the path, then touches the disk; the tests compare the returned value or exact message and then
 * what is left on disk. Missing files are treated differently from unreadable ones, and a .json
 * file gets an extra check before it is replaced. That check returns an optional path, set when
 * the old bytes were kept in a copy.
 */
#include "projects/project_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include "projects/lifecycle.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;

using ProjectFilesTest = testing::PilotProjectTest;

// Text goes through byte for byte: the byte order mark and the CRLF survive both the write and the
// read.
TEST_F(ProjectFilesTest, TextsRoundTripAndReportMissingFoldersAndBadBytes) {
  ASSERT_TRUE(write_project_text_file(location_, id_, "output/notes/a.txt", "\xEF\xBB\xBFline\r\n"));
  EXPECT_EQ(read_text(dir_ / "output/notes/a.txt"), "\xEF\xBB\xBFline\r\n");
  // Backslashes work as separators, so this names the file written above.
  EXPECT_EQ(*read_project_text_file(location_, id_, "output\\notes\\a.txt"), "\xEF\xBB\xBFline\r\n");
  ASSERT_TRUE(write_project_text_file(location_, id_, "output/notes/a.txt", ""));
  EXPECT_EQ(read_text(dir_ / "output/notes/a.txt"), "");

  // The message quotes the path as it was sent, leading blank included.
  EXPECT_EQ(read_project_text_file(location_, id_, " missing.txt").error(),
            "The project text file does not exist:  missing.txt");
  EXPECT_EQ(read_project_text_file(location_, id_, "assets").error(),
            "The project-relative path is not a file: assets");
  // These two bytes cannot begin a UTF-8 character, so the read fails rather than returning
  // replaced text.
  write_text(dir_ / "bad.txt", "\xFF\xFE");
  EXPECT_EQ(read_project_text_file(location_, id_, "bad.txt").error(),
            "Failed to read the project text file: stream did not contain valid UTF-8");
  // The target is an existing folder. Only the beginning of the message is compared, because the
  // rest is the cause of the failure.
  auto onto_dir = write_project_text_file(location_, id_, "assets", "x");
  ASSERT_FALSE(onto_dir);
  EXPECT_TRUE(onto_dir.error().starts_with("Failed to write the project text file: ")) << onto_dir.error();
  EXPECT_EQ(write_project_text_file(location_, "nope", "a.txt", "x").error(), "Project does not exist: nope");
}

TEST_F(ProjectFilesTest, BundleListsFoldersFirstAndSkipsMissingFiles) {
  write_text(dir_ / "assets/script/b.txt", "B");
  write_text(dir_ / "assets/script/a.txt", "A");
  // The two spellings of assets/script become one key and the blank entry is dropped. A missing
  // folder still gets an empty list, whereas a missing text file gets no entry. b.txt is written
  // first but listed second, so the names have to come back sorted.
  auto bundle = read_project_file_bundle(location_, id_, {"assets\\script", "assets/script", " ", "none"},
                                         {"assets/script/a.txt", "missing.txt", "assets\\script\\a.txt"});
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(serialize_project_file_bundle(*bundle),
            Json::parse(R"({"filesByDirectory":{"assets/script":["a.txt","b.txt"],"none":[]},
                            "textByPath":{"assets/script/a.txt":"A"}})"));
  // A missing file is skipped, but a folder asked for as text fails the whole bundle.
  EXPECT_EQ(read_project_file_bundle(location_, id_, {}, {"assets"}).error(),
            "The project-relative path is not a file: assets");
}

TEST_F(ProjectFilesTest, MoveNeverReplacesAndReportsNothingToMove) {
  write_text(dir_ / "a.png", "A");
  write_text(dir_ / "b.png", "B");
  EXPECT_EQ(*move_project_file(location_, id_, "  ", "whatever"), false);
  // The source is looked at first: with nothing to move the answer is false, even though the
  // target "../x" leaves the project.
  EXPECT_EQ(*move_project_file(location_, id_, "missing.png", "../x"), false);
  EXPECT_EQ(move_project_file(location_, id_, "a.png", " b.png ").error(),
            "The target project file already exists: b.png");
  // A folder at the target counts as taken; the file is not moved into it.
  EXPECT_EQ(move_project_file(location_, id_, "a.png", "assets").error(),
            "The target project file already exists: assets");
  EXPECT_EQ(move_project_file(location_, id_, "assets", "x").error(),
            "The project-relative path is not a file: assets");
  // A blank source means nothing to move, but a blank target for a file that is there is an error.
  EXPECT_EQ(move_project_file(location_, id_, "a.png", " ").error(), "The relative path cannot be empty");
  EXPECT_EQ(read_text(dir_ / "a.png"), "A");
  EXPECT_EQ(read_text(dir_ / "b.png"), "B");

  // The folder output/new does not exist yet, so the move has to create it.
  EXPECT_EQ(*move_project_file(location_, id_, "a.png", "output/new/c.png"), true);
  EXPECT_FALSE(fs::exists(dir_ / "a.png"));
  EXPECT_EQ(read_text(dir_ / "output/new/c.png"), "A");
}

TEST_F(ProjectFilesTest, CopyReplacesTheTargetAndLeavesAFileCopiedOntoItselfWhole) {
  quorvel::testing::TempDir outside{"qv-src"};
  write_text(outside / "pic.png", "one");
  auto copied =
      copy_local_file_to_project(location_, id_, "  " + (outside / "pic.png").string() + " ", "assets/x/pic.png");
  ASSERT_TRUE(copied) << copied.error();
  // The result is the full path of the target, which is why it can serve as a source further down.
  EXPECT_EQ(*copied, (dir_ / "assets/x/pic.png").string());
  write_text(outside / "pic.png", "two");
  EXPECT_EQ(*copy_local_file_to_project(location_, id_, (outside / "pic.png").string(), "assets/x/pic.png"), *copied);
  EXPECT_EQ(read_text(dir_ / "assets/x/pic.png"), "two");

  // Source and target are the same file here. Opening the target for writing before the source was
  // read would leave it empty.
  EXPECT_TRUE(copy_local_file_to_project(location_, id_, *copied, "assets/x/pic.png"));
  EXPECT_EQ(read_text(dir_ / "assets/x/pic.png"), "two");

  // An empty source is reported as missing, with nothing after the colon.
  EXPECT_EQ(copy_local_file_to_project(location_, id_, "", "a").error(), "The source file does not exist: ");
  EXPECT_EQ(copy_local_file_to_project(location_, id_, outside.path().string(), "a").error(),
            "The source path is not a file: " + outside.path().string());
}

TEST_F(ProjectFilesTest, DeleteCountsFilesAndStopsAtAFolder) {
  write_text(dir_ / "a.txt", "A");
  // One file counts: the blank and the missing name are skipped, and the second a.txt is already
  // gone when its turn comes.
  EXPECT_EQ(*delete_project_files(location_, id_, {"a.txt", " ", "missing.txt", "a.txt"}), 1u);
  write_text(dir_ / "a.txt", "A");
  EXPECT_EQ(delete_project_files(location_, id_, {"a.txt", "assets"}).error(),
            "The project-relative path is not a file: assets");
  // The list is worked through in order with no undo, so a.txt is gone although the call as a
  // whole failed at the folder.
  EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
  EXPECT_EQ(delete_project_files(location_, id_, {"C:/x"}).error(), "The relative path cannot be absolute");
}

// A link loop (or any entry whose attributes cannot be read) is no "missing" file: a page told
// "does not exist" would write a new file over the path. Each operation fails and names it.
TEST_F(ProjectFilesTest, AnEntryWhoseAttributesCannotBeReadIsAFailureNotAMissingFile) {
  // Each link points at the other, so following either one ends in an error, while the links
  // themselves are present in the folder.
  fs::create_symlink("loop-b.json", dir_ / "loop-a.json");
  fs::create_symlink("loop-a.json", dir_ / "loop-b.json");
  const std::string loop = "Too many levels of symbolic links";
  const auto read = read_project_text_file(location_, id_, "loop-a.json");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("Failed to read the project text file: loop-a.json: ")) << read.error();
  EXPECT_NE(read.error().find(loop), std::string::npos) << read.error();

  // missing.json comes first to show that it is passed over and that the loop behind it still
  // fails the bundle.
  const auto bundle = read_project_file_bundle(location_, id_, {}, {"missing.json", "loop-a.json"});
  ASSERT_FALSE(bundle);
  EXPECT_TRUE(bundle.error().starts_with("Failed to read the project text file: loop-a.json: ")) << bundle.error();

  const auto moved = move_project_file(location_, id_, "loop-a.json", "moved.json");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().starts_with("Failed to move the project file: loop-a.json: ")) << moved.error();
  const auto deleted = delete_project_files(location_, id_, {"loop-a.json"});
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().starts_with("Failed to delete the project file: loop-a.json: ")) << deleted.error();
  EXPECT_TRUE(fs::is_symlink(dir_ / "loop-a.json"));  // nothing deleted or moved
  // symlink_status looks at the entry itself; plain fs::exists would follow a moved link into the
  // loop and throw.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "moved.json")));

  // A link whose target is missing is still simply "not there".
  fs::create_symlink("nowhere.json", dir_ / "dangling.json");
  EXPECT_EQ(read_project_text_file(location_, id_, "dangling.json").error(),
            "The project text file does not exist: dangling.json");
}

// A project JSON file is read, changed and written back whole: a file there that does not parse
// is never replaced unless asked in so many words, and then its bytes are kept beside it.
TEST_F(ProjectFilesTest, AJsonFileThereThatDoesNotParseIsNotWrittenOver) {
  struct Case {
    std::string relative;
    std::string bytes;
  };
  // Besides broken syntax, the table covers an upper-case extension, bytes that are not UTF-8, and
  // an unclosed object behind a byte order mark.
  const Case damaged[] = {
      {"output/EP01/groups.json", R"({"groups":[{"id":1} {"id":2}]})"},  // a comma lost by hand
      {"output/EP01/Upper.JSON", "not json"},
      {"output/EP01/bytes.json", "\xFF\xFE{}"},
      {"output/EP01/bom.json", "\xEF\xBB\xBF{"},
  };
  for (const Case& c : damaged) write_text(dir_ / c.relative, c.bytes);
  const auto before = testing::tree_snapshot(dir_);
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.relative);
    // The path is sent with a leading blank, yet the message expected below quotes it without one.
    const auto written = write_project_text_file(location_, id_, " " + c.relative, R"({"groups":[]})");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              "The project file " + c.relative + " exists but is not valid JSON and was not written over");
  }
  // The same refusal in Chinese. The override lasts until it is changed, so English is restored
  // right after.
  override_ui_language_for_testing(false);
  EXPECT_EQ(write_project_text_file(location_, id_, "output/EP01/groups.json", "{}").error(),
            "项目文件 output/EP01/groups.json 已存在但不是有效的 JSON，未被覆盖");
  override_ui_language_for_testing(true);
  // Bytes unchanged, no temp file left, no copy made.
  EXPECT_EQ(testing::tree_snapshot(dir_), before);

  // A link that loops is refused as well, naming it, and stays as it is.
  fs::create_symlink("loop-b.json", dir_ / "output/loop-a.json");
  fs::create_symlink("loop-a.json", dir_ / "output/loop-b.json");
  // Asking for a kept copy does not help here: nothing can be read through the loop, so there are
  // no bytes to keep.
  for (const auto damaged_json : {DamagedJson::Refuse, DamagedJson::KeepAndReplace}) {
    const auto looped = write_project_text_file(location_, id_, "output/loop-a.json", "{}", damaged_json);
    ASSERT_FALSE(looped);
    EXPECT_NE(looped.error().find("output/loop-a.json"), std::string::npos) << looped.error();
  }
  // read_symlink returns the link's own target, so this also fails if a regular file had taken the
  // link's place.
  EXPECT_EQ(fs::read_symlink(dir_ / "output/loop-a.json"), "loop-b.json");
}

TEST_F(ProjectFilesTest, MissingBlankAndSoundJsonFilesAndOtherNamesAreWrittenAsAlways) {
  // nullopt means no file beforehand. Blank content and a lone byte order mark hold nothing to
  // lose, a repeated key still parses, and the last two names do not end in .json, so their
  // content is not checked.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"output/new/none.json", std::nullopt},
      {"output/blank.json", " \n\t"},
      {"output/empty.json", ""},
      {"output/bom-only.json", "\xEF\xBB\xBF"},
      {"output/bom.json", "\xEF\xBB\xBF[1, 2]"},
      {"output/sound.json", R"({"a":1,"a":2})"},
      {"output/notes.txt", "{ not json"},
      {"output/groups.json.bak", "{ not json"},
  };
  for (const auto& [relative, bytes] : cases) {
    if (bytes) write_text(dir_ / relative, *bytes);
  }
  for (const auto damaged_json : {DamagedJson::Refuse, DamagedJson::KeepAndReplace}) {
    for (const auto& [relative, bytes] : cases) {
      SCOPED_TRACE(relative);
      const auto written = write_project_text_file(location_, id_, relative, "{\"new\":true}", damaged_json);
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(*written, std::nullopt);  // nothing was kept
      EXPECT_EQ(read_text(dir_ / relative), "{\"new\":true}");
    }
  }
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "output")) entries += entry.is_regular_file() ? 1 : 0;
  // Eight cases, one of them in output/new, leave seven files directly in output; the iterator
  // does not descend and folders are not counted.
  EXPECT_EQ(entries, 7U);  // no copies and no temp files beside them
}

TEST_F(ProjectFilesTest, ReplacingADamagedJsonFileOnRequestKeepsItsBytesBesideIt) {
  const std::string damaged = R"({"groups":[{"id":1} {"id":2}]})";
  write_text(dir_ / "output/EP01/groups.json", damaged);
  const auto written = write_project_text_file(location_, id_, "output\\EP01\\groups.json", R"({"groups":[]})",
                                               DamagedJson::KeepAndReplace);
  ASSERT_TRUE(written) << written.error();
  // There are two layers: the result says that the write worked, the optional inside it that a
  // copy was kept. The next line unwraps both.
  ASSERT_TRUE(*written);
  const std::string kept = **written;
  // The digits differ between runs, so the name is matched by pattern. It uses forward slashes
  // although the request came with backslashes.
  EXPECT_TRUE(std::regex_match(kept, std::regex(R"(output/EP01/groups\.damaged-\d{8}-\d{6}\.json)"))) << kept;
  EXPECT_EQ(read_text(dir_ / kept), damaged);
  EXPECT_EQ(read_text(dir_ / "output/EP01/groups.json"), R"({"groups":[]})");
  // Only the file and its kept copy: no temp file is left.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / "output/EP01"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Sorted, the kept copy comes first: both names begin with "groups." and then 'd' sorts before
  // 'j'.
  EXPECT_EQ(names, (std::vector<std::string>{fs::path(kept).filename().string(), "groups.json"}));
  // The kept copy is itself a project file the page can read.
  EXPECT_EQ(read_project_text_file(location_, id_, kept).value(), damaged);
}

}  // namespace
}  // namespace quorvel::projects
