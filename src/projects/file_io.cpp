/*
 * Replaces, creates, copies and renames files so that a failure leaves no partial content under
 * the final name. New content goes to a temp file in the target's own folder, is flushed, and
 * takes the target's name by a rename within that folder. Where a step fails, the error is saved
 * first and the temp file removed afterwards. The two no-replace renames leave the check for an
 * existing target to the kernel and fall back to other calls only where the file system lacks that
 * operation.
 */
#include "projects/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "core/hex.hpp"
#include "core/whole_file.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Takes over the temp file: it either becomes the target or is deleted. The error is stored before
// unlink can change errno.
std::error_code rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::error_code ec = last_error();
    ::unlink(temp.c_str());
    return ec;
  }
  return {};
}

// Two digits for each of the 8 random bytes in temp_path_beside. Both must change together, or
// is_temp_file_name would no longer recognise the names made there.
constexpr std::size_t kTempHexDigits = 16;

}  // namespace

// The length test comes first because the later index arithmetic relies on it; the shortest
// accepted name has 1 + 1 + 1 + 16 + 4 = 23 characters.
bool is_temp_file_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  // "." + at least one character + "." + digits + ".tmp"
  if (name.size() < 1 + 1 + 1 + kTempHexDigits + kSuffix.size()) return false;
  if (name.front() != '.' || !name.ends_with(kSuffix)) return false;
  // For ".a.txt.0123456789abcdef.tmp", 27 characters long, the digits start at 27 - 4 - 16 = 7 and
  // the dot before them is at 6.
  const std::string_view digits = name.substr(name.size() - kSuffix.size() - kTempHexDigits, kTempHexDigits);
  if (name[name.size() - kSuffix.size() - kTempHexDigits - 1] != '.') return false;
  for (char c : digits) {
    // Upper-case digits are refused, since hex_lower never produces them.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Only builds the name; the caller creates the file. Staying in the target's folder keeps both on
// one file system, which rename needs.
std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  unsigned char random[8] = {};
  // Without random bytes the name is mixed from process id and clock, lowest byte first, so a name
  // is still produced.
  if (RAND_bytes(random, sizeof random) != 1) {
    const auto now = static_cast<unsigned long long>(::getpid()) ^ static_cast<unsigned long long>(time(nullptr));
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(now >> (8 * i));
  }
  return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), hex_lower(random));
}

std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  auto replaced = replace_file_via(temp_path_beside(target), target, bytes);
  return replaced ? std::error_code{} : replaced.error().error;
}

// The value is turned into text before a temp file is made, so one that cannot be serialized
// leaves the target untouched.
VoidResult write_json_atomically(const std::filesystem::path& target, const Json& value) {
  if (target.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(io_error(target.parent_path(), ec));
  }
  auto text = dump_json_pretty(value);
  if (!text) return std::unexpected(CoreError(CoreError::JsonSerialize{std::move(text).error()}));
  const auto temp = temp_path_beside(target);
  auto replaced = replace_file_via(temp, target, *text);
  if (replaced) return {};
  // Before the rename the trouble concerns the temp file, so the error names that path; a failed
  // rename names both.
  if (replaced.error().step != ReplaceFailure::Step::Rename)
    return std::unexpected(io_error(temp, replaced.error().error));
  return std::unexpected(CoreError(CoreError::IoContext{
      fmt::format("原子替换失败: {} -> {}", temp.string(), target.string()), replaced.error().error}));
}

// An existing path fails at the open and is left alone. The unlink at the end is therefore reached
// only for a file this call created.
std::error_code write_new_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  std::error_code ec = write_all_fd(fd, bytes);
  if (ec) {
    ::close(fd);
  } else {
    ec = sync_and_close(fd);
  }
  if (ec) ::unlink(path.c_str());
  return ec;
}

// The source is opened first, so a missing one leaves no temp file. The copy gets the permissions
// of a new file, not those of the source.
std::error_code copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  const auto temp = temp_path_beside(target);
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    const std::error_code ec = last_error();
    ::close(in);
    return ec;
  }
  std::error_code ec;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data came; nothing is lost by asking again.
      if (errno == EINTR) continue;
      ec = last_error();
      break;
    }
    if (n == 0) break;
    if ((ec = write_all_fd(out, std::string_view(buffer, static_cast<std::size_t>(n))))) break;
  }
  ::close(in);
  if (ec) {
    ::close(out);
    ::unlink(temp.c_str());
    return ec;
  }
  if ((ec = sync_and_close(out))) {
    ::unlink(temp.c_str());
    return ec;
  }
  return rename_into_place(temp, target);
}

std::error_code rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these errors mean the operation is unsupported. Others, such as an existing target, are
  // the real answer and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
  // File systems without RENAME_NOREPLACE: link() refuses an existing target just the same.
  if (::link(source.c_str(), target.c_str()) != 0) return last_error();
  // The file has two names at this point. If the old one cannot be removed, the new one is
  // withdrawn, so a failed call does not leave both.
  if (::unlink(source.c_str()) != 0) {
    const std::error_code ec = last_error();
    ::unlink(target.c_str());
    return ec;
  }
  return {};
}

std::error_code rename_dir_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
  // Directories cannot be hard linked, so the target is looked up instead; a plain rename would
  // replace an empty directory. lstat also finds a dangling link.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(source.c_str(), target.c_str()) != 0) return last_error();
  return {};
}

}  // namespace quorvel::projects
