/*
 * Fetches a URL into a file of a project. download_project_file finds the project, resolves the
 * path, creates its folders and passes the trimmed URL to download_to_file. That function sets up
 * one curl handle and uses it for every attempt, while each attempt has its own temp file and
 * BodySink, which write_body fills as data arrives. The status, the curl result and any local
 * write error together decide whether the temp file is renamed over the target, the attempt is
 * repeated after a pause, or the failure is returned.
 */
#include "projects/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/curl_easy.hpp"
#include "core/whole_file.hpp"
#include "core/log.hpp"
#include "projects/discovery.hpp"
#include "projects/file_io.hpp"
#include "projects/lifecycle.hpp"
#include "projects/relative_paths.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::commands::project";

// Reads errno, so it must run before any cleanup call such as close or unlink can overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// The body's destination during one attempt: a temp file beside the target.
struct BodySink {
  CURL* easy = nullptr;
  // Owned by the attempt, not by this struct: it is closed either by discard or by sync_and_close,
  // and set to -1 afterwards.
  int fd = -1;
  std::uint64_t bytes = 0;
  // Set once a 2xx status was seen, so later chunks of the same body skip the lookup. A new
  // attempt starts with a new sink and checks again.
  bool status_checked = false;
  // Keeps the system's own error, since curl reports a callback that stopped the transfer only as
  // a general write error.
  std::optional<std::error_code> write_error;
};

// Called by curl for each piece of the body. Any return value other than the full piece length
// makes curl abort the transfer, so returning 0 is how both an unsuccessful status and a failed
// disk write stop it.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t total = size * count;
  if (!sink->status_checked) {
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    // The body of an unsuccessful answer is never read: stop the transfer.
    if (status < 200 || status > 299) return 0;
    sink->status_checked = true;
  }
  if (auto ec = write_all_fd(sink->fd, std::string_view(data, total))) {
    sink->write_error = ec;
    return 0;
  }
  sink->bytes += total;
  return total;
}

// The verdict on one attempt. When ok is false, failure holds the message for the caller and
// retryable says whether the loop may go on.
struct Attempt {
  bool ok = false;
  bool retryable = false;
  std::string failure;
};

// The buffer holds the more specific text but may stay empty for some failures; the general text
// for the code is used then. The buffer must be cleared before each transfer, or an earlier
// attempt's text would be shown.
std::string curl_error_text(CURLcode rc, const char* buffer) {
  if (buffer[0] != '\0') return buffer;
  return curl_easy_strerror(rc);
}

void default_pause(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

}  // namespace

// The views point at string literals and stay valid for the whole run. Codes outside the table,
// such as 599, get the default text even where is_retryable_status accepts them.
std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

// The whole 500 to 599 range counts, named or not. Among the 4xx codes 404 is repeated, while 403
// and 410 end the download at once.
bool is_retryable_status(long status) {
  return (status >= 500 && status <= 599) || status == 404 || status == 408 || status == 425 || status == 429;
}

