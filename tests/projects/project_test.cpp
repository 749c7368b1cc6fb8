/*
 * Covers a project's data on its way in and out: decoding what the page sends, building the JSON
 * sent back, and reading and writing project_config.json. Page input is decoded strictly, with an
 * exact message for the fault. The configuration reader is tolerant: it accepts several key
 * spellings and falls back to defaults, so a damaged file still yields a project. The id and the
 * style image path are stored in another form than they have in memory, and several tests follow
 * that conversion in both directions.
 */
#include "projects/project.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/json_file.hpp"
#include "core/logging.hpp"
#include "fakes/temp_dir.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A complete input that tests copy and then damage in one place. It leaves out the optional redraw
// fields and carries an unknown key, "extra", which decoding has to ignore.
Json valid_input_json() {
  return Json::parse(R"({
    "projectName": " Pilot ", "projectType": "精品流程-手搓模式", "projectMode": "解说模式",
    "videoResolution": {"width": 1080, "height": 1920, "aspectRatio": "9:16", "description": "竖屏 9:16", "name": "1080_1920"},
    "style": {"name": "水彩", "imgPath": "/x/assets/a.png"},
    "scriptLanguage": "中文剧本", "extra": 1
  })");
}

// Pins the messages and default texts to Chinese, since both follow the UI language, and lifts the
// override afterwards so that other tests are not affected.
class ProjectConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { override_ui_language_for_testing(false); }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
};

TEST(ProjectInputDecoding, ObjectWithOptionalFieldsLeftOut) {
  auto input = parse_project_input(valid_input_json());
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->projectName, " Pilot ");  // taken as sent; trimming is the lifecycle's
  EXPECT_EQ(input->videoResolution.height, 1920u);
  EXPECT_EQ(input->style.name, "水彩");
  EXPECT_EQ(input->style.imgPath, "/x/assets/a.png");
  EXPECT_FALSE(input->style.description);
  EXPECT_FALSE(input->redrawTarget);
  EXPECT_FALSE(input->redrawStylePrompt);

  // An explicit null in an optional field counts the same as leaving it out.
  Json with_null = valid_input_json();
  with_null["redrawTarget"] = nullptr;
  with_null["redrawStylePrompt"] = "油画";
  input = parse_project_input(with_null);
  ASSERT_TRUE(input) << input.error();
  EXPECT_FALSE(input->redrawTarget);
  EXPECT_EQ(input->redrawStylePrompt, "油画");
}

TEST(ProjectInputDecoding, ReaderMessages) {
  struct Case {
    const char* what;
    Json value;
    std::string message;
  };
  // These helpers start from a fresh valid input and change one thing, so the message can come
  // from that change alone.
  auto without = [](const char* key) {
    Json v = valid_input_json();
    v.erase(key);
    return v;
  };
  auto with = [](const char* key, Json value) {
    Json v = valid_input_json();
    v[key] = std::move(value);
    return v;
  };
  auto with_resolution = [&](const char* key, Json value) {
    Json v = valid_input_json();
    v["videoResolution"][key] = std::move(value);
    return v;
  };
  Json no_height = valid_input_json();
  no_height["videoResolution"].erase("height");
  // A value of the wrong kind gives "invalid type", an integer that does not fit gives "invalid
  // value". The width 4294967296 is 2^32, one more than a u32 can hold. Null is refused where a
  // string is required, as in the style name.
  const Case cases[] = {
      {"missing scriptLanguage", without("scriptLanguage"), "missing field `scriptLanguage`"},
      {"missing style", without("style"), "missing field `style`"},
      {"missing height", no_height, "missing field `height`"},
      {"name is a number", with("projectName", 5), "invalid type: integer `5`, expected a string"},
      {"input is a string", Json("x"), "invalid type: string \"x\", expected struct ProjectInput"},
      {"input is null", Json(nullptr), "invalid type: null, expected struct ProjectInput"},
      {"resolution is a string", with("videoResolution", "1080p"),
       "invalid type: string \"1080p\", expected struct ProjectResolution"},
      {"style is a number", with("style", 3), "invalid type: integer `3`, expected struct ProjectStyle"},
      {"style name null", with("style", Json{{"name", nullptr}}), "invalid type: null, expected a string"},
      {"negative width", with_resolution("width", -1), "invalid value: integer `-1`, expected u32"},
      {"too wide", with_resolution("width", 4294967296LL), "invalid value: integer `4294967296`, expected u32"},
      {"fractional width", with_resolution("width", 1.5), "invalid type: floating point `1.5`, expected u32"},
      {"redraw is a bool", with("redrawTarget", true), "invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = parse_project_input(c.value);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.message);
  }
}

TEST(ProjectInputDecoding, ArrayForms) {
  // In array form the position stands for the key: width, height, aspect ratio, description, name.
  const Json resolution = Json::array({1280, 720, "16:9", "横屏 16:9", "1280_720"});
  const Json style = Json::array({"默认风格", nullptr, nullptr, nullptr, nullptr});
  // Six elements are enough because the two left off, the redraw fields, are optional.
  Json six = Json::array({"A", "精品流程-手搓模式", "解说模式", resolution, style, "中文剧本"});
  auto decoded = parse_project_input(six);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->projectName, "A");
  EXPECT_EQ(decoded->videoResolution.width, 1280u);

  Json eight = six;
  eight.push_back("角色");
  eight.push_back(nullptr);
  decoded = parse_project_input(eight);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->redrawTarget, "角色");

  // Index 5 is the sixth element, the script language, which is required; the message still speaks
  // of the full 8.
  Json five = six;
  five.erase(5);
  EXPECT_EQ(parse_project_input(five).error(), "invalid length 5, expected struct ProjectInput with 8 elements");
  Json nine = eight;
  nine.push_back(1);
  EXPECT_EQ(parse_project_input(nine).error(), "invalid length 9, expected fewer elements in array");
  // One element is too short for a style, even though the other four may be null.
  EXPECT_EQ(parse_project_style(Json::array({"x"})).error(),
            "invalid length 1, expected struct ProjectStyle with 5 elements");
}

