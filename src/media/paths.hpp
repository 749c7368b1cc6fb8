#pragma once
// File operations every media job shares: input checks, output directories, temporary
// siblings, clean-up, time arguments and the form in which a path reaches FFmpeg.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::media {

namespace fs = std::filesystem;

// "无效的路径: {path}" / "Invalid path: {path}", control characters of the path shown as U+FFFD.
std::string invalid_path_text(const fs::path& path);

// Refuses a path from the page that holds NUL or another ASCII control character with
// invalid_path_text: the system cuts a path at NUL, so the file opened or written would not be
// the one the answer names.
std::expected<void, std::string> require_clean_path(const fs::path& path);

// A path a job writes to (or beside): clean, and absolute. A relative path would resolve
// against the working directory, which for a desktop program is wherever it was started from.
std::expected<void, std::string> require_output_path(const fs::path& path);

// Succeeds when `path` names an existing regular file (links followed). A path refused by
// require_clean_path fails with its text before the file is looked for. Otherwise fails with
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
