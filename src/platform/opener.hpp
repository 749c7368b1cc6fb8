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

struct ExistingPath {
  std::filesystem::path absolute;
  std::filesystem::file_status status;
};
// The path made absolute, with its status. A path that does not exist is an error with the file
// system's reason ("<absolute>: No such file or directory"): every opener fails alike on it.
std::expected<ExistingPath, std::string> existing_path_to_open(const std::filesystem::path& path);

}  // namespace quorvel::platform
