/*
 * Checks how a project folder, the projects root and a local path reach the desktop opener. A fake
 * opener records each path it is given, or fails with a set text that must end up behind the
 * command's own prefix. The commands:: versions are used for the success value, the plain
 * functions for the error texts, which start out Chinese and turn English after the override.
 */
#include "projects/open_paths.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_desktop.hpp"
#include "projects/lifecycle.hpp"
#include "projects/project_commands.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

class OpenPathsTest : public testing::ProjectStoreTest {
 protected:
  quorvel::testing::FakeOpener opener_;
};

TEST_F(OpenPathsTest, ProjectDirectoryIsCompletedThenOpened) {
  const auto project = create_project(location_, input_named("Pilot")).value();
  // Removes a standard subtree so that opening has something to restore.
  fs::remove_all(root() / "Pilot" / "output");
  EXPECT_EQ(commands::open_project_directory(location_, opener_, project.id).value(), Json(true));
  ASSERT_EQ(opener_.paths.size(), 1u);
  EXPECT_EQ(opener_.paths[0], root() / "Pilot");
  EXPECT_TRUE(fs::is_directory(root() / "Pilot" / "output" / "videos"));

  opener_.failure = "no handler";
  EXPECT_EQ(open_project_directory(location_, opener_, project.id).error(), "打开项目目录失败: no handler");
  override_ui_language_for_testing(true);
  EXPECT_EQ(open_project_directory(location_, opener_, project.id).error(),
            "Failed to open the project directory: no handler");
}

TEST_F(OpenPathsTest, UnknownProjectOpensAndCreatesNothing) {
  EXPECT_EQ(open_project_directory(location_, opener_, "nope").error(), "项目不存在: nope");
  EXPECT_TRUE(opener_.paths.empty());
  // Looking up an unknown id must not create the projects root as a side effect.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(OpenPathsTest, RootIsCreatedThenOpened) {
  EXPECT_EQ(commands::open_projects_root_directory(location_, opener_).value(), Json(true));
  EXPECT_TRUE(fs::is_directory(root()));
  ASSERT_EQ(opener_.paths.size(), 1u);
  EXPECT_EQ(opener_.paths[0], root());
  opener_.failure = "denied";
  EXPECT_EQ(open_projects_root_directory(location_, opener_).error(), "打开项目根目录失败: denied");
}

TEST_F(OpenPathsTest, LocalPathIsTrimmedAndHandedOver) {
  EXPECT_EQ(commands::open_local_path(opener_, "  /tmp/some file.mp4 \n").value(), Json(true));
  ASSERT_EQ(opener_.paths.size(), 1u);
  EXPECT_EQ(opener_.paths[0], fs::path("/tmp/some file.mp4"));

  EXPECT_EQ(open_local_path(opener_, " \t ").error(), "路径不能为空");
  // Still the one path from the first call: a path that trims to nothing is refused before the
  // opener sees it.
  EXPECT_EQ(opener_.paths.size(), 1u);
  opener_.failure = "No such file or directory";
  // The text after the prefix is the opener's failure as set above, not the result of a check made
  // beforehand.
  EXPECT_EQ(open_local_path(opener_, "/does/not/exist").error(), "打开本地路径失败: No such file or directory");
  override_ui_language_for_testing(true);
  EXPECT_EQ(open_local_path(opener_, "").error(), "The path cannot be empty");
  EXPECT_EQ(open_local_path(opener_, "/x").error(), "Failed to open the local path: No such file or directory");
}

}  // namespace
}  // namespace quorvel::projects
