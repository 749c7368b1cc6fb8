/*
 * Builds ffmpeg command lines that take one frame out of a video, or turn a still image and a
 * sound file into an .mp4. Both jobs check their paths before ffmpeg starts, in an order that
 * decides which error the caller sees, and create the output's folder only after those checks
 * pass. A frame is written straight to its final name. The video goes to a temporary file that is
 * probed first and then renamed over the output. Success returns the output path, failure a text.
 */
#include "media/frames.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/error.hpp"
#include "core/log.hpp"
#include "media/job_support.hpp"
#include "media/paths.hpp"
#include "media/probe.hpp"
#include "media/process_runner.hpp"

namespace quorvel::media {
namespace {

enum class Which { first, last };

// Without output_image the name comes from default_frame_image_path and passes through the same
// checks as a given one. ffmpeg runs with -y and replaces an existing image without asking, so the
// comparison with the input has to come before the run.
std::expected<std::string, std::string> extract_frame(const std::string& video,
                                                      const std::optional<std::string>& output_image, Which which) {
  if (auto ok = require_existing_file(video, "输入视频文件"); !ok) return std::unexpected(ok.error());
  const std::string output =
      output_image
          ? *output_image
          : default_frame_image_path(video, which == Which::first ? "_first_frame.jpg" : "_last_frame.jpg").string();
  if (auto ok = require_output_path(output); !ok) return std::unexpected(ok.error());
  if (is_same_path_or_file(video, output)) return std::unexpected(output_overwrites_input_text(output));
  if (auto ok = ensure_output_parent_dir(output); !ok) return std::unexpected(ok.error());
  // -sseof is an input option, so it must stand before the -i it applies to. It also bounds
  // memory: the reverse filter holds every frame it receives before it gives out the first one.
  std::vector<std::string> args;
  if (which == Which::first) {
    args = {"-i", ffmpeg_file_arg(video), "-frames:v", "1", "-q:v", "2"};
  } else {
    // The last second, played backwards: its first frame is the video's last one.
    args = {"-sseof", "-1", "-i", ffmpeg_file_arg(video), "-vf", "reverse", "-frames:v", "1", "-q:v", "2"};
  }
  // "-update 1": the image goes to exactly this name, even one holding a "%d" pattern.
  for (std::string_view arg : {"-update", "1", "-y"}) args.emplace_back(arg);
  // ffmpeg applies output options to the next output named, so this path has to come after all of
  // them.
  args.push_back(ffmpeg_file_arg(output));
  if (auto ran = run_ffmpeg(args); !ran) return std::unexpected(std::move(ran).error());
  return output;
}

}  // namespace

// Only the last extension is dropped: /a/clip.v2.mp4 with "_first_frame.jpg" gives
// /a/clip.v2_first_frame.jpg. A path without a usable name is taken as a folder, so /a/ gives
// /a/video_first_frame.jpg.
std::filesystem::path default_frame_image_path(const std::filesystem::path& video, std::string_view suffix) {
  const auto name = video.filename();
  if (name.empty() || name == "." || name == "..") return video / ("video" + std::string(suffix));
  return video.parent_path() / (video.stem().string() + std::string(suffix));
}

std::expected<std::string, std::string> extract_first_frame(const std::string& video,
                                                            const std::optional<std::string>& output_image) {
  return extract_frame(video, output_image, Which::first);
}

std::expected<std::string, std::string> extract_last_frame(const std::string& video,
                                                           const std::optional<std::string>& output_image) {
  return extract_frame(video, output_image, Which::last);
}

std::expected<std::string, std::string> create_reference_video_from_image_and_audio(const std::string& image,
                                                                                    const std::string& audio,
                                                                                    const std::string& output_video,
                                                                                    double max_seconds) {
  if (auto ok = require_existing_file(image, "输入图片文件"); !ok) return std::unexpected(ok.error());
  if (auto ok = require_existing_file(audio, "输入音频文件"); !ok) return std::unexpected(ok.error());
  if (auto ok = require_output_path(output_video); !ok) return std::unexpected(ok.error());
  if (!has_extension_ignoring_case(output_video, "mp4")) {
    return std::unexpected(localized_text("本地合成参考视频必须使用 .mp4 扩展名",
                                          "The locally synthesized reference video must use the .mp4 extension"));
  }
  // NaN, infinities, zero and negative values stop here. What is left for the range check below is
  // a finite value above 86400, and that message quotes the value.
  if (!std::isfinite(max_seconds) || max_seconds <= 0.0) {
    return std::unexpected(
        localized_text("参考视频最大时长必须大于 0", "The reference video maximum duration must be greater than 0"));
  }
  if (!is_job_duration_in_range(max_seconds)) {
    return std::unexpected(
        job_duration_range_text("参考视频最大时长", "The reference video maximum duration", max_seconds));
  }
  // The finished video is renamed over the output; when that is an input, the input is lost.
  if (is_same_path_or_file(output_video, image) || is_same_path_or_file(output_video, audio)) {
    return std::unexpected(output_overwrites_input_text(output_video));
  }
  // A failed probe reads as 0 here, so an unreadable voice file and an empty one end in the same
  // message.
  const double duration = probe_duration_or_zero(audio);
  if (!std::isfinite(duration) || duration <= 0.0) {
    return std::unexpected(
        localized_text("音色文件时长无效，无法合成参考视频",
                       "The voice file duration is invalid, so the reference video cannot be synthesized"));
  }
  if (auto ok = ensure_output_parent_dir(output_video); !ok) return std::unexpected(ok.error());
  // A rename cannot cross file systems, so the temporary file has to lie on the same one as the
  // output.
  const fs::path temp = sibling_temp_path(output_video);
  // "-loop 1" repeats the image without end, so -t sets the length: with a maximum of 4, a voice
  // of 2.5 seconds gives 2.5 and one of 10 seconds gives 4. The filter fits the image into 1280 x
  // 720 without distortion; a 1000 x 1000 image becomes 720 x 720 with bars of 280 at the left and
  // right.
  const std::vector<std::string> args{
      "-loop",
      "1",
      "-framerate",
      "25",
      "-i",
      ffmpeg_file_arg(image),
      "-i",
      ffmpeg_file_arg(audio),
      "-t",
      format_seconds_for_ffmpeg(std::min(duration, max_seconds)),
      "-vf",
      "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=0x181818,setsar=1,fps=25",
      "-map",
      "0:v:0",
      "-map",
      "1:a:0",
      "-c:v",
      "libx264",
      "-preset",
      "medium",
      "-tune",
      "stillimage",
      "-pix_fmt",
      "yuv420p",
      "-c:a",
      "aac",
      "-b:a",
      "192k",
      "-ar",
      "48000",
      "-ac",
      "2",
      "-shortest",
      "-movflags",
      "+faststart",
      "-y",
      ffmpeg_file_arg(temp)};
  // From here to the rename, each failure removes the temporary file and leaves an earlier output
  // as it was.
  if (auto ran = run_ffmpeg(args); !ran) {
    remove_file_if_exists(temp);
    return std::unexpected(std::move(ran).error());
  }
  const std::string temp_text = temp.string();
  auto made = probe_media_duration(temp_text);
  if (!made) {
    remove_file_if_exists(temp);
    return std::unexpected(std::move(made).error());
  }
  auto has_audio = probe_has_audio_stream(temp_text);
  if (!has_audio) {
    remove_file_if_exists(temp);
    return std::unexpected(std::move(has_audio).error());
  }
  // The negated comparison also rejects a NaN duration, which a test for <= 0.0 would let through.
  if (!(*made > 0.0) || !*has_audio) {
    remove_file_if_exists(temp);
    return std::unexpected(
        localized_text("本地合成参考视频校验失败", "The locally synthesized reference video failed validation"));
  }
  if (auto moved = replace_file_by_rename(temp, output_video, "保存本地合成参考视频失败",
                                          "Failed to save the locally synthesized reference video");
      !moved) {
    remove_file_if_exists(temp);
    return std::unexpected(moved.error());
  }
  log::info("quorvel_lib::media", "reference video made: {}", output_video);
  return output_video;
}

}  // namespace quorvel::media
