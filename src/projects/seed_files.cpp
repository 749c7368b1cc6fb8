/*
 * Prepares the narrator files of a project whose type and mode call for them. seed_narrator_files
 * tests the project, makes its folders, then writes the character list and after it the voice
 * table. The first failure ends the call, so a character list already written can remain without
 * its voice table.
 */
#include "projects/seed_files.hpp"

#include <filesystem>

#include "projects/file_io.hpp"
#include "projects/project_paths.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {

// After trimming, the texts must match exactly; the pipeline spellings differ in their hyphens or
// in the V2 suffix, and another variant would get no narrator.
bool needs_narrator_seed(const Project& project) {
  const std::string_view type = trim_unicode(project.projectType);
  const bool pipeline =
      type == "精品流程-流水线模式" || type == "精品流程--流水线模式" || type == "精品流程-流水线模式V2";
  return pipeline && trim_unicode(project.projectMode) == "解说模式";
}

Json narrator_character_document() {
  Json narrator = Json::object();
  narrator["name"] = "旁白";
  narrator["description"] = "负责叙述和场景描述的旁白角色";
  narrator["background"] = "系统默认角色，用于旁白和叙述";
  narrator["is_human_shape"] = "true";  // a text in this file format, unlike the flag below
  narrator["is_system_narrator"] = true;
  Json document = Json::object();
  document["characters"] = Json::array({narrator});
  return document;
}

Json narrator_voice_mapping_document() {
  Json voice = Json::object();
  voice["voice_prompt"] =
      "自然清晰的普通话中性旁白，沉稳专业、亲切有感染力，语速适中，吐字清楚，适合剧情解说与情绪递进。";
  Json mapping = Json::object();
  // The key repeats the "name" set in narrator_character_document; change both together, or the
  // table would hold a voice for a character the list lacks.
  mapping["旁白"] = voice;
  Json info = Json::object();
  info["description"] = "角色音色映射配置文件，定义角色与音色的对应关系";
  info["usage"] = "用于配置角色与音色的映射关系，便于用户修改角色配置";
  Json document = Json::object();
  document["character_voice_mapping"] = mapping;
  document["config_info"] = info;
  return document;
}

TextVoid seed_narrator_files(const Project& project) {
  if (!needs_narrator_seed(project)) return {};
  const std::filesystem::path dir(project.projectPath);
  QV_TRY_VOID(create_project_dirs(dir));

  if (auto written = write_json_atomically(dir / "assets" / "script" / "step1_out.json", narrator_character_document());
      !written) {
    return fail("写入旁白角色失败", "Failed to write narrator character", written.error());
  }
  const std::filesystem::path voices = dir / "assets" / "characters" / "voices";
  std::error_code ec;
  // An existing folder is no error here, so seeding can be repeated.
  std::filesystem::create_directories(voices, ec);
  if (ec) return fail("创建旁白音色目录失败", "Failed to create narrator voice directory", ec);
  if (auto written = write_json_atomically(voices / "character_voice_mapping.json", narrator_voice_mapping_document());
      !written) {
    return fail("写入旁白音色提示词失败", "Failed to write narrator voice prompt", written.error());
  }
  return {};
}

}  // namespace quorvel::projects
