#pragma once
// Re-encoding one video to H.264/AAC MP4 in a single FFmpeg run, optionally fitted to a frame
// size and with an SRT file burnt into the picture.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/probe.hpp"

namespace quorvel::media {

struct RenderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const RenderSize&) const = default;
};

// The largest frame a target size may ask for: 8192 pixels a side and 8192 x 4320 in all, the
// 8K frames. x264 needs close to 3 GB of memory for one of those.
inline constexpr std::uint32_t kMaxFrameSide = 8192;
inline constexpr std::uint64_t kMaxFramePixels = 8192ULL * 4320ULL;

// Refuses a render size beyond those bounds, naming them and the size.
std::expected<void, std::string> check_target_render_size(const RenderSize& size);

// Refuses a font size above the frame height (above kMaxFrameSide when the height is unknown):
// the glyphs FFmpeg draws grow with the square of the size.
std::expected<void, std::string> check_font_size(std::uint32_t font_size, std::optional<std::uint32_t> frame_height);

// Both sides even and at least 2; a missing side comes from the probed size, else 1280 x 720.
std::optional<RenderSize> choose_render_size(std::optional<VideoDimensions> probed,
                                             std::optional<std::uint32_t> target_width,
                                             std::optional<std::uint32_t> target_height);

// choose_render_size, refused by check_target_render_size when a target was given. Without one
// the frame is the input's own, whatever its size.
std::expected<std::optional<RenderSize>, std::string> choose_bounded_render_size(
    std::optional<VideoDimensions> probed, std::optional<std::uint32_t> target_width,
    std::optional<std::uint32_t> target_height);

std::string subtitle_force_style(std::optional<std::uint32_t> font_size, std::optional<double> max_width_ratio,
                                 std::optional<RenderSize> size);

// A path as one quoted option value of a filter (quotes included). Every character of the name
// stays what it is, a backslash included: it is a character of a file name here.
std::string escape_filter_path(const std::filesystem::path& path);

// "scale=W:H:force_original_aspect_ratio=decrease,pad=W:H:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25"
std::string scale_pad_filter(std::uint32_t width, std::uint32_t height);

struct RenderRequest {
  std::string input_video;
  std::string output_video;
  std::optional<std::string> srt_file{};
  std::optional<std::uint32_t> font_size{};
  std::optional<double> subtitle_max_width_ratio{};
  std::optional<std::uint32_t> target_width{};
  std::optional<std::uint32_t> target_height{};
};

// Checks the files, probes the input (size and audio) and gives FFmpeg's argument list. The
// output must be an absolute path; a target size and a font size must be within the bounds above.
std::expected<std::vector<std::string>, std::string> build_render_video_args(const RenderRequest& request);

std::expected<std::string, std::string> render_video_with_subtitles(const RenderRequest& request);

std::expected<std::string, std::string> merge_video_with_subtitles(const std::string& input_video,
                                                                   const std::string& srt_file,
                                                                   const std::string& output_video,
                                                                   std::optional<std::uint32_t> font_size,
                                                                   std::optional<double> subtitle_max_width_ratio);

}  // namespace quorvel::media
