/*
 * Burns a text label into the top left corner of a video by re-encoding it with an FFmpeg drawtext
 * filter. The job checks its paths, label and font size first, then builds the filter and runs
 * FFmpeg, so bad input is refused before any encoding starts. While the filter is built, a font is
 * chosen from an environment setting, then from asset directories, then from a list of known
 * system files. When none of these yields a font, the filter is built without a font file. No
 * state is kept between calls.
 */
#include "media/video_label.hpp"

#include <algorithm>
#include <array>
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
#include "platform/process_info.hpp"

namespace quorvel::media {
namespace {

// Entries must be lower case, because they are searched for inside a lower-cased file name. Their
// order has no effect.
constexpr std::array<std::string_view, 12> kFontKeywords{"sourcehan", "source-han", "noto",  "cjk",
                                                         "pingfang",  "hiragino",   "heiti", "simhei",
                                                         "simsun",    "msyh",       "yahei", "wqy"};

// Looks for a keyword anywhere in the name, so "NotoSansCJK-Regular.ttc" matches through "noto". A
// name that is not valid UTF-8 does not match.
bool matches_font_keyword(const fs::path& path) {
  const std::string name = path.filename().native();
  if (!platform::is_valid_utf8(name)) return false;
  const std::string lower = ascii_lower(name);
  return std::any_of(kFontKeywords.begin(), kFontKeywords.end(),
                     [&](std::string_view k) { return lower.find(k) != std::string::npos; });
}

// Looks at this directory only, not below it. A keyword match wins over sort order: with
// "Arial.ttf" and "msyh.ttc" the second is returned, and Arial would be chosen only if nothing
// matched.
std::optional<fs::path> font_in_dir(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> fonts;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A read error midway ends the scan, but the fonts gathered so far still count.
    if (ec) break;
    if (is_label_font_file(it->path())) fonts.push_back(it->path());
  }
  if (fonts.empty()) return std::nullopt;
  // Directory iteration has no defined order; without sorting, the same set of fonts could give
  // different choices on different machines.
  std::stable_sort(fonts.begin(), fonts.end());
  for (const auto& font : fonts) {
    if (matches_font_keyword(font)) return font;
  }
  return fonts.front();
}

}  // namespace

// The order of the directories is their priority, since the first one that holds a font wins. For
// an executable in /opt/app/bin they are, after the working directory's, bin/assets/fonts,
// bin/Resources/assets/fonts and Resources/assets/fonts, the last directly under /opt/app.
LabelFontSources default_label_font_sources() {
  LabelFontSources sources;
  sources.env_font = platform::system_environment().get("QUORVEL_VIDEO_LABEL_FONT");
  if (auto cwd = platform::current_directory()) sources.font_dirs.push_back(*cwd / "assets" / "fonts");
  if (auto exe = platform::executable_path(); exe && exe->has_parent_path()) {
    const fs::path dir = exe->parent_path();
    sources.font_dirs.push_back(dir / "assets" / "fonts");
    sources.font_dirs.push_back(dir / "Resources" / "assets" / "fonts");
    // The parent of the root directory is the root itself, so the comparison avoids listing the
    // same place twice.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
      sources.font_dirs.push_back(dir.parent_path() / "Resources" / "assets" / "fonts");
    }
  }
  sources.fallback_files = {
      "C:/Windows/Fonts/msyh.ttc",
      "C:/Windows/Fonts/msyh.ttf",
      "C:/Windows/Fonts/simhei.ttf",
      "C:/Windows/Fonts/simsun.ttc",
      // This system's CJK fonts (Debian: fonts-noto-cjk, fonts-wqy-*), after the Windows ones.
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
      "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
      "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
      "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
  };
  return sources;
}

// Judges by name alone and does not touch the disk. The extension includes its dot, so a length
// below 2 means there is none or just a dot; "A.TTF" passes because case is ignored.
bool is_label_font_file(const fs::path& path) {
  const std::string ext = path.extension().native();
  if (ext.size() < 2 || !platform::is_valid_utf8(ext)) return false;
  const std::string lower = ascii_lower(std::string_view(ext).substr(1));
  return lower == "ttf" || lower == "ttc" || lower == "otf";
}

