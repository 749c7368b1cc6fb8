#include "fake_cloud/task_content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <utility>
#include <vector>

#include "fake_cloud/model_groups.hpp"

namespace quorvel::testing::task_content {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool english(std::string_view language) { return lower(language).starts_with("en"); }

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// A positive number given as a number or as a numeric text.
double number(const Json& inputs, const char* key) {
  if (!inputs.is_object() || !inputs.contains(key)) return 0;
  const Json& value = inputs.at(key);
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && *end == '\0') return parsed;
  }
  return 0;
}

// Width and height for an aspect ratio "W:H", the longer side `side`; 16:9 otherwise.
std::pair<int, int> from_aspect(const Json& inputs, int side) {
  double w = 16, h = 9;
  if (inputs.is_object() && inputs.contains("aspectRatio") && inputs.at("aspectRatio").is_string()) {
    const std::string ratio = inputs.at("aspectRatio").get<std::string>();
    const auto colon = ratio.find(':');
    if (colon != std::string::npos) {
      const double a = std::atof(ratio.substr(0, colon).c_str());
      const double b = std::atof(ratio.substr(colon + 1).c_str());
      if (a > 0 && b > 0 && a / b < 10 && b / a < 10) w = a, h = b;
    }
  }
  if (w >= h) return {side, static_cast<int>(std::lround(side * h / w))};
  return {static_cast<int>(std::lround(side * w / h)), side};
}

Json item(std::string_view group, const char* code, const char* name, Json subtitle, const char* description,
          Json value, Json extra) {
  return Json{{"code", code},
              {"group", group},
              {"name", name},
              {"title", name},
              {"subtitle", subtitle},
              {"description", description},
              {"value", std::move(value)},
              {"extra", std::move(extra)}};
}

struct Document {
  const char* title;
  const char* body;
};

Document document(std::string_view key, bool en) {
  if (key == "user_agreement") {
    if (en)
      return {"User Agreement",
              "# User Agreement\n\nWelcome to QuorVel Studio. Read the [full terms](https://example.com/terms) "
              "before you sign in.\n\n<div data-raw-html=\"user_agreement\"><b>Raw HTML must not be "
              "rendered</b></div>\n\n1. You own the stories you make.\n2. Credits are spent per task.\n"};
    return {"用户协议",
            "# 用户协议\n\n欢迎使用 QuorVel Studio。登录前请阅读[完整条款](https://example.com/terms)。\n\n"
            "<div data-raw-html=\"user_agreement\"><b>原始 HTML 不应被渲染</b></div>\n\n"
            "1. 你创作的故事归你所有。\n2. 每个任务按次消耗积分。\n"};
  }
  if (key == "privacy_policy") {
    if (en)
      return {"Privacy Policy",
              "# Privacy Policy\n\nWe keep only what the service needs. See the [privacy page]"
              "(https://example.com/privacy).\n\n<span data-raw-html=\"privacy_policy\">Raw HTML must not be "
              "rendered</span>\n\n- Your projects stay on your computer.\n"};
    return {"隐私政策",
            "# 隐私政策\n\n我们只保存服务所需的信息。详见[隐私说明](https://example.com/privacy)。\n\n"
            "<span data-raw-html=\"privacy_policy\">原始 HTML 不应被渲染</span>\n\n- 你的项目保存在你的电脑上。\n"};
  }
  if (key == "credit_note") {
    if (en)
      return {"Credit note",
              "## Pricing\n\n- ¥1 = **250 credits**\n- Pictures: 10 credits each\n- Video: 60 credits per second\n\n"
              "<img src=x onerror=\"window.__creditNoteRawHtml = true\">\n\n"
              "Subscription credits are spent before top-up credits.\n"};
    return {"积分说明",
            "## 计费说明\n\n- 1 元 = **250 积分**\n- 图片：每张 10 积分\n- 视频：每秒 60 积分\n\n"
            "<img src=x onerror=\"window.__creditNoteRawHtml = true\">\n\n"
            "优先扣除订阅积分，再扣除余额积分。\n"};
  }
  return {nullptr, nullptr};
}

}  // namespace

bool successful_status(std::string_view status) {
  const std::string text = lower(trimmed(status));
  return text == "success" || text == "succeeded" || text == "completed" || text == "complete" || text == "done";
}

