/*
 * Checks how a project's per-module JSON state is validated, written and read back, and which
 * message each failure gives. The fixture creates a project called "Pilot" before each of its
 * tests, and the tests then compare what the calls return with the files under that project's
 * folder. Failures are provoked by planting broken files, links or directories where the state
 * would live. Key validation is tested without a project, since it needs only the key and the
 * message language.
 */
#include "projects/module_state.hpp"

#include <gtest/gtest.h>

#include "projects/lifecycle.hpp"
#include "projects/project_commands.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;

class ModuleStateTest : public testing::ProjectStoreTest {
 protected:
  void SetUp() override {
    ProjectStoreTest::SetUp();
    project_ = create_project(location_, input_named("Pilot")).value();
  }
  // The path is spelled out by hand, so a change to the on-disk layout makes these tests fail. The
  // key is used as given, so pass it already trimmed.
  fs::path state_file(std::string_view key) const {
    return root() / "Pilot" / ".quorvel" / "workspace" / (std::string(key) + ".json");
  }
  Project project_;
};

TEST(ModuleKey, AllowedCharactersAndMessages) {
  // The override stays in force across calls: false gives the Chinese messages in the table, true
  // the English ones further down, and nullopt at the end drops it for later tests.
  override_ui_language_for_testing(false);
  struct Case {
    std::string_view key;
    std::string_view result;  // the trimmed key, or the message
    bool ok;
  };
  // Trimming comes before the character check and also removes the ideographic space U+3000. Inner
  // spaces stay, so " a b " is rejected and reported as "a b".
  const Case cases[] = {
      {"storyboard", "storyboard", true},    {"  Story_Board-2 \u3000", "Story_Board-2", true},
      {"", "模块标识不能为空", false},       {" \t ", "模块标识不能为空", false},
      {"a.b", "非法模块标识: a.b", false},   {"../x", "非法模块标识: ../x", false},
      {"a/b", "非法模块标识: a/b", false},   {"a\\b", "非法模块标识: a\\b", false},
      {" a b ", "非法模块标识: a b", false}, {"分镜", "非法模块标识: 分镜", false},
      {"é", "非法模块标识: é", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto key = validate_module_key(c.key);
    if (c.ok) {
      ASSERT_TRUE(key) << key.error();
      EXPECT_EQ(*key, c.result);
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error(), c.result);
    }
  }
  // The explicit length keeps the NUL and the "y"; without it the string would end at "x", which
  // has no forbidden character.
  const std::string with_nul("x\0y", 3);
  EXPECT_EQ(validate_module_key(with_nul).error(), "非法模块标识: " + with_nul);
  override_ui_language_for_testing(true);
  EXPECT_EQ(validate_module_key(" ").error(), "The module identifier cannot be empty");
  EXPECT_EQ(validate_module_key("a.b").error(), "Invalid module identifier: a.b");
  override_ui_language_for_testing(std::nullopt);
}

TEST_F(ModuleStateTest, RoundTripOfAnyJsonValue) {
  // A state that was never written reads as null, not as an error.
  EXPECT_EQ(commands::read_project_module_state(location_, project_.id, "storyboard").value(), Json(nullptr));
  EXPECT_FALSE(fs::exists(root() / "Pilot" / ".quorvel"));  // reading creates nothing

  const Json values[] = {Json::parse(R"({"b": [1, 2.5, "三"], "a": {"nested": null}})"), Json(nullptr), Json(42),
                         Json::array({1, "two", false}), Json("text")};
  for (const Json& value : values) {
    SCOPED_TRACE(value.dump());
    // The padded key must reach the same file as the trimmed one used for reading. Each pass
    // overwrites the value before it.
    ASSERT_EQ(commands::write_project_module_state(location_, project_.id, " storyboard ", value).value(), Json(true));
    EXPECT_EQ(commands::read_project_module_state(location_, project_.id, "storyboard").value(), value);
  }
  // The last value of the loop remains, stored as bare JSON with its quotes and no trailing
  // newline.
  EXPECT_EQ(read_text(state_file("storyboard")), "\"text\"");

  // Keys differing in letter case are different files on this file system.
  ASSERT_TRUE(write_module_state(location_, project_.id, "Storyboard", Json(1)));
  EXPECT_EQ(read_module_state(location_, project_.id, "storyboard").value(), Json("text"));
  EXPECT_EQ(read_module_state(location_, project_.id, "Storyboard").value(), Json(1));
}

TEST_F(ModuleStateTest, FailuresInTheOrderOfTheSteps) {
  // Project and key are both bad here, and the project message wins, so the project is looked up
  // before the key is checked.
  EXPECT_EQ(read_module_state(location_, "missing-id", "a.b").error(), "项目不存在: missing-id");
  EXPECT_EQ(write_module_state(location_, "missing-id", "", Json(1)).error(), "项目不存在: missing-id");
  EXPECT_EQ(read_module_state(location_, project_.id, "a.b").error(), "非法模块标识: a.b");
  EXPECT_EQ(write_module_state(location_, project_.id, "  ", Json(1)).error(), "模块标识不能为空");

  // An empty file is a parse error, unlike an absent one, which reads as null.
  for (std::string_view text : {"", "{ broken"}) {
    SCOPED_TRACE(text);
    write_text(state_file("bad"), text);
    auto read = read_module_state(location_, project_.id, "bad");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with("读取模块状态失败: JSON 解析错误: ")) << read.error();
  }

  // A state whose attributes cannot be read is no "state not there yet".
  fs::create_symlink("loop-b.json", state_file("loop-a"));
  // The two links point at each other, so following either never reaches a file.
  fs::create_symlink("loop-a.json", state_file("loop-b"));
  auto looped = read_module_state(location_, project_.id, "loop-a");
  ASSERT_FALSE(looped);
  EXPECT_TRUE(looped.error().starts_with("读取模块状态失败: ")) << looped.error();
  EXPECT_NE(looped.error().find("loop-a.json"), std::string::npos) << looped.error();

  // A non-empty directory occupies the target path, so no file can be written or renamed over it.
  fs::create_directories(state_file("blocked") / "inside");
  auto written = write_module_state(location_, project_.id, "blocked", Json(1));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("写入模块状态失败: ")) << written.error();

  fs::remove_all(root() / "Pilot" / ".quorvel");
  // With a regular file in place of the folder, the workspace directory cannot be created, which
  // has its own message.
  write_text(root() / "Pilot" / ".quorvel", "a file");
  written = write_module_state(location_, project_.id, "x", Json(1));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("创建模块状态目录失败: ")) << written.error();
}

TEST_F(ModuleStateTest, WritingRestoresTheProjectFolders) {
  fs::remove_all(root() / "Pilot" / "output");
  fs::remove_all(root() / "Pilot" / "assets" / "env");
  ASSERT_TRUE(write_module_state(location_, project_.id, "k", Json::object()));
  // All of "output" was removed, so the write has to rebuild nested folders too.
  EXPECT_TRUE(fs::is_directory(root() / "Pilot" / "output" / "images"));
  EXPECT_TRUE(fs::is_directory(root() / "Pilot" / "assets" / "env"));
  EXPECT_EQ(read_text(state_file("k")), "{}");
}

}  // namespace
}  // namespace quorvel::projects
