#pragma once
// Environment variables, read as text. A value that is not valid UTF-8 counts as unusable
// (nullopt), as does an unset variable.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process environment.
const Environment& system_environment();

bool is_valid_utf8(std::string_view text);

}  // namespace quorvel::platform
