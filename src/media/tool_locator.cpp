/*
 * Finds a working media executable by trying candidate paths in a fixed order and running each one
 * that qualifies. A search first asks the cache under a key built from the tool name and the
 * search settings, then walks the configured directory, the search directories, PATH and the fixed
 * install places. The first candidate that passes its probe is stored under that key and returned.
 * The environment, process limiter and cache come from the context, which falls back to
 * process-wide objects, so a caller can replace them one by one. Only the cache changes here, and
 * its mutex guards it.
 */
#include "media/tool_locator.hpp"

#include <unistd.h>

#include <array>
#include <system_error>

#include "core/config_dir.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "media/media_text.hpp"
#include "media/paths.hpp"
#include "platform/process.hpp"
#include "platform/process_info.hpp"

namespace quorvel::media {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::media";
constexpr char kKeySeparator = '\x1F';

// Install places of the common package managers, tried last.
constexpr std::array<std::string_view, 5> kFixedDirs{"/usr/local/bin", "/opt/homebrew/bin", "/usr/bin", "/bin",
                                                     "/snap/bin"};

// Tries one candidate; on success caches and returns its canonical form.
std::optional<fs::path> accept_if_working(const MediaToolContext& context, const std::string& key,
                                          const fs::path& candidate) {
  // The probe comes before the cache write, so a candidate that failed to run is not remembered.
  if (!probe_media_tool(candidate, context.process_limiter())) return std::nullopt;
  std::error_code ec;
  fs::path accepted = fs::canonical(candidate, ec);
  if (ec) accepted = candidate;  // the built path still runs; canonical form is a nicety
  remember_media_tool_path(context.path_cache(), key, accepted);
  log::debug(kLogTarget, "media tool located: {}", path_to_display_text(accepted));
  return accepted;
}

}  // namespace

// Returns a copy made under the lock, so the result stays valid if another thread replaces or
// erases the entry afterwards.
std::optional<fs::path> MediaToolPathCache::find(const std::string& key) const {
  std::scoped_lock lock(mutex_);
  auto it = paths_.find(key);
  if (it == paths_.end()) return std::nullopt;
  return it->second;
}

void MediaToolPathCache::remember(const std::string& key, const fs::path& path) {
  std::scoped_lock lock(mutex_);
  // Two threads may search for the same key at once, since no lock spans the search. Both then
  // store a result, and the later one wins.
  paths_.insert_or_assign(key, path);
}

void MediaToolPathCache::forget(const std::string& key) {
  std::scoped_lock lock(mutex_);
  paths_.erase(key);
}

MediaToolPathCache& media_tool_path_cache() {
  // A function-local static is built on first use, and the language makes that initialisation
  // thread-safe.
  static MediaToolPathCache cache;
  return cache;
}

// The context only borrows what its pointers name; those objects must outlive every use of it. The
// two accessors below follow the same pattern.
const platform::Environment& MediaToolContext::environment() const {
  return env != nullptr ? *env : platform::system_environment();
}
MediaProcessLimiter& MediaToolContext::process_limiter() const {
  return limiter != nullptr ? *limiter : media_process_limiter();
}
MediaToolPathCache& MediaToolContext::path_cache() const { return cache != nullptr ? *cache : media_tool_path_cache(); }

std::vector<fs::path> tool_search_dirs() {
  std::vector<fs::path> dirs = resource_search_dirs();
  // The working directory is the list's last entry whenever it could be determined. An earlier
  // entry that happens to be the same directory (the executable's) stays: that one we trust.
  const auto cwd = platform::current_directory();
  // Only the last entry is compared and removed: /app, /work with working directory /work becomes
  // just /app. A list with a single entry is left as it is.
  if (cwd && dirs.size() > 1 && dirs.back() == *cwd) dirs.pop_back();
  return dirs;
}

MediaToolContext default_media_tool_context() { return MediaToolContext{tool_search_dirs()}; }

