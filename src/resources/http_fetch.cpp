/*
 * Fetches an address with libcurl and streams the body to the caller's callbacks, or collects it
 * as one string. http_get() checks the address, sets up the handle and blocks in
 * curl_easy_perform(), during which on_write() and on_progress() work on a shared Transfer. A
 * callback that stops the transfer leaves a flag there, and http_get() turns these flags, the
 * status and curl's code into a failure with a stage. The sink's start callback comes before its
 * first chunk, and only after a 2xx status.
 */
#include "resources/http_fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>

#include "core/curl_easy.hpp"

namespace quorvel::resources {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Reaches both curl callbacks as a void pointer, so it must stay in place until the transfer ends.
// The flags record why a callback stopped it, because curl's own result code does not say.
struct Transfer {
  const HttpSink* sink = nullptr;
  CURL* curl = nullptr;
  std::chrono::steady_clock::duration idle_timeout{};
  bool started = false;
  bool status_refused = false;
  bool sink_refused = false;
  bool idle_expired = false;
  curl_off_t last_received = 0;
  // Set when the struct is built, so time spent connecting or waiting for headers already counts
  // towards the idle timeout.
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
};

// curl's own low-speed limit averages over a window of several seconds; this ends a transfer
// once no byte has arrived for the idle timeout, before or after the headers.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  // Compares for any change, not just growth, so a counter that starts over also counts as
  // activity. Calls with an unchanged counter leave last_activity alone, which lets the idle time
  // add up.
  if (received != t->last_received) {
    t->last_received = received;
    t->last_activity = now;
    return 0;
  }
  if (now - t->last_activity >= t->idle_timeout) {
    t->idle_expired = true;
    // A nonzero return makes curl abort the transfer.
    return 1;
  }
  return 0;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// curl reports -1 when the length is unknown, which becomes nullopt. An announced length of 0 is
// kept as a real value.
std::optional<std::uint64_t> announced_length(CURL* curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

// curl treats a return value other than the byte count as a write error and ends the transfer, so
// returning 0 for a non-empty chunk is how a refusal is signalled.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // The status is judged once, at the first body bytes, when the headers have already arrived.
  if (!t->started) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // The archive is made only after a good status: an error page never reaches the sink.
    if (!is_success(status)) {
      t->status_refused = true;
      return 0;
    }
    t->started = true;
    // Either callback may be empty; http_get_text() passes no start callback.
    if (t->sink->on_start && !t->sink->on_start(announced_length(t->curl))) {
      t->sink_refused = true;
      return 0;
    }
  }
  if (t->sink->on_chunk && !t->sink->on_chunk(std::span<const char>(data, bytes))) {
    t->sink_refused = true;
    return 0;
  }
  return bytes;
}

// Adds the detail from curl's error buffer when there is one, otherwise gives just the general
// text for the code.
std::string curl_text(CURLcode code, const char* detail) {
  if (detail != nullptr && detail[0] != '\0') return fmt::format("{}: {}", curl_easy_strerror(code), detail);
  return curl_easy_strerror(code);
}

}  // namespace

// Accepts https for any host and plain http only for a host on this machine: http to localhost
// passes, while http to another host name is refused. Text without a scheme fails in the parser,
// because no flag asks curl to supply one.
std::expected<void, std::string> check_fetch_address(std::string_view url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::unexpected(fmt::format("invalid address `{}`", url));
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  // Copied into strings before curl_free() releases curl's buffers. A part that could not be read
  // stays null and becomes empty text, which then matches none of the accepted cases.
  const std::string scheme_text = scheme ? scheme : "";
  const std::string host_text = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (scheme_text == "https") return {};
  const bool loopback =
      host_text == "localhost" || host_text == "[::1]" || host_text == "::1" || host_text.starts_with("127.");
  if (scheme_text == "http" && loopback) return {};
  return std::unexpected(fmt::format("only https addresses are allowed, not `{}`", scheme_text));
}