DefaultKind default_kind(std::string_view type) {
  if (type == "chat") return DefaultKind::Chat;
  if (type == "nano_image" || type == "runninghub_image") return DefaultKind::Image;
  if (type == "bailian_video" || type == "kling_omni_video" || type == "comfyui_image_to_video" ||
      type == "comfyui_speech_to_video" || type == "common_speech_to_video" || type == "kling_identify_face_video" ||
      type == "tencentcloud_mps_smart_erase")
    return DefaultKind::Video;
  if (type == "tts_list_voice") return DefaultKind::VoiceList;
  if (type == "tts_preview_voice") return DefaultKind::SpeechFileId;
  if (type.ends_with("health_check")) return DefaultKind::HealthCheck;
  if (type.starts_with("tts_")) return DefaultKind::Speech;
  if (type == "face_detect" || type == "kling_identify_face") return DefaultKind::Face;
  if (type == "volc_asset_group") return DefaultKind::AssetGroup;
  if (type == "volc_asset") return DefaultKind::Asset;
  return DefaultKind::Empty;
}

std::string chat_echo(std::string_view task_code, std::string_view message) {
  return fmt::format("[{}] {}", task_code, message);
}

int grouping_seconds(std::string_view task_code) {
  if (task_code == "video_generation_scene_grouping_30s_cn" || task_code == "video_generation_scene_grouping_30s_en")
    return 30;
  if (task_code == "video_generation_scene_grouping" || task_code == "llm_video_generation_scene_grouping_en" ||
      task_code == "video_generation_scene_grouping_three_voices_cn")
    return 15;
  return 0;
}

namespace {

// A shot field as the studio reads it: texts trimmed, numbers and flags as their JSON text.
std::string field_text(const Json& shot, const char* key) {
  if (!shot.contains(key)) return {};
  const Json& value = shot.at(key);
  if (value.is_string()) return trimmed(value.get<std::string>());
  if (value.is_number() || value.is_boolean()) return value.dump();
  return {};
}

// Seconds of a positive `duration` given as a number or a numeric text; 0 otherwise.
double shot_seconds(const Json& shot) {
  if (!shot.contains("duration")) return 0;
  const Json& value = shot.at("duration");
  double seconds = 0;
  if (value.is_number()) {
    seconds = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = trimmed(value.get<std::string>());
    char* end = nullptr;
    seconds = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (!text.empty() && *end != '\0') seconds = 0;
  }
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// The episode of an id that is wholly "EP<digits>_SC<digits>" (any case).
std::optional<int> full_id_episode(const std::string& id) {
  static const std::regex kFullId(R"(^EP(\d+)_SC\d+$)", std::regex::icase);
  std::smatch match;
  if (!std::regex_match(id, match, kFullId)) return std::nullopt;
  return std::atoi(match[1].str().substr(0, 9).c_str());
}

std::string upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

int first_number(const std::string& text) {
  const auto from = text.find_first_of("0123456789");
  if (from == std::string::npos) return 1;
  return std::atoi(text.substr(from, 9).c_str());
}

// The shots of a storyboard: those of every chapter in order, then the top-level `scenes`.
std::vector<Json> storyboard_shots(const Json& storyboard) {
  std::vector<Json> shots;
  if (!storyboard.is_object()) return shots;
  if (storyboard.contains("chapters") && storyboard.at("chapters").is_array())
    for (const auto& chapter : storyboard.at("chapters"))
      if (chapter.is_object() && chapter.contains("scenes") && chapter.at("scenes").is_array())
        for (const auto& shot : chapter.at("scenes"))
          if (shot.is_object()) shots.push_back(shot);
  if (storyboard.contains("scenes") && storyboard.at("scenes").is_array())
    for (const auto& shot : storyboard.at("scenes"))
      if (shot.is_object()) shots.push_back(shot);
  return shots;
}

// The message as JSON: the whole text, else from its first "{" to its last "}".
Json message_json(std::string_view message) {
  Json value = Json::parse(message, nullptr, false);
  if (!value.is_discarded()) return value;
  const auto open = message.find('{');
  const auto close = message.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return nullptr;
  value = Json::parse(message.substr(open, close - open + 1), nullptr, false);
  return value.is_discarded() ? Json(nullptr) : value;
}

}  // namespace

std::optional<std::string> scene_grouping(std::string_view task_code, std::string_view message) {
  const int limit = grouping_seconds(task_code);
  if (limit == 0) return std::nullopt;
  const std::vector<Json> shots = storyboard_shots(message_json(message));
  if (shots.empty()) return std::nullopt;

  // Ids as the studio reads them: `scene_number`, else `scene_id`; a whole "EP01_SC02" stays,
  // anything else is shot <first digit run> of the file's episode (the first whole id's, else 1).
  std::vector<std::string> raw_ids;
  int episode = 0;
  for (const auto& shot : shots) {
    std::string raw = field_text(shot, "scene_number");
    if (raw.empty()) raw = field_text(shot, "scene_id");
    if (auto full = full_id_episode(raw); full && episode == 0) episode = *full;
    raw_ids.push_back(std::move(raw));
  }
  if (episode == 0) episode = 1;

  const bool en = task_code.ends_with("_en");
  Json groups = Json::object();
  std::vector<std::string> current;
  double total = 0;
  auto flush = [&] {
    if (current.empty()) return;
    const double seconds = std::round(total * 100) / 100;
    const std::string reason = en ? fmt::format("Consecutive shots, {} s in total (at most {} s)", seconds, limit)
                                  : fmt::format("连续分镜，合计 {} 秒（不超过 {} 秒）", seconds, limit);
    groups[std::to_string(groups.size() + 1)] = Json{{"group", current}, {"reason", reason}};
    current.clear();
    total = 0;
  };
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const double given = shot_seconds(shots[i]);
    const double seconds = given > 0 ? given : 1;
    if (!current.empty() && total + seconds > limit + 1e-9) flush();
    const std::string& raw = raw_ids[i];
    current.push_back(full_id_episode(raw) ? upper(raw) : fmt::format("EP{:02d}_SC{:02d}", episode, first_number(raw)));
    total += seconds;
  }
  flush();
  return fmt::format("```json\n{}\n```", groups.dump(2, ' ', false, Json::error_handler_t::replace));
}

