#include "cloud/private_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fmt/format.h>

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
  const fs::path temp = parent / fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter++);
  const auto fail = [&](int err) -> VoidResult {
    ::unlink(temp.c_str());
    return std::unexpected(io_error(path, std::error_code(err, std::generic_category())));
  };
  // 0600 at creation: there is never a moment in which another user may read the token.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(io_error(temp, std::error_code(errno, std::generic_category())));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    written += static_cast<std::size_t>(n);
  }
  // Rename only after fsync: a crash in between leaves the old file whole, never a torn one.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace quorvel::cloud
