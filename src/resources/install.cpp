#include "resources/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/error.hpp"
#include "core/json_file.hpp"
#include "resources/work_dir.hpp"

namespace quorvel::resources {
namespace {

std::string os_text(int err) { return std::generic_category().message(err); }

std::string fail_text(std::string_view zh, std::string_view en, std::string_view detail) {
  return localized_detail_message(zh, en, detail);
}

std::string path_detail(const fs::path& path, std::string_view error) {
  return fmt::format("{}: {}", path.string(), error);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_tool_name(std::string_view file_name) {
  return file_name == "ffmpeg" || file_name == "ffprobe" || file_name == "ffmpeg.exe" || file_name == "ffprobe.exe";
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Copies the current entry's data into `fd`; libarchive reports a CRC mismatch or a broken
// stream at the read that reaches it.
std::expected<void, std::string> copy_entry_data(archive* reader, int fd) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n < 0)
      return std::unexpected(
          std::string(archive_error_string(reader) ? archive_error_string(reader) : "archive error"));
    if (n == 0) return {};
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_text(errno));
      }
      done += static_cast<std::size_t>(w);
    }
  }
}

std::expected<void, std::string> extract_into(const fs::path& archive_path, const fs::path& staging) {
  const int archive_fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (archive_fd < 0)
    return std::unexpected(
        fail_text("打开工具压缩包失败", "Failed to open the tool archive", path_detail(archive_path, os_text(errno))));
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  archive_read_support_format_zip_seekable(reader.get());
  archive_read_support_filter_all(reader.get());
  // archive_read_free closes nothing we opened, so the descriptor is closed here.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{archive_fd};
  if (archive_read_open_fd(reader.get(), archive_fd, 1 << 16) != ARCHIVE_OK)
    return std::unexpected(
        fail_text("读取工具压缩包失败", "Failed to read the tool archive",
                  archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "unknown error"));
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN || entry == nullptr || archive_entry_is_encrypted(entry))
      return std::unexpected(
          fail_text("读取工具压缩包条目失败", "Failed to read a tool archive entry",
                    archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "encrypted entry"));
    const char* raw_name = archive_entry_pathname(entry);
    if (raw_name == nullptr) continue;
    const std::string name(raw_name);
    auto relative = safe_entry_path(name);
    if (!relative) continue;
    const fs::path out = staging / *relative;
    const auto type = archive_entry_filetype(entry);
    const bool is_dir = (!name.empty() && is_separator(name.back())) || type == AE_IFDIR;
    std::error_code ec;
    if (is_dir) {
      fs::create_directories(out, ec);
      if (ec)
        return std::unexpected(
            fail_text("创建解压目录失败", "Failed to create the extraction directory", path_detail(out, ec.message())));
      continue;
    }
    // Links, devices and FIFOs never become files of the tool tree.
    if (type != AE_IFREG && type != 0) continue;
    const fs::path parent = out.parent_path();
    fs::create_directories(parent, ec);
    if (ec)
      return std::unexpected(fail_text("创建解压父目录失败", "Failed to create the extraction parent directory",
                                       path_detail(parent, ec.message())));
    const bool executable = (archive_entry_perm(entry) & 0111) != 0 || is_tool_name(out.filename().string());
    const mode_t mode = executable ? 0755 : 0644;
    // O_NOFOLLOW: the staging tree holds only what we made, but a link there is never followed.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
      return std::unexpected(
          fail_text("创建解压文件失败", "Failed to create the extracted file", path_detail(out, os_text(errno))));
    auto copied = copy_entry_data(reader.get(), fd);
    // A truncated earlier file keeps its old mode; set ours, never more than rwx.
    const int chmod_rc = ::fchmod(fd, mode);
    const int chmod_errno = errno;
    const int close_rc = ::close(fd);
    const int close_errno = errno;
    if (!copied)
      return std::unexpected(
          fail_text("写入解压文件失败", "Failed to write the extracted file", path_detail(out, copied.error())));
    if (chmod_rc != 0 || close_rc != 0)
      return std::unexpected(fail_text("写入解压文件失败", "Failed to write the extracted file",
                                       path_detail(out, os_text(chmod_rc != 0 ? chmod_errno : close_errno))));
  }
  return {};
}

fs::path choose_move_source(const fs::path& staging) {
  std::error_code ec;
  fs::directory_iterator it(staging, ec);
  if (ec) return staging;
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  if (entries.size() == 1) {
    std::error_code dir_ec;
    if (entries.front().is_directory(dir_ec) && !entries.front().is_symlink(dir_ec)) return entries.front().path();
  }
  return staging;
}

