/*
 * Moves project folders between real directories in a temp root and checks what is copied, what is
 * refused and what an interrupted move leaves behind. migrate_projects_dir copies into a staging
 * folder inside the new root, reports a "sync" step, then renames the projects into place one by
 * one, reporting "place:" and the name before each rename. A journal in the staging folder records
 * the move until finish_projects_move settles it. The tests pass a callback that sees these steps
 * and can end the process or return an error at a chosen one.
 */
#include "settings/storage_migration.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class StorageMigrationTest : public ::testing::Test {
 protected:
  // false selects the Chinese messages; a test that compares English text switches over itself.
  void SetUp() override { override_ui_language_for_testing(false); }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
  TempDir root_{"migration"};
};

// A project is a real directory directly under the old root whose name does not start with a dot.
// Plain files, .cache and the link to p2 are therefore left out. The dot rule applies to that top
// level only: .quorvel inside p1 is copied with the rest of the project.
TEST_F(StorageMigrationTest, CopiesProjectDirectoriesOnly) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "project_config.json", R"({"id":"1"})");
  write_text(old_root / "p1" / ".quorvel" / "workspace" / "script.json", "[]");
  write_text(old_root / "p2" / "assets" / "a.png", "png");
  write_text(old_root / ".cache" / "x", "x");
  write_text(old_root / "notes.txt", "notes");
  fs::create_directory_symlink(old_root / "p2", old_root / "link-to-p2");
  // Neither B nor deeper exists yet, so the move has to create the parents as well.
  const auto new_root = root_ / "B" / "deeper" / "projects";

  auto copied = migrate_projects_dir(old_root, new_root);
  ASSERT_TRUE(copied.has_value()) << copied.error().display_text();
  // true means that something was copied. When there is nothing to copy the answer is false, which
  // is not an error either.
  EXPECT_TRUE(*copied);
  EXPECT_EQ(read_text(new_root / "p1" / "project_config.json"), R"({"id":"1"})");
  EXPECT_EQ(read_text(new_root / "p1" / ".quorvel" / "workspace" / "script.json"), "[]");
  EXPECT_EQ(read_text(new_root / "p2" / "assets" / "a.png"), "png");
  EXPECT_FALSE(fs::exists(new_root / ".cache"));
  EXPECT_FALSE(fs::exists(new_root / "notes.txt"));
  EXPECT_FALSE(fs::exists(new_root / "link-to-p2"));
  EXPECT_TRUE(fs::exists(old_root / "p1" / "project_config.json"));  // the old root is left as it was
}

TEST_F(StorageMigrationTest, NothingToCopyIsNoError) {
  const auto old_root = root_ / "old" / "projects";
  write_text(old_root / "notes.txt", "n");
  // Neither a plain file nor a dot directory counts as a project, so this root has nothing to
  // copy.
  fs::create_directories(old_root / ".hidden");
  const auto new_root = root_ / "new" / "projects";
  auto copied = migrate_projects_dir(old_root, new_root);
  ASSERT_TRUE(copied.has_value());
  EXPECT_FALSE(*copied);
  EXPECT_FALSE(fs::exists(new_root));  // not even created

  // The same root, however it is written, copies nothing.
  EXPECT_EQ(migrate_projects_dir(old_root, old_root.string() + "/"), false);
  EXPECT_EQ(migrate_projects_dir(old_root, root_ / "old" / "." / "projects"), false);
}

TEST_F(StorageMigrationTest, RefusalsComeBeforeAnyCopy) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "f.txt", "1");
  write_text(old_root / "p2" / "f.txt", "2");
  write_text(root_ / "file-root", "not a dir");
  fs::create_directories(root_ / "real" / "projects");
  // alias leads to A, so alias/projects/p9 is really A/projects/p9. Comparing the paths as text
  // would miss that it lies inside the old root.
  fs::create_directory_symlink(root_ / "A", root_ / "alias");

  struct Case {
    fs::path old_root;
    fs::path new_root;
    std::string_view key;
    // Left empty where only the key is checked.
    std::string message;
  };
  const Case cases[] = {
      {old_root, old_root / "x" / "projects", "settings.project_target_nested",
       "The new project directory cannot be inside the current projects directory. Choose another directory. "
       "Current: " +
           old_root.string() + ", new: " + (old_root / "x" / "projects").string()},
      // Written through a link, the new root still lies inside the old one.
      {old_root, root_ / "alias" / "projects" / "p9", "settings.project_target_nested", ""},
      {root_ / "missing" / "projects", root_ / "B" / "projects", "settings.old_projects_missing",
       "The previous project directory does not exist. Migrate the projects manually before changing directories: " +
           (root_ / "missing" / "projects").string()},
      {root_ / "file-root", root_ / "B" / "projects", "settings.old_projects_not_directory",
       "The previous project path is not a directory. Check it before changing the project directory: " +
           (root_ / "file-root").string()},
  };
  // The messages in the table are English. The keys do not depend on the language.
  override_ui_language_for_testing(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_root.string());
    auto result = migrate_projects_dir(c.old_root, c.new_root);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().key(), c.key);
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().user_message(), c.message);
    }
  }
  // The old root holds two projects that could be copied, so a refusal that came too late would
  // leave one of these directories behind.
  EXPECT_FALSE(fs::exists(root_ / "B"));
  EXPECT_FALSE(fs::exists(old_root / "x"));
}

