/*
 * Packs the files of the log directory and the crash log into a new zip in that same directory and
 * returns its path, or a localized message as the error. A run first claims an unused file name,
 * then streams one entry after another through libarchive, and at the end closes the archive and
 * then the descriptor, checking both results. The archive writes through a descriptor it does not
 * own, so that descriptor must stay open until the archive is closed or freed.
 */
#include "settings/log_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <fmt/format.h>
#include <memory>
#include <utility>

#include "core/config_dir.hpp"
#include "core/error.hpp"
#include "platform/environment.hpp"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReadmeText = "No log files were found.\n";
constexpr int kMaxSameSecondArchives = 1000;

// Reads errno, so it has to follow the failed call closely.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

std::string write_failure(std::string_view detail) {
  return localized_detail_message("写入日志压缩包失败", "Failed to write the log archive", detail);
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Sole owner of a descriptor; a negative value means it holds none. After release the caller has
// to close it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Gives YYYYMMDD-HHMMSS in local time, 15 characters, which fits the 32-byte buffer.
std::string local_stamp(const platform::Clock& clock) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> buffer{};
  const auto length = std::strftime(buffer.data(), buffer.size(), "%Y%m%d-%H%M%S", &local);
  return std::string(buffer.data(), length);
}

// Starts one entry with the settings every entry shares: Deflate, the current time, a plain
// regular file.
std::expected<void, std::string> start_entry(archive* a, const std::string& name, std::int64_t size, std::time_t now) {
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname_utf8(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), size);
  archive_entry_set_mtime(entry.get(), now, 0);
  // libarchive's codes fall as they get worse: a warning is accepted, anything below it is a
  // failure.
  if (archive_write_header(a, entry.get()) < ARCHIVE_WARN) return std::unexpected(write_failure(archive_text(a)));
  return {};
}

// A link to a regular file counts. A dangling link or a path whose status cannot be read gives
// false, not an error.
bool is_regular_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// false when the path is not a regular file (nothing written).
std::expected<bool, std::string> add_file_to_log_archive(archive* a, const fs::path& path,
                                                         const std::string& entry_name, std::time_t now) {
  if (!is_regular_following_links(path)) return false;
  // Opened before the entry starts, because the entry header carries the size; the logger may
  // keep appending meanwhile, so exactly the bytes present now are packed.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(localized_detail_message("读取日志文件失败", "Failed to read the log file",
                                                    fmt::format("{}: {}", path.string(), last_error().message())));
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so size and data come from the same file even if the
  // path is renamed or replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(localized_detail_message("读取日志文件失败", "Failed to read the log file",
                                                    fmt::format("{}: {}", path.string(), last_error().message())));
  }
  auto copy_failure = [&](std::string_view reason) {
    return std::unexpected(localized_detail_message("复制日志文件失败", "Failed to copy the log file",
                                                    fmt::format("{}: {}", path.string(), reason)));
  };
  const auto size = static_cast<std::int64_t>(info.st_size);
  if (auto started = start_entry(a, entry_name, size, now); !started) return std::unexpected(started.error());
  std::array<char, 64 * 1024> buffer{};
  // For 150000 bytes, full reads ask for 65536, 65536 and 18928. An empty file skips the loop and
  // still counts as added.
  std::int64_t left = size;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
    const ssize_t got = ::read(fd.get(), buffer.data(), want);
    if (got < 0) {
      // A signal interrupted the call before it read anything, so it is simply repeated.
      if (errno == EINTR) continue;
      return copy_failure(last_error().message());
    }
    if (got == 0) break;  // the file shrank while we read it
    if (archive_write_data(a, buffer.data(), static_cast<std::size_t>(got)) < 0) return copy_failure(archive_text(a));
    left -= got;
  }
  return true;
}

// Creates the archive file without replacing anything: O_EXCL, with a numbered name when an
// archive of the same second exists already.
std::expected<std::pair<int, fs::path>, std::string> create_archive_file(const fs::path& logs_dir,
                                                                         const std::string& stem) {
  // Tries stem.zip, then stem-2.zip up to stem-1000.zip. Only a name that exists leads to the next
  // attempt; another error, such as a missing permission, ends the search.
  for (int attempt = 1; attempt <= kMaxSameSecondArchives; ++attempt) {
    const auto name = attempt == 1 ? stem + ".zip" : fmt::format("{}-{}.zip", stem, attempt);
    auto path = logs_dir / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair{fd, std::move(path)};
    if (errno == EEXIST) continue;
    return std::unexpected(localized_detail_message("创建日志压缩包失败", "Failed to create the log archive",
                                                    fmt::format("{}: {}", path.string(), last_error().message())));
  }
  const auto path = logs_dir / (stem + ".zip");
  return std::unexpected(localized_detail_message(
      "创建日志压缩包失败", "Failed to create the log archive",
      fmt::format("{}: {}", path.string(), std::make_error_code(std::errc::file_exists).message())));
}

}  // namespace