std::optional<fs::path> first_existing_file(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

// A configured font that is blank, not valid UTF-8 or not a regular file is passed over without an
// error, and the search goes on. The result is nullopt only when the directories and the fallback
// files give nothing either.
std::optional<fs::path> choose_label_font(const LabelFontSources& sources) {
  if (sources.env_font && platform::is_valid_utf8(*sources.env_font)) {
    const std::string_view trimmed = trim_unicode_whitespace(*sources.env_font);
    std::error_code ec;
    if (!trimmed.empty() && fs::is_regular_file(fs::path(std::string(trimmed)), ec)) {
      return fs::path(std::string(trimmed));
    }
  }
  for (const auto& dir : sources.font_dirs) {
    if (auto font = font_in_dir(dir)) return font;
  }
  return first_existing_file(sources.fallback_files);
}

// Colons separate the options of a filter, so the label and the font path both go through quoting;
// unquoted, a colon in either would start a new option. The size is written as given, and
// apply_video_label checks it beforehand.
std::string drawtext_filter(std::string_view text, std::uint32_t font_size, const std::optional<fs::path>& font) {
  // expansion=none: "%{...}" in a label is text, never a function FFmpeg evaluates.
  std::string filter = fmt::format(
      "drawtext=text={}:expansion=none:fontsize={}:fontcolor=white:x=10:y=10:shadowcolor=black:shadowx=1:shadowy=1",
      quote_filter_value(text), font_size);
  // FreeType opens the font by plain file name, not as a URL.
  if (font) filter += ":fontfile=" + quote_filter_value(path_to_display_text(*font));
  return filter;
}

// The font is looked up again on each call, so a font file added to one of the directories is
// picked up without a restart.
std::string build_video_label_filter(std::string_view text, std::uint32_t font_size) {
  return drawtext_filter(text, font_size, choose_label_font(default_label_font_sources()));
}

std::expected<std::string, std::string> apply_video_label(const std::string& input_video,
                                                          const std::string& output_video, const std::string& text,
                                                          std::uint32_t font_size) {
  if (auto ok = require_existing_file(input_video, "输入视频文件"); !ok) return std::unexpected(ok.error());
  if (auto ok = require_output_path(output_video); !ok) return std::unexpected(ok.error());
  // This has to come before the run: FFmpeg gets -y and would overwrite its own input while still
  // reading it.
  if (is_same_path_or_file(input_video, output_video))
    return std::unexpected(output_overwrites_input_text(output_video));
  if (auto ok = ensure_output_parent_dir(output_video); !ok) return std::unexpected(ok.error());
  const std::string_view label = trim_unicode_whitespace(text);
  if (label.empty()) return std::unexpected(localized_text("标识文本不能为空", "The label text cannot be empty"));
  // The label is drawn into the input's frames, so their height bounds the size.
  std::optional<std::uint32_t> frame_height;
  // A failed probe does not stop the job; the size is then checked without a frame height.
  if (auto dims = probe_video_dimensions(input_video)) frame_height = dims->height;
  if (auto ok = check_font_size(font_size, frame_height); !ok) return std::unexpected(ok.error());
  // Drawing on the frames rules out copying the video stream, hence the encoder. Audio is encoded
  // again as well, to AAC at 192 kbit/s. Each argument is its own list element, so blanks in a
  // path or label do not split it.
  const std::vector<std::string> args{"-i",       ffmpeg_file_arg(input_video),
                                      "-vf",      build_video_label_filter(label, font_size),
                                      "-c:v",     "libx264",
                                      "-pix_fmt", "yuv420p",
                                      "-c:a",     "aac",
                                      "-b:a",     "192k",
                                      "-y",       ffmpeg_file_arg(output_video)};
  if (auto ran = run_ffmpeg(args); !ran) return std::unexpected(std::move(ran).error());
  log::info("quorvel_lib::media", "video label applied: {}", output_video);
  return output_video;
}

}  // namespace quorvel::media
