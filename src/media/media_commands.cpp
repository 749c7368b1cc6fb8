/*
 * Runs the media queries and shapes their answers as JSON. Most commands follow one path: call a
 * probe or lookup, hand its error text on unchanged, or pass the value through a helper that fixes
 * the key names. Durations and frame rates go through media_number_json, so a reader has to expect
 * null as well as a number. The table at the end stands apart from the queries: it maps a command
 * name to the text for a job that failed, and also covers commands not defined here, such as the
 * concat and trim jobs.
 */
#include "media/media_commands.hpp"

#include <array>
#include <cmath>

#include "core/error.hpp"
#include "media/duration_cache.hpp"
#include "media/paths.hpp"

namespace quorvel::media {

// JSON can write neither NaN nor infinity, so both become null; 0 and negative values pass
// unchanged.
Json media_number_json(double value) {
  if (!std::isfinite(value)) return Json(nullptr);
  return Json(value);
}

Json media_duration_json(double duration) {
  Json out = Json::object();
  out["duration"] = media_number_json(duration);
  return out;
}

Json video_dimensions_json(const VideoDimensions& dimensions) {
  Json out = Json::object();
  out["width"] = dimensions.width;
  out["height"] = dimensions.height;
  return out;
}

// frameRate is null in two cases: the probe gave no rate, or the rate is not finite. The key is
// set either way, so a reader need not test whether it is present.
Json video_metadata_json(const VideoMetadata& metadata) {
  Json out = Json::object();
  out["fileSizeBytes"] = metadata.file_size_bytes;
  out["duration"] = media_number_json(metadata.duration);
  out["width"] = metadata.width;
  out["height"] = metadata.height;
  out["frameRate"] = metadata.frame_rate ? media_number_json(*metadata.frame_rate) : Json(nullptr);
  return out;
}

Json media_tool_paths_json(const MediaToolPaths& paths) {
  Json out = Json::object();
  out["ffmpeg"] = paths.ffmpeg;
  out["ffprobe"] = paths.ffprobe;
  return out;
}

MediaCommandResult media_get_tool_paths() {
  auto paths = media_tool_paths(default_media_tool_context());
  // std::move on the whole result lets error() hand over its text without a copy, so the result
  // must not be read afterwards. The commands below do the same.
  if (!paths) return std::unexpected(std::move(paths).error());
  return media_tool_paths_json(*paths);
}

MediaCommandResult media_get_duration(const std::string& path) {
  // The project list asks for every clip of every project on each opening; unchanged files
  // are answered from the cache instead of queueing one ffprobe run each.
  auto duration = cached_media_duration(media_duration_cache(), default_media_tool_context(), path);
  if (!duration) return std::unexpected(std::move(duration).error());
  return media_duration_json(*duration);
}

// A failed probe is a successful answer here, with a duration of 0, whereas media_get_duration
// returns the error. A caller has to treat 0 as unknown and cannot learn the reason from it.
MediaCommandResult media_get_audio_duration(const std::string& audio_file) {
  // Any other failure reads as no duration, but a path the system would cut short is the
  // caller's fault and is said so.
  if (auto clean = require_clean_path(audio_file); !clean) return std::unexpected(std::move(clean).error());
  return media_duration_json(probe_duration_or_zero(audio_file));
}

MediaCommandResult media_get_video_dimensions(const std::string& video_file) {
  auto dimensions = probe_video_dimensions(video_file);
  if (!dimensions) return std::unexpected(std::move(dimensions).error());
  return video_dimensions_json(*dimensions);
}

MediaCommandResult media_get_video_metadata(const std::string& video_file) {
  auto metadata = probe_video_metadata(video_file);
  if (!metadata) return std::unexpected(std::move(metadata).error());
  return video_metadata_json(*metadata);
}

MediaCommandResult media_get_file_modified_time_ms(const std::string& path) {
  auto ms = read_file_modified_time_ms(path);
  if (!ms) return std::unexpected(std::move(ms).error());
  // The result has two layers. The outer one held an error and is dealt with above; the inner one
  // may be empty, which is a success answered with null. So *ms asks whether there is a time, and
  // **ms reads it.
  return *ms ? Json(**ms) : Json(nullptr);
}

MediaCommandResult media_has_audio_stream(const std::string& video_file) {
  auto has_audio = probe_has_audio_stream(video_file);
  if (!has_audio) return std::unexpected(std::move(has_audio).error());
  return Json(*has_audio);
}

// The name must match exactly, including case. An unknown name gives nullopt, not a general text,
// so the caller has to bring its own wording for that case.
std::optional<std::string> media_job_failure_text(std::string_view command) {
  struct JobText {
    std::string_view command;
    std::string_view zh;
    std::string_view en;  // empty: the Chinese text in every interface language
  };
  // Keep the array size equal to the number of rows. Too many rows do not compile, but too few
  // compile quietly: the spare elements have an empty command, and an empty name would then match
  // one and return an empty text instead of nullopt.
  static constexpr std::array<JobText, 23> kTexts{{
      {"media_get_tool_paths", "媒体工具路径查询任务执行失败", "Failed to run the media tool path query task"},
      {"media_get_duration", "媒体时长查询任务执行失败", "Failed to query media duration"},
      {"media_get_audio_duration", "音频时长查询任务执行失败", "Failed to query audio duration"},
      {"media_has_audio_stream", "音轨查询任务执行失败", "Failed to query the audio track"},
      {"media_get_video_dimensions", "视频尺寸查询任务执行失败", "Failed to query video dimensions"},
      {"media_get_video_metadata", "视频元信息查询任务执行失败", "Failed to query video metadata"},
      {"media_get_file_modified_time_ms", "文件修改时间查询任务执行失败", ""},
      {"media_change_audio_speed", "音频倍速任务执行失败", "Failed to change audio speed"},
      {"media_pad_audio_to_min_duration", "音频补齐任务执行失败", "Failed to pad the audio duration"},
      {"media_trim_audio_to_duration", "音频截断任务执行失败", "Failed to trim the audio duration"},
      {"media_extract_audio_track_to_wav", "音频剥离任务执行失败", "Failed to extract the audio track"},
      {"media_merge_images_side_by_side", "图片合并任务执行失败", ""},
      {"media_merge_images_contact_sheet", "道具参考板合成任务执行失败", ""},
      {"media_extract_first_frame", "首帧提取任务执行失败", "Failed to extract the first frame"},
      {"media_extract_last_frame", "尾帧提取任务执行失败", "Failed to extract the last frame"},
      {"media_create_reference_video_from_image_and_audio", "本地参考视频合成任务执行失败", ""},
      {"media_preprocess_video_for_concat", "视频预处理任务执行失败", "Failed to preprocess the video"},
      {"media_merge_video_with_subtitles", "字幕合成任务执行失败", "Failed to merge video with subtitles"},
      {"media_apply_video_label", "视频标识合成任务执行失败", "Failed to apply the video label"},
      {"media_preprocess_video_segments", "视频预处理切片任务执行失败", "Failed to preprocess video segments"},
      {"media_concat_videos", "视频拼接任务执行失败", "Failed to concatenate videos"},
      {"media_pad_video_to_duration", "视频补差任务执行失败", "Failed to pad the video duration"},
      {"media_trim_video_by_audio_duration", "视频裁剪任务执行失败", "Failed to trim the video"},
  }};
  for (const auto& t : kTexts) {
    if (t.command != command) continue;
    if (t.en.empty()) return std::string(t.zh);
    return localized_text(t.zh, t.en);
  }
  return std::nullopt;
}

}  // namespace quorvel::media
