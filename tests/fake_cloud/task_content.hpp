#pragma once
// What the fake task API answers when no rule says otherwise: the default result of each task
// type, the sizes of media results, and the client configuration items and text contents in
// both languages. Pure functions, no I/O.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace quorvel::testing::task_content {

// "success", "succeeded", "completed", "complete", "done", any case.
bool successful_status(std::string_view status);

enum class DefaultKind {
  Chat,          // echo of the task code and the decoded message
  Image,         // PNG of the asked size
  Video,         // MP4 and its last frame
  Speech,        // 24 kHz WAV by address
  SpeechFileId,  // 24 kHz WAV by file id (download through /member/task/download/<id>)
  VoiceList,     // the JSON text of a voice list
  HealthCheck,   // result true
  Face,          // one face
  AssetGroup,    // a group id made from the inputs
  Asset,         // an asset URI made from the inputs
  Empty,         // success without data
};

DefaultKind default_kind(std::string_view type);

std::string chat_echo(std::string_view task_code, std::string_view message);

// The seconds a video grouping code packs shots into: 30 for the 30-second codes, 15 for the
// other grouping codes, 0 for any other task code.
int grouping_seconds(std::string_view task_code);

// A grouping code's answer to a shot file (`message`: the storyboard JSON, chapters of shots):
// a fenced ```json block {"1": {"group": ["EP01_SC01", …], "reason": …}, …} packing consecutive
// shots while their `duration`s (missing or unreadable: 1 s) stay within the code's seconds; a
// longer shot is a group of its own. Nothing for another code or a message without shots.
std::optional<std::string> scene_grouping(std::string_view task_code, std::string_view message);

// The speech-recognition codes of clip subtitles ("asr_bailian_transcription_v2_cn",
// "asr_bailian_transcription_en"): their tasks carry no `type`, only `audioUrls`.
bool transcription_code(std::string_view task_code);

// A recognition result in the recognition service's own shape, for the audio at `audio_url`:
// `file_url`, `properties` and one channel's `transcripts[0]` with its `text` and two
// `sentences` (`begin_time`, `end_time` in milliseconds, `text`, `words` with their own times
// and trailing `punctuation`). Chinese, or English for the "_en" code. The service cannot hear
// the clip: the words are the same for every clip.
Json transcript(std::string_view task_code, std::string_view audio_url);

// A subtitle drafting code's answer ("llm_srt_cn", "llm_srt_en") to the message the studio
// sends, {video: {relativePath, fileName, duration}, asr, scenes: [{sceneId, voiceContent, raw}]}:
// a fenced ```srt block with one cue per scene that has a `voiceContent`, the video's duration
// shared evenly between them, each cue's text the line as given (punctuation kept). Nothing for
// another code, or a message without such scenes or without a positive duration.
std::optional<std::string> subtitle_draft(std::string_view task_code, std::string_view message);

// The identification codes of characters, scenes and props ("character_design_new",
// "set_design", "prop_design" and their English "llm_…_en" codes) answer the script they are sent
// with a fenced ```json block {"characters": […]}, {"sets": […]} or {"props": […]} of the names
// it gives: a line "Name：text" (or "Name: text") names a speaking character, lines labelled
// 人物/角色/Characters, 场景/地点/Scene/Location and 道具/Props list characters, scenes and
// props. A kind the script names nothing of gets one placeholder ("主角", "主场景", "随身物品";
// "Protagonist", "Main Set", "Keepsake"). Nothing for another code or an empty message.
std::optional<std::string> subject_identification(std::string_view task_code, std::string_view message);

// The single-asset design codes ("add_character_new", "add_set", "add_prop" and their English
// codes) answer one entry named by the first “…” of the message, in the kind's list key; a scene
// or prop takes the shot ids the message lists ("EP01_SC02｜…" lines) as its `scene_number`.
// Nothing for another code or a message without a quoted name.
std::optional<std::string> asset_design(std::string_view task_code, std::string_view message);

// The storyboard codes of one script part answer {"chapters": [{chapter_number, chapter_title,
// scenes}]} in a fenced ```json block: one shot per line of the part's text (the fenced block
// after "【当前分片原始剧本文本】"), a narration line split into its sentences; ids
// "EP<NN>_SC<NN>" of the part's number. A dialogue line's speaker speaks it; other shots are the
// narrator's. Characters, scenes and props are those of the lists the message carries (each
// shot names the ones its text mentions, else the first character and the current scene), or
// found in the part's text as identification finds them when the lists are empty. Nothing for
// another code or a message without the part's text.
std::optional<std::string> storyboard_breakdown(std::string_view task_code, std::string_view message);

// The subtitle correction codes ("srt_target_storyboard_cn", "…_en") answer the target
// storyboard the message carries (after "【目标分镜 JSON】") with its shots' `voice_content`
// replaced, in order, by the texts of the SRT cues (after "【SRT 字幕内容】"). Nothing for
// another code, or a message without cues or without a storyboard of shots.
std::optional<std::string> subtitle_storyboard(std::string_view task_code, std::string_view message);

// A chat task's default answer: the answers above for their codes, else the echo.
std::string chat_reply(std::string_view task_code, std::string_view message);

struct MediaSize {
  int width = 0;
  int height = 0;
  int seconds = 1;
  int millis = 1000;  // the asked length to the millisecond (speech keeps fractions)
  int fps = 24;
};

// From `width`, `height` (numbers or numeric texts), else `aspectRatio`; `durationSeconds`
// (rounded up) and `fps`. Kind "image", "video" or "audio".
MediaSize media_size(std::string_view kind, const Json& inputs);

Json voice_list(const std::string& preview_url);
// The member's voice library (`GET /member/voice/list`): voices in the two recommended groups
// "解说类_推荐" and "剧情类_推荐" (the narrator "旁白-女-星辰-保留情感" among them) and one other
// group, in the library's snake-case keys, one in camelCase, one without a preview and one
// without a name. Every preview is `preview_url`.
Json member_voices(const std::string& preview_url);
Json one_face(const std::string& task_no);
Json asset_group(const Json& inputs);
Json asset(const Json& inputs, const std::string& url_md5);

// The items of any group, in the asked language (Chinese unless it starts with "en").
Json config_items(std::string_view region, std::string_view language, std::string_view group);
// One item per key of the comma-separated list.
Json text_contents(std::string_view region, std::string_view language, std::string_view keys);

}  // namespace quorvel::testing::task_content