bool transcription_code(std::string_view task_code) {
  return task_code == "asr_bailian_transcription_v2_cn" || task_code == "asr_bailian_transcription_en";
}

namespace {

struct SpokenWord {
  const char* text;
  const char* punctuation;
};

struct SpokenSentence {
  int begin_ms, end_ms;
  std::vector<SpokenWord> words;
};

Json transcript_sentence(const SpokenSentence& sentence, int id, bool en) {
  Json words = Json::array();
  std::string text;
  const int count = static_cast<int>(sentence.words.size());
  const int span = sentence.end_ms - sentence.begin_ms;
  for (int i = 0; i < count; ++i) {
    const SpokenWord& word = sentence.words[static_cast<std::size_t>(i)];
    words.push_back(Json{{"begin_time", sentence.begin_ms + span * i / count},
                         {"end_time", sentence.begin_ms + span * (i + 1) / count},
                         {"text", word.text},
                         {"punctuation", word.punctuation}});
    if (en && !text.empty()) text += ' ';
    text += word.text;
    text += word.punctuation;
  }
  return Json{{"begin_time", sentence.begin_ms},
              {"end_time", sentence.end_ms},
              {"text", text},
              {"sentence_id", id},
              {"words", std::move(words)}};
}

}  // namespace

Json transcript(std::string_view task_code, std::string_view audio_url) {
  const bool en = task_code.ends_with("_en");
  const std::vector<SpokenSentence> spoken =
      en ? std::vector<SpokenSentence>{{200, 1400, {{"The", ""}, {"rain", ""}, {"stopped", "."}}},
                                       {1600, 2800, {{"Let's", ""}, {"go", "!"}}}}
         : std::vector<SpokenSentence>{{200, 1400, {{"雨", ""}, {"停", ""}, {"了", "。"}}},
                                       {1600, 2800, {{"我们", ""}, {"走吧", "！"}}}};
  Json sentences = Json::array();
  std::string text;
  for (std::size_t i = 0; i < spoken.size(); ++i) {
    Json sentence = transcript_sentence(spoken[i], static_cast<int>(i + 1), en);
    if (en && !text.empty()) text += ' ';
    text += sentence.at("text").get<std::string>();
    sentences.push_back(std::move(sentence));
  }
  return Json{{"file_url", audio_url},
              {"properties", Json{{"audio_format", "aac"},
                                  {"channels", Json::array({0})},
                                  {"original_sampling_rate", 44100},
                                  {"original_duration_in_milliseconds", 3000}}},
              {"transcripts", Json::array({Json{{"channel_id", 0},
                                                {"content_duration_in_milliseconds", 2400},
                                                {"text", text},
                                                {"sentences", std::move(sentences)}}})}};
}