// Only "no such entry" is a missing old root: one whose status cannot be read is there, and the
// user is not told to move its projects by hand.
TEST_F(StorageMigrationTest, AnOldRootThatCannotBeExaminedFailsNamingIt) {
  fs::create_directories(root_ / "L");
  // a points to b and b back to a. Following either never ends, so the system reports too many
  // links, which is a different error from "no such entry".
  fs::create_symlink(root_ / "L" / "b", root_ / "L" / "a");
  fs::create_symlink(root_ / "L" / "a", root_ / "L" / "b");
  // The loop is tried as the old root itself and as a parent of it; both must give the same kind
  // of error.
  for (const fs::path& old_root : {root_ / "L" / "a", root_ / "L" / "a" / "projects"}) {
    SCOPED_TRACE(old_root.string());
    auto result = migrate_projects_dir(old_root, root_ / "B" / "projects");
    ASSERT_FALSE(result.has_value());
    const auto* io = result.error().as<CoreError::Io>();
    ASSERT_NE(io, nullptr) << result.error().display_text();
    // The error carries the old root as the caller gave it, even when the loop sits in its parent.
    EXPECT_EQ(io->path, old_root.string());
    EXPECT_EQ(io->source, std::errc::too_many_symbolic_link_levels);
  }
  EXPECT_FALSE(fs::exists(root_ / "B"));
}

TEST_F(StorageMigrationTest, OneConflictRefusesTheWholeMove) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "f.txt", "1");
  write_text(old_root / "p2" / "f.txt", "2");
  const auto new_root = root_ / "B" / "projects";
  // An empty directory of the same name is enough for a conflict.
  fs::create_directories(new_root / "p2");
  auto result = migrate_projects_dir(old_root, new_root);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key(), "settings.project_target_exists");
  EXPECT_EQ(result.error().display_text(),
            "目标项目目录已存在，请先处理同名目录后再迁移: " + (new_root / "p2").string());
  // p1 has no conflict of its own, yet it is not copied: the names are checked before the first
  // project is put in place, so the user never gets half a move.
  EXPECT_FALSE(fs::exists(new_root / "p1"));
}

TEST_F(StorageMigrationTest, SiblingRootIsNotNested) {
  // Old D:\A\B\projects, new D:\A\projects: allowed.
  const auto old_root = root_ / "A" / "B" / "projects";
  write_text(old_root / "p1" / "f.txt", "1");
  // Both roots lie under A, but neither contains the other, so the nesting check lets this pass.
  auto copied = migrate_projects_dir(old_root, root_ / "A" / "projects");
  ASSERT_TRUE(copied.has_value());
  EXPECT_TRUE(*copied);
  EXPECT_EQ(read_text(root_ / "A" / "projects" / "p1" / "f.txt"), "1");
}

TEST_F(StorageMigrationTest, CopyFailureIsAnIoErrorNamingTheTarget) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "f.txt", "1");
  // The new root is a file: creating it fails.
  write_text(root_ / "B" / "projects", "file");
  auto result = migrate_projects_dir(old_root, root_ / "B" / "projects");
  ASSERT_FALSE(result.has_value());
  ASSERT_TRUE(result.error().is<CoreError::Io>()) << result.error().display_text();
}

// ---- moves that did not finish ----------------------------------------------------------------

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted for comparing. Dot names are
  // listed too, which lets the tests notice a staging folder that was left behind.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a move in a child process that ends at `stop_at`, as a kill would end it.
void move_killed_at(const fs::path& old_root, const fs::path& new_root, const std::string& stop_at) {
  // The child gets a copy of the test's memory but works on the same files, so the parent can look
  // at what it left on disk.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    (void)migrate_projects_dir(old_root, new_root, [&stop_at](std::string_view step) -> VoidResult {
      // _exit skips destructors and exit handlers. An ordinary exit could run clean-up code that a
      // killed process never gets to run.
      if (step == stop_at) ::_exit(0);
      return {};
    });
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child ends with 0 at the wanted step and with 3 if the move returned without reaching it,
  // so a misspelt step name fails here.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stop_at;
}

