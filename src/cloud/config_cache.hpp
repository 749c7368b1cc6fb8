#pragma once
// Client configuration values fetched from the service, kept for five minutes. Emptied whenever
// the service answers with a region mismatch, since values may differ between regions.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

class ConfigCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kFreshFor{300};

  // Tests pass a clock they move by hand.
  explicit ConfigCache(Clock clock = [] { return std::chrono::steady_clock::now(); }) : clock_(std::move(clock)) {}

  // A copy of the value when its entry is at most 300 s old; a stored null is a present value.
  // The Lock error is kept for callers: std::shared_mutex cannot be left unusable, so it never
  // happens here.
  Result<std::optional<Json>> get(std::string_view key) const;
  VoidResult put(std::string_view key, Json value);
  void clear();

 private:
  struct Entry {
    Json value;
    std::chrono::steady_clock::time_point stored_at;
  };
  Clock clock_;
  mutable std::shared_mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;  // guarded by mutex_; stale entries stay
};

// The process-wide cache.
ConfigCache& client_config_cache();

}  // namespace quorvel::cloud
