/*
 * Downloads the tool package into a temporary folder of its own, checks it against the manifest's
 * hash and hands it to the installer. bootstrap_ffmpeg() gives http_get() two callbacks that share
 * the file descriptor, the byte counts, the digest and an error text: one opens the archive, the
 * other writes, hashes and reports each chunk. The file is closed and the hash compared before
 * anything is unpacked. The runnability checks are passed to the installer as a callback, and
 * other code can also call them on an installed folder.
 */
#include "resources/download.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

#include "core/ascii.hpp"
#include "core/hex.hpp"
#include "core/whole_file.hpp"
#include "core/log.hpp"
#include "media/process_runner.hpp"
#include "resources/install.hpp"
#include "resources/work_dir.hpp"

namespace quorvel::resources {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::resources::bootstrap";
constexpr std::string_view kToolEvent = "tools.ffmpeg";

// Lets unique_ptr free the OpenSSL context on every way out of the function.
struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

// Maps the download onto the 50 to 94 part of the progress bar. With 25 of 100 bytes, 0.25 * 44 is
// 11, giving 61. More bytes than announced are held at 94, below the 95 that extraction reports.
std::int32_t download_progress(std::uint64_t downloaded, std::uint64_t total) {
  const double ratio = static_cast<double>(downloaded) / static_cast<double>(total);
  const double x = std::round(ratio * 44.0);  // halves away from zero
  const double sum = 50.0 + x;
  // Written as a negated comparison so that NaN is caught too: 0 of 0 bytes gives NaN, fails the
  // test and returns 50 instead of reaching the integer cast.
  if (!(sum >= 50.0)) return 50;
  if (sum > 94.0) return 94;
  return static_cast<std::int32_t>(sum);
}

// For 5242880 of 10485760 bytes the English text is "Downloading... 50% (5.0/10.0 MB)". The total
// must not be zero, which the chunk callback checks before calling.
std::string download_progress_message(std::uint64_t downloaded, std::uint64_t total, bool english) {
  const double d = static_cast<double>(downloaded);
  const double t = static_cast<double>(total);
  const double percent = d / t * 100.0;
  const double d_mb = d / 1024.0 / 1024.0;
  const double t_mb = t / 1024.0 / 1024.0;
  if (english) return fmt::format("Downloading... {:.0f}% ({:.1f}/{:.1f} MB)", percent, d_mb, t_mb);
  return fmt::format("下载中... {:.0f}% ({:.1f}/{:.1f}MB)", percent, d_mb, t_mb);
}

bool tool_binary_runnable(const fs::path& dir, std::string_view tool, media::MediaProcessLimiter& limiter) {
  const std::string names[] = {std::string(tool) + ".exe", std::string(tool)};
  for (const fs::path& base : {dir, dir / "bin"}) {
    for (const auto& name : names) {
      const fs::path candidate = base / name;
      std::error_code ec;
      // With the error_code overload, a missing folder or an unreadable path does not throw; the
      // candidate is just passed over.
      if (!fs::is_regular_file(candidate, ec)) continue;
      if (run_tool_version_check(candidate, limiter)) return true;
    }
  }
  return false;
}

bool tools_dir_runnable(const fs::path& dir, media::MediaProcessLimiter& limiter) {
  // The two tools are searched for separately, so one may sit in the folder itself and the other
  // in its bin folder.
  return tool_binary_runnable(dir, "ffmpeg", limiter) && tool_binary_runnable(dir, "ffprobe", limiter);
}

std::expected<void, std::string> bootstrap_ffmpeg(const DownloadRequest& request) {
  const auto& lang = request.ui_language;
  const bool english = is_english_language_tag(lang);
  media::MediaProcessLimiter& limiter = request.limiter ? *request.limiter : media::media_process_limiter();
  auto url = tool_url_for_platform(*request.entry, request.platform);
  if (!url) return std::unexpected(url.error());
  const std::optional<std::string> expected_sha = tool_sha256_for_platform(*request.entry, request.platform);

  const fs::path temp_dir = request.resource_root / "temp";
  // Folders of downloads that a killed run left; one another process is filling is locked.
  sweep_abandoned_work_dirs(temp_dir, is_download_dir_name);
  // A fresh identifier in the name keeps simultaneous downloads out of each other's folder.
  const fs::path download_dir = temp_dir / ("download_ffmpeg_" + simple_uuid());
  // Stays in scope until the function returns, because the lock is what tells a folder in use from
  // an abandoned one.
  auto held = WorkDir::create(download_dir);
  if (!held)
    return std::unexpected(fmt::format(
        "{} {}: {}", localized_text(lang, "创建下载临时目录失败", "Failed to create download temp directory"),
        download_dir.string(), held.error().message()));
  std::error_code ec;
  const fs::path archive_path = download_dir / "archive.zip";
  emit_bootstrap_progress(request.sink, kToolEvent, "downloading", 50,
                          localized_text(lang, "开始下载 FFmpeg", "Starting FFmpeg download"));

  // From here to the digest is the state that both callbacks capture by reference. An fd of -1
  // means that no archive is open, as when the request fails before any good response.
  int fd = -1;
  std::string sink_error;
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  // Without a SHA-256 in the manifest entry the digest stays null, and every hashing step below is
  // skipped.
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(expected_sha ? EVP_MD_CTX_new() : nullptr);
  if (digest) EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);

