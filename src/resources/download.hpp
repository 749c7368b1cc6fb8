#pragma once
// The download-and-install step of the bootstrap, and the runnability checks of a tool
// directory.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/process_limiter.hpp"
#include "resources/http_fetch.hpp"
#include "resources/manifest.hpp"
#include "resources/progress.hpp"

namespace quorvel::resources {

struct DownloadRequest {
  ProgressSink sink;
  fs::path resource_root;  // temp/download_ffmpeg_<uuid> is made here
  fs::path tool_dir;
  const ToolManifest* entry = nullptr;
  std::string platform{kToolPlatform};
  std::optional<std::string> ui_language;
  HttpLimits http;
  media::MediaProcessLimiter* limiter = nullptr;  // nullptr: the process-wide one
};

// Progress of a known-length download: 50..94 and its message in the caller's language.
std::int32_t download_progress(std::uint64_t downloaded, std::uint64_t total);
std::string download_progress_message(std::uint64_t downloaded, std::uint64_t total, bool english);

// Streams the package into a fresh download directory (hashing it when the manifest gives a
// SHA-256), installs it, and removes the download directory. A failed download, a wrong
// checksum or a broken package leave the installed tools as they were; a package whose tools
// do not run replaces only tools that do not run either, and then without ".version.json".
// Blocks.
std::expected<void, std::string> bootstrap_ffmpeg(const DownloadRequest& request);

// ffmpeg.exe, ffmpeg, bin/ffmpeg.exe, bin/ffmpeg (for tool "ffmpeg"): the first regular file
// that answers "-version" with 0 makes it true.
bool tool_binary_runnable(const fs::path& dir, std::string_view tool, media::MediaProcessLimiter& limiter);
// ffmpeg, and ffprobe only when ffmpeg runs.
bool tools_dir_runnable(const fs::path& dir, media::MediaProcessLimiter& limiter);

}  // namespace quorvel::resources
