/*
 * Answers questions about media files by checking the path, running ffprobe with a fixed argument
 * list and reading its text or JSON output. The dimension and metadata probes share one route:
 * run_probe, parse_probe_output, first_stream, then display_size, which applies the stream's
 * rotation. Errors from the path check and from ffprobe are handed on unchanged, while unusable
 * output gets a message of its own. The overloads without a context use the default one. The
 * modified time comes from the file system alone, without ffprobe.
 */
#include "media/probe.hpp"

#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "core/text.hpp"
#include "media/media_text.hpp"
#include "media/paths.hpp"
#include "media/process_runner.hpp"
#include "platform/process.hpp"

namespace quorvel::media {
namespace {

// Width or height: a non-negative JSON integer, low 32 bits; anything else counts as missing.
std::uint32_t read_dimension(const Json& stream, std::string_view key) {
  auto it = stream.find(key);
  // Zero stands for a missing value, and display_size relies on that to reject the stream.
  if (it == stream.end() || !it->is_number_unsigned()) return 0;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>() & 0xFFFF'FFFFU);
}

std::optional<double> read_number_text(const Json& value) {
  // Takes numbers written as JSON strings only; a bare JSON number yields nullopt, so
  // read_stream_rotation handles that form itself before calling here.
  if (!value.is_string()) return std::nullopt;
  return parse_double_strict(value.get_ref<const std::string&>());
}

bool is_quarter_turn(double degrees) {
  const double eps = std::numeric_limits<double>::epsilon();
  const double a = std::abs(degrees);
  // The tolerance is smaller than the gap between neighbouring doubles near 90, so in effect only
  // exactly 90 and 270, of either sign, match. Angles are not reduced by full turns: 450 is no
  // quarter turn here.
  return std::abs(a - 90.0) < eps || std::abs(a - 270.0) < eps;
}

// ffprobe writes no duplicate members; should a build ever do, the last one counts.
std::expected<Json, std::string> parse_probe_output(const std::string& output) {
  return parse_json_text(output, DuplicateKeys::LastWins);
}

// The first element of "streams" (the one "v:0" chose), or nullptr.
const Json* first_stream(const Json& root) {
  if (!root.is_object()) return nullptr;
  auto streams = root.find("streams");
  if (streams == root.end() || !streams->is_array() || streams->empty()) return nullptr;
  const Json& stream = streams->front();
  // The pointer refers into root, so the caller must keep the parsed document alive for as long as
  // it uses the stream.
  return stream.is_object() ? &stream : nullptr;
}

std::optional<VideoDimensions> display_size(const Json& stream) {
  const std::uint32_t w = read_dimension(stream, "width");
  const std::uint32_t h = read_dimension(stream, "height");
  if (w == 0 || h == 0) return std::nullopt;
  // A stream stored as 1920x1080 with a rotation of 90 or -90 is reported as 1080x1920. A rotation
  // of 180, or none that can be read, keeps the stored order.
  if (auto r = read_stream_rotation(stream); r && is_quarter_turn(*r)) return VideoDimensions{h, w};
  return VideoDimensions{w, h};
}

// Runs ffprobe on an existing video file and returns its raw output. The caller passes only the
// options; args is a copy of its own, and the file argument is appended after them.
std::expected<std::string, std::string> run_probe(const MediaToolContext& context, std::string_view path,
                                                  std::vector<std::string> args) {
  if (auto exists = require_existing_file(fs::path(std::string(path)), "输入视频文件"); !exists) {
    return std::unexpected(std::move(exists).error());
  }
  args.push_back(ffmpeg_file_arg(fs::path(std::string(path))));
  return run_ffprobe(context, args);
}

}  // namespace

std::expected<double, std::string> probe_media_duration(const MediaToolContext& context, std::string_view path) {
  const fs::path file{std::string(path)};
  // This probe accepts any media file and names it so in the error, which is why it does not go
  // through run_probe with its fixed video role.
  if (auto exists = require_existing_file(file, "媒体文件"); !exists) return std::unexpected(std::move(exists).error());
  const std::vector<std::string> args{"-v",
                                      "quiet",
                                      "-show_entries",
                                      "format=duration",
                                      "-of",
                                      "default=noprint_wrappers=1:nokey=1",
                                      ffmpeg_file_arg(file)};
  auto output = run_ffprobe(context, args);
  if (!output) return std::unexpected(std::move(output).error());
  // The options above make ffprobe print the bare value and a line end. parse_double_strict
  // refuses blanks, so without the trim "12.480000\n" would fail instead of giving 12.48. Text
  // such as "N/A" fails as an invalid literal.
  const std::string_view text = trim_unicode_whitespace(*output);
  if (auto value = parse_double_strict(text)) return *value;
  return std::unexpected(localized_detail_message("解析媒体时长失败", "Failed to parse media duration",
                                                  text.empty()
                                                      ? std::string_view("cannot parse float from empty string")
                                                      : std::string_view("invalid float literal")));
}

std::expected<double, std::string> probe_media_duration(std::string_view path) {
  return probe_media_duration(default_media_tool_context(), path);
}

// A caller cannot tell a failed probe from a real duration of zero. Only failures are replaced, so
// a negative or NaN duration still comes through and needs its own check.
double probe_duration_or_zero(const MediaToolContext& context, std::string_view path) {
  return probe_media_duration(context, path).value_or(0.0);
}

double probe_duration_or_zero(std::string_view path) {
  return probe_duration_or_zero(default_media_tool_context(), path);
}

// A file without audio is a successful answer of false; an error means only that the question
// could not be answered. Output of "1\n2\n" gives true, empty output gives false.
std::expected<bool, std::string> probe_has_audio_stream(const MediaToolContext& context, std::string_view path) {
  auto output = run_probe(context, path,
                          {"-v", "quiet", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0"});
  if (!output) return std::unexpected(std::move(output).error());
  // One line with an index per audio stream.
  return !trim_unicode_whitespace(*output).empty();
}

std::expected<bool, std::string> probe_has_audio_stream(std::string_view path) {
  return probe_has_audio_stream(default_media_tool_context(), path);
}

std::expected<VideoDimensions, std::string> probe_video_dimensions(const MediaToolContext& context,
                                                                   std::string_view path) {
  auto output =
      run_probe(context, path, {"-v", "quiet", "-print_format", "json", "-show_streams", "-select_streams", "v:0"});
  if (!output) return std::unexpected(std::move(output).error());
  auto root = parse_probe_output(*output);
  if (!root) {
    return std::unexpected(
        localized_detail_message("解析视频尺寸信息失败", "Failed to parse video dimensions", root.error()));
  }
  const Json* stream = first_stream(*root);
  // A file with no video stream, or with a width or height that is missing or zero, ends in the
  // error below although ffprobe itself succeeded.
  std::optional<VideoDimensions> size = stream != nullptr ? display_size(*stream) : std::nullopt;
  if (!size) {
    return std::unexpected(fmt::format(
        "{}: {}", localized_text("无法从视频中获取尺寸信息", "Unable to get dimensions from the video"), path));
  }
  return *size;
}

std::expected<VideoDimensions, std::string> probe_video_dimensions(std::string_view path) {
  return probe_video_dimensions(default_media_tool_context(), path);
}

std::expected<VideoMetadata, std::string> probe_video_metadata(const MediaToolContext& context, std::string_view path) {
  const fs::path file{std::string(path)};
  // run_probe repeats this check, but it has to come first here as well: otherwise a missing file
  // would fail at the size query with a different message.
  if (auto exists = require_existing_file(file, "输入视频文件"); !exists) {
    return std::unexpected(std::move(exists).error());
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) {
    return std::unexpected(localized_detail_message("读取视频文件大小失败", "Failed to read the video file size",
                                                    platform::os_error_text(ec)));
  }
  auto output = run_probe(context, path,
                          {"-v", "quiet", "-print_format", "json", "-show_entries",
                           "format=duration:stream=width,height,r_frame_rate,avg_frame_rate:stream_tags=rotate,"
                           "rotation:stream_side_data=rotation",
                           "-select_streams", "v:0"});
  if (!output) return std::unexpected(std::move(output).error());
  auto root = parse_probe_output(*output);
  if (!root) {
    return std::unexpected(
        localized_detail_message("解析视频元信息失败", "Failed to parse video metadata", root.error()));
  }
  const Json* stream = first_stream(*root);
  std::optional<VideoDimensions> dimensions = stream != nullptr ? display_size(*stream) : std::nullopt;
  if (!dimensions) {
    return std::unexpected(
        fmt::format("{}: {}", localized_text("无法从视频中获取元信息", "Unable to get metadata from the video"), path));
  }

  // From here on stream is not null, because dimensions can hold a value only if a stream was
  // found. What follows is optional: a missing or unreadable duration stays 0.0, and a missing
  // frame rate stays empty, without failing the call.
  VideoMetadata meta;
  meta.file_size_bytes = static_cast<std::uint64_t>(size);
  meta.width = dimensions->width;
  meta.height = dimensions->height;
  if (auto format = root->find("format"); format != root->end() && format->is_object()) {
    if (auto duration = format->find("duration"); duration != format->end()) {
      meta.duration = read_number_text(*duration).value_or(0.0);
    }
  }
  // The average rate is preferred and the other is the fallback. With "0/0" for avg_frame_rate and
  // "25/1" for r_frame_rate, the first parse gives nullopt and the result is 25.
  for (std::string_view key : {"avg_frame_rate", "r_frame_rate"}) {
    auto rate = stream->find(key);
    if (rate == stream->end() || !rate->is_string()) continue;
    if (auto parsed = parse_frame_rate(rate->get_ref<const std::string&>())) {
      meta.frame_rate = parsed;
      break;
    }
  }
  return meta;
}

std::expected<VideoMetadata, std::string> probe_video_metadata(std::string_view path) {
  return probe_video_metadata(default_media_tool_context(), path);
}

// There are three outcomes to keep apart: a time, an empty optional when nothing is there, and an
// error when the file's state could not be determined.
std::expected<std::optional<std::uint64_t>, std::string> read_file_modified_time_ms(std::string_view path) {
  const fs::path file{std::string(trim_unicode_whitespace(path))};
  if (auto clean = require_clean_path(file); !clean) return std::unexpected(std::move(clean).error());
  // Only "no such entry" (a dangling link included) answers that there is no file. One whose
  // status cannot be read (a link loop, no access on the way) is there: the caller that takes
  // "none" for a file to make anew must not get it.
  std::error_code ec;
  const auto status = fs::status(file, ec);
  // This test must come before the one on ec, since a missing file may set the error code too and
  // would then be reported as a failure.
  if (status.type() == fs::file_type::not_found) return std::optional<std::uint64_t>{};
  if (ec) {
    return std::unexpected(
        fmt::format("读取文件修改时间失败: {}: {}", path_text_lossy(file), platform::os_error_text(ec)));
  }
  // A file that disappears after the status check makes this call fail, which is answered as an
  // error and not as an empty result.
  const auto written = fs::last_write_time(file, ec);
  if (ec) return std::unexpected(fmt::format("读取文件修改时间失败: {}", platform::os_error_text(ec)));
  // The epoch of file_clock is up to the library, so its raw count is no Unix time until it is
  // converted to the system clock.
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  // The result is unsigned, so a time before 1970 would turn into a huge positive number if it
  // reached the cast below.
  if (since_epoch < std::chrono::system_clock::duration::zero()) {
    return std::unexpected(fmt::format("文件修改时间无效: {}", "time is before the Unix epoch"));
  }
  // Below a millisecond is dropped; the count cannot exceed 64 bits from a 64-bit tick count.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(ms));
}

std::optional<double> parse_frame_rate(std::string_view text) {
  const std::string_view t = trim_unicode_whitespace(text);
  if (t.empty() || t == "0/0") return std::nullopt;
  if (const auto slash = t.find('/'); slash != std::string_view::npos) {
    auto numerator = parse_double_strict(trim_unicode_whitespace(t.substr(0, slash)));
    auto denominator = parse_double_strict(trim_unicode_whitespace(t.substr(slash + 1)));
    // Written as !(x > 0.0) so that NaN is refused along with zero and negative values, which x <=
    // 0.0 would let through. "30000/1001" passes and gives about 29.97.
    if (!numerator || !denominator || !(*numerator > 0.0) || !(*denominator > 0.0)) return std::nullopt;
    return *numerator / *denominator;
  }
  auto rate = parse_double_strict(t);
  if (!rate || !(*rate > 0.0)) return std::nullopt;
  return rate;
}

std::optional<double> read_rotation_tag(const Json& stream) {
  if (!stream.is_object()) return std::nullopt;
  auto tags = stream.find("tags");
  if (tags == stream.end() || !tags->is_object()) return std::nullopt;
  // The return is unconditional: a "rotate" that does not parse gives nullopt even if a readable
  // "rotation" stands beside it.
  if (auto rotate = tags->find("rotate"); rotate != tags->end()) return read_number_text(*rotate);
  if (auto rotation = tags->find("rotation"); rotation != tags->end()) return read_number_text(*rotation);
  return std::nullopt;
}

std::optional<double> read_stream_rotation(const Json& stream) {
  if (!stream.is_object()) return std::nullopt;
  if (auto tags = stream.find("tags");
      tags != stream.end() && tags->is_object() && (tags->contains("rotate") || tags->contains("rotation"))) {
    // Once either tag exists the side data is not consulted, even if the tag cannot be read. A
    // "rotate" of "abc" beside a matrix rotation of -90 gives nullopt, and display_size then
    // leaves width and height unswapped.
    return read_rotation_tag(stream);
  }
  auto side_data = stream.find("side_data_list");
  if (side_data == stream.end() || !side_data->is_array()) return std::nullopt;
  for (const Json& entry : *side_data) {
    if (!entry.is_object()) continue;
    // With "-show_streams" each entry names its type; the metadata request asks for the
    // rotation alone and gets untyped entries.
    if (auto type = entry.find("side_data_type");
        type != entry.end() && (!type->is_string() || type->get_ref<const std::string&>() != "Display Matrix")) {
      continue;
    }
    auto rotation = entry.find("rotation");
    if (rotation == entry.end()) continue;
    // A JSON number is returned as it is, sign included, since is_quarter_turn takes the absolute
    // value. A text that does not parse falls through to the next entry, so one unreadable entry
    // does not end the search.
    if (rotation->is_number()) return rotation->get<double>();
    if (auto parsed = read_number_text(*rotation)) return parsed;
  }
  return std::nullopt;
}

}  // namespace quorvel::media
