#pragma once
// One video cut into consecutive MP4 segments STEM_part001.mp4, STEM_part002.mp4, ... by a
// single FFmpeg run with the segment muxer.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::media {

namespace fs = std::filesystem;

// Cut times (seconds, whole milliseconds) so that the last segment is at least `min_seconds`
// long; empty when the video fits in one segment, or its length is unknown or past 24 hours.
std::expected<std::vector<double>, std::string> plan_segment_cut_times(double total_seconds,
                                                                       std::uint32_t segment_seconds,
                                                                       std::uint32_t min_seconds);

std::string join_cut_times(const std::vector<double>& cut_times);

// A regular file whose name starts with `prefix` and ends in ".mp4" in any letter case.
bool is_segment_output_file(const fs::path& path, std::string_view prefix);

// The number after the prefix ("007" -> 7); nullopt when the rest is no "{digits}.mp4".
std::optional<std::uint64_t> segment_number(std::string_view file_name, std::string_view prefix);

// Segment files in playing order: by their number, then by name for the others.
void sort_segment_paths(std::vector<fs::path>& paths, std::string_view prefix);

struct SegmentRequest {
  std::string input_video;
  std::string output_dir;
  std::string output_file_stem;
  std::uint32_t segment_seconds = 0;
  std::optional<std::uint32_t> min_segment_seconds{};
  std::optional<std::uint32_t> target_width{};
  std::optional<std::uint32_t> target_height{};
};

// outputDir must be an absolute path, the stem a plain name (no "/", "..", or control
// characters), and a target size within the render bounds.
std::expected<std::vector<std::string>, std::string> preprocess_video_segments(const SegmentRequest& request);

}  // namespace quorvel::media
