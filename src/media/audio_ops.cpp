/*
 * Changes the tempo of audio, pads it, trims it, or pulls it out of a video by building FFmpeg
 * argument lists and running them. Each job checks its paths first, creates the output's parent
 * directory, runs FFmpeg, and returns the output path or a message. Input and output may be the
 * same file for padding and trimming, which then go through a temporary sibling and a rename; the
 * other two jobs refuse that case. No state is shared between calls.
 */
#include "media/audio_ops.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "core/log.hpp"
#include "media/job_support.hpp"
#include "media/paths.hpp"
#include "media/probe.hpp"
#include "media/process_runner.hpp"

namespace quorvel::media {
namespace {

// A tempo chain holds at most seven stages either way: 2^7 > 100 and 0.5^7 < 0.01. Slower
// factors would stretch the audio without end (1e-320 gives a thousand halving stages).
constexpr double kMinSpeedFactor = 0.01;
constexpr double kMaxSpeedFactor = 100.0;
// A stream copy cuts between whole packets, so the result can run slightly past the limit: with a
// maximum of 10 s, up to 10.1 s is accepted.
constexpr double kTrimTolerance = 0.1;

// Fixed notation keeps exponents out of the filter text. Zeros go first and the point after them,
// so 1.25 passes through "1.250000" to "1.25", and 2 through "2." to "2".
std::string tempo_form(double factor) {
  std::string text = fmt::format("{:.6f}", factor);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string io_detail(const fs::path& path, const std::error_code& ec) {
  return fmt::format("{}: {}", path_to_display_text(path), ec.message());
}

// Runs FFmpeg into a fresh sibling of `target` and renames it over `target` on success; the
// target is untouched by a failure.
std::expected<void, std::string> run_into_replacement(std::vector<std::string> args_before_output,
                                                      const fs::path& target) {
  // A sibling lies in the target's directory, so the rename stays on one file system.
  const fs::path temp = sibling_temp_path(target);
  args_before_output.push_back(ffmpeg_file_arg(temp));
  if (auto ran = run_ffmpeg(args_before_output); !ran) {
    // A failed run can leave a partly written file behind.
    remove_file_if_exists(temp);
    return std::unexpected(std::move(ran).error());
  }
  if (auto moved = replace_file_by_rename(temp, target, "保存音频文件失败", "Failed to save the audio file"); !moved) {
    remove_file_if_exists(temp);
    return moved;
  }
  return {};
}

}  // namespace

// Splits the factor into stages whose product is the factor again. 5 becomes 2, 2 and 1.25, giving
// "atempo=2,atempo=2,atempo=1.25"; 0.2 becomes 0.5, 0.5 and 0.8.
std::expected<std::string, std::string> build_atempo_filter(double speed_factor) {
  // Written as a negated range test because NaN fails both comparisons and is refused with the
  // rest. The bounds also guarantee that the halving and doubling loops end after a few steps.
  if (!(speed_factor >= kMinSpeedFactor && speed_factor <= kMaxSpeedFactor)) {
    return std::unexpected(localized_detail_message("速度倍率必须在 [0.01, 100] 范围内，当前值",
                                                    "The speed factor must be in the range [0.01, 100]. Current value",
                                                    format_shortest_decimal(speed_factor)));
  }
  std::vector<double> factors;
  double x = speed_factor;
  while (x > 2.0) {
    factors.push_back(2.0);
    x /= 2.0;
  }
  while (x < 0.5) {
    factors.push_back(0.5);
    x *= 2.0;
  }
  // Pushed even when it is 1, so the chain is never empty and a factor of 1 gives "atempo=1".
  factors.push_back(x);
  std::string chain;
  for (const double f : factors) {
    if (!chain.empty()) chain += ',';
    chain += "atempo=" + tempo_form(f);
  }
  return chain;
}

// For 2.5 s of audio, a minimum of 4 s and a 500 ms fade, the fade starts at 2 s and lasts 0.5 s,
// and 1.5 s of silence follows.
std::string pad_audio_filter(double duration, double min_duration, std::uint64_t fade_ms) {
  const double pad = std::max(min_duration - duration, 0.0);
  // The fade cannot be longer than the audio: 0.05 s of input with a 100 ms fade gets a 0.05 s
  // fade starting at 0.
  const double fade = std::min(static_cast<double>(fade_ms) / 1000.0, std::max(duration, 0.0));
  const double start = std::max(duration - fade, 0.0);
  return fmt::format("afade=t=out:st={}:d={},apad=pad_dur={}", format_shortest_decimal(start),
                     format_shortest_decimal(fade), format_shortest_decimal(pad));
}

PathResult change_audio_speed(const std::string& input_audio, const std::string& output_audio, double speed_factor) {
  if (auto ok = require_existing_file(input_audio, "输入音频文件"); !ok) return std::unexpected(ok.error());
  if (auto ok = require_output_path(output_audio); !ok) return std::unexpected(ok.error());
  // FFmpeg would truncate the input it is still reading.
  if (is_same_path_or_file(input_audio, output_audio)) {
    return std::unexpected(output_overwrites_input_text(output_audio));
  }
  if (auto ok = ensure_output_parent_dir(output_audio); !ok) return std::unexpected(ok.error());
  auto chain = build_atempo_filter(speed_factor);
  if (!chain) return std::unexpected(std::move(chain).error());
  const std::vector<std::string> args{"-i", ffmpeg_file_arg(input_audio), "-filter:a", *chain,
                                      "-y", ffmpeg_file_arg(output_audio)};
  if (auto ran = run_ffmpeg(args); !ran) return std::unexpected(std::move(ran).error());
  log::info("quorvel_lib::media", "audio speed changed ({}): {}", speed_factor, output_audio);
  return output_audio;
}

PathResult pad_audio_to_min_duration(const std::string& audio_file, const std::optional<std::string>& output_audio,
                                     double min_duration, std::uint64_t fade_ms) {
  if (auto ok = require_existing_file(audio_file, "输入音频文件"); !ok) return std::unexpected(ok.error());
  // The negated comparison turns NaN away as well as zero and negative values.
  if (!(min_duration > 0.0)) {
    return std::unexpected(localized_text("最小时长必须大于 0", "The minimum duration must be greater than 0"));
  }
  // The padded audio lasts min_duration: FFmpeg writes silence for as long as it says.
  if (!is_job_duration_in_range(min_duration)) {
    return std::unexpected(job_duration_range_text("最小时长", "The minimum duration", min_duration));
  }
  const std::string output = output_audio.value_or(audio_file);
  if (auto ok = require_output_path(output); !ok) return std::unexpected(ok.error());
  if (auto ok = ensure_output_parent_dir(output); !ok) return std::unexpected(ok.error());
  // Decided by file identity as well as by path, so an output that reaches the input under another
  // name still takes the replacement route.
  const bool in_place = is_same_path_or_file(audio_file, output);
  // A duration of 0 falls through to the padding branch, which then asks for the whole of
  // min_duration as silence.
  const double duration = probe_duration_or_zero(audio_file);

  if (duration >= min_duration) {
    if (in_place) return output;
    // Long enough already, but the output is another file: FFmpeg writes it in the format its
    // extension calls for, which a byte copy would not do.
    const std::vector<std::string> args{"-i", ffmpeg_file_arg(audio_file), "-y", ffmpeg_file_arg(output)};
    if (auto ran = run_ffmpeg(args); !ran) return std::unexpected(std::move(ran).error());
    return output;
  }

  // The list ends at "-y" because the output comes last, and it is either the temporary sibling or
  // the real output. "-t" caps the result at min_duration in case fade and padding together run
  // over.
  std::vector<std::string> args{
      "-i", ffmpeg_file_arg(audio_file),           "-af", pad_audio_filter(duration, min_duration, fade_ms),
      "-t", format_shortest_decimal(min_duration), "-y"};
  if (in_place) {
    if (auto done = run_into_replacement(std::move(args), output); !done) return std::unexpected(done.error());
  } else {
    args.push_back(ffmpeg_file_arg(output));
    if (auto ran = run_ffmpeg(args); !ran) {
      // Only reached when the output is not the input, so this removes a partial result and never
      // the source.
      remove_file_if_exists(output);
      return std::unexpected(std::move(ran).error());
    }
  }
  log::info("quorvel_lib::media", "audio padded to {} s: {}", min_duration, output);
  return output;
}

PathResult trim_audio_to_duration(const std::string& audio_file, const std::optional<std::string>& output_audio,
                                  double max_duration) {
  if (auto ok = require_existing_file(audio_file, "输入音频文件"); !ok) return std::unexpected(ok.error());
  // Infinity would pass a plain "greater than 0" test, so finiteness is checked too.
  if (!std::isfinite(max_duration) || max_duration <= 0.0) {
    return std::unexpected(
        localized_text("音频最大时长必须大于 0", "The maximum audio duration must be greater than 0"));
  }
  const std::string output = output_audio.value_or(audio_file);
  if (auto ok = require_output_path(output); !ok) return std::unexpected(ok.error());
  if (auto ok = ensure_output_parent_dir(output); !ok) return std::unexpected(ok.error());
  const double duration = probe_duration_or_zero(audio_file);
  // Without a usable length the comparison below could not tell whether trimming is needed.
  if (!std::isfinite(duration) || duration <= 0.0) {
    return std::unexpected(
        localized_text("音频文件时长无效，无法截断", "The audio file duration is invalid, so it cannot be trimmed"));
  }
  const bool in_place = is_same_path_or_file(audio_file, output);

  if (max_duration >= duration) {
    if (in_place) return output;  // copying a file onto itself would empty it
    std::error_code ec;
    fs::copy_file(audio_file, output, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      return std::unexpected(
          localized_detail_message("复制音频文件失败", "Failed to copy the audio file", io_detail(output, ec)));
    }
    return output;
  }

  // The sibling is used even when the output is a separate file: the result is probed there first,
  // and an existing output is replaced only by audio that passed both checks.
  const fs::path temp = sibling_temp_path(output);
  // Takes the first audio stream and leaves out video such as cover art. The packets are copied,
  // so there is no re-encoding loss.
  const std::vector<std::string> args{"-i",
                                      ffmpeg_file_arg(audio_file),
                                      "-map",
                                      "0:a:0",
                                      "-vn",
                                      "-t",
                                      format_seconds_for_ffmpeg(max_duration),
                                      "-c:a",
                                      "copy",
                                      "-y",
                                      ffmpeg_file_arg(temp)};
  if (auto ran = run_ffmpeg(args); !ran) {
    remove_file_if_exists(temp);
    return std::unexpected(std::move(ran).error());
  }
  // FFmpeg can exit with success and still write nothing playable, so the result itself is
  // measured.
  const double trimmed = probe_duration_or_zero(temp.string());
  if (!std::isfinite(trimmed) || trimmed <= 0.0) {
    remove_file_if_exists(temp);
    return std::unexpected(
        localized_text("音频截断后未生成有效文件", "Trimming the audio did not produce a valid file"));
  }
  if (trimmed > max_duration + kTrimTolerance) {
    remove_file_if_exists(temp);
    return std::unexpected(
        localized_text("音频截断结果仍超过最大时长", "The trimmed audio is still longer than the requested maximum"));
  }
  if (auto moved = replace_file_by_rename(temp, output, "保存截断后的音频失败", "Failed to save the trimmed audio");
      !moved) {
    remove_file_if_exists(temp);
    return std::unexpected(moved.error());
  }
  log::info("quorvel_lib::media", "audio trimmed to {} s: {}", max_duration, output);
  return output;
}

PathResult extract_audio_track_to_wav(const std::string& video_file, const std::string& output_audio) {
  if (auto ok = require_existing_file(video_file, "输入视频文件"); !ok) return std::unexpected(ok.error());
  if (auto ok = require_output_path(output_audio); !ok) return std::unexpected(ok.error());
  // The old output is deleted before FFmpeg runs; when it is the video, that would lose it.
  if (is_same_path_or_file(video_file, output_audio)) {
    return std::unexpected(output_overwrites_input_text(output_audio));
  }
  if (auto ok = ensure_output_parent_dir(output_audio); !ok) return std::unexpected(ok.error());
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as an existing output;
  // remove then deletes the link and not what it points to.
  if (fs::exists(fs::symlink_status(output_audio, ec))) {
    fs::remove(output_audio, ec);
    if (ec) {
      return std::unexpected(localized_detail_message("删除旧音频文件失败", "Failed to delete the previous audio file",
                                                      io_detail(output_audio, ec)));
    }
  }
  // Mono, 24000 Hz, 16-bit little-endian samples. "-f wav" fixes the container whatever extension
  // the output has.
  const std::vector<std::string> args{"-y",    "-i",   ffmpeg_file_arg(video_file),
                                      "-vn",   "-map", "0:a:0",
                                      "-ac",   "1",    "-ar",
                                      "24000", "-c:a", "pcm_s16le",
                                      "-f",    "wav",  ffmpeg_file_arg(output_audio)};
  if (auto ran = run_ffmpeg(args); !ran) {
    remove_file_if_exists(output_audio);
    return std::unexpected(std::move(ran).error());
  }
  // The old output is gone by now, so a file found here comes from this run. A successful call
  // clears ec, so a value left by the status query above does no harm.
  const auto size = fs::file_size(output_audio, ec);
  if (ec) {
    return std::unexpected(
        localized_detail_message("读取音频文件失败", "Failed to read the audio file", io_detail(output_audio, ec)));
  }
  if (size == 0) {
    remove_file_if_exists(output_audio);
    return std::unexpected(localized_text("视频音频剥离失败，未生成有效音频文件",
                                          "Failed to extract video audio: no valid audio file was generated"));
  }
  log::info("quorvel_lib::media", "audio track extracted: {}", output_audio);
  return output_audio;
}

}  // namespace quorvel::media