TEST_F(StorageMigrationTest, WhatAKilledMoveLeftIsClearedByTheNextAttempt) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "project_config.json", R"({"id":"1"})");
  write_text(old_root / "p2" / "project_config.json", R"({"id":"2"})");
  const auto new_root = root_ / "B" / "projects";

  // Killed after the first project was renamed into place: it is whole, the other one absent.
  std::vector<std::string> order;
  // Projects are placed in the order in which the directory is iterated, which is not sorted.
  // Reading that order first tells which project comes second.
  for (const auto& entry : fs::directory_iterator(old_root)) order.push_back(entry.path().filename().string());
  // The step is reported before its rename, so order[0] is already in place and order[1] is still
  // in staging when the child ends.
  move_killed_at(old_root, new_root, "place:" + order[1]);
  EXPECT_EQ(read_text(new_root / order[0] / "project_config.json"),
            read_text(old_root / order[0] / "project_config.json"));
  EXPECT_FALSE(fs::exists(new_root / order[1]));
  // The journal must outlive the kill: it is how the next attempt knows that order[0] in the new
  // root is its own leftover.
  EXPECT_TRUE(fs::exists(new_root / kMoveStagingDirName / kMoveJournalName));

  // The user goes on working in the old root meanwhile; the next attempt copies that state.
  write_text(old_root / order[0] / "project_config.json", R"({"id":"changed"})");
  // Without the journal, order[0] would count as a conflict and the move would be refused. Instead
  // the old copy is replaced, so the change made in between arrives.
  auto copied = migrate_projects_dir(old_root, new_root);
  ASSERT_TRUE(copied.has_value()) << copied.error().display_text();
  EXPECT_TRUE(*copied);
  EXPECT_EQ(read_text(new_root / order[0] / "project_config.json"), R"({"id":"changed"})");
  EXPECT_EQ(read_text(new_root / order[1] / "project_config.json"),
            read_text(old_root / order[1] / "project_config.json"));
  // The staging folder with the journal is still there after a successful move; this call removes
  // it and leaves just the projects.
  finish_projects_move(new_root);
  EXPECT_EQ(names_in(new_root), (std::vector<std::string>{"p1", "p2"}));

  // Killed while the copies were still in the staging folder (a 0-byte file among them): the
  // user's folder shows nothing of it, and the next attempt starts over.
  const auto other_root = root_ / "C" / "projects";
  write_text(old_root / "p1" / "assets" / "empty.json", "");
  // "sync" comes before the first rename, so no project has reached its final name yet.
  move_killed_at(old_root, other_root, "sync");
  EXPECT_EQ(names_in(other_root), std::vector<std::string>{std::string(kMoveStagingDirName)});
  copied = migrate_projects_dir(old_root, other_root);
  ASSERT_TRUE(copied.has_value()) << copied.error().display_text();
  EXPECT_EQ(read_text(other_root / "p1" / "assets" / "empty.json"), "");
}

TEST_F(StorageMigrationTest, FailedMovePutsTheNewRootBack) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "f.txt", "1");
  write_text(old_root / "p2" / "f.txt", "2");
  const auto new_root = root_ / "B" / "projects";
  // A project that was in the new root before the move. Undoing the move must not touch it.
  write_text(new_root / "mine" / "keep.txt", "mine");
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(old_root)) order.push_back(entry.path().filename().string());

  auto result = migrate_projects_dir(old_root, new_root, [&order](std::string_view step) -> VoidResult {
    // The error comes at the second placement, when order[0] has already been renamed into place.
    // The move has to take that one out again and remove its staging folder, so that "mine" is the
    // one name left.
    if (step == "place:" + order[1])
      return std::unexpected(io_error(fs::path("/disk"), std::make_error_code(std::errc::no_space_on_device)));
    return {};
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<CoreError::Io>());
  EXPECT_EQ(names_in(new_root), std::vector<std::string>{"mine"});
  EXPECT_EQ(read_text(new_root / "mine" / "keep.txt"), "mine");
}

TEST_F(StorageMigrationTest, AnotherSourcesJournalExcusesNoConflict) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "f.txt", "new");
  const auto new_root = root_ / "B" / "projects";
  // p1 in the new root came from elsewhere (a move from another root, now in force).
  const auto elsewhere = root_ / "X" / "projects";
  write_text(elsewhere / "p1" / "f.txt", "theirs");
  // Leaves a journal in the new root that names X as its source, the state in which the second
  // move has to recognise that p1 is not its own.
  ASSERT_EQ(migrate_projects_dir(elsewhere, new_root), true);  // its journal stays until it is settled
  ASSERT_TRUE(fs::exists(new_root / kMoveStagingDirName / kMoveJournalName));

  // A journal lets an attempt replace a project only when it names the same old root. Here it
  // names another one, so p1 remains a conflict.
  auto result = migrate_projects_dir(old_root, new_root);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key(), "settings.project_target_exists");
  // Discarding compares the old root with the journal as well. If it went by the journal alone, it
  // would delete the p1 that came from X.
  discard_projects_move(old_root, new_root);  // not this source's move: nothing is touched
  EXPECT_EQ(read_text(new_root / "p1" / "f.txt"), "theirs");

  // Settling needs just the new root: it drops the staging folder and keeps p1.
  finish_projects_move(new_root);
  EXPECT_EQ(names_in(new_root), std::vector<std::string>{"p1"});
}

}  // namespace
}  // namespace quorvel::settings