// Does not descend into subdirectories. A directory that cannot be opened gives an empty list, and
// an error midway gives the files found so far.
std::vector<fs::path> list_regular_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return files;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_regular_following_links(it->path())) files.push_back(it->path());
  }
  // path::compare goes component by component, comparing bytes unsigned.
  std::sort(files.begin(), files.end());
  return files;
}

std::expected<std::string, std::string> create_error_log_archive(const fs::path& logs_dir, const fs::path& crash_log,
                                                                 const platform::Clock& clock) {
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  if (ec)
    return std::unexpected(localized_detail_message("创建日志目录失败", "Failed to create the log directory", ec));

  auto created = create_archive_file(logs_dir, "QuorVel-error-log-" + local_stamp(clock));
  if (!created) return std::unexpected(created.error());
  // Declared before the archive, so on an early return the archive is freed first, while the
  // descriptor is still open.
  Fd fd(created->first);
  const fs::path archive_path = created->second;

  ArchivePtr a(archive_write_new());
  // The chain stops at the first failure, so a null handle is not passed on. The options may
  // return a warning; the other steps must return ARCHIVE_OK.
  if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_zip_set_compression_deflate(a.get()) != ARCHIVE_OK ||
      archive_write_set_options(a.get(), "zip:!zip64,zip:hdrcharset=UTF-8") < ARCHIVE_WARN ||
      archive_write_open_fd(a.get(), fd.get()) != ARCHIVE_OK) {
    return std::unexpected(write_failure(a ? archive_text(a.get()) : "out of memory"));
  }

  // One modification time for every entry, not the files' own.
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
  int written = 0;
  for (const auto& file : list_regular_files(logs_dir)) {
    // The new archive already lies in this directory and must not pack itself; skipping .zip also
    // keeps earlier archives out.
    if (file == archive_path || file.extension() == ".zip") continue;
    const std::string name = file.filename().native();
    // Entry names are set as UTF-8, so a file name that is not valid UTF-8 is replaced by a fixed
    // one.
    const std::string entry_name = platform::is_valid_utf8(name) ? "logs/" + name : "logs/QuorVel.log";
    auto added = add_file_to_log_archive(a.get(), file, entry_name, now);
    if (!added) return std::unexpected(added.error());
    if (*added) ++written;
  }
  // The crash log is optional and goes to the root of the archive, outside logs/.
  if (fs::exists(fs::status(crash_log, ec))) {
    auto added = add_file_to_log_archive(a.get(), crash_log, "crash.log", now);
    if (!added) return std::unexpected(added.error());
    if (*added) ++written;
  }
  // Nothing was added, so a short note keeps the zip from being empty. The size declared for it is
  // exactly the text written below.
  if (written == 0) {
    if (auto started = start_entry(a.get(), "README.txt", static_cast<std::int64_t>(kReadmeText.size()), now);
        !started) {
      return std::unexpected(started.error());
    }
    if (archive_write_data(a.get(), kReadmeText.data(), kReadmeText.size()) < 0) {
      return std::unexpected(write_failure(archive_text(a.get())));
    }
  }
  // Closing writes the zip's central directory, which readers need to find the entries, so it must
  // succeed before the descriptor is closed.
  if (archive_write_close(a.get()) != ARCHIVE_OK) {
    return std::unexpected(
        localized_detail_message("完成日志压缩包失败", "Failed to finish the log archive", archive_text(a.get())));
  }
  // release keeps the destructor from closing the same number again. The result is checked because
  // a delayed write error can show up here.
  if (::close(fd.release()) != 0) {
    return std::unexpected(
        localized_detail_message("完成日志压缩包失败", "Failed to finish the log archive", last_error().message()));
  }
  return archive_path.string();
}

std::expected<std::string, std::string> create_error_log_archive() {
  return create_error_log_archive(logs_dir(), crash_log_path(), platform::system_clock());
}

// Only builds the message for a task that failed to run; no archive is touched.
std::string log_archive_task_failure(std::string_view runtime_error) {
  return localized_detail_message("日志压缩任务执行失败", "Failed to run the log compression task", runtime_error);
}

}  // namespace quorvel::settings
