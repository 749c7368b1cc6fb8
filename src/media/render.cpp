/*
 * Builds and runs the FFmpeg command that re-encodes a video, fits it to a frame and can draw
 * subtitles on it. build_render_video_args checks the paths, probes the input and settles the
 * frame size before it assembles the filters and arguments; render_video_with_subtitles runs that
 * list and returns the output path. The frame size comes first because the scaling, the font size
 * bound and the subtitle style depend on it.
 */
#include "media/render.hpp"

#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "core/error.hpp"
#include "core/log.hpp"
#include "media/job_support.hpp"
#include "media/paths.hpp"
#include "media/process_runner.hpp"

namespace quorvel::media {
namespace {

constexpr std::uint32_t kFallbackWidth = 1280;
constexpr std::uint32_t kFallbackHeight = 720;
constexpr std::uint32_t kPortraitFontSize = 22;
constexpr std::uint32_t kLandscapeFontSize = 24;
constexpr std::string_view kSilentAudio = "anullsrc=channel_layout=stereo:sample_rate=44100";

// Rounds down to an even number, with 2 as the floor: 1081 gives 1080, and 0 or 1 gives 2. The
// yuv420p output halves the colour planes in both directions, so libx264 refuses odd sides.
std::uint32_t even(std::uint32_t value) { return value < 2 ? 2 : value - value % 2; }

// Splits the width that the text leaves free between both sides: a ratio of 0.8 at width 1280
// leaves 256, so 128 a side. A ratio of 1 or more, zero, negative or NaN gives no margin.
std::uint32_t side_margin(double ratio, std::uint32_t width) {
  if (!std::isfinite(ratio) || ratio <= 0.0 || ratio >= 1.0) return 0;
  const double m = std::round((1.0 - ratio) * static_cast<double>(width) * 0.5);
  if (m <= 0.0) return 0;
  if (m >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(m);
}

}  // namespace

std::expected<void, std::string> check_target_render_size(const RenderSize& size) {
  // Both tests are needed: 8192×8192 passes the side limit but has 67,108,864 pixels, above the
  // 35,389,440 allowed.
  if (size.width <= kMaxFrameSide && size.height <= kMaxFrameSide &&
      std::uint64_t{size.width} * size.height <= kMaxFramePixels) {
    return {};
  }
  return std::unexpected(localized_detail_message(
      "目标画面尺寸每边不能超过 8192 像素，总计不能超过 8192×4320 像素，当前值",
      "The target frame size must be at most 8192 pixels a side and 8192×4320 pixels in all. Current value",
      fmt::format("{}×{}", size.width, size.height)));
}

std::expected<void, std::string> check_font_size(std::uint32_t font_size, std::optional<std::uint32_t> frame_height) {
  if (font_size <= frame_height.value_or(kMaxFrameSide)) return {};
  if (frame_height) {
    return std::unexpected(localized_detail_message(
        fmt::format("字号不能超过画面高度（{} 像素），当前值", *frame_height),
        fmt::format("The font size must be at most the frame height ({} pixels). Current value", *frame_height),
        std::to_string(font_size)));
  }
  return std::unexpected(localized_detail_message(
      fmt::format("字号不能超过最大画面高度（{} 像素），当前值", kMaxFrameSide),
      fmt::format("The font size must be at most the largest frame height ({} pixels). Current value", kMaxFrameSide),
      std::to_string(font_size)));
}

// A side without a target keeps the probed length and is not derived from the aspect ratio: a
// target height of 720 for a 1920×1080 input gives 1920×720, and scale_pad_filter fills the rest
// with bars. With neither a target nor a probe result there is no size.
std::optional<RenderSize> choose_render_size(std::optional<VideoDimensions> probed,
                                             std::optional<std::uint32_t> target_width,
                                             std::optional<std::uint32_t> target_height) {
  if (target_width) {
    const std::uint32_t height = target_height ? even(*target_height) : probed ? even(probed->height) : kFallbackHeight;
    return RenderSize{even(*target_width), height};
  }
  if (target_height) return RenderSize{probed ? even(probed->width) : kFallbackWidth, even(*target_height)};
  if (probed) return RenderSize{even(probed->width), even(probed->height)};
  return std::nullopt;
}

std::expected<std::optional<RenderSize>, std::string> choose_bounded_render_size(
    std::optional<VideoDimensions> probed, std::optional<std::uint32_t> target_width,
    std::optional<std::uint32_t> target_height) {
  const auto size = choose_render_size(probed, target_width, target_height);
  // The check sees the rounded size, so a target width of 8193 passes as 8192. One target is
  // enough to bring the other side under the check, even where that side was probed.
  if (size && (target_width || target_height)) {
    if (auto ok = check_target_render_size(*size); !ok) return std::unexpected(std::move(ok).error());
  }
  return size;
}

std::string subtitle_force_style(std::optional<std::uint32_t> font_size, std::optional<double> max_width_ratio,
                                 std::optional<RenderSize> size) {
  std::string margins;
  bool portrait = false;
  if (size) {
    // A square frame, like an unknown size, takes the landscape style.
    portrait = size->width < size->height;
    // A missing ratio counts as 1.0, which gives a margin of 0 and leaves both fields out. A frame
    // 1080 wide with ratio 0.9 gets 54 on both sides.
    if (const auto m = side_margin(max_width_ratio.value_or(1.0), size->width); m != 0) {
      margins = fmt::format(",MarginL={},MarginR={}", m, m);
    }
  }
  if (portrait) {
    return fmt::format(
        "FontSize={},PrimaryColour=&HFFFFFF,OutlineColour=&H4D000000,Outline=1,Alignment=2,WrapStyle=0{},MarginV=60",
        font_size.value_or(kPortraitFontSize), margins);
  }
  return fmt::format("FontSize={},PrimaryColour=&HFFFFFF,OutlineColour=&H000000,Outline=2,Alignment=2,WrapStyle=0{}",
                     font_size.value_or(kLandscapeFontSize), margins);
}

std::string escape_filter_path(const std::filesystem::path& path) {
  return quote_filter_value(path_to_display_text(path));
}

// Resizes the picture until it fits inside the frame, then centres it: 1440×1080 in 1280×720
// becomes 960×720 with bars of 160 pixels left and right. setsar=1 makes the pixels square, and
// fps=25 sets a constant rate whatever the input had.
std::string scale_pad_filter(std::uint32_t width, std::uint32_t height) {
  return fmt::format(
      "scale={w}:{h}:force_original_aspect_ratio=decrease,pad={w}:{h}:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25",
      fmt::arg("w", width), fmt::arg("h", height));
}

std::expected<std::vector<std::string>, std::string> build_render_video_args(const RenderRequest& request) {
  if (auto ok = require_existing_file(request.input_video, "输入视频文件"); !ok) return std::unexpected(ok.error());
  if (request.srt_file) {
    if (auto ok = require_existing_file(*request.srt_file, "字幕文件"); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = require_output_path(request.output_video); !ok) return std::unexpected(ok.error());
  // FFmpeg truncates its output before it has read the input.
  if (is_same_path_or_file(request.output_video, request.input_video) ||
      (request.srt_file && is_same_path_or_file(request.output_video, *request.srt_file))) {
    return std::unexpected(output_overwrites_input_text(request.output_video));
  }
  if (auto ok = ensure_output_parent_dir(request.output_video); !ok) return std::unexpected(ok.error());

  std::optional<VideoDimensions> probed;
  // A failed size probe is tolerated: without a target there is then no scaling. The audio probe
  // below must succeed, because its answer decides which streams are mapped.
  if (auto dims = probe_video_dimensions(request.input_video)) probed = *dims;
  auto bounded = choose_bounded_render_size(probed, request.target_width, request.target_height);
  if (!bounded) return std::unexpected(std::move(bounded).error());
  const auto size = *bounded;
  if (request.srt_file && request.font_size) {
    const auto height = size ? std::optional<std::uint32_t>(size->height) : std::nullopt;
    if (auto ok = check_font_size(*request.font_size, height); !ok) return std::unexpected(ok.error());
  }
  auto has_audio = probe_has_audio_stream(request.input_video);
  if (!has_audio) return std::unexpected(std::move(has_audio).error());

  std::vector<std::string> chain;
  // Scaling comes before the subtitles, so the text is drawn on the finished frame, bars included,
  // and is not resized with the picture.
  if (size) chain.push_back(scale_pad_filter(size->width, size->height));
  if (request.srt_file) {
    // The subtitles filter opens its file as a URL: the file: form keeps a name with a colon
    // from being read as a protocol.
    chain.push_back(fmt::format(
        "subtitles=filename={}:force_style={}", quote_filter_value(ffmpeg_file_arg(*request.srt_file)),
        quote_filter_value(subtitle_force_style(request.font_size, request.subtitle_max_width_ratio, size))));
  }

  std::vector<std::string> args{"-i", ffmpeg_file_arg(request.input_video)};
  // The silent source becomes input 1, which -map 1:a:0 below relies on, so it must follow the
  // video as input 0.
  if (!*has_audio) {
    for (std::string_view a : {"-f", "lavfi", "-i"}) args.emplace_back(a);
    args.emplace_back(kSilentAudio);
  }
  if (!chain.empty()) {
    args.emplace_back("-vf");
    args.push_back(fmt::format("{}", fmt::join(chain, ",")));
  }
  for (std::string_view a : {"-c:v", "libx264", "-pix_fmt", "yuv420p"}) args.emplace_back(a);
  if (*has_audio) {
    for (std::string_view a : {"-map", "0:v:0", "-map", "0:a:0"}) args.emplace_back(a);
  } else {
    // The silent source has no end, so -shortest stops the output with the video.
    for (std::string_view a : {"-map", "0:v:0", "-map", "1:a:0", "-shortest"}) args.emplace_back(a);
  }
  for (std::string_view a : {"-ar", "44100", "-ac", "2", "-c:a", "aac", "-b:a", "192k", "-y"}) args.emplace_back(a);
  args.push_back(ffmpeg_file_arg(request.output_video));
  return args;
}

// FFmpeg's standard output is dropped; success returns the output path as the request gave it.
std::expected<std::string, std::string> render_video_with_subtitles(const RenderRequest& request) {
  auto args = build_render_video_args(request);
  if (!args) return std::unexpected(std::move(args).error());
  if (auto ran = run_ffmpeg(*args); !ran) return std::unexpected(std::move(ran).error());
  log::info("quorvel_lib::media", "video rendered{}: {}", request.srt_file ? " with subtitles" : "",
            request.output_video);
  return request.output_video;
}

// Without target sides the frame keeps the probed size, rounded to even, and skips the frame
// bounds; the font size is still held to its bound.
std::expected<std::string, std::string> merge_video_with_subtitles(const std::string& input_video,
                                                                   const std::string& srt_file,
                                                                   const std::string& output_video,
                                                                   std::optional<std::uint32_t> font_size,
                                                                   std::optional<double> subtitle_max_width_ratio) {
  return render_video_with_subtitles(RenderRequest{.input_video = input_video,
                                                   .output_video = output_video,
                                                   .srt_file = srt_file,
                                                   .font_size = font_size,
                                                   .subtitle_max_width_ratio = subtitle_max_width_ratio,
                                                   .target_width = std::nullopt,
                                                   .target_height = std::nullopt});
}

}  // namespace quorvel::media
