#pragma once
// What the fake task API answers when no rule says otherwise: the default result of each task
// type, the sizes of media results, and the client configuration items and text contents in
// both languages. Pure functions, no I/O.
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

struct MediaSize {
  int width = 0;
  int height = 0;
  int seconds = 1;
  int fps = 24;
};

// From `width`, `height` (numbers or numeric texts), else `aspectRatio`; `durationSeconds`
// (rounded up) and `fps`. Kind "image", "video" or "audio".
MediaSize media_size(std::string_view kind, const Json& inputs);

Json voice_list(const std::string& preview_url);
Json one_face(const std::string& task_no);
Json asset_group(const Json& inputs);
Json asset(const Json& inputs, const std::string& url_md5);

// The items of any group, in the asked language (Chinese unless it starts with "en").
Json config_items(std::string_view region, std::string_view language, std::string_view group);
// One item per key of the comma-separated list.
Json text_contents(std::string_view region, std::string_view language, std::string_view keys);

}  // namespace quorvel::testing::task_content
