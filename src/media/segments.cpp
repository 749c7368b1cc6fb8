/*
 * Cuts a video into numbered MP4 segments with a single FFmpeg encoding run.
 * preprocess_video_segments checks the request, probes the input and, when a minimum length is
 * set, plans the cut times; it then deletes earlier segments with the same prefix, runs the
 * segment muxer and lists the directory again to learn what was written. The deletion must follow
 * the checks, so that a refused request leaves the old segments in place, and precede the run, so
 * that the second listing does not mix old files with new ones.
 */
#include "media/segments.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <system_error>

#include "core/ascii.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "media/job_support.hpp"
#include "media/media_text.hpp"
#include "media/paths.hpp"
#include "media/probe.hpp"
#include "media/process_runner.hpp"
#include "media/render.hpp"
#include "platform/environment.hpp"

namespace quorvel::media {
namespace {

constexpr std::string_view kSilentAudio = "anullsrc=channel_layout=stereo:sample_rate=44100";

std::string segment_seconds_error() {
  return localized_text("切片时长必须大于 0 秒", "The segment duration must be greater than 0 seconds");
}

// The segment muxer expands "%" sequences in the whole output name; a literal one is "%%".
std::string escape_percent(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // A name such as "50%_part" is passed as "50%%_part" and written with a single sign.
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out;
}

bool ends_with_mp4_ignoring_case(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".mp4";
}

// A directory that cannot be opened is an error in both modes. When reading breaks off midway,
// stop_at_bad_entry decides between an error and the entries gathered so far.
std::expected<std::vector<fs::path>, std::error_code> list_dir(const fs::path& dir, bool stop_at_bad_entry) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec);
  std::vector<fs::path> out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      if (stop_at_bad_entry) return std::unexpected(ec);
      break;
    }
    out.push_back(it->path());
  }
  if (ec && stop_at_bad_entry) return std::unexpected(ec);
  return out;
}

}  // namespace

// Cuts full-length pieces and, when the last one would be too short, moves time to it from the
// piece before. With 125 s, a maximum of 60 and a minimum of 10 the lengths go from 60, 60, 5 to
// 60, 55, 10, and the cuts are 60 and 115. An empty result means no planned cuts, and the caller
// then uses the fixed interval.
std::expected<std::vector<double>, std::string> plan_segment_cut_times(double total_seconds,
                                                                       std::uint32_t segment_seconds,
                                                                       std::uint32_t min_seconds) {
  if (segment_seconds == 0) return std::unexpected(segment_seconds_error());
  if (min_seconds == 0) {
    return std::unexpected(
        localized_text("最小切片时长必须大于 0 秒", "The minimum segment duration must be greater than 0 seconds"));
  }
  if (min_seconds >= segment_seconds) {
    return std::unexpected(
        localized_text("最小切片时长必须小于最大切片时长",
                       "The minimum segment duration must be less than the maximum segment duration"));
  }
  const double max_len = segment_seconds;
  const double min_len = min_seconds;
  if (!std::isfinite(total_seconds) || total_seconds <= 0.0 || total_seconds <= max_len) return std::vector<double>{};
  // A length past 24 hours is planned like an unknown one. It comes from the file's own claim,
  // and the subtraction below would never end once the remainder no longer shrinks (1e18 - 10
  // is 1e18).
  if (total_seconds > kMaxJobSeconds) return std::vector<double>{};
  std::vector<double> lengths;
  double remaining = total_seconds;
  // Strictly greater, so 120 s at 60 leaves a last piece of 60 and not an empty one.
  while (remaining > max_len) {
    lengths.push_back(max_len);
    remaining -= max_len;
  }
  if (remaining < min_len) {
    // The early return for short videos guarantees at least one full piece here, so back() is
    // valid. It stays positive, because less than the minimum is taken away and the minimum is
    // below the maximum.
    lengths.back() -= min_len - remaining;
    lengths.push_back(min_len);
  } else {
    lengths.push_back(remaining);
  }
  std::vector<double> cuts;
  double sum = 0.0;
  // The last length is left out: its end is the end of the video, not a cut. The running sum
  // itself is not rounded, so rounding errors do not add up.
  for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
    sum += lengths[i];
    cuts.push_back(std::round(sum * 1000.0) / 1000.0);
  }
  return cuts;
}

