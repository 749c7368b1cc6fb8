#pragma once
// The working folders of a tool update: the download folder and the staging folder beside the
// tool directory. Each has a random name and stays locked (an advisory lock on the folder)
// while its run lives, so a later run can tell a folder left by a killed update from one that
// another process is still filling, and sweep only the former.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::resources {

namespace fs = std::filesystem;

// A random version-4 UUID as 32 lower-case hex digits, without hyphens.
std::string simple_uuid();

// ".<32 hex>.extracting" and "download_ffmpeg_<32 hex>".
bool is_staging_dir_name(std::string_view name);
bool is_download_dir_name(std::string_view name);

class WorkDir {
 public:
  // Creates the folder with its missing parents and locks it. Fails with the OS error.
  static std::expected<WorkDir, std::error_code> create(fs::path path);

  WorkDir(WorkDir&& other) noexcept;
  WorkDir& operator=(WorkDir&& other) noexcept;
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  // Releases the lock; the folder itself is the owner's to remove.
  ~WorkDir();

  const fs::path& path() const { return path_; }

 private:
  WorkDir(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  fs::path path_;
  int fd_ = -1;
};

// Removes each folder directly in `parent` whose name `is_work_name` accepts and whose lock no
// one holds. Links are never followed; a folder that cannot be removed waits for a later sweep.
void sweep_abandoned_work_dirs(const fs::path& parent, bool (*is_work_name)(std::string_view));

}  // namespace quorvel::resources
