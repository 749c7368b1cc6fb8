#pragma once
// Finishing clips: joining videos by stream copy through the concat demuxer, holding the last
// frame of a too-short video, and cutting a video to the length of an audio file.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::media {

namespace fs = std::filesystem;

// The path inside single quotes of a concat list line, each quote written as '\''.
std::string quote_concat_path(const fs::path& path);
// "file '{canonical path}'\n"; a path with a line break cannot stand in the list and is refused.
std::expected<std::string, std::string> concat_list_line(const fs::path& path);

std::expected<void, std::string> concat_videos(const std::vector<std::string>& video_files,
                                               const std::string& output_file);
// A new file beside the video, or nullopt when nothing had to be done.
std::expected<std::optional<std::string>, std::string> pad_video_to_duration(const std::string& video_file,
                                                                             double target_duration,
                                                                             double min_duration);
std::expected<std::string, std::string> trim_video_by_audio_duration(const std::string& video_file,
                                                                     const std::string& audio_file);

}  // namespace quorvel::media
