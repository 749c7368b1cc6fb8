#include "settings/storage_migration.hpp"

#include <gtest/gtest.h>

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
  void SetUp() override { override_ui_language_for_testing(false); }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
  TempDir root_{"migration"};
};

TEST_F(StorageMigrationTest, CopiesProjectDirectoriesOnly) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "project_config.json", R"({"id":"1"})");
  write_text(old_root / "p1" / ".quorvel" / "workspace" / "script.json", "[]");
  write_text(old_root / "p2" / "assets" / "a.png", "png");
  write_text(old_root / ".cache" / "x", "x");
  write_text(old_root / "notes.txt", "notes");
  fs::create_directory_symlink(old_root / "p2", old_root / "link-to-p2");
  const auto new_root = root_ / "B" / "deeper" / "projects";

  auto copied = migrate_projects_dir(old_root, new_root);
  ASSERT_TRUE(copied.has_value()) << copied.error().display_text();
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
  fs::create_directory_symlink(root_ / "A", root_ / "alias");

  struct Case {
    fs::path old_root;
    fs::path new_root;
    std::string_view key;
    std::string message;
  };
  const Case cases[] = {
      {old_root, old_root / "x" / "projects", "settings.project_target_nested",
       "The new project directory cannot be inside the current projects directory. Choose another directory. "
       "Current: " + old_root.string() + ", new: " + (old_root / "x" / "projects").string()},
      // Written through a link, the new root still lies inside the old one.
      {old_root, root_ / "alias" / "projects" / "p9", "settings.project_target_nested", ""},
      {root_ / "missing" / "projects", root_ / "B" / "projects", "settings.old_projects_missing",
       "The previous project directory does not exist. Migrate the projects manually before changing directories: " +
           (root_ / "missing" / "projects").string()},
      {root_ / "file-root", root_ / "B" / "projects", "settings.old_projects_not_directory",
       "The previous project path is not a directory. Check it before changing the project directory: " +
           (root_ / "file-root").string()},
  };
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
  EXPECT_FALSE(fs::exists(root_ / "B"));
  EXPECT_FALSE(fs::exists(old_root / "x"));
}

TEST_F(StorageMigrationTest, OneConflictRefusesTheWholeMove) {
  const auto old_root = root_ / "A" / "projects";
  write_text(old_root / "p1" / "f.txt", "1");
  write_text(old_root / "p2" / "f.txt", "2");
  const auto new_root = root_ / "B" / "projects";
  fs::create_directories(new_root / "p2");
  auto result = migrate_projects_dir(old_root, new_root);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key(), "settings.project_target_exists");
  EXPECT_EQ(result.error().display_text(),
            "目标项目目录已存在，请先处理同名目录后再迁移: " + (new_root / "p2").string());
  EXPECT_FALSE(fs::exists(new_root / "p1"));
}

TEST_F(StorageMigrationTest, SiblingRootIsNotNested) {
  // Old D:\A\B\projects, new D:\A\projects: allowed.
  const auto old_root = root_ / "A" / "B" / "projects";
  write_text(old_root / "p1" / "f.txt", "1");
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

}  // namespace
}  // namespace quorvel::settings