// The order of the keys is part of what is checked, so the Json type has to keep insertion order;
// sorted keys would put characterReferenceImageMode first.
TEST(ProjectJson, ThirteenKeysInOrderAndNullOptionals) {
  Project p;
  p.id = "id";
  p.style.name = "s";
  p.style.imgUrl = "https://img";
  const Json j = to_json(p);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "projectName", "projectType", "projectMode", "videoResolution",
                                            "style", "scriptLanguage", "redrawTarget", "redrawStylePrompt",
                                            "characterReferenceImageMode", "projectPath", "createdAt", "updatedAt"}));
  // Unset optionals are written as null and not dropped, so the reader of this JSON finds every
  // key.
  EXPECT_EQ(j["style"].dump(),
            R"({"name":"s","description":null,"imgUrl":"https://img","bgColor":null,"imgPath":null})");
  EXPECT_EQ(j["videoResolution"].dump(), R"({"width":0,"height":0,"aspectRatio":"","description":"","name":""})");
}

TEST(ProjectId, CodeOrNameDigest) {
  // 32 hex digits are lowered in case and cut into groups of 8-4-4-4-12; the name does not matter
  // then.
  EXPECT_EQ(derive_project_id("0123456789ABCDEF0123456789ABCDEF", "x"), "01234567-89ab-cdef-0123-456789abcdef");
  // SHA-256("abc") begins ba7816bf8f01cfea414140de5dae2223: its first 16 bytes, no version bits set.
  const std::string by_name = derive_project_id(std::nullopt, "abc");
  EXPECT_EQ(by_name, "ba7816bf-8f01-cfea-4141-40de5dae2223");
  // One digit short, one too many, dashes already in place, and a G as the last digit: none counts
  // as a code, so each gives the id derived from the name.
  for (const char* bad : {"0123456789ABCDEF0123456789ABCDE", "0123456789ABCDEF0123456789ABCDEF0",
                          "01234567-89ab-cdef-0123-456789abcdef", "0123456789ABCDEF0123456789ABCDEG"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(derive_project_id(std::string(bad), "abc"), by_name);
  }
}

// A stored path may come from another machine or from the project's former folder name. The part
// that still makes sense inside the project is kept, and nullopt means that none could be found.
TEST(ProjectRelativePath, RulesInOrder) {
  const fs::path dir = "/work/projects/New Name";
  struct Case {
    std::string_view stored;
    std::optional<std::string> relative;
  };
  // What follows an assets or output folder is kept, even under a foreign root, and so is what
  // follows projects/New Name, whatever the case of "projects". The project folder itself leaves
  // nothing to keep. A URL is not searched, although it contains /assets/. "New Name Two" shares a
  // prefix but is another folder, so components are matched whole. Paths that are already relative
  // pass through, including "../x.png".
  const Case cases[] = {
      {"C:\\Users\\a\\projects\\Old Name\\assets\\img\\x.png", "assets/img/x.png"},
      {"/work/projects/New Name/assets/x.png", "assets/x.png"},
      {"/work/projects/New Name//a//b.png", "a/b.png"},
      {"C:\\old\\projects\\New Name\\cover.png", "cover.png"},
      {"/old/PROJECTS/New Name/cover.png", "cover.png"},
      {"C:\\old\\projects\\New Name", std::nullopt},
      {"/work/projects/New Name", std::nullopt},
      {"/work/projects/New Name/", std::nullopt},
      {"https://cdn.example/assets/x.png", std::nullopt},
      {"/somewhere/else/x.png", std::nullopt},
      {"/somewhere/output/v.mp4", "output/v.mp4"},
      {"img/x.png", "img/x.png"},
      {"../x.png", "../x.png"},
      {"Assets/x.png", "Assets/x.png"},
      {"ASSETS/x.png", "ASSETS/x.png"},
      {"   ", std::nullopt},
      {"/work/projects/New Name Two/x.png", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(to_project_relative_path(dir, c.stored), c.relative);
  }
}

TEST(ProjectValueRules, ReferenceModeAndJsonReaders) {
  // The project type is trimmed before it is compared; a type without a special mode gives an
  // empty string.
  EXPECT_EQ(character_reference_image_mode_for("  转绘模式 "), "main_only");
  EXPECT_EQ(character_reference_image_mode_for("精品流程-流水线模式V2"), "main_only");
  EXPECT_EQ(character_reference_image_mode_for("精品流程-手搓模式"), "");

  const Json obj =
      Json::parse(R"({"a": "  ", "b": 3, "c": " x ", "w": 4294967295, "n": -1, "f": 2.0, "big": 4294967296})");
  // "a" is blank and "b" is a number, so both are passed over and " x " is returned trimmed.
  EXPECT_EQ(json_first_string(obj, {"a", "b", "c"}), "x");
  EXPECT_EQ(json_first_string(obj, {"a", "b"}), std::nullopt);
  // 4294967295 is the largest u32 and still fits; one more does not. 2.0 is refused although it is
  // a whole number, because it is stored as floating point.
  EXPECT_EQ(json_u32(obj, "w"), 4294967295u);
  EXPECT_EQ(json_u32(obj, "n"), std::nullopt);
  EXPECT_EQ(json_u32(obj, "f"), std::nullopt);
  EXPECT_EQ(json_u32(obj, "big"), std::nullopt);
  EXPECT_EQ(json_u32(obj, "missing"), std::nullopt);
}

TEST_F(ProjectConfigTest, DirectoryWithoutConfigurationReadsAsDefaults) {
  TempDir tmp("qv-proj");
  const fs::path dir = tmp / "Bare";
  fs::create_directories(dir);
  const Project p = project_from_dir(dir, "Bare");
  EXPECT_EQ(p.projectName, "Bare");
  // With no stored code the id comes from the folder name, so it is the same at each reading.
  EXPECT_EQ(p.id, derive_project_id(std::nullopt, "Bare"));
  EXPECT_EQ(p.projectType, "精品流程-手搓模式");
  EXPECT_EQ(p.projectMode, "解说模式");
  EXPECT_EQ(p.scriptLanguage, "中文剧本");
  EXPECT_EQ(p.videoResolution, (ProjectResolution{1280, 720, "16:9", "横屏 16:9", "1280_720"}));
  EXPECT_EQ(p.style, (ProjectStyle{"默认风格", {}, {}, {}, {}}));
  EXPECT_EQ(p.redrawTarget, "");
  EXPECT_EQ(p.characterReferenceImageMode, "");
  // No creation time is stored, so both times have to come from the same source.
  EXPECT_EQ(p.createdAt, p.updatedAt);
  EXPECT_EQ(p.projectPath, dir.string());

  // Default texts are chosen at reading time, so the same folder gives English ones after the
  // switch.
  override_ui_language_for_testing(true);
  const Project english = project_from_dir(dir, "Bare");
  EXPECT_EQ(english.videoResolution.description, "Landscape 16:9");
  EXPECT_EQ(english.style.name, "Default style");
}

TEST_F(ProjectConfigTest, DamagedConfigurationStillListsWithDefaults) {
  TempDir tmp("qv-proj");
  // Broken syntax, an empty file and bytes that are not UTF-8 take the same way out: defaults,
  // plus name and id from the folder.
  for (std::string_view text : {"{ not json", "", "\xFF\xFE"}) {
    SCOPED_TRACE(text);
    const fs::path dir = tmp / "Broken";
    write_text(dir / "project_config.json", text);
    const Project p = project_from_dir(dir, "Broken");
    EXPECT_EQ(p.projectName, "Broken");
    EXPECT_EQ(p.id, derive_project_id(std::nullopt, "Broken"));
    EXPECT_EQ(p.projectType, "精品流程-手搓模式");
    EXPECT_EQ(read_text(dir / "project_config.json"), text);  // reading never rewrites it
  }
  // A repeated key is no damage: the last value wins, as in every tolerant reader of ours.
  write_text(tmp / "Dup" / "project_config.json", R"({"project_name": 3, "project_name": "Named"})");
  EXPECT_EQ(project_from_dir(tmp / "Dup", "Dup").projectName, "Named");
  // A JSON value that is not an object counts as no configuration.
  write_text(tmp / "Arr" / "project_config.json", "[1,2]");
  EXPECT_EQ(project_from_dir(tmp / "Arr", "Arr").projectName, "Arr");
}

TEST_F(ProjectConfigTest, DamagedConfigurationIsLoggedAsAWarning) {
  TempDir tmp("qv-proj");
  // The log folder lies beside the project folders and is made before the log output is installed
  // into it.
  fs::create_directories(tmp / "logs");
  ASSERT_TRUE(install_log_output(tmp / "logs", "store"));
  write_text(tmp / "Broken" / "project_config.json", "{ not json");
  write_text(tmp / "Fine" / "project_config.json", "{}");
  // A configuration behind a link loop is there, unreadable: no missing one.
  fs::create_directories(tmp / "Looped");
  // The link's target is its own name in the same folder, so it leads back to itself.
  fs::create_symlink("project_config.json", tmp / "Looped" / "project_config.json");
  (void)project_from_dir(tmp / "Broken", "Broken");
  (void)project_from_dir(tmp / "Fine", "Fine");
  (void)project_from_dir(tmp / "NoConfig", "NoConfig");
  (void)project_from_dir(tmp / "Looped", "Looped");
  // The output is detached before its file is read.
  remove_log_output();
  const std::string log = read_text(tmp / "logs" / "store.log");
  EXPECT_NE(log.find("WARN"), std::string::npos) << log;
  EXPECT_NE(log.find((tmp / "Broken" / "project_config.json").string()), std::string::npos) << log;
  // The cause is built from the error code, so the test does not fix the system's wording.
  EXPECT_NE(log.find((tmp / "Looped" / "project_config.json").string() + ": " +
                     std::make_error_code(std::errc::too_many_symbolic_link_levels).message()),
            std::string::npos)
      << log;
  // The folder name would appear as part of the path in a message about it, so its absence shows
  // that nothing was logged.
  EXPECT_EQ(log.find("Fine"), std::string::npos) << log;  // a good or missing file is no news
  EXPECT_EQ(log.find("NoConfig"), std::string::npos) << log;
}

TEST_F(ProjectConfigTest, ReaderAcceptsAliasesAndSkipsUnusableValues) {
  TempDir tmp("qv-proj");
  const fs::path dir = tmp / "Dir";
  // Nearly every field here is a trap: a first spelling with an unusable value ahead of a good
  // second one, blank strings, a resolution of the wrong type, and an image path from another
  // machine.
  write_text(dir / "project_config.json", R"({
    "projectName": 42, "project_name": " Real Name ",
    "projectCode": "", "project_code": "AABBCCDDEEFF00112233445566778899",
    "created_at": "2024/01/02 03:04:05",
    "project_mode": "   ",
    "videoResolution": "bad", "image_resolution": {"width": 10, "height": 20},
    "style": {"name": "", "img_url": "https://i", "bg_color": " #fff ", "img_path": "C:\\x\\projects\\Dir\\assets\\s.png"},
    "转绘的风格提示词": "水墨",
    "character_reference_image_mode": "main_only"
  })");
  const Project p = project_from_dir(dir, "Dir");
  // The number under projectName is skipped and the next spelling is used, trimmed. The empty
  // projectCode gives way to project_code in the same manner.
  EXPECT_EQ(p.projectName, "Real Name");
  EXPECT_EQ(p.id, "aabbccdd-eeff-0011-2233-445566778899");
  // The time is taken as text; its slashes are not turned into dashes.
  EXPECT_EQ(p.createdAt, "2024/01/02 03:04:05");
  EXPECT_EQ(p.projectMode, "解说模式");
  EXPECT_EQ(p.videoResolution.width, 1280u);  // the first present key decides, though unusable
  EXPECT_EQ(p.style.name, "默认风格");
  EXPECT_EQ(p.style.imgUrl, "https://i");
  EXPECT_EQ(p.style.bgColor, "#fff");
  // The stored Windows path is reduced to assets/s.png and put under the folder being read, so the
  // image is still found after a move.
  EXPECT_EQ(p.style.imgPath, (dir / "assets/s.png").string());
  EXPECT_EQ(p.redrawStylePrompt, "水墨");
  EXPECT_EQ(p.characterReferenceImageMode, "main_only");

  write_text(dir / "project_config.json", R"({"video_resolution": {"width": 0, "height": 0}})");
  // Zero is a usable number and the missing texts become empty, so this resolution stands as
  // given.
  EXPECT_EQ(project_from_dir(dir, "Dir").videoResolution, (ProjectResolution{0, 0, "", "", ""}));
  write_text(dir / "project_config.json", R"({"video_resolution": {"width": 10}})");
  // Without a height the whole resolution falls back to the default: the width is 1280 and not the
  // stored 10.
  EXPECT_EQ(project_from_dir(dir, "Dir").videoResolution.width, 1280u);
}

TEST_F(ProjectConfigTest, WriteThenReadRoundTrip) {
  TempDir tmp("qv-proj");
  const fs::path dir = tmp / "projects" / "New Name";
  Project p;
  p.id = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
  p.projectName = "New Name";
  // This value does not survive unchanged: it is trimmed and stored with a double dash and without
  // V2, and reading gives back the stored form.
  p.projectType = " 精品流程-流水线模式V2 ";
  p.projectMode = "解说模式";
  p.videoResolution = {1280, 720, "16:9", "横屏 16:9", "1280_720"};
  // The path names the project's old folder, "Old Name"; the part from assets on is stored.
  p.style = {"水彩", "desc", std::nullopt, "#000", "C:\\Users\\a\\projects\\Old Name\\assets\\img\\x.png"};
  p.scriptLanguage = "中文剧本";
  p.redrawTarget = "t";
  p.redrawStylePrompt = "p";
  p.characterReferenceImageMode = "main_only";
  p.projectPath = dir.string();
  p.createdAt = "2025-01-02 03:04:05";
  ASSERT_TRUE(write_project_config(p));
  // The test made no folder beforehand, so writing the configuration also creates the standard
  // tree.
  EXPECT_TRUE(fs::is_directory(dir / "output/images"));

  // The whole text is compared, which fixes key order, two-space indent, unescaped Chinese and no
  // newline at the end. The id is stored as upper-case digits without dashes, and the resolution
  // appears twice with equal content under two keys.
  EXPECT_EQ(read_text(dir / "project_config.json"), R"({
  "project_code": "0A1B2C3D4E5F4A6B8C7D8E9FA0B1C2D3",
  "project_name": "New Name",
  "project_type": "精品流程--流水线模式",
  "project_mode": "解说模式",
  "script_language": "中文剧本",
  "redraw_target": "t",
  "redraw_style_prompt": "p",
  "video_resolution": {
    "width": 1280,
    "height": 720,
    "aspect_ratio": "16:9",
    "description": "横屏 16:9",
    "name": "1280_720"
  },
  "image_resolution": {
    "width": 1280,
    "height": 720,
    "aspect_ratio": "16:9",
    "description": "横屏 16:9",
    "name": "1280_720"
  },
  "style": {
    "name": "水彩",
    "description": "desc",
    "img_url": null,
    "bg_color": "#000",
    "img_path": "assets/img/x.png"
  },
  "created_time": "2025-01-02 03:04:05",
  "character_reference_image_mode": "main_only",
  "version": "1.0"
})");

  const Project back = project_from_dir(dir, "New Name");
  // Reading lowers the stored code and puts the dashes back, so the id comes out as it went in.
  EXPECT_EQ(back.id, p.id);
  EXPECT_EQ(back.projectType, "精品流程--流水线模式");
  EXPECT_EQ(back.style.imgPath, (dir / "assets/img/x.png").string());
  EXPECT_EQ(back.createdAt, p.createdAt);
  // The file holds no update time, so the test can check the length of the value but not compare
  // it with one it set.
  EXPECT_EQ(back.updatedAt.size(), 19u);
}

TEST_F(ProjectConfigTest, WriteFailureKeepsThePreviousFile) {
  TempDir tmp("qv-proj");
  const fs::path dir = tmp / "P";
  Project p;
  p.id = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
  p.projectPath = dir.string();
  // A directory where the file should go: the replace fails and the message carries the cause.
  fs::create_directories(dir / "project_config.json" / "inner");
  auto written = write_project_config(p);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("写入项目配置失败: ")) << written.error();
  // The folder and what is in it must survive: a failed write may not clear the way for itself
  // first.
  EXPECT_TRUE(fs::is_directory(dir / "project_config.json" / "inner"));
}

}  // namespace
}  // namespace quorvel::projects
