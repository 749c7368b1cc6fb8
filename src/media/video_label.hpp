#pragma once
// A short text label drawn into the top-left corner of every frame of a video.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::media {

namespace fs = std::filesystem;

// Where a label font is sought, in order: a file named by the variable, the font directories,
// then the fixed fallback files.
struct LabelFontSources {
  std::optional<std::string> env_font;  // QUORVEL_VIDEO_LABEL_FONT as set
  std::vector<fs::path> font_dirs;
  std::vector<fs::path> fallback_files;
};

// The variable, "assets/fonts" under the working directory and beside the executable (also
// under "Resources"), then the Windows CJK fonts and, after them, this system's CJK fonts.
LabelFontSources default_label_font_sources();

bool is_label_font_file(const fs::path& path);
std::optional<fs::path> first_existing_file(const std::vector<fs::path>& paths);
std::optional<fs::path> choose_label_font(const LabelFontSources& sources);

// The text is drawn literally: no expansion, and no character of it can end the value.
std::string drawtext_filter(std::string_view text, std::uint32_t font_size, const std::optional<fs::path>& font);
std::string build_video_label_filter(std::string_view text, std::uint32_t font_size);

// The output must be an absolute path; the font size may not exceed the input's frame height.
std::expected<std::string, std::string> apply_video_label(const std::string& input_video,
                                                          const std::string& output_video, const std::string& text,
                                                          std::uint32_t font_size);

}  // namespace quorvel::media
