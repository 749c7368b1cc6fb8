/*
 * Builds canned replies for a simulated cloud service in tests: chat answers, transcripts, media
 * sizes, voices, asset ids, configuration lists and documents. Chat work enters through
 * chat_reply, which offers the task code and message to a row of builders; a builder returns
 * nullopt when the code is not its own or the message lacks what it needs, and a plain echo
 * answers if none accepts. The builders share helpers that split text into lines, read labels,
 * names and durations, and wrap JSON or SRT in a Markdown fence. Apart from constant tables and
 * compiled patterns, the functions here keep no state between calls.
 */
#include "fake_cloud/task_content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <regex>
#include <utility>
#include <vector>

#include "fake_cloud/model_groups.hpp"

namespace quorvel::testing::task_content {
namespace {

// Changes A to Z and leaves other bytes alone, so UTF-8 text such as a Chinese label passes
// through whole and the result does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Judges a language tag by its first two letters in either case: "en", "en-US" and "EN" are
// English, "zh-CN" and an empty tag are not.
bool english(std::string_view language) { return lower(language).starts_with("en"); }

// Strips spaces and tabs but no line breaks, which is why cue_text drops a carriage return itself;
// trim_text covers the wider set.
std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// A positive number given as a number or as a numeric text.
double number(const Json& inputs, const char* key) {
  // 0 stands for missing or unusable, so callers must test for a positive value first. A negative
  // number comes back unchanged.
  if (!inputs.is_object() || !inputs.contains(key)) return 0;
  const Json& value = inputs.at(key);
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The whole text has to be numeric: "12.5" gives 12.5, while "12px" leaves end on the "p" and
    // an empty text leaves it at the start, so both fall through to 0.
    if (end != text.c_str() && *end == '\0') return parsed;
  }
  return 0;
}

// Width and height for an aspect ratio "W:H", the longer side `side`; 16:9 otherwise.
std::pair<int, int> from_aspect(const Json& inputs, int side) {
  // These values stay in force unless a usable ratio replaces both of them below.
  double w = 16, h = 9;
  if (inputs.is_object() && inputs.contains("aspectRatio") && inputs.at("aspectRatio").is_string()) {
    const std::string ratio = inputs.at("aspectRatio").get<std::string>();
    const auto colon = ratio.find(':');
    if (colon != std::string::npos) {
      const double a = std::atof(ratio.substr(0, colon).c_str());
      const double b = std::atof(ratio.substr(colon + 1).c_str());
      // atof gives 0 for text that is no number, so the positive tests reject it and also guard
      // the divisions after them. Ratios of ten or more to one are refused: "21:9" passes, "100:1"
      // falls back to 16:9.
      if (a > 0 && b > 0 && a / b < 10 && b / a < 10) w = a, h = b;
    }
  }
  // With side 320, "16:9" gives 320 x 180, "21:9" gives 320 x 137 (137.14 rounded), and "9:16"
  // takes the other branch and gives 180 x 320.
  if (w >= h) return {side, static_cast<int>(std::lround(side * h / w))};
  return {static_cast<int>(std::lround(side * w / h)), side};
}

// Writes the name under both "name" and "title". The C strings must not be null, since each
// becomes a JSON string; an absent subtitle is passed as a JSON null instead.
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

// Both pointers refer to string literals, so a copy owns nothing and stays valid for the whole
// run. A null title means there is no text for the key.
struct Document {
  const char* title;
  const char* body;
};

// Keys are compared exactly. Each known body mixes Markdown with a piece of raw HTML that carries
// a recognisable mark, a data-raw-html attribute or a script variable, so a page that rendered the
// HTML would leave a trace. An unknown key gives null pointers, which text_contents detects
// through the title.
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

// Compares the whole word after trimming and lowering: " Succeeded " counts, while "success!" and
// an empty status do not.
bool successful_status(std::string_view status) {
  const std::string text = lower(trimmed(status));
  return text == "success" || text == "succeeded" || text == "completed" || text == "complete" || text == "done";
}

// The order matters for names with "tts_" in front: "tts_list_voice", "tts_preview_voice" and a
// type such as "tts_health_check" must be tested before the general prefix, or they would become
// Speech. A type that matches nothing is Empty.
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

// The last resort of chat_reply: code "x" with message "hi" gives "[x] hi".
std::string chat_echo(std::string_view task_code, std::string_view message) {
  return fmt::format("[{}] {}", task_code, message);
}

// A result of 0 means the code is no grouping task, and scene_grouping stops on it. Other results
// are the longest total, in seconds, that a group of several shots may reach.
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
  // A missing key, a null, an object or a list gives an empty text, which scene_grouping takes as
  // the signal to try the next field. A numeric 3 becomes "3".
  if (!shot.contains(key)) return {};
  const Json& value = shot.at(key);
  if (value.is_string()) return trimmed(value.get<std::string>());
  if (value.is_number() || value.is_boolean()) return value.dump();
  return {};
}

// Seconds of a positive `duration` given as a number or a numeric text; 0 otherwise.
double shot_seconds(const Json& shot) {
  // subtitle_draft also calls this with its `video` object, so a change to the accepted forms of
  // `duration` affects both shots and whole videos.
  if (!shot.contains("duration")) return 0;
  const Json& value = shot.at("duration");
  double seconds = 0;
  if (value.is_number()) {
    seconds = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = trimmed(value.get<std::string>());
    char* end = nullptr;
    // strtod sets end only when the text is not empty, hence the same test again before end is
    // read. A unit makes the value unusable: "8" gives 8, "8s" gives 0.
    seconds = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (!text.empty() && *end != '\0') seconds = 0;
  }
  // strtod also accepts "inf" and "nan", so the finite test is needed beside the test for a
  // positive value.
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// The episode of an id that is wholly "EP<digits>_SC<digits>" (any case).
std::optional<int> full_id_episode(const std::string& id) {
  static const std::regex kFullId(R"(^EP(\d+)_SC\d+$)", std::regex::icase);
  std::smatch match;
  // regex_match wants the whole id: "ep12_sc3" gives 12, "EP12_SC3b" gives nothing.
  if (!std::regex_match(id, match, kFullId)) return std::nullopt;
  // Nine digits at most stay below the limit of a 32-bit int; atoi has no defined result for a
  // number that does not fit.
  return std::atoi(match[1].str().substr(0, 9).c_str());
}

// Gives ids one spelling, "ep01_sc02" becoming "EP01_SC02". Like lower, it touches ASCII letters
// alone.
std::string upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// "Shot 12a" gives 12, because atoi stops at the first character that is no digit, and a text
// without digits gives 1. The cut at nine characters keeps the number within an int.
int first_number(const std::string& text) {
  const auto from = text.find_first_of("0123456789");
  if (from == std::string::npos) return 1;
  return std::atoi(text.substr(from, 9).c_str());
}

// The shots of a storyboard: those of every chapter in order, then the top-level `scenes`.
std::vector<Json> storyboard_shots(const Json& storyboard) {
  std::vector<Json> shots;
  // The null that message_json returns for unreadable text ends here with no shots. Entries that
  // are not objects are skipped further down, so callers can look up keys on each shot directly.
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
  // With exceptions switched off, a failed parse returns a discarded value instead of throwing.
  Json value = Json::parse(message, nullptr, false);
  if (!value.is_discarded()) return value;
  const auto open = message.find('{');
  const auto close = message.rfind('}');
  // In "} {" the last "}" comes before the first "{"; without the order test the length below
  // would wrap around. Callers see the null through their own is_object checks.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return nullptr;
  // Cuts JSON out of surrounding prose: from `Group this: {"scenes":[]} please` the part
  // `{"scenes":[]}` is parsed.
  value = Json::parse(message.substr(open, close - open + 1), nullptr, false);
  return value.is_discarded() ? Json(nullptr) : value;
}

}  // namespace

