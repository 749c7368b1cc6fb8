#pragma once
// Questions ffprobe answers about a file without changing it: its duration, whether it has
// audio, the display size and metadata of its first video stream; and its modified time.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "media/tool_locator.hpp"

namespace quorvel::media {

struct VideoDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct VideoMetadata {
  std::uint64_t file_size_bytes = 0;
  double duration = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<double> frame_rate;
};

// Seconds exactly as ffprobe prints them (negative, NaN and infinite values pass through).
// Fails when the path is no regular file, ffprobe cannot run, or its output is no number.
std::expected<double, std::string> probe_media_duration(const MediaToolContext& context, std::string_view path);
std::expected<double, std::string> probe_media_duration(std::string_view path);

// probe_media_duration, with every failure turned into 0.0.
double probe_duration_or_zero(const MediaToolContext& context, std::string_view path);
double probe_duration_or_zero(std::string_view path);

std::expected<bool, std::string> probe_has_audio_stream(const MediaToolContext& context, std::string_view path);
std::expected<bool, std::string> probe_has_audio_stream(std::string_view path);

// The display size: width and height swap when the stream is rotated by +-90 or +-270 degrees.
std::expected<VideoDimensions, std::string> probe_video_dimensions(const MediaToolContext& context,
                                                                   std::string_view path);
std::expected<VideoDimensions, std::string> probe_video_dimensions(std::string_view path);

std::expected<VideoMetadata, std::string> probe_video_metadata(const MediaToolContext& context, std::string_view path);
std::expected<VideoMetadata, std::string> probe_video_metadata(std::string_view path);

// Whole milliseconds since 1970-01-01 UTC of the last write; nullopt when nothing exists at
// the (trimmed) path. A path holding a control character is refused with the invalid-path text.
std::expected<std::optional<std::uint64_t>, std::string> read_file_modified_time_ms(std::string_view path);

// "30000/1001", "25 / 1" or "29.97"; nullopt for "0/0", a zero or negative part, or no number.
std::optional<double> parse_frame_rate(std::string_view text);

// The stream's tags: "rotate" decides alone when present, else "rotation"; each a text that
// parses as a number.
std::optional<double> read_rotation_tag(const Json& stream);

// The orientation used for the display size: the tags when there are any, else the rotation
// of the stream's display-matrix side data (which is where current ffprobe versions put it).
std::optional<double> read_stream_rotation(const Json& stream);

}  // namespace quorvel::media
