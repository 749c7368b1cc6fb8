#pragma once
// Opens links and paths with the desktop's default program for them; no program is named.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // The error is the system's description. Implementations hand the address over as one
  // argument, never through a shell.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
};

}  // namespace quorvel::platform
