/*
 * Makes a path absolute and looks up its status, turning failures into a message that names the
 * path.
 */
#include "platform/opener.hpp"

#include <fmt/format.h>

#include <system_error>

namespace quorvel::platform {

std::expected<ExistingPath, std::string> existing_path_to_open(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
  const auto status = fs::status(absolute, ec);
  // Links are followed, so a dangling link counts as not found; none means the status query itself
  // failed.
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
    const auto reason = ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
    return std::unexpected(fmt::format("{}: {}", absolute.string(), reason.message()));
  }
  return ExistingPath{absolute, status};
}

}  // namespace quorvel::platform
