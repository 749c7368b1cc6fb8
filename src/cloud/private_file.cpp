/*
 * Prepares the directory and a temporary name for an atomic owner-only file replacement, and maps
 * its failures to the path concerned.
 */
#include "cloud/private_file.hpp"

#include <unistd.h>

#include <atomic>
#include <fmt/format.h>

#include "core/whole_file.hpp"

namespace quorvel::cloud {

VoidResult write_private_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(io_error(parent, ec));
  }
  static std::atomic<unsigned> counter{0};
  // Process id and counter keep concurrent writers off each other's temporary file; the shared
  // directory lets the rename stay within one file system.
  const fs::path temp = parent / fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter++);
  // 0600 at creation: there is never a moment in which another user may read the token.
  auto replaced = replace_file_via(temp, path, bytes, 0600);
  if (replaced) return {};
  // Only a failed creation blames the temporary path.
  const bool created = replaced.error().step != ReplaceFailure::Step::CreateTemp;
  return std::unexpected(io_error(created ? path : temp, replaced.error().error));
}

}  // namespace quorvel::cloud
