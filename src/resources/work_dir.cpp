/*
 * Names, locks and sweeps the temporary folders of a run. A WorkDir owns an open descriptor on its
 * folder, and the flock lock lives exactly as long as that descriptor, so it ends with the object
 * or with the process. The sweep takes the same lock without waiting, and success proves that no
 * run holds the folder.
 */
#include "resources/work_dir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "media/paths.hpp"

namespace quorvel::resources {
namespace {

// Upper-case digits are refused, in line with the lower-case form simple_uuid gives.
bool is_hex32(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

int open_dir_no_follow(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec; one that outlived the run
  // would otherwise keep the lock held.
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string simple_uuid() {
  std::string id = media::random_uuid_v4();
  std::erase(id, '-');
  return id;
}

bool is_staging_dir_name(std::string_view name) {
  constexpr std::string_view suffix = ".extracting";
  // The length, 1 + 32 + 11 = 44, is tested first, so front and substr stay in range.
  return name.size() == 1 + 32 + suffix.size() && name.front() == '.' && name.ends_with(suffix) &&
         is_hex32(name.substr(1, 32));
}

bool is_download_dir_name(std::string_view name) {
  constexpr std::string_view prefix = "download_ffmpeg_";
  return name.starts_with(prefix) && is_hex32(name.substr(prefix.size()));
}

std::expected<WorkDir, std::error_code> WorkDir::create(fs::path path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(ec);
  const int fd = open_dir_no_follow(path);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  // Only this process's other runs and other processes ever ask; both get "held".
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(std::error_code(err, std::generic_category()));
  }
  return WorkDir(std::move(path), fd);
}

// The source is left with -1, so only one object closes the descriptor and drops the lock.
WorkDir::WorkDir(WorkDir&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

WorkDir& WorkDir::operator=(WorkDir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WorkDir::~WorkDir() {
  if (fd_ >= 0) ::close(fd_);
}

void sweep_abandoned_work_dirs(const fs::path& parent, bool (*is_work_name)(std::string_view)) {
  // Names are gathered before anything is deleted, so the directory does not change under the
  // iterator.
  std::vector<fs::path> candidates;
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // is_directory follows links, hence the separate is_symlink test.
    if (is_work_name(it->path().filename().string()) && it->is_directory(type_ec) && !it->is_symlink(type_ec))
      candidates.push_back(it->path());
  }
  for (const auto& dir : candidates) {
    const int fd = open_dir_no_follow(dir);
    if (fd < 0) continue;
    // A lock that someone holds is a run in progress; the lock of a killed run went with it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code remove_ec;
      // Removed while the lock is still held; closing the descriptor afterwards releases it.
      fs::remove_all(dir, remove_ec);
    }
    ::close(fd);
  }
}

}  // namespace quorvel::resources
