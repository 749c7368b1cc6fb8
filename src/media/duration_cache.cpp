#include "media/duration_cache.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "core/config_dir.hpp"
#include "core/json.hpp"
#include "core/json_file.hpp"
#include "core/log.hpp"
#include "media/paths.hpp"
#include "media/probe.hpp"
#include "platform/environment.hpp"

namespace quorvel::media {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::media";
constexpr std::int64_t kFileVersion = 1;

bool is_rememberable(double duration) { return std::isfinite(duration) && duration > 0.0; }

struct LoadedEntry {
  std::string key;
  FileStamp stamp;
  double duration = 0.0;
};

// One element of the file's "entries"; nullopt for anything that is not a whole, sensible entry.
std::optional<LoadedEntry> read_entry(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto path = item.find("path");
  const auto size = item.find("size");
  const auto modified = item.find("modifiedNs");
  const auto duration = item.find("duration");
  if (path == item.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) return std::nullopt;
  if (size == item.end() || !size->is_number_unsigned()) return std::nullopt;
  if (modified == item.end() || !modified->is_number_integer()) return std::nullopt;
  if (modified->is_number_unsigned() &&
      modified->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  if (duration == item.end() || !duration->is_number()) return std::nullopt;
  LoadedEntry entry{
      .key = path->get<std::string>(),
      .stamp = FileStamp{.size = size->get<std::uint64_t>(), .modified_ns = modified->get<std::int64_t>()},
      .duration = duration->get<double>()};
  if (!is_rememberable(entry.duration)) return std::nullopt;
  return entry;
}

}  // namespace

std::optional<FileStamp> read_file_stamp(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec)) || ec) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
  return FileStamp{.size = static_cast<std::uint64_t>(size), .modified_ns = static_cast<std::int64_t>(ns)};
}

DurationCache::DurationCache(fs::path file, DurationCacheOptions options) : file_(std::move(file)), options_(options) {
  load();
  writer_ = std::jthread([this](std::stop_token stop) { writer_loop(std::move(stop)); });
}

DurationCache::~DurationCache() {
  writer_.request_stop();
  if (writer_.joinable()) writer_.join();
  write_if_changed();
}

void DurationCache::load() {
  // Only "no such entry" starts empty without a word. A file that cannot be examined (a link loop,
  // no access) is read anyway and fails below, named in the log: the cache still starts empty,
  // which is right for it, since every entry is a probe's result that a probe gives again.
  std::error_code ec;
  if (fs::status(file_, ec).type() == fs::file_type::not_found) return;
  auto root = read_json_file(file_, DuplicateKeys::LastWins);
  const Json* entries = nullptr;
  if (root && root->is_object()) {
    const auto version = root->find("version");
    const auto list = root->find("entries");
    if (version != root->end() && version->is_number_integer() && version->get<std::int64_t>() == kFileVersion &&
        list != root->end() && list->is_array()) {
      entries = &*list;
    }
  }
  if (entries == nullptr) {
    // Losing the file costs a probe per clip, once; the next write replaces it.
    log::warn(kLogTarget, "media duration cache unreadable, starting empty: {}",
              root ? std::string("not a duration cache") : root.error().display_text());
    return;
  }
  // The file lists the least recently used first, so a later duplicate wins and the order
  // carries over.
  std::scoped_lock lock(mutex_);
  for (const Json& item : *entries) {
    auto entry = read_entry(item);
    if (!entry) continue;
    erase_locked(entry->key);
    order_.push_back(Entry{.key = entry->key, .stamp = entry->stamp, .duration = entry->duration});
    index_.emplace(std::move(entry->key), std::prev(order_.end()));
  }
  while (order_.size() > options_.max_entries) erase_locked(order_.front().key);
}

std::optional<double> DurationCache::find(const std::string& key, const FileStamp& stamp) {
  std::scoped_lock lock(mutex_);
  const auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  if (it->second->stamp != stamp) {
    erase_locked(key);
    mark_changed_locked();
    return std::nullopt;
  }
  // A use moves the entry to the recent end; that alone is not worth a write.
  order_.splice(order_.end(), order_, it->second);
  return it->second->duration;
}

