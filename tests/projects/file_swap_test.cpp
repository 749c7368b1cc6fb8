#include "projects/file_swap.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "projects/leftovers.hpp"
#include "projects/lifecycle.hpp"
#include "projects/project_files.hpp"
#include "projects/relative_paths.hpp"
#include "projects/script_split.hpp"
#include "projects/store_fixture.hpp"
#include "settings/log_capture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;

constexpr std::string_view kTemp = ".new.txt.0123456789abcdef.tmp";
constexpr std::string_view kJournal =
    R"({"replace":[{"temp":".new.txt.0123456789abcdef.tmp","target":"new.txt"}],"remove":["old.txt"]})";

std::string reason(std::errc code) { return std::make_error_code(code).message(); }

class FileSwapTest : public testing::PilotProjectTest {
 protected:
  // What a kill right after the journal leaves: the new file staged, the old one still there.
  void committed_change_in(const fs::path& folder) {
    write_text(folder / "old.txt", "old");
    write_text(folder / kTemp, "new");
    fs::last_write_time(folder / kTemp, fs::file_time_type::clock::now() - 2 * kStaleTempAge);
  }
};

// The journal of a committed change that cannot be read may be all that finishes the change: it
// is kept, the folder is not used, and its staged files are never swept, until it reads again.
TEST_F(FileSwapTest, AJournalThatCannotBeReadIsKeptAndTheFolderRefusedUntilItReads) {
  const fs::path folder = dir_ / "output/images";
  const fs::path journal = folder / kFileSwapJournalName;
  struct Case {
    std::string name;
    std::function<void()> put;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder in its place", [&] { fs::create_directories(journal / "inner"); }, reason(std::errc::is_a_directory)},
      {"a link loop", [&] { fs::create_symlink(kFileSwapJournalName, journal); },
       reason(std::errc::too_many_symbolic_link_levels)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    committed_change_in(folder);
    c.put();
    const auto before = testing::tree_snapshot(dir_);
    const std::string told =
        "The record of an unfinished file change cannot be read: " + journal.string() + ": " + c.reason;

    quorvel::testing::LogCapture log;
    const auto read = read_project_text(project_, "output/images/old.txt");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), told);
    EXPECT_NE(log.text().find("pending-change journal cannot be read, kept: " + journal.string() + ": " + c.reason),
              std::string::npos)
        << log.text();
    const auto listed = list_dir_files(project_, "output/images", std::nullopt);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), told);
    const auto written = write_project_text(project_, "output/images/new.txt", "mine");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), told);
    const auto deleted = delete_project_files(location_, id_, {"output/images/old.txt"});
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), told);
    // Opening the project sweeps stale temp files, but not the ones a kept journal names.
    ASSERT_TRUE(get_project(location_, id_).value());
    EXPECT_EQ(testing::tree_snapshot(dir_), before);

    // Once it reads, the next access finishes the change it names.
    fs::remove_all(journal);
    write_text(journal, kJournal);
    const auto finished = read_project_text(project_, "output/images/new.txt");
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(*finished, "new");
    EXPECT_FALSE(fs::exists(folder / "old.txt"));
    EXPECT_FALSE(fs::exists(journal));
  }
}

// A journal whose steps cannot be taken stays as well, and so does the refusal: a write let in
// now would be undone when the change is finished later.
TEST_F(FileSwapTest, AChangeThatCannotBeFinishedKeepsTheFolderFromUse) {
  const fs::path folder = dir_ / "output/images";
  committed_change_in(folder);
  write_text(folder / "new.txt" / "inside.txt", "a folder where the file goes");
  write_text(folder / kFileSwapJournalName, kJournal);
  const auto read = read_project_text(project_, "output/images/old.txt");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "An interrupted file change could not be finished: " + folder.string() + ": " +
                              reason(std::errc::is_a_directory));
  ASSERT_TRUE(get_project(location_, id_).value());
  EXPECT_EQ(read_text(folder / kTemp), "new");
  EXPECT_EQ(read_text(folder / "old.txt"), "old");
  EXPECT_EQ(read_text(folder / kFileSwapJournalName), kJournal);
}

// Written whole by one rename, a journal of ours always reads whole: one that reads torn, or is
// not text, names no change and is dropped; the folder is used as it is.
TEST_F(FileSwapTest, AJournalThatReadsButIsTornIsDropped) {
  const fs::path folder = dir_ / "output/images";
  for (const std::string_view bytes : {kJournal.substr(0, kJournal.size() / 2), std::string_view("\xff\xfe{}")}) {
    SCOPED_TRACE(bytes);
    fs::remove_all(folder);
    committed_change_in(folder);
    write_text(folder / kFileSwapJournalName, bytes);
    const auto read = read_project_text(project_, "output/images/old.txt");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "old");
    EXPECT_FALSE(fs::exists(folder / kFileSwapJournalName));
    EXPECT_FALSE(fs::exists(folder / "new.txt"));
  }
}

TEST_F(FileSwapTest, SavingAScriptFailsWhileTheFoldersJournalCannotBeRead) {
  const fs::path folder = dir_ / "assets/pre_clipped";
  write_text(folder / "Pilot_part01.txt", "one");
  fs::create_symlink(kFileSwapJournalName, folder / kFileSwapJournalName);
  const auto before = testing::tree_snapshot(dir_);
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "replace");
    const auto saved = save_script_text(project_, "a\n---分割标记1---\nb", append, {}, {}, {});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("The record of an unfinished file change cannot be read: " +
                                 (folder / kFileSwapJournalName).string()),
              std::string::npos)
        << saved.error();
    EXPECT_EQ(testing::tree_snapshot(dir_), before);
  }
}

}  // namespace
}  // namespace quorvel::projects
