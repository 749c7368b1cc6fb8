// Names and paths from the page that become file or folder names: a control character, NUL
// above all (the system cuts a name there, so another file than the one named would be
// written), is refused by every command with its own invalid-name text, and nothing on disk
// changes.
#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_desktop.hpp"
#include "projects/download.hpp"
#include "projects/lifecycle.hpp"
#include "projects/module_state.hpp"
#include "projects/open_paths.hpp"
#include "projects/project_files.hpp"
#include "projects/relative_paths.hpp"
#include "projects/script_source.hpp"
#include "projects/script_split.hpp"
#include "projects/store_fixture.hpp"
#include "projects/video_scan.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::write_text;
using namespace std::string_literals;

// Adds real files and folders for the bad names to hit: cut at its control character, such a name
// would point at one of them, so a name wrongly accepted has something to read, overwrite, move or
// delete.
class NamesFromPageTest : public testing::PilotProjectTest {
 protected:
  void SetUp() override {
    PilotProjectTest::SetUp();
    // "assets/a.txt\0.json" cut at its NUL is exactly this file; src.txt and videos below play the
    // same part for paths outside the project.
    write_text(dir_ / "assets/a.txt", "keep");
    write_text(dir_ / "assets/pre_clipped/Pilot_part01.txt", "episode");
    write_text(outside_ / "src.txt", "source");
    fs::create_directories(outside_ / "videos");
  }

  // Kept under storage() so that one snapshot of that folder covers the project and these outside
  // files together.
  fs::path outside_ = storage() / "outside";
};

TEST_F(NamesFromPageTest, ControlCharactersAreRefusedAndNothingIsTouched) {
  const std::string src = (outside_ / "src.txt").string();
  const std::string videos = (outside_ / "videos").string();
  quorvel::testing::FakeOpener opener;
  // The call is stored as a function, so building the table runs nothing; the snapshot is taken
  // once the table is built and before the first call.
  struct Case {
    std::string label;
    std::function<std::string()> run;  // the error text
    std::string expected;              // the whole text, or its beginning when it ends with "…"
  };
  // Generic because the commands return different result types. A success gives "<no error>",
  // which matches no expected text, so an accepted name shows up as a plain mismatch.
  auto error_of = [](const auto& result) { return result ? std::string("<no error>") : std::string(result.error()); };
  // The s suffix on the literals with \0 matters: it keeps the full length, while a plain literal
  // turned into a std::string ends at the first NUL and the case would test an ordinary name. The
  // lambdas capture by reference, so the locals above have to outlive the table.
  const std::vector<Case> cases = {
      // Project names, as sent to create and update.
      {"create NUL", [&] { return error_of(create_project(location_, input_named("Abs.png\0x"s))); },
       "The project name is invalid"},
      {"create ESC", [&] { return error_of(create_project(location_, input_named("a\x1b[31m"))); },
       "The project name is invalid"},
      {"update DEL", [&] { return error_of(update_project(location_, id_, input_named("Pilot\x7f"))); },
       "The project name is invalid"},
      // Project-relative paths of every file command.
      {"write NUL", [&] { return error_of(write_project_text_file(location_, id_, "assets/a.txt\0.json"s, "x")); },
       "Invalid relative path: assets/a.txt\0.json"s},
      {"write TAB inside", [&] { return error_of(write_project_text_file(location_, id_, "assets/b\t.txt", "x")); },
       "Invalid relative path: assets/b\t.txt"},
      {"read", [&] { return error_of(read_project_text_file(location_, id_, "assets/a.txt\0x"s)); },
       "Invalid relative path: assets/a.txt\0x"s},
      {"list", [&] { return error_of(list_project_files_by_id(location_, id_, "assets\x01", std::nullopt)); },
       "Invalid relative path: assets\x01"},
      {"list dirs", [&] { return error_of(list_project_directories(location_, id_, "\x02")); },
       "Invalid relative path: \x02"},
      {"bundle", [&] { return error_of(read_project_file_bundle(location_, id_, {}, {"assets/a.txt\0"s})); },
       "Invalid relative path: assets/a.txt\0"s},
      {"move target", [&] { return error_of(move_project_file(location_, id_, "assets/a.txt", "assets/b\0.txt"s)); },
       "Invalid relative path: assets/b\0.txt"s},
      {"move source", [&] { return error_of(move_project_file(location_, id_, "assets/a.txt\0"s, "assets/b.txt")); },
       "Invalid relative path: assets/a.txt\0"s},
      {"copy target", [&] { return error_of(copy_local_file_to_project(location_, id_, src, "assets/c\x1f.txt")); },
       "Invalid relative path: assets/c\x1f.txt"},
      {"delete", [&] { return error_of(delete_project_files(location_, id_, {"assets/a.txt\0.bak"s})); },
       "Invalid relative path: assets/a.txt\0.bak"s},
      {"download",
       [&] { return error_of(download_project_file(location_, id_, "assets/d\0.mp3"s, "http://127.0.0.1:9/")); },
       "Invalid relative path: assets/d\0.mp3"s},
      {"module key", [&] { return error_of(write_module_state(location_, id_, "state\0"s, Json(1))); },
       "Invalid module identifier: state\0"s},
      // Paths on the machine that are read or opened.
      {"copy source",
       [&] { return error_of(copy_local_file_to_project(location_, id_, src + "\0.png"s, "assets/c.txt")); },
       "The source file does not exist: " + src + "\0.png"s},
      {"script source", [&] { return error_of(read_script_source_file(src + "\0.docx"s)); },
       "The script file does not exist: " + src + "\0.docx"s},
      {"script import", [&] { return error_of(import_project_script_file(location_, id_, src + "\x01", false, {})); },
       "The script file does not exist: " + src + "\x01"},
      {"video scan", [&] { return error_of(scan_local_video_files(videos + "\0/x"s)); },
       "The local folder does not exist: " + videos + "\0/x"s},
      {"open local path", [&] { return error_of(open_local_path(opener, src + "\0"s)); },
       "Failed to open the local path: Invalid argument"},
  };
  const auto before = testing::tree_snapshot(storage());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Messages that quote the name must carry the control byte in place, NUL included, since
    // std::string equality covers the full length.
    EXPECT_EQ(c.run(), c.expected);
    // Checked inside the loop, so the first stray change is reported under the label of the case
    // that made it.
    EXPECT_EQ(testing::tree_snapshot(storage()), before);
  }
  // The error text alone cannot show whether the opener was asked, as the opener's own failures
  // carry the same prefix; the empty list can.
  EXPECT_TRUE(opener.paths.empty());
}

// The bad name sits in a Project value already in memory, so save_script_text has to refuse it
// itself and cannot count on the checks in create and update.
TEST_F(NamesFromPageTest, AConfiguredNameWithAControlCharacterWritesNoScript) {
  Project edited = project_;
  edited.projectName = "Pilot\0/../../x"s;
  const auto before = testing::tree_snapshot(storage());
  auto saved = save_script_text(edited, "text", false, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "The project name is invalid");
  // ESC this time, with the flag turned the other way: the refusal does not depend on it.
  edited.projectName = "Pilot\x1b";
  EXPECT_EQ(save_script_text(edited, "text", true, std::nullopt, std::nullopt, std::nullopt).error(),
            "The project name is invalid");
  EXPECT_EQ(testing::tree_snapshot(storage()), before);
}

}  // namespace
}  // namespace quorvel::projects
