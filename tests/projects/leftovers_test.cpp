/*
 * Checks what becomes of files that an interrupted write or project creation leaves behind.
 * Listing a folder hides the store's temp files and its journal, opening a project finishes
 * journaled changes and sweeps stale temp files, and listing the projects sweeps stale half-built
 * ones. Age decides between a leftover and a write still running, so the tests set modification
 * times back by hand, after the content is written, since writing renews them.
 */
#include "projects/leftovers.hpp"

#include <gtest/gtest.h>

#include "projects/file_io.hpp"
#include "projects/file_swap.hpp"
#include "projects/lifecycle.hpp"
#include "projects/project_files.hpp"
#include "projects/relative_paths.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;
using Texts = std::vector<std::string>;

void age(const fs::path& path, std::chrono::hours by) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

class LeftoversTest : public testing::PilotProjectTest {};

TEST(TempFileNames, OnlyTheStoresOwnForm) {
  // The accepted form is a dot, a non-empty name, a dot, sixteen lowercase hex digits and ".tmp".
  // The names refused below each miss one part of it, such as the leading dot, the inner name, or
  // one of the sixteen digits.
  EXPECT_TRUE(is_temp_file_name(".a.txt.0123456789abcdef.tmp"));
  // The maker of temp names and the test for them must agree, or the store's own leftovers would
  // be listed and never swept.
  EXPECT_TRUE(is_temp_file_name(temp_path_beside("/x/Pilot_part01.txt").filename().string()));
  for (std::string name :
       {"a.txt.0123456789abcdef.tmp", "..0123456789abcdef.tmp", ".a.0123456789ABCDEF.tmp", ".a.0123456789abcde.tmp",
        ".a.0123456789abcdef.tmp.bak", ".a-0123456789abcdef.tmp", "x.tmp", ".hidden"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_temp_file_name(name));
  }
}

TEST_F(LeftoversTest, TempFilesAreNeverListedAndStaleOnesGoWhenTheProjectIsOpened) {
  const fs::path fresh = dir_ / "assets/.a.txt.0123456789abcdef.tmp";
  // Two folders below the listed one, so the sweep has to go through the whole tree to find it.
  const fs::path stale = dir_ / "assets/audios/deep/.b.mp3.fedcba9876543210.tmp";
  write_text(dir_ / "assets/a.txt", "mine");
  // The user's own hidden and ".tmp" files resemble the store's, but must be listed and survive
  // the sweep.
  write_text(dir_ / "assets/.hidden", "mine too");
  write_text(dir_ / "assets/notes.tmp", "and this");
  write_text(fresh, "being written");
  write_text(stale, "left by a kill");
  write_text(dir_ / "assets" / kFileSwapJournalName, "{}");  // listed never, whatever it holds
  age(stale, kStaleTempAge + std::chrono::hours(1));
  auto listed = list_dir_files(project_, "assets", std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (Texts{".hidden", "a.txt", "notes.tmp"}));
  EXPECT_EQ(read_file_bundle(project_, {"assets"}, {}).value().filesByDirectory["assets"], *listed);

  ASSERT_TRUE(get_project(location_, id_).value());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(read_text(fresh), "being written");  // may belong to a write still running
  EXPECT_EQ(list_dir_files(project_, "assets", std::nullopt).value(), *listed);
  EXPECT_FALSE(fs::exists(dir_ / "assets" / kFileSwapJournalName));  // not one of ours: dropped
}

TEST_F(LeftoversTest, OpeningFinishesAChangeWhoseJournalWasWritten) {
  // What a kill right after the journal leaves, in a folder nobody has listed since.
  const fs::path folder = dir_ / "output/images";
  write_text(folder / "old.txt", "old");
  write_text(folder / ".new.txt.0123456789abcdef.tmp", "new");
  write_text(folder / kFileSwapJournalName,
             R"({"replace":[{"temp":".new.txt.0123456789abcdef.tmp","target":"new.txt"}],"remove":["old.txt"]})");
  age(folder / ".new.txt.0123456789abcdef.tmp", kStaleTempAge * 2);  // renamed, never swept
  // The journal has to be finished before the sweep: the staged file is twice the stale age, and
  // sweeping first would delete the only copy of the new content.
  ASSERT_TRUE(get_project(location_, id_).value());
  EXPECT_EQ(read_text(folder / "new.txt"), "new");
  EXPECT_FALSE(fs::exists(folder / "old.txt"));
  EXPECT_FALSE(fs::exists(folder / kFileSwapJournalName));

  // A journal naming something outside its folder is not followed, only dropped.
  write_text(dir_ / "assets/keep.txt", "keep");
  // From output/images the two steps up lead to the project folder, so the entry names the file
  // that was just written.
  write_text(folder / kFileSwapJournalName, R"({"replace":[],"remove":["../../assets/keep.txt"]})");
  ASSERT_TRUE(get_project(location_, id_).value());
  EXPECT_EQ(read_text(dir_ / "assets/keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(folder / kFileSwapJournalName));
}

TEST_F(LeftoversTest, AHalfBuiltProjectIsNeverListedAndGoesOnceStale) {
  const fs::path stale = root() / ".new_project.0123456789abcdef.tmp";
  const fs::path fresh = root() / ".new_project.fedcba9876543210.tmp";
  write_text(stale / "project_config.json", R"({"project_name": "Half"})");
  write_text(fresh / "project_config.json", R"({"project_name": "Building"})");
  // The age is that of the folder itself, so it is set after the configuration is created inside
  // it, which renews the folder's time.
  age(stale, kStaleTempAge + std::chrono::hours(1));
  // Listing is also what sweeps the root. The one project it returns is the fixture's own.
  const auto listed = list_projects(location_).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].projectName, "Pilot");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh / "project_config.json"));
}

}  // namespace
}  // namespace quorvel::projects
