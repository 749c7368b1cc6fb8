#pragma once
// File operations every media job shares: input checks, output directories, temporary
// siblings, clean-up, time arguments and the form in which a path reaches FFmpeg.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::media {

namespace fs = std::filesystem;

// Succeeds when `path` names an existing regular file (links followed). Otherwise fails with
// "{role}不存在: {path}", or "{role} does not exist: {path}" with an English interface, where
// the four roles "媒体文件", "字幕文件", "输入视频文件", "输入音频文件" take their English
// form and every other role stays Chinese.
std::expected<void, std::string> require_existing_file(const fs::path& path, std::string_view role);

// Creates every missing directory above an output path.
std::expected<void, std::string> ensure_output_parent_dir(const fs::path& path);

// A path beside `path` with a random version-4 UUID name and the same extension. Creates nothing.
fs::path sibling_temp_path(const fs::path& path);

// Deletes whatever file is at `path`; every error is ignored (used for clean-up).
void remove_file_if_exists(const fs::path& path);

// Seconds rounded to milliseconds (halves away from zero), written without trailing zeros:
// 2.5 -> "2.5", 3.0 -> "3", 0.0005 -> "0.001".
std::string format_seconds_for_ffmpeg(double seconds);

// A lower-case hyphenated random version-4 UUID.
std::string random_uuid_v4();

// How a file path is handed to FFmpeg or ffprobe as an input or output argument: absolute and
// behind the file: protocol, so a name that starts with "-" is never read as an option and one
// that looks like "http:" or "concat:" is never read as another protocol.
std::string ffmpeg_file_arg(const fs::path& path);

// A path as text for the front end; what cannot be represented becomes U+FFFD.
std::string path_to_display_text(const fs::path& path);

}  // namespace quorvel::media