// Gives 404 as "404 Not Found", and a code outside the table, such as 599, as "599 <unknown status
// code>".
std::string status_with_reason(long status) {
  struct Reason {
    long code;
    std::string_view text;
  };
  static constexpr Reason kReasons[] = {
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (const auto& r : kReasons)
    if (r.code == status) return fmt::format("{} {}", status, r.text);
  return fmt::format("{} <unknown status code>", status);
}

std::expected<void, HttpFailure> http_get(std::string_view url, const HttpLimits& limits, const HttpSink& sink) {
  if (auto allowed = check_fetch_address(url); !allowed)
    return std::unexpected(HttpFailure{HttpFailure::Stage::Request, allowed.error()});
  CurlEasy curl = make_curl_easy();
  if (!curl) return std::unexpected(HttpFailure{HttpFailure::Stage::Request, "failed to build the HTTP client"});
  Transfer transfer;
  transfer.sink = &sink;
  transfer.curl = curl.get();
  transfer.idle_timeout = limits.idle_timeout;
  // Zeroed so that an empty buffer means curl wrote no detail. Like url_text and transfer, it must
  // live through the whole transfer.
  char error_buffer[CURL_ERROR_SIZE] = {};
  const std::string url_text(url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url_text.c_str());
  // The first request may use http, which the address check limits to this machine, but a redirect
  // may lead only to https. At most 10 redirects are followed.
  apply_web_transfer_policy(c, {.protocols = "http,https", .redirect_protocols = "https", .max_redirects = 10});
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  // curl does not call the progress function by default; without this line the idle timeout would
  // have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The flags are read before curl's code, since a stop made by a callback would otherwise look
  // like a plain write or abort error. The text stays empty because the sink's owner knows the
  // cause.
  if (transfer.sink_refused) return std::unexpected(HttpFailure{HttpFailure::Stage::Sink, {}});
  // An error response with a body is refused in on_write(). One without a body never gets there,
  // and curl still reports success, so the status is tested here as well.
  if (transfer.status_refused || (code == CURLE_OK && !is_success(status)))
    return std::unexpected(HttpFailure{HttpFailure::Stage::Status, status_with_reason(status)});
  if (transfer.idle_expired) {
    // Before the first accepted byte the fault is put down to the request, afterwards to reading
    // the body, which lets callers word their messages differently.
    const auto stage = transfer.started ? HttpFailure::Stage::Body : HttpFailure::Stage::Request;
    return std::unexpected(HttpFailure{
        stage, fmt::format("Timeout was reached: no data received for {} ms",
                           std::chrono::duration_cast<std::chrono::milliseconds>(limits.idle_timeout).count())});
  }
  if (code != CURLE_OK) {
    const auto stage = transfer.started ? HttpFailure::Stage::Body : HttpFailure::Stage::Request;
    return std::unexpected(HttpFailure{stage, curl_text(code, error_buffer)});
  }
  // A good response with an empty body never calls on_write(). The start callback is made up for
  // here, so a caller that opens its file there still gets one, with no content.
  if (!transfer.started) {
    transfer.started = true;
    if (sink.on_start && !sink.on_start(announced_length(c)))
      return std::unexpected(HttpFailure{HttpFailure::Stage::Sink, {}});
  }
  return {};
}

// Holds the whole body in memory. Its chunk callback accepts everything, so the sink stage cannot
// occur, and on failure the part received so far is dropped.
std::expected<std::string, HttpFailure> http_get_text(std::string_view url, const HttpLimits& limits) {
  std::string body;
  HttpSink sink{nullptr, [&body](std::span<const char> chunk) {
                  body.append(chunk.data(), chunk.size());
                  return true;
                }};
  if (auto got = http_get(url, limits, sink); !got) return std::unexpected(std::move(got).error());
  return body;
}

}  // namespace quorvel::resources