// Changing the variable or the directory list gives a different key, so a path found under other
// settings is not reused. The variable goes in untrimmed: two values that differ only in outer
// blanks get separate entries although they lead to the same directory.
std::string media_tool_cache_key(std::string_view tool, const platform::Environment& env,
                                 std::span<const fs::path> search_dirs) {
  std::string key(tool);
  key += kKeySeparator;
  key += env.get("QUORVEL_FFMPEG_DIR").value_or("");
  key += kKeySeparator;
  for (std::size_t i = 0; i < search_dirs.size(); ++i) {
    if (i > 0) key += kKeySeparator;
    key += path_to_display_text(search_dirs[i]);
  }
  return key;
}

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  // The error_code overload reports a missing or unreachable path as false instead of throwing.
  if (!fs::is_regular_file(path, ec)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

bool probe_media_tool(const fs::path& path, MediaProcessLimiter& limiter) {
  if (!is_executable_file(path)) return false;
  platform::ProcessRequest request{path, {"-version"}, /*capture_output=*/false};
  // The permit is taken only after the cheap file check, so a path that does not exist does not
  // wait for a slot. It is given back right after the run, before any logging.
  auto permit = limiter.acquire();
  auto outcome = platform::run_process(request);
  permit.release();
  // Two separate failures: here the process could not be run at all; below it ran but did not end
  // successfully. Either way the search moves on to the next candidate.
  if (!outcome) {
    log::warn(kLogTarget, "media tool candidate cannot start: {}: {}", path_to_display_text(path),
              platform::os_error_text(outcome.error()));
    return false;
  }
  if (!outcome->status.success()) {
    log::warn(kLogTarget, "media tool candidate failed -version: {}: {}", path_to_display_text(path),
              platform::describe_process_status(outcome->status));
    return false;
  }
  return true;
}

void remember_media_tool_path(MediaToolPathCache& cache, const std::string& key, const fs::path& path) {
  cache.remember(key, path);
}

std::optional<fs::path> locate_media_tool(const MediaToolContext& context, std::string_view tool) {
  const platform::Environment& env = context.environment();
  const std::string key = media_tool_cache_key(tool, env, context.search_dirs);

  if (auto cached = context.path_cache().find(key)) {
    if (is_executable_file(*cached)) return cached;
    // The cached file is gone or no longer executable. Dropping the entry and falling through
    // starts a full search, which may store a new path under the same key.
    context.path_cache().forget(key);
  }

  const fs::path name{std::string(tool)};
  std::vector<fs::path> dirs;
  if (auto configured = env.get("QUORVEL_FFMPEG_DIR")) {
    const std::string_view trimmed = trim_unicode_whitespace(*configured);
    // Set on purpose by whoever started us; used as given.
    if (!trimmed.empty()) dirs.emplace_back(std::string(trimmed));
  }
  for (const auto& d : context.search_dirs) {
    // A relative search directory would resolve against the working directory.
    if (!d.is_absolute()) continue;
    // For d = /opt/app and ffmpeg the candidates are /opt/app/tools/ffmpeg/ffmpeg,
    // /opt/app/tools/ffmpeg/bin/ffmpeg and /opt/app/ffmpeg, in this order.
    dirs.push_back(d / "tools" / "ffmpeg");
    dirs.push_back(d / "tools" / "ffmpeg" / "bin");
    dirs.push_back(d);
  }
  for (const auto& d : dirs) {
    if (auto found = accept_if_working(context, key, d / name)) return found;
  }

  if (auto path_var = env.get("PATH")) {
    std::string_view rest = *path_var;
    while (true) {
      // Without a further colon, find gives npos and substr takes the whole rest, so the last
      // entry is handled before the loop ends. "/a::b:/c" tries /a, skips the empty entry and b,
      // then tries /c.
      const auto colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      // Empty and relative PATH entries mean the working directory; they are not searched.
      if (!part.empty() && part.front() == '/') {
        if (auto found = accept_if_working(context, key, fs::path(std::string(part)) / name)) return found;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }

  if (context.search_fixed_dirs) {
    for (std::string_view d : kFixedDirs) {
      if (auto found = accept_if_working(context, key, fs::path(std::string(d)) / name)) return found;
    }
  }
  return std::nullopt;
}

std::expected<fs::path, std::string> locate_ffmpeg(const MediaToolContext& context) {
  if (auto found = locate_media_tool(context, "ffmpeg")) return *found;
  return std::unexpected(localized_text("找不到 ffmpeg，请安装 ffmpeg 或将其放到 tools/ffmpeg 目录",
                                        "ffmpeg was not found. Install it or place it in the tools/ffmpeg directory"));
}

// The tool name is part of the cache key, so ffprobe has its own entry and may come from another
// directory than ffmpeg.
std::expected<fs::path, std::string> locate_ffprobe(const MediaToolContext& context) {
  if (auto found = locate_media_tool(context, "ffprobe")) return *found;
  return std::unexpected(
      localized_text("找不到 ffprobe，请安装 ffmpeg/ffprobe 或将其放到 tools/ffmpeg 目录",
                     "ffprobe was not found. Install ffmpeg/ffprobe or place it in the tools/ffmpeg directory"));
}

std::expected<MediaToolPaths, std::string> media_tool_paths(const MediaToolContext& context) {
  auto ffmpeg = locate_ffmpeg(context);
  if (!ffmpeg) return std::unexpected(std::move(ffmpeg).error());
  auto ffprobe = locate_ffprobe(context);
  if (!ffprobe) return std::unexpected(std::move(ffprobe).error());
  return MediaToolPaths{path_to_display_text(*ffmpeg), path_to_display_text(*ffprobe)};
}

}  // namespace quorvel::media
