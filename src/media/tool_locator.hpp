#pragma once
// Finding the ffmpeg and ffprobe executables. A candidate counts only once it has run
// "-version" and exited with 0; the answer is cached per tool and search context, and a cached
// path is trusted again without a run as long as it still names an executable file.
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/process_limiter.hpp"
#include "platform/environment.hpp"

namespace quorvel::media {

namespace fs = std::filesystem;

// Located paths, keyed by media_tool_cache_key. Entries are replaced or dropped one at a time;
// the lock is held only for a lookup, removal or insertion, never while a candidate runs.
class MediaToolPathCache {
 public:
  std::optional<fs::path> find(const std::string& key) const;
  void remember(const std::string& key, const fs::path& path);
  void forget(const std::string& key);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, fs::path> paths_;  // guarded by mutex_
};

MediaToolPathCache& media_tool_path_cache();

// Everything a tool run depends on besides its arguments. The pointers default to the
// process-wide objects; tests point them at their own.
struct MediaToolContext {
  std::vector<fs::path> search_dirs;
  const platform::Environment* env = nullptr;  // nullptr: the process environment
  MediaProcessLimiter* limiter = nullptr;      // nullptr: media_process_limiter()
  MediaToolPathCache* cache = nullptr;         // nullptr: media_tool_path_cache()
  // The fixed install locations come last; tests switch them off to stand for a system that
  // has no FFmpeg at all.
  bool search_fixed_dirs = true;

  const platform::Environment& environment() const;
  MediaProcessLimiter& process_limiter() const;
  MediaToolPathCache& path_cache() const;
};

// resource_search_dirs() without its working-directory entry: a program planted in whatever
// directory we were started from must never be run as a media tool.
std::vector<fs::path> tool_search_dirs();

// tool_search_dirs() with the process-wide environment, limiter and cache.
MediaToolContext default_media_tool_context();

// tool, U+001F, QUORVEL_FFMPEG_DIR as set (empty when unset), U+001F, the search dirs joined
// by U+001F.
std::string media_tool_cache_key(std::string_view tool, const platform::Environment& env,
                                 std::span<const fs::path> search_dirs);

// Search order: QUORVEL_FFMPEG_DIR (trimmed); for each search dir d: d/tools/ffmpeg,
// d/tools/ffmpeg/bin, d; the absolute directories of PATH; /usr/local/bin, /opt/homebrew/bin,
// /usr/bin, /bin, /snap/bin. Relative directories (and empty PATH entries) are skipped, so
// the working directory is never searched. nullopt when nothing passes; a miss is not cached.
std::optional<fs::path> locate_media_tool(const MediaToolContext& context, std::string_view tool);

// The same, failing with the not-found text of the interface language.
std::expected<fs::path, std::string> locate_ffmpeg(const MediaToolContext& context);
std::expected<fs::path, std::string> locate_ffprobe(const MediaToolContext& context);

// An existing regular file (links followed) that we may execute.
bool is_executable_file(const fs::path& path);

// True when the file is executable and "path -version" exits with 0. Runs under a permit of
// `limiter`, with all three standard streams on the null device.
bool probe_media_tool(const fs::path& path, MediaProcessLimiter& limiter);

void remember_media_tool_path(MediaToolPathCache& cache, const std::string& key, const fs::path& path);

struct MediaToolPaths {
  std::string ffmpeg;
  std::string ffprobe;
};

// ffmpeg first, then ffprobe; the first not-found text ends it.
std::expected<MediaToolPaths, std::string> media_tool_paths(const MediaToolContext& context);

}  // namespace quorvel::media