// Packs consecutive shots greedily, without reordering: at a limit of 15, durations 6, 5, 4 and 3
// give one group of the first three (15 s) and a second with the last. Another code, or a message
// without shots, gives nullopt so that chat_reply moves on.
std::optional<std::string> scene_grouping(std::string_view task_code, std::string_view message) {
  const int limit = grouping_seconds(task_code);
  if (limit == 0) return std::nullopt;
  const std::vector<Json> shots = storyboard_shots(message_json(message));
  if (shots.empty()) return std::nullopt;

  // Ids as the studio reads them: `scene_number`, else `scene_id`; a whole "EP01_SC02" stays,
  // anything else is shot <first digit run> of the file's episode (the first whole id's, else 1).
  std::vector<std::string> raw_ids;
  int episode = 0;
  // This pass must finish before ids are written, because the episode may come from a later shot:
  // "1", "2", "EP03_SC03" become EP03_SC01, EP03_SC02 and EP03_SC03.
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
  // Closes the current group under the next number, counted from 1, then empties the list and the
  // total. With no shots collected it writes nothing.
  auto flush = [&] {
    if (current.empty()) return;
    // Two decimals hide binary rounding noise: 0.1 + 0.2 is reported as 0.3.
    const double seconds = std::round(total * 100) / 100;
    const std::string reason = en ? fmt::format("Consecutive shots, {} s in total (at most {} s)", seconds, limit)
                                  : fmt::format("连续分镜，合计 {} 秒（不超过 {} 秒）", seconds, limit);
    groups[std::to_string(groups.size() + 1)] = Json{{"group", current}, {"reason", reason}};
    current.clear();
    total = 0;
  };
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const double given = shot_seconds(shots[i]);
    // A shot without a usable duration still takes up one second, so a long run of such shots is
    // split as well.
    const double seconds = given > 0 ? given : 1;
    // The group is closed before the shot that would overflow it is added. The tiny margin keeps a
    // sum that passes the limit through rounding noise alone. A shot longer than the limit ends up
    // in a group by itself.
    if (!current.empty() && total + seconds > limit + 1e-9) flush();
    const std::string& raw = raw_ids[i];
    current.push_back(full_id_episode(raw) ? upper(raw) : fmt::format("EP{:02d}_SC{:02d}", episode, first_number(raw)));
    total += seconds;
  }
  // The last group has no following shot to close it.
  flush();
  // The replace handler swaps invalid UTF-8 for a replacement character; the default handler would
  // throw on it.
  return fmt::format("```json\n{}\n```", groups.dump(2, ' ', false, Json::error_handler_t::replace));
}

// Tells which codes get a transcript. The language is chosen separately, in transcript, from the
// end of the code.
bool transcription_code(std::string_view task_code) {
  return task_code == "asr_bailian_transcription_v2_cn" || task_code == "asr_bailian_transcription_en";
}