  const std::string download_failed = localized_text(lang, "下载 FFmpeg 失败", "Failed to download FFmpeg");
  const std::string write_failed =
      localized_text(lang, "写入 FFmpeg 下载文件失败", "Failed to write FFmpeg download file");

  HttpSink sink;
  sink.on_start = [&](std::optional<std::uint64_t> length) {
    // Zero stands for an unknown length. The chunk callback then sends no progress events, since
    // no percentage can be worked out.
    total = length.value_or(0);
    fd = ::open(archive_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      sink_error = fmt::format(
          "{} {}: {}", localized_text(lang, "创建 FFmpeg 下载文件失败", "Failed to create FFmpeg download file"),
          archive_path.string(), std::generic_category().message(errno));
      return false;
    }
    return true;
  };
  // Writes first, then hashes and counts, so the digest covers the same bytes, in the same order,
  // as the file. Returning false stops the transfer and leaves the reason in sink_error.
  sink.on_chunk = [&](std::span<const char> chunk) {
    if (auto write_ec = write_all_fd(fd, std::string_view(chunk.data(), chunk.size()))) {
      sink_error = fmt::format("{}: {}", write_failed, write_ec.message());
      return false;
    }
    if (digest) EVP_DigestUpdate(digest.get(), chunk.data(), chunk.size());
    downloaded += chunk.size();
    if (total != 0)
      emit_bootstrap_progress(request.sink, kToolEvent, "downloading", download_progress(downloaded, total),
                              download_progress_message(downloaded, total, english));
    return true;
  };

  std::optional<std::string> failure;
  auto fetched = http_get(*url, request.http, sink);
  if (!fetched) {
    const HttpFailure& f = fetched.error();
    switch (f.stage) {
      case HttpFailure::Stage::Request:
        failure = fmt::format("{}: {}", download_failed, f.text);
        break;
      case HttpFailure::Stage::Status:
        failure = fmt::format("{}: HTTP {}", download_failed, f.text);
        break;
      case HttpFailure::Stage::Body:
        failure = fmt::format(
            "{}: {}", localized_text(lang, "读取 FFmpeg 下载数据失败", "Failed to read FFmpeg download data"), f.text);
        break;
      case HttpFailure::Stage::Sink:
        // http_get() leaves its text empty for this stage; the callback that refused has already
        // stored the real cause.
        failure = sink_error;
        break;
    }
  }
  if (fd >= 0) {
    // Everything on disk before the archive is read back: fsync is not needed for that, but a
    // failed close is a failed write.
    if (::close(fd) != 0 && !failure)
      failure = fmt::format("{}: {}", write_failed, std::generic_category().message(errno));
    fd = -1;
  }
  if (!failure && digest) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &n);
    const std::string actual = hex_lower(std::span<const unsigned char>(bytes, n));
    // The computed hash is lower-case hex, so the manifest's value is brought to the same form: "
    // AB12\n" compares as "ab12".
    const std::string wanted = ascii_lower(trim_ascii_whitespace(*expected_sha));
    // A package that is not the one the manifest names is never unpacked or run.
    if (actual != wanted)
      failure =
          localized_text(lang, fmt::format("FFmpeg 下载文件校验失败: 期望 SHA-256 {}，实际 {}", wanted, actual),
                         fmt::format("FFmpeg download checksum mismatch: expected SHA-256 {}, got {}", wanted, actual));
  }
  if (failure) {
    // One exit for transfer, close and checksum failures: the partial download is removed, then
    // the error event and the returned text carry the same message. The -1 lies outside the normal
    // progress range.
    fs::remove_all(download_dir, ec);
    emit_bootstrap_progress(request.sink, kToolEvent, "error", -1, *failure);
    return std::unexpected(*failure);
  }

  emit_bootstrap_progress(request.sink, kToolEvent, "extracting", 95,
                          localized_text(lang, "正在解压 FFmpeg", "Extracting FFmpeg"));
  auto installed = install_tool_archive(archive_path, request.tool_dir, *request.entry, request.platform,
                                        [&](const fs::path& dir) { return tools_dir_runnable(dir, limiter); });
  // Runs before the result is examined, so the download folder is cleared after a failed
  // installation as well.
  fs::remove_all(download_dir, ec);
  if (!installed) return std::unexpected(installed.error());

  // Both outcomes below are logged but still count as success. The caller verifies what the
  // locator finds afterwards and so learns whether usable tools remain.
  if (*installed == InstallOutcome::InstalledNotRunnable) {
    log::warn(kLogTarget, "{}",
              localized_text(lang, "下载的 FFmpeg 资源包未提供完整可运行的媒体工具，将尝试使用系统工具兜底",
                             "The downloaded FFmpeg package did not include a fully runnable media toolset; falling "
                             "back to system tools"));
  } else if (*installed == InstallOutcome::KeptPrevious) {
    log::warn(kLogTarget, "{}",
              localized_text(lang, "下载的 FFmpeg 资源包未提供完整可运行的媒体工具，将继续使用已安装的工具",
                             "The downloaded FFmpeg package did not include a fully runnable media toolset; keeping "
                             "the installed tools"));
  }
  return {};
}

}  // namespace quorvel::resources
