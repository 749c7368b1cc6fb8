/*
 * Moves whole files between memory and disk with plain POSIX calls and hands failures back as
 * error codes taken from errno. replace_file_via chains the helpers: it creates the temp file,
 * fills it through write_all_fd, flushes and closes it through sync_and_close, then renames it
 * over the target. A later call can change errno, so each failure is captured before any clean-up
 * runs.
 */
#include "core/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {
namespace {

std::error_code last_os_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code read_file_bytes(const std::filesystem::path& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_os_error();
  // Cleared only once the open has succeeded, so a failed open leaves the caller's string as it
  // was.
  out.clear();
  struct stat st {};
  // The size only sizes the allocation: the loop reads to end of file even when it is 0 or changes
  // meanwhile.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = last_os_error();
      ::close(fd);
      return ec;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

std::error_code write_all_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code sync_and_close(int fd) {
  std::error_code ec;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      ec = last_os_error();
      break;
    }
  }
  if (::close(fd) != 0 && !ec) ec = last_os_error();
  return ec;
}

std::expected<void, ReplaceFailure> replace_file_via(const std::filesystem::path& temp,
                                                     const std::filesystem::path& target, std::string_view bytes,
                                                     mode_t mode) {
  using Step = ReplaceFailure::Step;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  // Returns without unlinking: on EEXIST the temp file belongs to another writer.
  if (fd < 0) return std::unexpected(ReplaceFailure{Step::CreateTemp, last_os_error()});
  const auto fail = [&temp](Step step, std::error_code ec) {
    ::unlink(temp.c_str());
    return std::unexpected(ReplaceFailure{step, ec});
  };
  if (auto ec = write_all_fd(fd, bytes)) {
    ::close(fd);
    return fail(Step::WriteTemp, ec);
  }
  // Flushed before the rename: after a crash the target holds the old content or the new, whole.
  if (auto ec = sync_and_close(fd)) return fail(Step::WriteTemp, ec);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(Step::Rename, last_os_error());
  return {};
}

}  // namespace quorvel