namespace {

struct SpokenWord {
  const char* text;
  const char* punctuation;
};

// Times are milliseconds from the start of the audio. The words carry no times of their own, as
// transcript_sentence derives them.
struct SpokenSentence {
  int begin_ms, end_ms;
  std::vector<SpokenWord> words;
};

// Builds the word list and the sentence text from the same words, so the two cannot disagree. With
// no words the loop does not run, and nothing is divided by zero.
Json transcript_sentence(const SpokenSentence& sentence, int id, bool en) {
  Json words = Json::array();
  std::string text;
  const int count = static_cast<int>(sentence.words.size());
  const int span = sentence.end_ms - sentence.begin_ms;
  for (int i = 0; i < count; ++i) {
    const SpokenWord& word = sentence.words[static_cast<std::size_t>(i)];
    // Multiplying before dividing makes neighbours meet and the last word end exactly at end_ms,
    // even when the span does not divide evenly. For 200 to 1400 with three words: 200-600,
    // 600-1000, 1000-1400.
    words.push_back(Json{{"begin_time", sentence.begin_ms + span * i / count},
                         {"end_time", sentence.begin_ms + span * (i + 1) / count},
                         {"text", word.text},
                         {"punctuation", word.punctuation}});
    // English words are parted by a space and Chinese ones run together; punctuation sticks to its
    // word in both.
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

// Returns a fixed two-sentence transcript and merely echoes the address; no audio is read. A code
// that does not end in "_en" gets the Chinese text, since the code is not checked here.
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
    // The sentences are joined by the same rule as the words, giving "The rain stopped. Let's go!"
    // in English and no gap in Chinese.
    if (en && !text.empty()) text += ' ';
    text += sentence.at("text").get<std::string>();
    sentences.push_back(std::move(sentence));
  }
  // The fixed durations agree with the sentence times above: two sentences of 1200 ms make 2400,
  // and the last one ends at 2800, inside the 3000 of the file. Change them together.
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
  // Division and remainder run from left to right: 3,725,042 ms gives "01:02:05,042". The hours
  // are not wrapped at 24.
  return fmt::format("{:02d}:{:02d}:{:02d},{:03d}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

// A cue's text: the line's own lines, trimmed, without blank ones (a blank line would end the cue).
std::string cue_text(std::string_view line) {
  std::string out;
  while (!line.empty()) {
    const auto end = line.find('\n');
    std::string part = trimmed(line.substr(0, end));
    // trimmed leaves a carriage return in place, so it goes here, and the second trim removes a
    // space that stood before it: "Hi \r" becomes "Hi".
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

// Shares the video's length equally among the spoken lines, however long each one is: 10 seconds
// and three lines give 0-3333, 3333-6667 and 6667-10000 ms. Without a positive duration or a
// spoken line the result is nullopt.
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
    // A scene without spoken text is passed over and gets no share of the time.
    if (!scene.is_object() || !scene.contains("voiceContent") || !scene.at("voiceContent").is_string()) continue;
    std::string text = cue_text(scene.at("voiceContent").get<std::string>());
    if (!text.empty()) lines.push_back(std::move(text));
  }
  if (lines.empty()) return std::nullopt;
  // The cap of one day keeps the hours at two digits and the rounding below within range, whatever
  // duration the message gives.
  const double total_ms = std::min(seconds, 86'400.0) * 1000;
  const auto count = static_cast<double>(lines.size());
  std::string srt;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Start and end come from the same formula with i and i + 1, so each cue begins exactly where
    // the one before it ended, without gaps or overlaps from rounding.
    const auto from = std::llround(total_ms * static_cast<double>(i) / count);
    const auto to = std::llround(total_ms * static_cast<double>(i + 1) / count);
    // A blank line separates cues in SRT, so it goes between them and not after the last.
    if (!srt.empty()) srt += "\n\n";
    srt += fmt::format("{}\n{} --> {}\n{}", i + 1, srt_time(from), srt_time(to), lines[i]);
  }
  return fmt::format("```srt\n{}\n```", srt);
}

namespace {

// ---- script text ------------------------------------------------------------------------------

constexpr std::string_view kIdeographicSpace = "\u3000";

// Trimmed of ASCII white space and ideographic spaces.
std::string trim_text(std::string_view text) {
  // Repeats until a pass removes nothing, because ASCII and ideographic spaces may alternate. One
  // pass strips the ASCII run and then a single ideographic space at each end.
  for (;;) {
    const auto before = text.size();
    while (!text.empty() && std::string_view(" \t\r\n\f\v").find(text.front()) != std::string_view::npos)
      text.remove_prefix(1);
    while (!text.empty() && std::string_view(" \t\r\n\f\v").find(text.back()) != std::string_view::npos)
      text.remove_suffix(1);
    if (text.starts_with(kIdeographicSpace)) text.remove_prefix(kIdeographicSpace.size());
    if (text.ends_with(kIdeographicSpace)) text.remove_suffix(kIdeographicSpace.size());
    if (text.size() == before) return std::string(text);
  }
}

// Blank lines stay in the result as empty texts, because subtitle_storyboard needs them to see
// where a cue ends. A final line break adds no extra line, and trimming takes care of "\r\n".
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(trim_text(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The byte length of the UTF-8 sequence that `lead` starts (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  // Steps from lead byte to lead byte, so "林a" counts as 2 although it has four bytes.
  for (std::size_t i = 0; i < text.size(); i += sequence_length(static_cast<unsigned char>(text[i]))) ++count;
  return count;
}

std::string first_code_points(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (; i < text.size() && count > 0; --count) i += sequence_length(static_cast<unsigned char>(text[i]));
  // A character cut off at the end of the text can carry i past its size, and the clamp brings it
  // back. Cutting between characters keeps valid UTF-8 valid.
  return std::string(text.substr(0, std::min(i, text.size())));
}

// Han characters (the three-byte CJK block U+4E00–U+9FFF) and runs of ASCII letters and digits.
struct TextMeasure {
  int han = 0;
  int words = 0;
};

// Walks the text one character at a time and counts a word where a run of letters or digits
// begins: "她说don't" gives two Han characters and one word, since an apostrophe continues a word
// but does not start one.
TextMeasure measure(std::string_view text) {
  TextMeasure out;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = sequence_length(c);
    const bool alnum = length == 1 && std::isalnum(c);
    if (alnum && !in_word) ++out.words;
    in_word = alnum || (in_word && length == 1 && c == '\'');
    // The size test keeps a truncated last character from being read past the end.
    if (length == 3 && i + 2 < text.size()) {
      // Joins the payload bits of the three bytes: E4 B8 80 gives 0x4000, 0x0E00 and 0, which make
      // 0x4E00, the first character of the block.
      const unsigned point = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                             (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      if (point >= 0x4E00 && point <= 0x9FFF) ++out.han;
    }
    i += length;
  }
  return out;
}

bool english_code(std::string_view task_code) {
  // The mark may stand inside the code, as in "scene_breakdown_en_ref2v", so testing the ending
  // alone would take such a task for Chinese.
  return task_code.ends_with("_en") || task_code.find("_en_") != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> pieces) {
  return std::ranges::any_of(pieces,
                             [&](std::string_view piece) { return text.find(piece) != std::string_view::npos; });
}

// What a labelled line "label：text" is about.
enum class LineLabel { Speaker, Narrator, Characters, Scenes, Props, Other };

// A label outside the lists is taken for a speaker's name, so a new kind of heading must be added
// here or it turns up as a character. Lowering makes "Narrator" and "NARRATOR" equal.
LineLabel label_kind(const std::string& label) {
  const std::string key = lower(label);
  auto is = [&](std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(names, [&](std::string_view name) { return key == name; });
  };
  if (is({"旁白", "画外音", "解说", "narrator", "narration", "voice-over", "v.o.", "vo"})) return LineLabel::Narrator;
  if (is({"人物", "角色", "出场人物", "characters", "character", "cast"})) return LineLabel::Characters;
  if (is({"场景", "地点", "scene", "scenes", "location", "setting"})) return LineLabel::Scenes;
  if (is({"道具", "prop", "props"})) return LineLabel::Props;
  // These headings are known but carry no subject; listing them keeps "时间：夜" from creating a
  // speaker called "时间".
  if (is({"时间", "背景", "备注", "字幕", "标题", "剧名", "集数", "简介", "梗概", "time", "note", "title", "summary",
          "background", "episode", "synopsis"}))
    return LineLabel::Other;
  return LineLabel::Speaker;
}

struct LabelledLine {
  LineLabel kind = LineLabel::Other;
  std::string label;  // the speaker's name for a speaker's line
  std::string text;
};

// A line "label：text" or "label: text" whose label is a short name (at most 16 characters and
// three words, no sentence punctuation, not starting with a digit); a parenthesised note after
// the label ("林舟（低声）") is left out.
std::optional<LabelledLine> labelled_line(std::string_view line) {
  const auto wide = line.find("：");
  const auto narrow = line.find(':');
  // npos is the largest value, so the minimum picks the earlier colon, or the one that exists.
  const auto colon = std::min(wide, narrow);
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string label = trim_text(line.substr(0, colon));
  // The wide colon takes three bytes in UTF-8, and skipping just one would leave broken bytes in
  // front of the text.
  const std::string text = trim_text(line.substr(colon + (colon == wide ? std::string_view("：").size() : 1)));
  // Cuts at the first bracket of either width: "林舟（低声）" becomes "林舟". Without a bracket both finds
  // give npos and the label stays whole; a label that starts with one becomes empty and is refused
  // below.
  label = trim_text(label.substr(0, std::min(label.find("（"), label.find('('))));
  // The digit test keeps a clock time such as "12:30" from being read as a label.
  if (label.empty() || text.empty() || code_points(label) > 16 || std::isdigit(static_cast<unsigned char>(label[0])))
    return std::nullopt;
  // More than two spaces means more than three words, and sentence punctuation shows that the
  // colon sits inside ordinary prose.
  if (std::ranges::count(label, ' ') > 2 ||
      contains_any(label, {"，", "。", "！", "？", "、", "“", "”", "「", "」", ",", "!", "?", "\"", ";", "；"}))
    return std::nullopt;
  return LabelledLine{label_kind(label), label, text};
}

// The names of a list text: "林舟、沈月" or "Lin, Shen and Mei".
std::vector<std::string> listed_names(std::string_view text) {
  static constexpr std::string_view kSeparators[] = {"、", "，", "；", ",", ";", "/", " and "};
  std::vector<std::string> names;
  auto keep = [&](std::string_view piece) {
    std::string name = trim_text(piece);
    // Empty pieces are dropped, so "Lin, and Mei" gives two names although "," and " and " follow
    // each other directly. Overlong pieces are taken for prose rather than names.
    if (!name.empty() && code_points(name) <= 16) names.push_back(std::move(name));
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto separator =
        std::ranges::find_if(kSeparators, [&](std::string_view s) { return text.substr(i).starts_with(s); });
    if (separator == std::end(kSeparators)) {
      ++i;  // a separator never starts inside a character: UTF-8 continuation bytes start none
      continue;
    }
    keep(text.substr(start, i - start));
    i += separator->size();
    start = i;
  }
  // The last name has no separator after it.
  keep(text.substr(start));
  return names;
}

void add_unique(std::vector<std::string>& names, const std::string& name) {
  // Keeps the order of first mention, which matters because later code takes the first entry as
  // its default.
  if (!name.empty() && std::ranges::find(names, name) == names.end()) names.push_back(name);
}

// Markers the script import writes and episode titles: never a shot.
bool structural_line(const std::string& line) {
  // std::regex works on single bytes here, so the Chinese numerals are written as alternatives; a
  // bracket class would match parts of their UTF-8 sequences. "第十二集 归来" and "EP 3" match, while a
  // title needs white space before it.
  static const std::regex kTitle(
      R"(^(第([0-9]|零|一|二|两|三|四|五|六|七|八|九|十|百)+集|EP\s*\d+|Episode\s*\d+)(\s.*)?$)", std::regex::icase);
  return line.starts_with("---") || std::regex_match(line, kTitle);
}

// A line's text without the quotes around all of it.
std::string unquoted(std::string text) {
  for (auto [open, close] : {std::pair<std::string_view, std::string_view>{"“", "”"}, {"「", "」"}, {"\"", "\""}}) {
    // The text must be longer than its two quotes, so a bare pair of quotes stays as it is. One
    // outer pair is removed and no further one is looked for.
    if (text.size() > open.size() + close.size() && text.starts_with(open) && text.ends_with(close))
      return trim_text(std::string_view(text).substr(open.size(), text.size() - open.size() - close.size()));
  }
  return text;
}

// The subjects a script names, in the order it first names them.
struct Subjects {
  std::vector<std::string> characters, scenes, props;
  std::map<std::string, std::string> first_lines;  // a speaker's first line
};

// Reads nothing but labelled lines, so names in plain prose are not found. Speakers and cast lists
// both feed the characters, without duplicates.
Subjects script_subjects(std::string_view script) {
  Subjects out;
  for (const auto& line : text_lines(script)) {
    const auto labelled = labelled_line(line);
    if (!labelled) continue;
    switch (labelled->kind) {
      case LineLabel::Speaker:
        add_unique(out.characters, labelled->label);
        // emplace does not overwrite, which is what keeps the speaker's first line when more
        // follow.
        out.first_lines.emplace(labelled->label, unquoted(labelled->text));
        break;
      case LineLabel::Characters:
        for (const auto& name : listed_names(labelled->text)) add_unique(out.characters, name);
        break;
      case LineLabel::Scenes:
        for (const auto& name : listed_names(labelled->text)) add_unique(out.scenes, name);
        break;
      case LineLabel::Props:
        for (const auto& name : listed_names(labelled->text)) add_unique(out.props, name);
        break;
      case LineLabel::Narrator:
      case LineLabel::Other:
        break;
    }
  }
  return out;
}

// Guarantees at least one entry in each list. storyboard_breakdown relies on that when it calls
// front() on lists that the message left empty.
Subjects with_placeholders(Subjects subjects, bool en) {
  if (subjects.characters.empty()) subjects.characters.push_back(en ? "Protagonist" : "主角");
  if (subjects.scenes.empty()) subjects.scenes.push_back(en ? "Main Set" : "主场景");
  if (subjects.props.empty()) subjects.props.push_back(en ? "Keepsake" : "随身物品");
  return subjects;
}

// ---- asset records ----------------------------------------------------------------------------

enum class SubjectKind { Character, Scene, Prop };

// The reply calls scenes "sets", unlike the field in Subjects.
const char* list_key(SubjectKind kind) {
  switch (kind) {
    case SubjectKind::Character:
      return "characters";
    case SubjectKind::Scene:
      return "sets";
    case SubjectKind::Prop:
      return "props";
  }
  return "";
}

Json character_record(const std::string& name, const std::string& first_line, bool en) {
  // Forty characters at most go into the background. An empty first line selects the sentence
  // without a quotation, as for a character known from a cast list alone.
  const std::string said = first_code_points(first_line, 40);
  std::string background;
  if (en)
    background = said.empty() ? "A character of the script."
                              : fmt::format("A character of the script; first line: \"{}\"", said);
  else background = said.empty() ? "剧本中的角色。" : fmt::format("剧本中的角色，第一句台词：“{}”", said);
  return Json{{"name", name},
              {"is_human_shape", "true"},
              {"background", background},
              {"description", en ? fmt::format("{}, in their twenties, clear features, a calm look.", name)
                                 : fmt::format("{}，二十多岁，五官清晰，神情沉静。", name)},
              {"clothing", en ? "A plain jacket, dark trousers and flat shoes." : "素色外套，深色长裤，平底鞋。"}};
}

Json scene_record(const std::string& name, bool en) {
  // The scene is its own group: the name fills both "group" and "name".
  return Json{{"group", name},
              {"name", name},
              {"type", en ? "base" : "基准场景"},
              {"status", ""},
              {"anchor", en ? fmt::format("origin: the centre of {}", name) : fmt::format("origin: {}的中心", name)},
              {"description", en ? fmt::format("{}, natural light, open space, no people.", name)
                                 : fmt::format("{}，自然光，空间开阔，画面中没有人物。", name)}};
}

Json prop_record(const std::string& name, bool en) {
  return Json{{"name", name},
              {"background", en ? "A prop of the script." : "剧本中出现的道具。"},
              {"description", en ? fmt::format("{}, the whole object, white background.", name)
                                 : fmt::format("{}，完整外观，白色背景。", name)}};
}

std::string fenced_json(const Json& value) {
  return fmt::format("```json\n{}\n```", value.dump(2, ' ', false, Json::error_handler_t::replace));
}

// These codes ask for the subjects of a whole script, while design_kind covers codes that ask for
// one named subject. The two sets do not overlap, so one code cannot reach both builders.
std::optional<SubjectKind> identification_kind(std::string_view task_code) {
  if (task_code == "character_design_new" || task_code == "llm_character_design_new_en") return SubjectKind::Character;
  if (task_code == "set_design" || task_code == "llm_set_design_en") return SubjectKind::Scene;
  if (task_code == "prop_design" || task_code == "llm_prop_design_en") return SubjectKind::Prop;
  return std::nullopt;
}

std::optional<SubjectKind> design_kind(std::string_view task_code) {
  if (task_code == "add_character_new" || task_code == "llm_add_character_new_en") return SubjectKind::Character;
  if (task_code == "add_set" || task_code == "llm_add_set_en") return SubjectKind::Scene;
  if (task_code == "add_prop" || task_code == "llm_add_prop_en") return SubjectKind::Prop;
  return std::nullopt;
}

}  // namespace

// Turns a script into a list of records for the kind that the code asks for. Only a blank message
// or another code gives nullopt; a script that names nothing still yields one placeholder record.
std::optional<std::string> subject_identification(std::string_view task_code, std::string_view message) {
  const auto kind = identification_kind(task_code);
  if (!kind || trim_text(message).empty()) return std::nullopt;
  const bool en = english_code(task_code);
  const Subjects subjects = with_placeholders(script_subjects(message), en);
  Json list = Json::array();
  switch (*kind) {
    case SubjectKind::Character:
      for (const auto& name : subjects.characters) {
        // Characters taken from a cast list may have no spoken line, so the lookup can miss, and
        // an empty text is passed then.
        const auto said = subjects.first_lines.find(name);
        list.push_back(character_record(name, said == subjects.first_lines.end() ? "" : said->second, en));
      }
      break;
    case SubjectKind::Scene:
      for (const auto& name : subjects.scenes) list.push_back(scene_record(name, en));
      break;
    case SubjectKind::Prop:
      for (const auto& name : subjects.props) list.push_back(prop_record(name, en));
      break;
  }
  return fenced_json(Json{{list_key(*kind), std::move(list)}});
}

// Designs the one subject whose name stands between the first “ and the next ” of the message:
// “旧茶馆” gives a record for 旧茶馆. A missing quote or a blank name gives nullopt.
std::optional<std::string> asset_design(std::string_view task_code, std::string_view message) {
  const auto kind = design_kind(task_code);
  if (!kind) return std::nullopt;
  const auto open = message.find("“");
  if (open == std::string_view::npos) return std::nullopt;
  // Steps over the whole multi-byte quote, so that the name does not begin with its bytes.
  const auto from = open + std::string_view("“").size();
  const auto close = message.find("”", from);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string name = trim_text(message.substr(from, close - from));
  if (name.empty()) return std::nullopt;
  const bool en = english_code(task_code);
  Json record;
  switch (*kind) {
    case SubjectKind::Character:
      record = character_record(name, "", en);
      break;
    case SubjectKind::Scene:
      record = scene_record(name, en);
      break;
    case SubjectKind::Prop:
      record = prop_record(name, en);
      break;
  }
  // Scene and prop records also list the shots found in the message. Lines must start with the id
  // and a "｜", so "ep01_sc02 ｜ ..." adds "EP01_SC02"; without such lines the field is left out.
  if (*kind != SubjectKind::Character) {
    static const std::regex kShotLine(R"(^(EP\d+_SC\d+)\s*｜)", std::regex::icase);
    Json shots = Json::array();
    for (const auto& line : text_lines(message)) {
      std::smatch match;
      if (std::regex_search(line, match, kShotLine)) shots.push_back(upper(match[1].str()));
    }
    if (!shots.empty()) record["scene_number"] = std::move(shots);
  }
  return fenced_json(Json{{list_key(*kind), Json::array({std::move(record)})}});
}

namespace {

// ---- storyboards ------------------------------------------------------------------------------

bool storyboard_code(std::string_view task_code) {
  static constexpr std::string_view kCodes[] = {
      "scene_breakdown_cn_ref2v",         "scene_breakdown_cn_ref2v_tk",   "llm_scene_breakdown_ref2v_en",
      "llm_scene_breakdown_ref2v_tk_en",  "scene_breakdown_en_ref2v",      "scene_breakdown_en_ref2v_tk",
      "llm_storyboard_narration_cn",      "llm_storyboard_narration_en",   "scene_breakdown_plot_ref2i",
      "scene_breakdown_commentary_ref2i", "scene_breakdown_plot_en_ref2i", "scene_breakdown_commentary_en_ref2i"};
  // The whole code has to match. A listed code gets its language from english_code, so a new
  // English one needs "_en" at its end or "_en_" inside.
  return std::ranges::find(kCodes, task_code) != std::end(kCodes);
}

// The body of the first fenced block after `heading`.
std::optional<std::string> fenced_after(std::string_view message, std::string_view heading) {
  const auto at = message.find(heading);
  if (at == std::string_view::npos) return std::nullopt;
  const auto open = message.find("```", at + heading.size());
  if (open == std::string_view::npos) return std::nullopt;
  // Starts at the line break after the opening fence, which skips a language tag such as "json".
  const auto body = message.find('\n', open);
  if (body == std::string_view::npos) return std::nullopt;
  // The search begins at that same line break, so the closing fence of an empty block is found
  // too, with close equal to body.
  const auto close = message.find("\n```", body);
  if (close == std::string_view::npos) return std::nullopt;
  // Leaves out the line break before the closing fence. In "```\nab\n```" body is 3 and close is
  // 6, so two characters are taken from position 4: "ab". For an empty block the length is 0,
  // where subtracting one more would wrap around.
  return std::string(message.substr(body + 1, close - body - (close > body ? 1 : 0)));
}

// The line after `heading`'s line.
std::string line_after(std::string_view message, std::string_view heading) {
  const auto at = message.find(heading);
  if (at == std::string_view::npos) return {};
  // The rest of the heading's own line is ignored. A missing heading or a missing next line gives
  // an empty text, which callers treat as no data.
  const auto from = message.find('\n', at);
  if (from == std::string_view::npos) return {};
  const auto to = message.find('\n', from + 1);
  return trim_text(message.substr(from + 1, to == std::string_view::npos ? std::string_view::npos : to - from - 1));
}

// The names of a JSON list line: texts, or objects' `name`.
std::vector<std::string> json_names(const std::string& line) {
  std::vector<std::string> names;
  // The list must fit on one line. A line that is not a JSON list gives no names, and
  // storyboard_breakdown then falls back to the script. `["Lin", {"name": "Mei"}]` gives Lin and
  // Mei.
  const Json list = Json::parse(line, nullptr, false);
  if (!list.is_array()) return names;
  for (const auto& entry : list) {
    if (entry.is_string()) add_unique(names, trim_text(entry.get<std::string>()));
    else if (entry.is_object() && entry.contains("name") && entry.at("name").is_string())
      add_unique(names, trim_text(entry.at("name").get<std::string>()));
  }
  return names;
}

// A script part's file number: the digits after its last "part"; 1 when there are none.
int part_number(std::string_view file_name) {
  static const std::regex kPart(R"(part0*(\d{1,4}))", std::regex::icase);
  const std::string name(file_name);
  int number = 0;
  // Each match overwrites the one before, so the last "part" wins: "part1_part003.txt" gives 3.
  for (auto it = std::sregex_iterator(name.begin(), name.end(), kPart); it != std::sregex_iterator(); ++it)
    number = std::atoi((*it)[1].str().c_str());
  // "part0" yields 0 and is counted as 1, the same as a name without a number.
  return number > 0 ? number : 1;
}

// The sentences of a narration line, each with its closing punctuation and quotes.
std::vector<std::string> sentences_of(std::string_view line) {
  static constexpr std::string_view kEnds[] = {"。", "！", "？", "!", "?", "…", "."};
  static constexpr std::string_view kClosers[] = {"”",  "」", "』", "\"", "'", ")", "）",
                                                  "。", "！", "？", "!",  "?", "…", "."};
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto end = std::ranges::find_if(kEnds, [&](std::string_view e) { return line.substr(i).starts_with(e); });
    if (end == std::end(kEnds)) {
      // Moves by whole characters, so that a comparison does not start in the middle of a
      // multi-byte one.
      i += sequence_length(static_cast<unsigned char>(line[i]));
      continue;
    }
    // An ASCII full stop ends a sentence only before a space or the end ("3.5" and "Mr.X" stay).
    if (*end == "." && i + 1 < line.size() && line[i + 1] != ' ') {
      ++i;
      continue;
    }
    i += end->size();
    // Takes in closing quotes and repeated marks, so 他说：“走。”然后离开。 splits after the ” and a "?!"
    // stays with its sentence.
    for (bool more = true; more && i < line.size();) {
      const auto closer =
          std::ranges::find_if(kClosers, [&](std::string_view c) { return line.substr(i).starts_with(c); });
      more = closer != std::end(kClosers);
      if (more) i += closer->size();
    }
    if (std::string piece = trim_text(line.substr(start, i - start)); !piece.empty()) out.push_back(std::move(piece));
    start = i;
  }
  // Text after the last closing mark still counts as a sentence.
  if (std::string rest = trim_text(line.substr(std::min(start, line.size()))); !rest.empty())
    out.push_back(std::move(rest));
  return out;
}

struct Line {
  std::string speaker;  // empty: the narrator
  std::string text;
};

// One line makes one shot, so this bounds the size of a storyboard; part_lines drops the lines
// beyond it.
constexpr std::size_t kMaxShots = 200;

// What a shot is made of: the part's lines, and the scene a "场景：" line moves to.
struct PartLines {
  std::vector<Line> lines;
  std::vector<std::string> scene_at;  // the scene a "场景：" line just before it moved to, or empty
};

// Keeps a speaker's line whole and splits narration into sentences. lines and scene_at grow
// together in add, so the same index belongs to the same shot in both.
PartLines part_lines(std::string_view text) {
  PartLines out;
  std::string scene;
  auto add = [&](std::string speaker, std::string line) {
    if (out.lines.size() >= kMaxShots || line.empty()) return;
    out.lines.push_back({std::move(speaker), std::move(line)});
    // Hands over the pending scene and clears it, so that it marks the next line alone;
    // storyboard_breakdown carries it on from there. An empty line returns earlier and leaves the
    // scene pending.
    out.scene_at.push_back(std::exchange(scene, {}));
  };
  for (const auto& line : text_lines(text)) {
    if (line.empty() || structural_line(line)) continue;
    const auto labelled = labelled_line(line);
    if (labelled && labelled->kind == LineLabel::Speaker) {
      add(labelled->label, unquoted(labelled->text));
      continue;
    }
    if (labelled && labelled->kind == LineLabel::Scenes) {
      const auto names = listed_names(labelled->text);
      // When a scene line lists several places, the first one is used.
      if (!names.empty()) scene = names.front();
      continue;
    }
    // Cast, prop and other headings make no shot. Narration passes on, with or without its label.
    if (labelled && labelled->kind != LineLabel::Narrator) continue;
    for (auto& sentence : sentences_of(labelled ? labelled->text : line)) add("", std::move(sentence));
  }
  // A part that holds nothing but headings still gives one shot, made from its first 80
  // characters, so a part with text does not end in an empty storyboard.
  if (out.lines.empty() && !trim_text(text).empty()) add("", first_code_points(trim_text(text), 80));
  return out;
}

// Seconds to speak a line: four Han characters or 2.5 words a second, 2 to 5 seconds.
int line_seconds(std::string_view text) {
  const TextMeasure m = measure(text);
  // Twelve Han characters give 3 seconds and ten words give 4; mixed text adds both. Rounding up
  // comes before the clamp, so the result is a whole number and "雨停了。" (0.75, then 1) is raised to
  // 2.
  const double seconds = std::ceil(m.han / 4.0 + m.words / 2.5);
  return static_cast<int>(std::clamp(seconds, 2.0, 5.0));
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

}  // namespace

// Makes one chapter from the script part in the message, with one shot for each line that
// part_lines returns. The part's text is required; the file name and the three lists have
// fallbacks.
std::optional<std::string> storyboard_breakdown(std::string_view task_code, std::string_view message) {
  if (!storyboard_code(task_code)) return std::nullopt;
  const auto part_text = fenced_after(message, "【当前分片原始剧本文本】");
  if (!part_text || trim_text(*part_text).empty()) return std::nullopt;
  const bool en = english_code(task_code);
  const int episode = part_number(line_after(message, "【当前分片文件】"));

  // The lists the message carries; without them, what the part's text names.
  std::vector<std::string> characters = json_names(line_after(message, "【角色列表（含角色状态背景）】"));
  std::vector<std::string> scenes = json_names(line_after(message, "【场景列表】"));
  std::vector<std::string> props = json_names(line_after(message, "【道具列表】"));
  // Each list falls back separately, so a message may bring its own characters and still take its
  // props from the script. The placeholders keep all three lists from being empty, which the
  // front() calls below need.
  const Subjects found = with_placeholders(script_subjects(*part_text), en);
  if (characters.empty()) characters = found.characters;
  if (scenes.empty()) scenes = found.scenes;
  if (props.empty()) props = found.props;

  const PartLines part = part_lines(*part_text);
  Json shots = Json::array();
  std::string current_scene = scenes.front();
  bool any_prop = false;
  for (std::size_t i = 0; i < part.lines.size(); ++i) {
    const Line& line = part.lines[i];
    std::vector<std::string> cast;
    // The speaker comes first, and add_unique ignores the empty name of the narrator. Characters
    // named in the text follow, and the first known character stands in when nobody is found.
    add_unique(cast, line.speaker);
    for (const auto& name : characters)
      if (line.text.find(name) != std::string::npos) add_unique(cast, name);
    if (cast.empty()) cast.push_back(characters.front());
    // The scene carries over from shot to shot until something changes it. A scene line moves it
    // first, and a known scene named in the text itself then takes precedence.
    if (!part.scene_at[i].empty()) current_scene = part.scene_at[i];
    for (const auto& name : scenes)
      if (line.text.find(name) != std::string::npos) {
        current_scene = name;
        break;
      }
    std::vector<std::string> held;
    for (const auto& name : props)
      if (line.text.find(name) != std::string::npos) add_unique(held, name);
    // Remembers across the whole part whether some shot shows a prop, for the fallback after the
    // loop.
    any_prop = any_prop || !held.empty();
    const bool spoken = !line.speaker.empty();
    // The ids count from 1 within the part: file number 3 gives EP03_SC01, EP03_SC02 and so on.
    // This is the form that scene_grouping accepts unchanged.
    shots.push_back(Json{
        {"scene_number", fmt::format("EP{:02d}_SC{:02d}", episode, i + 1)},
        {"scene_title", first_code_points(line.text, 16)},
        {"duration", line_seconds(line.text)},
        {"scene_description", en ? fmt::format("{}: {}", current_scene, joined(cast, ", "))
                                 : fmt::format("{}：{}", current_scene, joined(cast, "、"))},
        {"video_description", en ? fmt::format("Medium shot, slow push-in. {}", line.text)
                                 : fmt::format("中景，镜头缓慢推进。{}", line.text)},
        {"narrator_instructions", spoken ? line.speaker : (en ? "Narrator" : "旁白")},
        {"voice_type", spoken ? "张嘴说话" : "画外音"},
        {"emotion", en ? "calm" : "平静"},
        {"voice_content", line.text},
        {"sound_effects", en ? "ambient sound" : "环境声"},
        {"characters", cast},
        {"sets", Json::array({current_scene})},
        {"props", held},
    });
  }
  // A part whose text names no prop shows the first one in its first shot.
  if (!any_prop && !shots.empty()) shots[0]["props"] = Json::array({props.front()});
  const Json chapter{{"chapter_number", episode},
                     {"chapter_title", en ? fmt::format("Episode {}", episode) : fmt::format("第{}集", episode)},
                     {"scenes", std::move(shots)}};
  return fenced_json(Json{{"chapters", Json::array({chapter})}});
}

// Puts the corrected subtitle texts back into the storyboard: the n-th cue goes to the n-th shot,
// by position and without comparing texts or times. Other fields of the storyboard stay as they
// came.
std::optional<std::string> subtitle_storyboard(std::string_view task_code, std::string_view message) {
  if (task_code != "srt_target_storyboard_cn" && task_code != "srt_target_storyboard_en") return std::nullopt;
  const auto srt = fenced_after(message, "【SRT 字幕内容】");
  const auto target = fenced_after(message, "【目标分镜 JSON】");
  if (!srt || !target) return std::nullopt;
  // A cue is the text after its timing line, up to the blank line that ends it.
  const bool en = english_code(task_code);
  std::vector<std::string> cues;
  bool in_cue = false;
  // The number above a timing line falls outside a cue, because the blank line before it has
  // cleared in_cue, so it does not end up in the text.
  for (const auto& line : text_lines(*srt)) {
    if (line.find("-->") != std::string::npos) {
      cues.emplace_back();
      in_cue = true;
    } else if (line.empty()) {
      in_cue = false;
    } else if (in_cue) {
      // Lines of one cue are joined, with a space in English and directly in Chinese.
      if (!cues.back().empty() && en) cues.back() += ' ';
      cues.back() += line;
    }
  }
  // Cues without text go before matching; otherwise each would blank the spoken text of a shot.
  std::erase_if(cues, [](const std::string& cue) { return cue.empty(); });
  Json storyboard = Json::parse(*target, nullptr, false);
  if (cues.empty() || !storyboard.is_object()) return std::nullopt;
  // Shared by all the calls of correct below, so counting goes on from one chapter to the next.
  // Surplus shots keep their text, and surplus cues are dropped.
  std::size_t next = 0;
  auto correct = [&](Json& shots) {
    if (!shots.is_array()) return;
    for (auto& shot : shots)
      if (shot.is_object() && next < cues.size()) shot["voice_content"] = cues[next++];
  };
  if (storyboard.contains("chapters") && storyboard.at("chapters").is_array())
    for (auto& chapter : storyboard.at("chapters"))
      if (chapter.is_object() && chapter.contains("scenes")) correct(chapter.at("scenes"));
  // Chapters come first and top-level scenes second, the same order in which storyboard_shots
  // reads them.
  if (storyboard.contains("scenes")) correct(storyboard.at("scenes"));
  // With no shot corrected there is nothing to return, and chat_reply echoes the message.
  if (next == 0) return std::nullopt;
  return fenced_json(storyboard);
}

// The builders answer to separate sets of codes, so at most one of them can accept a message and
// their order does not change the reply. A known code with unusable content falls through to the
// echo.
std::string chat_reply(std::string_view task_code, std::string_view message) {
  if (auto grouping = scene_grouping(task_code, message)) return *std::move(grouping);
  if (auto subtitles = subtitle_draft(task_code, message)) return *std::move(subtitles);
  if (auto subjects = subject_identification(task_code, message)) return *std::move(subjects);
  if (auto design = asset_design(task_code, message)) return *std::move(design);
  if (auto storyboard = storyboard_breakdown(task_code, message)) return *std::move(storyboard);
  if (auto corrected = subtitle_storyboard(task_code, message)) return *std::move(corrected);
  return chat_echo(task_code, message);
}

MediaSize media_size(std::string_view kind, const Json& inputs) {
  MediaSize size;
  const double width = number(inputs, "width");
  const double height = number(inputs, "height");
  // Both sides are needed; one alone is ignored and the aspect ratio decides. The cap is applied
  // before the conversion, since a double too large for an int has no defined result. Fractions
  // are cut off.
  if (width >= 1 && height >= 1) {
    size.width = static_cast<int>(std::min(width, 8192.0));
    size.height = static_cast<int>(std::min(height, 8192.0));
  } else {
    // Without a size, "16:9" gives an image of 512 x 288 and other kinds 320 x 180.
    std::tie(size.width, size.height) = from_aspect(inputs, kind == "image" ? 512 : 320);
  }
  const double seconds = number(inputs, "durationSeconds");
  const int fallback = kind == "video" ? 2 : 1;
  // Seconds are rounded up while millis keeps the finer value: 4.2 gives 5 seconds and 4200 ms.
  // Anything above 60 counts as 60, and a missing or non-positive value gives 2 seconds for video
  // and 1 otherwise.
  size.seconds = seconds > 0 ? static_cast<int>(std::ceil(std::min(seconds, 60.0))) : fallback;
  size.millis = seconds > 0 ? static_cast<int>(std::lround(std::min(seconds, 60.0) * 1000)) : fallback * 1000;
  const double fps = number(inputs, "fps");
  // A rate below 1, which includes the 0 for a missing one, becomes 24; higher rates stop at 120.
  size.fps = fps >= 1 ? static_cast<int>(std::min(fps, 120.0)) : 24;
  return size;
}

// One Chinese and one English voice, both pointing to the same preview.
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

// Mixes complete entries with irregular ones, so that a reader meets other key names, a missing
// preview and a missing name in one list.
Json member_voices(const std::string& preview_url) {
  // Writes the regular form with snake_case keys; the id is padded to three digits, so 7 becomes
  // "v007".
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

// The session id is derived from the task number, so replies for different tasks can be told apart
// while the face itself stays the same.
Json one_face(const std::string& task_no) {
  const Json face{{"faceId", "face-1"},
                  {"confidence", 0.98},
                  {"box", Json{{"x", 16}, {"y", 12}, {"width", 64}, {"height", 64}}},
                  {"startTimeMs", 0},
                  {"endTimeMs", 1000}};
  return Json{{"sessionId", "session-" + task_no}, {"faceCount", 1}, {"faces", Json::array({face})}};
}

Json asset_group(const Json& inputs) {
  // value() throws when inputs is not an object or when "name" holds something other than a text;
  // the default covers a missing key alone. "hero" gives "group-hero".
  const std::string name = inputs.value("name", std::string("group"));
  return Json{{"groupId", "group-" + name}};
}

// The address depends on the group and the first 16 characters of the hash, so equal inputs give
// the same one. It is returned under both spellings of the key.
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
    // A null English title marks an entry of the Chinese list alone. Returning here also keeps the
    // null away from item, which needs a real name.
    if (en && en_title == nullptr) return;
    items.push_back(
        item(group, code, en ? en_title : zh_title, std::move(subtitle), "", std::move(value), Json::object()));
  };
  // The value stays Chinese in both languages, so the English and Chinese entries of one choice
  // can be matched by it as well as by code.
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

// Must name the same groups as project_items: a group listed here but not handled there would come
// back as an empty list.
bool project_group(std::string_view group) {
  return group == "project_type_dropdown" || group == "project_mode_dropdown" || group == "script_language_dropdown" ||
         group == "project_resolution_dropdown";
}

}  // namespace

Json config_items(std::string_view region, std::string_view language, std::string_view group) {
  (void)region;
  // The drop-downs come first, then the lists that model_groups knows, and a group that neither
  // handles gets the general list below.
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
  // The extra is a JSON string that contains JSON text, not an object as in the entries around it,
  // because constructing Json from a literal does not parse it.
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

// Answers a comma-separated list of keys in the order given, repeats included. The region and
// language are copied from the request and do not show which text was chosen: a language other
// than English gets the Chinese one.
Json text_contents(std::string_view region, std::string_view language, std::string_view keys) {
  Json items = Json::array();
  const bool en = english(language);
  while (!keys.empty()) {
    // Without a further comma the position is npos, so the rest of the text is the last key.
    const auto comma = keys.find(',');
    const std::string key = trimmed(keys.substr(0, comma));
    keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    // Empty pieces are skipped: "user_agreement,,help" gives two entries.
    if (key.empty()) continue;
    const Document doc = document(key, en);
    // A key without a document still gets an entry, with the key as its title and a sample body,
    // so the reply has one item for each key that is not blank.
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