// Puts `fresh` where `tool_dir` is. With a previous installation the two trees trade places in
// one step, so no moment exists without a runnable tool directory; where the file system cannot
// exchange, the previous tree is renamed to `aside` first and renamed back if `fresh` cannot
// follow. Either way what was installed before ends up inside the staging folder.
std::error_code swap_into_place(const fs::path& fresh, const fs::path& tool_dir, const fs::path& aside) {
  const auto os_error = [] { return std::error_code(errno, std::generic_category()); };
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, tool_dir.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno == ENOENT) {  // nothing installed yet
    if (::rename(fresh.c_str(), tool_dir.c_str()) == 0) return {};
    return os_error();
  }
  if (::rename(tool_dir.c_str(), aside.c_str()) != 0) return os_error();
  if (::rename(fresh.c_str(), tool_dir.c_str()) == 0) return {};
  const std::error_code failed = os_error();
  (void)::rename(aside.c_str(), tool_dir.c_str());
  return failed;
}

std::expected<ToolVersionFile, std::string> version_record(const ToolManifest& manifest, std::string_view platform) {
  ToolVersionFile record;
  record.platform = std::string(platform);
  auto version = tool_version_for_platform(manifest, platform);
  if (!version) return std::unexpected(version.error());
  record.platformVersion = std::string(*version);
  auto url = tool_url_for_platform(manifest, platform);
  if (!url) return std::unexpected(url.error());
  record.url = std::string(*url);
  record.urlMac = manifest.url_mac;
  record.urlMacIntel = manifest.url_mac_intel;
  record.urlWin = manifest.url_win;
  record.versionMac = manifest.version_mac;
  record.versionMacIntel = manifest.version_mac_intel;
  record.versionWin = manifest.version_win;
  record.updatedAt = local_timestamp_now();
  record.urlLinux = manifest.url_linux;
  record.versionLinux = manifest.version_linux;
  return record;
}

// Everything happens inside the staging folder until the swap, so any failure before it leaves
// the installed tools and their version file as they were.
std::expected<InstallOutcome, std::string> install_steps(const fs::path& archive_path, const fs::path& staging,
                                                         const fs::path& tool_dir, const ToolManifest& manifest,
                                                         std::string_view platform, const ToolTreeCheck& runs) {
  const fs::path unpacked = staging / "package";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec)
    return std::unexpected(fail_text("创建工具临时解压目录失败",
                                     "Failed to create the temporary tool extraction directory",
                                     path_detail(unpacked, ec.message())));
  if (auto extracted = extract_into(archive_path, unpacked); !extracted) return std::unexpected(extracted.error());
  const fs::path fresh = choose_move_source(unpacked);
  auto record = version_record(manifest, platform);
  if (!record) return std::unexpected(record.error());

  const bool fresh_runs = !runs || runs(fresh);
  // A package that does not run never replaces tools that do; with nothing runnable installed
  // it goes in without a version file, so the next start downloads it again.
  if (!fresh_runs && runs(tool_dir)) return InstallOutcome::KeptPrevious;
  if (fresh_runs) {
    const fs::path version_file = fresh / kToolVersionFileName;
    if (auto written = atomic_write_file(version_file, serialize_tool_version_file(*record)); !written)
      return std::unexpected(fail_text("写入工具版本文件失败", "Failed to write the tool version file",
                                       path_detail(version_file, written.error().display_text())));
  }
  if (auto swap_ec = swap_into_place(fresh, tool_dir, staging / "previous"))
    return std::unexpected(
        fail_text("移动工具文件失败", "Failed to move the tool file",
                  fmt::format("{} -> {}: {}", fresh.string(), tool_dir.string(), swap_ec.message())));
  return fresh_runs ? InstallOutcome::Installed : InstallOutcome::InstalledNotRunnable;
}

}  // namespace

std::optional<fs::path> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.empty()) return std::nullopt;
  if (is_separator(name.front())) return std::nullopt;
  // A drive prefix ("C:", "C:\") on any platform: the package may have been packed on Windows.
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  int depth = 0;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i])) {
      const std::string_view part = name.substr(start, i - start);
      start = i + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (depth == 0) return std::nullopt;
        --depth;
        // Resolved here rather than by the file system, which would need the folder to exist.
        parts.pop_back();
      } else {
        ++depth;
        parts.push_back(part);
      }
    }
  }
  fs::path out;
  for (auto part : parts) out /= fs::path(std::string(part));
  return out;
}

std::string local_timestamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

std::expected<InstallOutcome, std::string> install_tool_archive(const fs::path& archive_path, const fs::path& tool_dir,
                                                                const ToolManifest& manifest, std::string_view platform,
                                                                const ToolTreeCheck& runs) {
  const fs::path parent = tool_dir.has_parent_path() ? tool_dir.parent_path() : fs::path(".");
  // What a killed update left beside the tool directory; a staging folder still in use is
  // locked and stays.
  sweep_abandoned_work_dirs(parent, is_staging_dir_name);
  const fs::path staging_path = parent / fmt::format(".{}.extracting", simple_uuid());
  auto staging = WorkDir::create(staging_path);
  if (!staging)
    return std::unexpected(fail_text("创建工具临时解压目录失败",
                                     "Failed to create the temporary tool extraction directory",
                                     path_detail(staging_path, staging.error().message())));
  auto result = install_steps(archive_path, staging_path, tool_dir, manifest, platform, runs);
  std::error_code ec;
  fs::remove_all(staging_path, ec);  // after a swap it holds the previous installation
  return result;
}

}  // namespace quorvel::resources