namespace {

std::string srt_time(long long ms) {
  return fmt::format("{:02d}:{:02d}:{:02d},{:03d}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

// A cue's text: the line's own lines, trimmed, without blank ones (a blank line would end the cue).
std::string cue_text(std::string_view line) {
  std::string out;
  while (!line.empty()) {
    const auto end = line.find('\n');
    std::string part = trimmed(line.substr(0, end));
    if (!part.empty() && part.back() == '\r') part.pop_back();
    part = trimmed(part);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    if (part.empty()) continue;
    if (!out.empty()) out += '\n';
    out += part;
  }
  return out;
}

}  // namespace

std::optional<std::string> subtitle_draft(std::string_view task_code, std::string_view message) {
  if (task_code != "llm_srt_cn" && task_code != "llm_srt_en") return std::nullopt;
  const Json content = message_json(message);
  if (!content.is_object() || !content.contains("video") || !content.at("video").is_object() ||
      !content.contains("scenes") || !content.at("scenes").is_array())
    return std::nullopt;
  const double seconds = shot_seconds(content.at("video"));
  if (seconds <= 0) return std::nullopt;
  std::vector<std::string> lines;
  for (const auto& scene : content.at("scenes")) {
    if (!scene.is_object() || !scene.contains("voiceContent") || !scene.at("voiceContent").is_string()) continue;
    std::string text = cue_text(scene.at("voiceContent").get<std::string>());
    if (!text.empty()) lines.push_back(std::move(text));
  }
  if (lines.empty()) return std::nullopt;
  const double total_ms = std::min(seconds, 86'400.0) * 1000;
  const auto count = static_cast<double>(lines.size());
  std::string srt;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto from = std::llround(total_ms * static_cast<double>(i) / count);
    const auto to = std::llround(total_ms * static_cast<double>(i + 1) / count);
    if (!srt.empty()) srt += "\n\n";
    srt += fmt::format("{}\n{} --> {}\n{}", i + 1, srt_time(from), srt_time(to), lines[i]);
  }
  return fmt::format("```srt\n{}\n```", srt);
}

std::string chat_reply(std::string_view task_code, std::string_view message) {
  if (auto grouping = scene_grouping(task_code, message)) return *std::move(grouping);
  if (auto subtitles = subtitle_draft(task_code, message)) return *std::move(subtitles);
  return chat_echo(task_code, message);
}

MediaSize media_size(std::string_view kind, const Json& inputs) {
  MediaSize size;
  const double width = number(inputs, "width");
  const double height = number(inputs, "height");
  if (width >= 1 && height >= 1) {
    size.width = static_cast<int>(std::min(width, 8192.0));
    size.height = static_cast<int>(std::min(height, 8192.0));
  } else {
    std::tie(size.width, size.height) = from_aspect(inputs, kind == "image" ? 512 : 320);
  }
  const double seconds = number(inputs, "durationSeconds");
  const int fallback = kind == "video" ? 2 : 1;
  size.seconds = seconds > 0 ? static_cast<int>(std::ceil(std::min(seconds, 60.0))) : fallback;
  size.millis = seconds > 0 ? static_cast<int>(std::lround(std::min(seconds, 60.0) * 1000)) : fallback * 1000;
  const double fps = number(inputs, "fps");
  size.fps = fps >= 1 ? static_cast<int>(std::min(fps, 120.0)) : 24;
  return size;
}

Json voice_list(const std::string& preview_url) {
  return Json::array({Json{{"voiceName", "zh_female_narrator"},
                           {"name", "温柔女声"},
                           {"language", "zh-CN"},
                           {"gender", "female"},
                           {"preview_url", preview_url}},
                      Json{{"voiceName", "en_male_narrator"},
                           {"name", "Calm narrator"},
                           {"language", "en-US"},
                           {"gender", "male"},
                           {"preview_url", preview_url}}});
}

Json member_voices(const std::string& preview_url) {
  auto voice = [&](const char* name, const char* group, const char* gender, const char* style, const char* description,
                   int id) {
    return Json{{"voice_name", name},
                {"voice_group", group},
                {"gender", gender},
                {"style", style},
                {"description", description},
                {"voice_id", fmt::format("v{:03d}", id)},
                {"platform", "TTS_API_Server"},
                {"preview_url", preview_url},
                {"voice_text", "你好，欢迎收听。"}};
  };
  Json voices = Json::array();
  voices.push_back(voice("旁白-女-星辰-保留情感", "解说类_推荐", "female", "narration", "温暖知性的女声旁白", 1));
  voices.push_back(voice("旁白-男-沉稳", "解说类_推荐", "male", "narration", "沉稳有力的男声旁白", 2));
  voices.push_back(voice("少女-清甜", "剧情类_推荐", "female", "young", "清甜活泼的少女音", 3));
  voices.push_back(voice("青年男-阳光", "剧情类_推荐", "male", "young", "阳光开朗的青年男声", 4));
  voices.push_back(voice("老者-沙哑", "剧情类_推荐", "male", "elder", "沙哑低沉的老年男声", 5));
  // The library's camelCase aliases, and a voice without a preview file.
  voices.push_back(Json{{"voiceName", "童声-活泼"},
                        {"voiceGroup", "其他音色"},
                        {"gender", "neutral"},
                        {"desc", "活泼可爱的童声"},
                        {"voiceId", "v006"},
                        {"voiceUrl", preview_url},
                        {"previewUrl", preview_url}});
  Json silent = voice("客服-女-标准", "其他音色", "female", "other", "标准客服女声", 7);
  silent.erase("preview_url");
  voices.push_back(std::move(silent));
  // No name: a reader drops it.
  voices.push_back(Json{{"voice_group", "其他音色"}, {"gender", "male"}, {"preview_url", preview_url}});
  return voices;
}

Json one_face(const std::string& task_no) {
  const Json face{{"faceId", "face-1"},
                  {"confidence", 0.98},
                  {"box", Json{{"x", 16}, {"y", 12}, {"width", 64}, {"height", 64}}},
                  {"startTimeMs", 0},
                  {"endTimeMs", 1000}};
  return Json{{"sessionId", "session-" + task_no}, {"faceCount", 1}, {"faces", Json::array({face})}};
}

Json asset_group(const Json& inputs) {
  const std::string name = inputs.value("name", std::string("group"));
  return Json{{"groupId", "group-" + name}};
}

Json asset(const Json& inputs, const std::string& url_md5) {
  const std::string group = inputs.value("groupId", std::string("direct"));
  const std::string uri = fmt::format("asset://{}/{}", group, url_md5.substr(0, 16));
  return Json{{"asset_uri", uri}, {"assetUri", uri}};
}

namespace {

// The four drop-downs of the project form. The English lists leave some items out (the merge
// with the Chinese list brings them), one type lacks its value and one ratio its size: a reader
// must drop both.
Json project_items(std::string_view group, bool en) {
  Json items = Json::array();
  auto add = [&](const char* code, const char* zh_title, const char* en_title, Json subtitle, Json value) {
    if (en && en_title == nullptr) return;
    items.push_back(
        item(group, code, en ? en_title : zh_title, std::move(subtitle), "", std::move(value), Json::object()));
  };
  auto text = [](const char* v) { return Json{{"value", v}}; };
  if (group == "project_type_dropdown") {
    add("text_to_image", "文生图", "Text to Image", en ? "Storyboards straight from text" : "文字直出分镜图",
        text("文生图"));
    add("premium_pipeline", "精品流程--流水线模式", "Premium Pipeline Workflow",
        en ? "Episode after episode, at full speed" : "精品剧一气呵成", text("精品流程--流水线模式"));
    add("premium_handdraw", "精品流程-手搓模式", nullptr, "自由生成", text("精品流程-手搓模式"));
    add("Redraw Mode", "转绘模式", "Redraw Mode", en ? "Restyle a video" : "转绘已有视频", text("转绘模式"));
    add("broken_type", "缺值类型", nullptr, nullptr, Json::object());
  } else if (group == "project_mode_dropdown") {
    add("narration", "解说模式", "Narration Mode", nullptr, text("解说模式"));
    add("story", "剧情模式", "Story Mode", nullptr, text("剧情模式"));
  } else if (group == "script_language_dropdown") {
    add("zh_script", "中文剧本", "Chinese Script", nullptr, text("中文剧本"));
    add("en_script", "英文剧本", nullptr, nullptr, text("英文剧本"));
  } else if (group == "project_resolution_dropdown") {
    add("16_9", "横屏16:9", "Landscape 16:9", nullptr, Json{{"value", "16:9"}, {"width", 1280}, {"height", 720}});
    add("9_16", "竖屏9:16", "Portrait 9:16", nullptr, Json{{"value", "9:16"}, {"width", 720}, {"height", 1280}});
    add("square", "方形1:1", nullptr, nullptr, Json{{"value", "1:1"}});
  }
  return items;
}

bool project_group(std::string_view group) {
  return group == "project_type_dropdown" || group == "project_mode_dropdown" || group == "script_language_dropdown" ||
         group == "project_resolution_dropdown";
}

}  // namespace

Json config_items(std::string_view region, std::string_view language, std::string_view group) {
  (void)region;
  if (project_group(group)) return project_items(group, english(language));
  if (auto models = model_groups::config_items(group, english(language))) return *std::move(models);
  Json items = Json::array();
  if (english(language)) {
    items.push_back(item(group, "nano_image", "NanoBanana Image", "Fast pictures", "Characters, scenes and props",
                         Json{{"service", "nano_image"}, {"taskCode", "nanobanana_image"}, {"aspectRatio", "16:9"}},
                         Json{{"tag", "default"}}));
    // No subtitle in English: readers take the Chinese one.
    items.push_back(item(group, "seedream", "Seedream Image", nullptr, "Rich detail",
                         Json{{"service", "seedream"}, {"taskCode", "rh_image_generate"}}, Json::object()));
    items.push_back(
        item(group, "r2v_minimax_h3_cheap", "MiniMax H3 Economy", "Reference to video", "Offered from version 3.1.6",
             Json{{"service", "bailian_video"}, {"taskCode", "r2v_minimax_h3_cheap"}, {"maxDurationSeconds", 6}},
             Json::object()));
    return items;
  }
  items.push_back(item(group, "nano_image", "NanoBanana 图像", "快速出图", "适合角色、场景和道具",
                       Json{{"service", "nano_image"}, {"taskCode", "nanobanana_image"}, {"aspectRatio", "16:9"}},
                       Json{{"tag", "默认"}}));
  items.push_back(item(group, "seedream", "Seedream 图像", "细节丰富", "适合精细的角色图",
                       Json{{"service", "seedream"}, {"taskCode", "rh_image_generate"}},
                       Json(R"({"maxReferenceImages":4})")));
  items.push_back(
      item(group, "r2v_minimax_h3_cheap", "MiniMax H3 经济版", "参考生视频", "3.1.6 及以上版本可用",
           Json{{"service", "bailian_video"}, {"taskCode", "r2v_minimax_h3_cheap"}, {"maxDurationSeconds", 6}},
           Json::object()));
  // Only in Chinese: an English list gets it appended by the client's merge.
  items.push_back(item(group, "zh_narrator_voice", "中文旁白", "旁白音色", "只有中文配置",
                       Json{{"voiceName", "zh_female_narrator"}}, Json::object()));
  return items;
}

Json text_contents(std::string_view region, std::string_view language, std::string_view keys) {
  Json items = Json::array();
  const bool en = english(language);
  while (!keys.empty()) {
    const auto comma = keys.find(',');
    const std::string key = trimmed(keys.substr(0, comma));
    keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    if (key.empty()) continue;
    const Document doc = document(key, en);
    if (doc.title != nullptr) {
      items.push_back(Json{{"key", key},
                           {"title", doc.title},
                           {"contentMarkdown", doc.body},
                           {"region", region},
                           {"language", language}});
    } else {
      items.push_back(Json{{"key", key},
                           {"title", key},
                           {"contentMarkdown",
                            en ? fmt::format("# {}\n\nSample text.\n", key) : fmt::format("# {}\n\n示例文本。\n", key)},
                           {"region", region},
                           {"language", language}});
    }
  }
  return items;
}

}  // namespace quorvel::testing::task_content
