/*
 * Keeps each value with the time it was put and judges its age on reading. Expiry removes nothing:
 * an entry goes with clear() or is replaced by a later put().
 */
#include "cloud/config_cache.hpp"

#include <mutex>

namespace quorvel::cloud {

Result<std::optional<Json>> ConfigCache::get(std::string_view key) const {
  // Read before the lock is taken, so an entry put meanwhile may be newer than `now`; its negative
  // age counts as fresh.
  const auto now = clock_();
  std::shared_lock lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end() || now - it->second.stored_at > kFreshFor) return std::optional<Json>{};
  return std::optional<Json>{it->second.value};
}

VoidResult ConfigCache::put(std::string_view key, Json value) {
  Entry entry{std::move(value), clock_()};
  std::unique_lock lock(mutex_);
  entries_.insert_or_assign(std::string(key), std::move(entry));
  return {};
}

void ConfigCache::clear() {
  std::unique_lock lock(mutex_);
  entries_.clear();
}

ConfigCache& client_config_cache() {
  static ConfigCache cache;
  return cache;
}

}  // namespace quorvel::cloud
