/*
 * Checks which new projects receive the two narrator documents, a character list and a voice
 * mapping, and with what exact text. The tests go through create_project and update_project, or
 * call seed_narrator_files directly, and then look at the project's folder under the fixture's
 * temporary root. Texts are compared whole, so a change of key order or indentation in a seeded
 * document fails here too.
 */
#include "projects/seed_files.hpp"

#include <gtest/gtest.h>

#include "core/json_file.hpp"
#include "projects/lifecycle.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;

class SeedFilesTest : public testing::ProjectStoreTest {
 protected:
  fs::path character_file(std::string_view name) const {
    return root() / fs::path(std::string(name)) / "assets" / "script" / "step1_out.json";
  }
  fs::path voice_file(std::string_view name) const {
    return root() / fs::path(std::string(name)) / "assets" / "characters" / "voices" / "character_voice_mapping.json";
  }
};

constexpr std::string_view kCharacters = R"({
  "characters": [
    {
      "name": "旁白",
      "description": "负责叙述和场景描述的旁白角色",
      "background": "系统默认角色，用于旁白和叙述",
      "is_human_shape": "true",
      "is_system_narrator": true
    }
  ]
})";

constexpr std::string_view kVoices = R"({
  "character_voice_mapping": {
    "旁白": {
      "voice_prompt": "自然清晰的普通话中性旁白，沉稳专业、亲切有感染力，语速适中，吐字清楚，适合剧情解说与情绪递进。"
    }
  },
  "config_info": {
    "description": "角色音色映射配置文件，定义角色与音色的对应关系",
    "usage": "用于配置角色与音色的映射关系，便于用户修改角色配置"
  }
})";

TEST_F(SeedFilesTest, PipelineNarrationProjectsStartWithTheNarrator) {
  ProjectInput in = input_named("V2");
  in.projectType = "精品流程-流水线模式V2";
  ASSERT_TRUE(create_project(location_, in));
  EXPECT_EQ(read_text(character_file("V2")), kCharacters);
  EXPECT_EQ(read_text(voice_file("V2")), kVoices);
  // The type went in with one hyphen and a V2 suffix; the configuration must hold the normalised
  // spelling, with two hyphens and no suffix.
  EXPECT_EQ(read_json_file(root() / "V2" / "project_config.json").value()["project_type"], "精品流程--流水线模式");

  // Blanks around type and mode do not matter; the documents do not follow the UI language.
  override_ui_language_for_testing(true);
  in = input_named("Padded");
  in.projectType = "  精品流程-流水线模式 ";
  in.projectMode = " 解说模式\t";
  ASSERT_TRUE(create_project(location_, in));
  EXPECT_EQ(read_text(character_file("Padded")), kCharacters);
  EXPECT_EQ(read_text(voice_file("Padded")), kVoices);
}

TEST_F(SeedFilesTest, OtherTypesAndModesGetNoSeed) {
  struct Case {
    std::string_view name, type, mode;
  };
  // Each row breaks one condition: the first two keep the narration mode but have another type,
  // the third keeps the pipeline type but has the dialogue mode.
  const Case cases[] = {{"Manual", "精品流程-手搓模式", "解说模式"},
                        {"Redraw", "转绘模式", "解说模式"},
                        {"Dialogue", "精品流程--流水线模式", "对话模式"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectInput in = input_named(std::string(c.name));
    in.projectType = c.type;
    in.projectMode = c.mode;
    ASSERT_TRUE(create_project(location_, in));
    EXPECT_FALSE(fs::exists(character_file(c.name)));
    // Looks at the parent folder, so even an empty voices directory counts as a failure.
    EXPECT_FALSE(fs::exists(voice_file(c.name).parent_path()));
  }
}

TEST_F(SeedFilesTest, UpdateNeverSeeds) {
  const auto p = create_project(location_, input_named("Later")).value();
  ProjectInput in = input_named("Later");
  // The project was created with the fixture's default type, which gets no seed, so a character
  // file found below could only come from the update.
  in.projectType = "精品流程-流水线模式";
  ASSERT_TRUE(update_project(location_, p.id, in));
  EXPECT_FALSE(fs::exists(character_file("Later")));
}

TEST_F(SeedFilesTest, FailureStopsBeforeTheConfiguration) {
  Project p;
  p.projectType = "精品流程-流水线模式";
  p.projectMode = "解说模式";
  p.projectPath = (root() / "Blocked").string();
  // A directory where the voice folder's file should go makes the last write fail.
  fs::create_directories(voice_file("Blocked") / "x");
  auto seeded = seed_narrator_files(p);
  ASSERT_FALSE(seeded);
  EXPECT_TRUE(seeded.error().starts_with("写入旁白音色提示词失败: ")) << seeded.error();
  // Shows the write order: characters first, voices second, with no rollback.
  EXPECT_EQ(read_text(character_file("Blocked")), kCharacters);  // the earlier file stays
  EXPECT_FALSE(fs::exists(root() / "Blocked" / "project_config.json"));
}

}  // namespace
}  // namespace quorvel::projects
