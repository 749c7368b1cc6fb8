#pragma once
// The key/value rows of the settings database, as the core sees them. The SQLite store of the
// settings subsystem implements it; each call takes the connection's lock for one statement.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorvel {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // nullopt when there is no row for the key; Database errors otherwise.
  virtual Result<std::optional<std::string>> get(std::string_view key) = 0;
  // Inserts or replaces the row.
  virtual VoidResult set(std::string_view key, std::string_view value) = 0;
};

}  // namespace quorvel
