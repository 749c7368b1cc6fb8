#pragma once
// Single frames of a video as images, and a short reference video made from a still image and
// a voice sample.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::media {

// "{stem}_first_frame.jpg" / "{stem}_last_frame.jpg" beside the video ("video" when the path
// has no file name).
std::filesystem::path default_frame_image_path(const std::filesystem::path& video, std::string_view suffix);

std::expected<std::string, std::string> extract_first_frame(const std::string& video,
                                                            const std::optional<std::string>& output_image);
std::expected<std::string, std::string> extract_last_frame(const std::string& video,
                                                           const std::optional<std::string>& output_image);

inline constexpr double kDefaultReferenceVideoSeconds = 4.0;

// The maximum may not exceed 24 hours; the output must be an absolute .mp4 path.
std::expected<std::string, std::string> create_reference_video_from_image_and_audio(const std::string& image,
                                                                                    const std::string& audio,
                                                                                    const std::string& output_video,
                                                                                    double max_seconds);

}  // namespace quorvel::media