std::string join_cut_times(const std::vector<double>& cut_times) {
  std::string out;
  for (const double t : cut_times) {
    if (!out.empty()) out += ',';
    out += format_seconds_for_ffmpeg(t);
  }
  return out;
}

bool is_segment_output_file(const fs::path& path, std::string_view prefix) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const std::string name = path.filename().native();
  if (!platform::is_valid_utf8(name)) return false;
  if (!name.starts_with(prefix)) return false;
  // Lower-casing changes no ASCII length, so the ending can be tested on the bytes.
  return ends_with_mp4_ignoring_case(name);
}

std::optional<std::uint64_t> segment_number(std::string_view file_name, std::string_view prefix) {
  if (!file_name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = file_name.substr(prefix.size());
  // At least one digit and at most 18 before the ending, so the number stays below 10^18 and
  // cannot overflow 64 bits. S_part012.MP4 gives 12 for the prefix S_part.
  if (rest.size() < 5 || rest.size() > 4 + 18 || !ends_with_mp4_ignoring_case(rest)) return std::nullopt;
  rest.remove_suffix(4);
  std::uint64_t number = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

void sort_segment_paths(std::vector<fs::path>& paths, std::string_view prefix) {
  // Byte order of the names would put S_part1000.mp4 between S_part100.mp4 and S_part101.mp4.
  std::stable_sort(paths.begin(), paths.end(), [&](const fs::path& a, const fs::path& b) {
    const std::string an = a.filename().native();
    const std::string bn = b.filename().native();
    const auto na = segment_number(an, prefix);
    const auto nb = segment_number(bn, prefix);
    // Equal numbers, as in S_part1.mp4 and S_part001.mp4, fall through to byte order. Names
    // without a number go after the numbered ones, which keeps the ordering consistent for the
    // sort.
    if (na && nb && *na != *nb) return *na < *nb;
    if (na.has_value() != nb.has_value()) return na.has_value();
    return an < bn;
  });
}

std::expected<std::vector<std::string>, std::string> preprocess_video_segments(const SegmentRequest& request) {
  if (auto ok = require_existing_file(request.input_video, "输入视频文件"); !ok) return std::unexpected(ok.error());
  if (auto ok = require_output_path(request.output_dir); !ok) return std::unexpected(ok.error());
  if (request.segment_seconds == 0) return std::unexpected(segment_seconds_error());
  const std::string stem(trim_unicode_whitespace(request.output_file_stem));
  if (stem.empty()) {
    return std::unexpected(
        localized_text("输出视频文件名前缀不能为空", "The output video file prefix cannot be empty"));
  }
  // The stem names files inside outputDir; it must not lead anywhere else, nor be cut short at
  // a NUL.
  if (stem.find('/') != std::string::npos || stem.find("..") != std::string::npos || contains_ascii_control(stem)) {
    return std::unexpected(localized_detail_message("输出视频文件名前缀无效", "The output video file prefix is invalid",
                                                    printable_text(stem)));
  }
  const fs::path dir(request.output_dir);
  {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      return std::unexpected(localized_detail_message("创建输出目录失败", "Failed to create the output directory",
                                                      fmt::format("{}: {}", request.output_dir, ec.message())));
    }
  }
  std::optional<VideoDimensions> probed;
  if (auto dims = probe_video_dimensions(request.input_video)) probed = *dims;
  auto bounded = choose_bounded_render_size(probed, request.target_width, request.target_height);
  if (!bounded) return std::unexpected(std::move(bounded).error());
  const auto size = *bounded;
  auto has_audio = probe_has_audio_stream(request.input_video);
  if (!has_audio) return std::unexpected(std::move(has_audio).error());

  std::vector<double> cuts;
  // No minimum, or 0, turns planning off. A duration that cannot be probed leaves cuts empty as
  // well, and the run falls back to the fixed interval.
  if (request.min_segment_seconds.value_or(0) != 0) {
    if (auto total = probe_media_duration(request.input_video)) {
      auto plan = plan_segment_cut_times(*total, request.segment_seconds, *request.min_segment_seconds);
      if (!plan) return std::unexpected(std::move(plan).error());
      cuts = std::move(*plan);
    }
  }

  const std::string prefix = stem + "_part";
  auto listed = list_dir(dir, true);
  if (!listed) {
    return std::unexpected(
        localized_detail_message("读取输出目录失败", "Failed to read the output directory",
                                 fmt::format("{}: {}", request.output_dir, listed.error().message())));
  }
  // Gathered first and deleted in a second pass, so a clash with the input is found before the
  // first file is gone.
  std::vector<fs::path> earlier;
  for (const auto& entry : *listed) {
    if (!is_segment_output_file(entry, prefix)) continue;
    // Deleting an earlier segment that is the input itself would lose the video to be cut.
    if (is_same_path_or_file(entry, request.input_video)) {
      return std::unexpected(output_overwrites_input_text(entry));
    }
    earlier.push_back(entry);
  }
  for (const auto& entry : earlier) {
    std::error_code ec;
    fs::remove(entry, ec);
    if (ec) {
      return std::unexpected(
          localized_detail_message("清理旧切片失败", "Failed to remove the previous segment",
                                   fmt::format("{}: {}", path_to_display_text(entry), ec.message())));
    }
  }

  const std::string n = std::to_string(request.segment_seconds);
  const std::string cut_list = join_cut_times(cuts);
  std::vector<std::string> args{"-i", ffmpeg_file_arg(request.input_video)};
  if (!*has_audio) {
    for (std::string_view a : {"-f", "lavfi", "-i"}) args.emplace_back(a);
    args.emplace_back(kSilentAudio);
  }
  if (size) {
    args.emplace_back("-vf");
    args.push_back(scale_pad_filter(size->width, size->height));
  }
  for (std::string_view a : {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-force_key_frames"}) args.emplace_back(a);
  // The muxer starts a new segment at a key frame, so key frames are forced at the very times it
  // is told to cut. With n = 60 the expression asks for one at 0, 60, 120 and so on, since
  // n_forced counts the frames forced so far.
  args.push_back(cuts.empty() ? fmt::format("expr:gte(t,n_forced*{})", n) : cut_list);
  if (*has_audio) {
    for (std::string_view a : {"-map", "0:v:0", "-map", "0:a:0"}) args.emplace_back(a);
  } else {
    for (std::string_view a : {"-map", "0:v:0", "-map", "1:a:0", "-shortest"}) args.emplace_back(a);
  }
  for (std::string_view a : {"-ar", "44100", "-ac", "2", "-c:a", "aac", "-b:a", "192k", "-f", "segment"}) {
    args.emplace_back(a);
  }
  if (cuts.empty()) {
    args.emplace_back("-segment_time");
    args.push_back(n);
  } else {
    args.emplace_back("-segment_times");
    args.push_back(cut_list);
  }
  // Timestamps restart in each segment, so it plays from about zero, and numbering starts at 1,
  // giving part001 for the first file.
  for (std::string_view a : {"-reset_timestamps", "1", "-segment_format", "mp4", "-segment_start_number", "1", "-y"}) {
    args.emplace_back(a);
  }
  // The pattern is added after escaping, or its own percent sign would be doubled. %03d is a
  // minimum width: segment 1000 gets four digits.
  args.push_back(escape_percent(ffmpeg_file_arg(dir / prefix)) + "%03d.mp4");
  if (auto ran = run_ffmpeg(args); !ran) return std::unexpected(std::move(ran).error());

  std::vector<fs::path> produced;
  // The encoding is done by now, so a listing that breaks off midway still reports what it found.
  if (auto after = list_dir(dir, false)) {
    for (const auto& entry : *after) {
      if (is_segment_output_file(entry, prefix)) produced.push_back(entry);
    }
  } else {
    return std::unexpected(
        localized_detail_message("读取输出目录失败", "Failed to read the output directory",
                                 fmt::format("{}: {}", request.output_dir, after.error().message())));
  }
  if (produced.empty()) {
    return std::unexpected(
        localized_text("视频切片未生成任何输出文件", "Video segmentation did not generate any output files"));
  }
  // A directory listing has no set order; sorting by number puts the segments in playing order.
  sort_segment_paths(produced, prefix);
  std::vector<std::string> out;
  out.reserve(produced.size());
  for (const auto& path : produced) out.push_back(path_to_display_text(dir / path.filename()));
  log::info("quorvel_lib::media", "video cut into {} segments: {}", out.size(), request.output_dir);
  return out;
}

}  // namespace quorvel::media
