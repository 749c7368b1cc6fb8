#pragma once
// An in-memory SettingsStore: rows in a map, failures scripted by the test.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings_store.hpp"

namespace quorvel::testing {

class FakeSettingsStore final : public SettingsStore {
 public:
  std::map<std::string, std::string, std::less<>> rows;
  std::optional<CoreError> fail_get;  // returned by every get while set
  std::optional<CoreError> fail_set;  // returned by every set while set; no row is written

  Result<std::optional<std::string>> get(std::string_view key) override {
    if (fail_get) return std::unexpected(*fail_get);
    auto it = rows.find(key);
    if (it == rows.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }

  VoidResult set(std::string_view key, std::string_view value) override {
    if (fail_set) return std::unexpected(*fail_set);
    rows.insert_or_assign(std::string(key), std::string(value));
    return {};
  }
};

}  // namespace quorvel::testing