void DurationCache::remember(const std::string& key, const FileStamp& stamp, double duration) {
  // The file is JSON text: a key that is not UTF-8 could not be written.
  if (!is_rememberable(duration) || key.empty() || !platform::is_valid_utf8(key)) return;
  std::scoped_lock lock(mutex_);
  erase_locked(key);
  order_.push_back(Entry{.key = key, .stamp = stamp, .duration = duration});
  index_.emplace(key, std::prev(order_.end()));
  while (order_.size() > options_.max_entries) erase_locked(order_.front().key);
  mark_changed_locked();
}

void DurationCache::forget(const std::string& key) {
  std::scoped_lock lock(mutex_);
  if (!index_.contains(key)) return;
  erase_locked(key);
  mark_changed_locked();
}

std::size_t DurationCache::size() const {
  std::scoped_lock lock(mutex_);
  return order_.size();
}

void DurationCache::flush() { write_if_changed(); }

void DurationCache::erase_locked(const std::string& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return;
  order_.erase(it->second);
  index_.erase(it);
}

void DurationCache::mark_changed_locked() {
  if (changed_) return;
  changed_ = true;
  wake_.notify_all();
}

void DurationCache::write_if_changed() {
  std::scoped_lock write_lock(write_mutex_);
  std::vector<Entry> snapshot;
  {
    std::scoped_lock lock(mutex_);
    if (!changed_) return;
    changed_ = false;
    snapshot.assign(order_.begin(), order_.end());
  }

  // Once a run, entries of files deleted or changed since they were probed are left out (and
  // forgotten), so clips that are never asked for again do not stay in the file for ever.
  if (!pruned_) {
    pruned_ = true;
    std::vector<Entry> stale;
    std::erase_if(snapshot, [&stale](const Entry& entry) {
      if (read_file_stamp(entry.key) == entry.stamp) return false;
      stale.push_back(entry);
      return true;
    });
    std::scoped_lock lock(mutex_);
    for (const Entry& entry : stale) {
      const auto it = index_.find(entry.key);
      if (it != index_.end() && it->second->stamp == entry.stamp) erase_locked(entry.key);
    }
  }

  Json entries = Json::array();
  for (const Entry& entry : snapshot) {
    Json item = Json::object();
    item["path"] = entry.key;
    item["size"] = entry.stamp.size;
    item["modifiedNs"] = entry.stamp.modified_ns;
    item["duration"] = entry.duration;
    entries.push_back(std::move(item));
  }
  Json root = Json::object();
  root["version"] = kFileVersion;
  root["entries"] = std::move(entries);
  auto text = dump_json_compact(root);
  if (!text) {
    log::warn(kLogTarget, "media duration cache not written: {}", text.error());
    return;
  }
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (auto written = atomic_write_file(file_, *text); !written) {
    // Kept in memory; the next change tries again.
    log::warn(kLogTarget, "media duration cache not written: {}", written.error().display_text());
  }
}

void DurationCache::writer_loop(std::stop_token stop) {
  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return changed_; })) return;
      // The changes of the next moment go into the same write (a list of clips is probed a
      // few at a time, each answer a change).
      wake_.wait_for(lock, stop, options_.write_delay, [] { return false; });
      if (stop.stop_requested()) return;  // the destructor writes
    }
    write_if_changed();
  }
}

DurationCache& media_duration_cache() {
  static DurationCache cache(app_config_dir() / kDurationCacheFileName);
  return cache;
}

std::optional<std::string> duration_cache_key(std::string_view path) {
  const fs::path given{std::string(path)};
  if (given.empty() || !require_clean_path(given)) return std::nullopt;
  std::error_code ec;
  const fs::path absolute = fs::absolute(given, ec);
  if (ec) return std::nullopt;
  return absolute.string();
}

std::expected<double, std::string> cached_media_duration(DurationCache& cache, const MediaToolContext& context,
                                                         std::string_view path) {
  const auto key = duration_cache_key(path);
  // Taken before the probe: a file that changes during it gets a stamp that no longer
  // matches, so it is probed again next time rather than remembered wrongly.
  const auto stamp = key ? read_file_stamp(*key) : std::nullopt;
  if (key && stamp) {
    if (auto remembered = cache.find(*key, *stamp)) return *remembered;
  } else if (key) {
    cache.forget(*key);
  }
  auto probed = probe_media_duration(context, path);
  if (probed && key && stamp) cache.remember(*key, *stamp, *probed);
  return probed;
}

}  // namespace quorvel::media