// Failures of the local disk end the download immediately; only trouble with the transfer or the
// server's answer can lead to another attempt.
TextVoid download_to_file(std::string_view url, const fs::path& target, const DownloadOptions& options) {
  CurlEasy easy = make_curl_easy();
  if (!easy) return fail("下载文件失败", "Failed to download the file", "cannot create the HTTP client");
  // A string_view need not end in a null byte, which curl requires of the URL.
  const std::string url_text(url);
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Only the web's own schemes, also after a redirect: never file://, ftp:// or the like.
  apply_web_transfer_policy(h, {.protocols = "http,https", .redirect_protocols = "http,https", .max_redirects = 10});
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // Together with the next option this aborts a transfer that averages below 1 byte per second for
  // idle_timeout. A slow transfer that keeps moving is not ended by it, however long it takes.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.idle_timeout.count()));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);

  // An empty pause function falls back to a real sleep, which blocks the calling thread.
  const auto pause = options.pause ? options.pause : default_pause;
  std::string last_failure;
  for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
    // A new name and an empty file for each attempt: a retry starts from the first byte and never
    // appends to a partial body.
    const fs::path temp = temp_path_beside(target);
    BodySink sink;
    sink.easy = h;
    // O_EXCL refuses a name that already exists, a symbolic link included, so only a file created
    // here is written.
    sink.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (sink.fd < 0) return fail("写入下载文件失败", "Failed to write the downloaded file", last_error());
    auto discard = [&] {
      if (sink.fd >= 0) ::close(sink.fd);
      sink.fd = -1;
      ::unlink(temp.c_str());
    };
    // Must be set again for each attempt, because the sink lives only for one pass of the loop and
    // the handle outlives it.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    error_buffer[0] = '\0';
    const CURLcode rc = curl_easy_perform(h);
    // Stays 0 when no HTTP answer arrived at all.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    Attempt result;
    // Tested before the status: the server may have answered 200 while the local write failed, and
    // another transfer would not be the remedy.
    if (sink.write_error) {
      discard();
      return fail("写入下载文件失败", "Failed to write the downloaded file", *sink.write_error);
    }
    if (status >= 200 && status <= 299) {
      // A 2xx status alone is not enough, since the connection can break in the middle of the
      // body. An answer without a body, such as 204, succeeds and leaves an empty file.
      if (rc == CURLE_OK) {
        result.ok = true;
      } else {
        result.retryable = true;
        result.failure = localized_detail_message("读取下载内容失败", "Failed to read the downloaded content",
                                                  std::string_view(curl_error_text(rc, error_buffer)));
      }
    } else if (status != 0 && !(status >= 300 && status <= 399 && rc != CURLE_OK)) {
      // Judged by status even if curl also reports an error, because write_body itself aborts the
      // body of such an answer. A 503 gives "HTTP 503 Service Unavailable" and is repeated; a 304
      // without a curl error is final.
      result.retryable = is_retryable_status(status);
      result.failure = localized_text("下载文件失败", "Failed to download the file") +
                       fmt::format(": HTTP {:03} {}", status, http_reason_phrase(status));
    } else {
      // No answer at all, or a redirect that could not be followed (another scheme).
      result.retryable = true;
      result.failure = localized_detail_message("下载文件失败", "Failed to download the file",
                                                std::string_view(curl_error_text(rc, error_buffer)));
    }

    if (result.ok) {
      // The file is synced and closed before the rename, so the target's name moves only to a
      // complete body. An error here skips the rename and leaves any earlier target as it was.
      std::error_code ec = sync_and_close(sink.fd);
      sink.fd = -1;
      if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = last_error();
      if (ec) {
        ::unlink(temp.c_str());
        return fail("写入下载文件失败", "Failed to write the downloaded file", ec);
      }
      return {};
    }
    discard();
    // The last attempt returns here too, so no pause follows it.
    if (!result.retryable || attempt == kDownloadAttempts) return std::unexpected(std::move(result.failure));
    log::warn(kLogTarget, "下载项目文件失败，准备重试 {}/{}: {}", attempt, kDownloadAttempts, result.failure);
    last_failure = std::move(result.failure);
    // Doubles each time: 1, 2, 4 and 8 seconds after attempts one to four, 15 seconds in all.
    pause(std::chrono::milliseconds(1000LL << (attempt - 1)));
  }
  return std::unexpected(std::move(last_failure));
}

TextResult<std::string> download_project_file(const StorageLocation& location, std::string_view project_id,
                                              std::string_view relative_path, std::string_view url,
                                              const DownloadOptions& options) {
  // Must outlive project below, which points to a record inside this list.
  const auto projects = QV_TRY(load_projects(location));
  const Project* project = QV_TRY(find_project(projects, project_id));
  // Resolved before any folder is created, so a refused path leaves no new directories behind.
  const fs::path target = QV_TRY(resolve_project_write_path(*project, relative_path));
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail("创建下载目录失败", "Failed to create the download directory", ec);
  }
  // A URL of blanks alone counts as empty, and surrounding blanks never reach curl.
  const std::string_view trimmed_url = trim_unicode(url);
  if (trimmed_url.empty()) {
    return fail("下载文件失败: URL 不能为空", "Failed to download the file: the URL cannot be empty");
  }
  QV_TRY_VOID(download_to_file(trimmed_url, target, options));
  // The address is left out on purpose: signed query strings are credentials.
  log::info(kLogTarget, "project file downloaded: {}", trimmed(relative_path));
  return path_text(target);
}

}  // namespace quorvel::projects
