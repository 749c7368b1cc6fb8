#pragma once
// Durations that ffprobe already gave, remembered per file so that a list of clips asked for
// again (a reopened page, a restarted program) runs ffprobe only for new or changed files.
//
// An entry is keyed by the file's absolute path and holds the file's size and last-write time
// at the probe; it answers only while both still match, and is dropped as soon as they differ
// or the file is gone. Only finite positive durations are remembered: a failure or an odd
// answer is asked again every time, as without the cache.
//
// The entries live in memory for the run and in a JSON file that is replaced whole (temp file,
// then rename), so a kill leaves the previous or the next version, never a torn one. The file is
// written by a background thread about a second after a change, gathering every change of that
// second into one write. A file that cannot be read or parsed counts as empty and is replaced
// at the next write.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "media/tool_locator.hpp"

namespace quorvel::media {

namespace fs = std::filesystem;

inline constexpr std::string_view kDurationCacheFileName = "media_durations.json";

// What tells one version of a file from the next: its size in bytes and its last-write time in
// nanoseconds of the file clock.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path` (links followed); nullopt when there is none or it
// cannot be read.
std::optional<FileStamp> read_file_stamp(const fs::path& path);

struct DurationCacheOptions {
  std::size_t max_entries = 50'000;             // past this the least recently used go
  std::chrono::milliseconds write_delay{1000};  // from the first unsaved change to the write
};

class DurationCache {
 public:
  // Reads `file` (a missing or damaged one gives an empty cache) and starts the writer.
  explicit DurationCache(fs::path file, DurationCacheOptions options = {});
  // Writes what is unsaved, then stops the writer.
  ~DurationCache();
  DurationCache(const DurationCache&) = delete;
  DurationCache& operator=(const DurationCache&) = delete;

  // The duration remembered for `key` when it was taken from a file of this same stamp. An
  // entry of another stamp is dropped.
  std::optional<double> find(const std::string& key, const FileStamp& stamp);
  // Remembers a probe's answer; a duration that is not finite and positive is not kept.
  void remember(const std::string& key, const FileStamp& stamp, double duration);
  void forget(const std::string& key);

  // Writes the file now when anything changed since the last write.
  void flush();

  std::size_t size() const;
  const fs::path& file() const { return file_; }

 private:
  struct Entry {
    std::string key;
    FileStamp stamp;
    double duration = 0.0;
  };
  using Order = std::list<Entry>;  // least recently used first

  void load();
  void erase_locked(const std::string& key);  // caller holds mutex_
  void mark_changed_locked();                 // caller holds mutex_
  void write_if_changed();
  void writer_loop(std::stop_token stop);

  const fs::path file_;
  const DurationCacheOptions options_;

  mutable std::mutex mutex_;
  Order order_;                                             // guarded by mutex_
  std::unordered_map<std::string, Order::iterator> index_;  // guarded by mutex_
  bool changed_ = false;                                    // guarded by mutex_
  std::condition_variable_any wake_;                        // a change, or stop

  // Held across a whole write, so the snapshot taken first is also the file renamed last.
  std::mutex write_mutex_;
  bool pruned_ = false;  // guarded by write_mutex_: the first write of a run drops stale entries

  std::jthread writer_;  // last: stops and joins before the members above go
};

// The process's cache, in kDurationCacheFileName under the configuration directory; created
// at its first use.
DurationCache& media_duration_cache();

// The key of a path as the page gives it: made absolute (not resolved further). nullopt for a
// path the system would not open as given (a control character in it) or whose absolute form
// cannot be had.
std::optional<std::string> duration_cache_key(std::string_view path);

// probe_media_duration, answered from `cache` when the file is unchanged since an earlier
// probe. Answers and failure texts are those of probe_media_duration: a path that is no
// regular file is always handed to it (and its entry, if any, dropped).
std::expected<double, std::string> cached_media_duration(DurationCache& cache, const MediaToolContext& context,
                                                         std::string_view path);

}  // namespace quorvel::media
