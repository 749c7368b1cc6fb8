/*
 * Sends JSON requests to the cloud API over pooled curl handles and turns the answers into
 * envelopes or errors. A call goes through send(), which borrows a handle, sets it up from
 * scratch, runs the transfer and returns the handle; read_response() then judges the result by
 * read failure, HTTP status, envelope syntax and envelope code, in that order. The header callback
 * shares a HeadState with send(), which uses it to tell a failure before the final response head
 * from one during the body. The idle handles are the state shared between threads, guarded by the
 * pool's mutex.
 */
#include "cloud/api_client.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "cloud/curl_support.hpp"
#include "cloud/text.hpp"
#include "core/ascii.hpp"
#include "core/curl_easy.hpp"
#include "core/log.hpp"
#include "core/profile.hpp"
#include "core/version.hpp"
#include "core/web_address.hpp"

namespace quorvel::cloud {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::services::quorvel";

// Called once per received chunk, so it appends. Returning less than the full size would make curl
// abort the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

constexpr std::string_view kRefusedRedirectText =
    "refused to follow a redirect to another origin with credentials in the request body";

struct HeadState {
  CURL* easy = nullptr;
  bool following_redirects = true;
  bool same_origin_redirects_only = false;
  std::optional<std::string> location = std::nullopt;  // of the response whose head is being read
  bool refused_redirect = false;
  // Decides how send() reports a failure: before this is set the call itself fails, afterwards the
  // response is returned with read_error filled in.
  bool head_done = false;
};

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Scheme, host and port of `location` read against `base` (a relative location keeps the base's
// origin), as curl itself resolves it; nullopt when it is no URL curl could follow.
std::optional<std::array<std::string, 3>> origin_of(const char* base, const std::string& location) {
  // Setting a second URL on the same handle resolves it against the first, which is how a relative
  // location gets its base. With a null base, the location must be absolute.
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  if (base != nullptr && curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::array<std::string, 3> origin;
  // The default-port flag makes curl report 443 for an https URL that names no port, so addresses
  // with and without the explicit default port compare equal. Without the flag, reading a missing
  // port would fail.
  const std::array<std::pair<CURLUPart, unsigned>, 3> parts = {
      {{CURLUPART_SCHEME, 0U}, {CURLUPART_HOST, 0U}, {CURLUPART_PORT, CURLU_DEFAULT_PORT}}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    char* part = nullptr;
    if (curl_url_get(url.get(), parts[i].first, &part, parts[i].second) != CURLUE_OK) return std::nullopt;
    origin[i] = ascii_lower(part);
    curl_free(part);
  }
  return origin;
}

// Whether following `location` from the URL being fetched stays on its origin.
bool stays_on_origin(CURL* easy, const std::string& location) {
  char* current = nullptr;
  // The string belongs to the curl handle and must not be freed here.
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
  if (current == nullptr) return false;
  const auto from = origin_of(nullptr, current);
  const auto to = origin_of(current, location);
  // A URL that cannot be parsed on either side counts as leaving the origin, so the redirect is
  // refused.
  return from && to && *from == *to;
}

// Marks the end of the final header block, so a later failure counts as a body read failure.
// For a request with credentials it also stops a redirect to another origin before curl
// follows it: the transfer ends with a write error that send() reports as refused.
size_t watch_head(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<HeadState*>(user);
  std::string_view line(data, size * count);
  // curl passes one complete header line per call, without a terminating null. The prefix is nine
  // characters long, hence substr(9).
  if (ascii_istarts_with(line, "location:")) {
    state->location = std::string(trim_ascii_whitespace(line.substr(9)));
  }
  // An empty line ends a header block, and each response in a redirect chain has its own block.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
    // A 3xx status alone is not enough: a 304 without a Location header is a final answer.
    const bool redirect = status >= 300 && status < 400 && state->location && state->following_redirects;
    if (redirect && state->same_origin_redirects_only && !stays_on_origin(state->easy, *state->location)) {
      state->refused_redirect = true;
      return 0;
    }
    // Interim 1xx heads and followed redirects do not count. For 100, then 307 with a location,
    // then 200, the flag is set only at the 200.
    if (status >= 200 && !redirect) state->head_done = true;
    // Cleared per block, so the location of one hop is not taken for that of the next response.
    state->location.reset();
  }
  return size * count;
}

}  // namespace

// Tries the explicit address first, then the local development switch, then falls back to
// production. A blank address counts as unset.
std::string choose_api_base_url(const platform::Environment& env) {
  if (auto raw = env.get("QUORVEL_API_BASE_URL")) {
    std::string_view value = trim_unicode(*raw);
    if (!value.empty()) {
      while (!value.empty() && value.back() == '/') value.remove_suffix(1);
      // substr(8) skips the scheme, so the host must be non-empty. A value of only the https
      // scheme has already lost its slashes in the loop above and fails the prefix test.
      const bool https = ascii_istarts_with(value, "https://") && !url_host(value.substr(8)).empty();
      if (https || is_loopback_http_url(value)) return std::string(value);
      // A refused address does not stop the program; the choice goes on to the development switch
      // and then production.
      log::warn(kLogTarget, "Ignoring QUORVEL_API_BASE_URL: only https, or http to a loopback host, is accepted");
    }
  }
  if (auto dev = env.get("QUORVEL_LOCAL_DEV")) {
    // Case and surrounding whitespace are ignored, so " On " enables it; a value outside the four
    // listed, such as "0", leaves it off.
    const std::string flag = ascii_lower(trim_unicode(*dev));
    if (flag == "1" || flag == "on" || flag == "yes" || flag == "true") return std::string(kLocalDevApiBaseUrl);
  }
  return std::string(kProductionApiBaseUrl);
}

// The choice is made at the first call and kept, so later changes to the environment have no
// effect in this process.
const std::string& api_base_url() {
  static const std::string url = choose_api_base_url(platform::system_environment());
  return url;
}

HeaderList build_api_headers(std::string_view region, const std::optional<std::string>& token) {
  HeaderList headers{{"Content-Type", "application/json"},
                     {"Accept", "application/json"},
                     {"User-Agent", std::string(kApiUserAgent)},
                     {"Quorvel-Client-Version", std::string(kAppVersion)}};
  if (is_valid_header_value(region)) headers.emplace_back("X-Region", std::string(region));
  if (token) {
    std::string_view trimmed = trim_unicode(*token);
    // A blank token, or one that makes an invalid header value, sends the request without
    // Authorization instead of failing here.
    if (!trimmed.empty()) {
      std::string value = fmt::format("Bearer {}", trimmed);
      if (is_valid_header_value(value)) headers.emplace_back("Authorization", std::move(value));
    }
  }
  return headers;
}

// Connection and timeout errors get fixed texts that drop curl's detail; only the remaining kind
// quotes it.
CoreError map_network_error(const TransportError& error) {
  switch (error.kind) {
    case TransportError::Kind::Connect:
      return localized_error("network.connect", "无法连接到服务器，请检查网络连接",
                             "Unable to connect to the server. Check your network connection");
    case TransportError::Kind::Timeout:
      return localized_error("network.timeout", "请求超时，请稍后重试", "The request timed out. Try again later");
    case TransportError::Kind::Other:
      break;
  }
  return localized_error_owned("network.request", fmt::format("网络请求异常: {}", error.text),
                               fmt::format("Network request failed: {}", error.text));
}

namespace detail {

CurlSlist make_header_list(const HeaderList& headers) {
  curl_slist* list = nullptr;
  // curl_slist_append copies the string, so the formatted temporary may end with the statement.
  // The finished list itself must live until the transfer is over.
  for (const auto& [name, value] : headers) list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
  // curl would otherwise add "Expect: 100-continue" to larger bodies and wait for it.
  list = curl_slist_append(list, "Expect:");
  return CurlSlist(list);
}

// Must run for every request, because the pool resets a reused handle and with it all options set
// here.
void apply_common_options(CURL* easy, const ApiClientOptions& options) {
  // An https service may not send us on to plain http.
  const char* schemes = ascii_istarts_with(options.base_url, "http://") ? "http,https" : "https";
  apply_web_transfer_policy(easy, {.protocols = schemes, .redirect_protocols = schemes, .max_redirects = 10});
  if (options.ca_pem) {
    // CURL_BLOB_COPY makes curl take its own copy, so the const_cast leads to no write into the
    // options.
    curl_blob blob{const_cast<char*>(options.ca_pem->data()), options.ca_pem->size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  // Keeps curl from sending the credentials on to another host when it follows a redirect.
  curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  // Probing starts after 30 seconds of silence and repeats every 15 seconds.
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 15L);
}

TransportError transport_error(CURLcode code, const char* error_buffer) {
  TransportError error;
  // The buffer holds the more specific message, but curl may leave it empty; then the general text
  // for the code is used.
  error.text = (error_buffer != nullptr && error_buffer[0] != '\0') ? std::string(error_buffer)
                                                                    : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    // TLS and certificate failures are grouped with unreachable hosts, so the user sees the
    // connection message for them too.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      error.kind = TransportError::Kind::Connect;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      error.kind = TransportError::Kind::Timeout;
      break;
    default:
      error.kind = TransportError::Kind::Other;
      break;
  }
  return error;
}

}  // namespace detail

// Keeps curl handles for reuse, so that later requests can use connections that are still open. A
// handle is either in idle or held by one send(), never both, and the pool grows to the largest
// number of requests that ran at once.
struct ApiClient::Pool {
  std::mutex mutex;
  std::vector<CURL*> idle;  // guarded by mutex

  CURL* take() {
    {
      std::scoped_lock lock(mutex);
      if (!idle.empty()) {
        // The handle returned last is taken first, as its connections are the most likely to be
        // still alive.
        CURL* easy = idle.back();
        idle.pop_back();
        curl_easy_reset(easy);  // keeps the handle's live connections
        return easy;
      }
    }
    // Created outside the lock, so other threads are not held up. The result may be null, which
    // send() checks.
    return curl_easy_init();
  }
  void give_back(CURL* easy) {
    std::scoped_lock lock(mutex);
    idle.push_back(easy);
  }
  // Takes no lock and sees only idle handles, so every send() must have ended before the client is
  // destroyed.
  ~Pool() {
    for (CURL* easy : idle) curl_easy_cleanup(easy);
  }
};

ApiClient::ApiClient(ApiClientOptions options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  ensure_curl_initialized();
}

// Defaulted here, where Pool is a complete type, because unique_ptr needs the full definition to
// delete it.
ApiClient::~ApiClient() = default;

// An HTTP error status is still a successful result here; read_response() judges it. An error
// comes back only when no handle is available, the body cannot be serialised, or the transfer
// fails before the final head.
Result<HttpResponse> ApiClient::send(const ApiRequest& request) const {
  CURL* easy = pool_->take();
  if (easy == nullptr)
    return std::unexpected(map_network_error({TransportError::Kind::Other, "curl_easy_init failed"}));
  // Returns the handle on every path out, including a failed serialisation. Being declared before
  // the URL, error buffer and header list, it runs after they are destroyed.
  struct Return {
    Pool& pool;
    CURL* easy;
    ~Return() { pool.give_back(easy); }
  } give_back{*pool_, easy};

  // The parts are joined without a separator. choose_api_base_url() strips trailing slashes, so
  // the path must bring its own leading one.
  const std::string url = options_.base_url + request.path;
  char error_buffer[CURL_ERROR_SIZE] = {};
  detail::apply_common_options(easy, options_);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Limits the whole transfer, redirects and body included; curl takes 0 as no limit.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  auto headers = detail::make_header_list(headers_for(request.token));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

  std::string body_text;
  if (request.body) {
    auto dumped = dump_json_compact(*request.body);
    if (!dumped) return std::unexpected(CoreError(CoreError::JsonSerialize{std::move(dumped).error()}));
    body_text = std::move(*dumped);
  }
  switch (request.method) {
    case HttpMethod::Get:
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Post:
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_text.size()));
      // curl does not copy this data, so body_text must stay unchanged until the transfer ends.
      // Without a body the pointer is still non-null and the size 0, which sends an empty POST.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_text.c_str());
      break;
    case HttpMethod::Delete:
      // Replaces only the method word; setting POSTFIELDS below is what attaches a body.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
      if (request.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_text.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_text.c_str());
      }
      break;
  }

  HttpResponse response;
  HeadState head{.easy = easy, .same_origin_redirects_only = request.carries_credentials};
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, watch_head);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &head);

  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Nothing of ours may outlive this call inside the pooled handle.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  if (code != CURLE_OK) {
    auto error = head.refused_redirect ? TransportError{TransportError::Kind::Other, std::string(kRefusedRedirectText)}
                                       : detail::transport_error(code, error_buffer);
    // A timeout while connecting fails the call. A connection lost halfway through a 200 body
    // instead yields status 200, the partial body and read_error.
    if (!head.head_done) return std::unexpected(map_network_error(error));
    response.read_error = std::move(error.text);
  }
  response.status = static_cast<std::uint16_t>(status);
  // Bodies are read as text: bytes that are not UTF-8 become U+FFFD, so an error text quoting
  // the body can always be shown and serialised.
  response.body = decode_utf8_lossy(response.body);
  return response;
}

CoreError ApiClient::http_status_error(std::uint16_t status, std::string body) const {
  // Both conditions are needed: a 409 with another body stays an ordinary HTTP status error. On a
  // mismatch the cached configuration is dropped, so later lookups cannot be answered from the old
  // entries; the cache is optional.
  if (status == 409 && body.find("RegionMismatch") != std::string::npos) {
    if (options_.config_cache != nullptr) options_.config_cache->clear();
    return message_error(fmt::format("RegionMismatch: {}", body));
  }
  return CoreError(CoreError::HttpStatus{status, std::move(body)});
}

Result<ApiEnvelope> ApiClient::read_response(const HttpResponse& response) const {
  // Checked before the status, because a body cut short can arrive with status 200 and would
  // otherwise be reported as a parse error.
  if (response.read_error) {
    return std::unexpected(localized_error_owned("api.read_response",
                                                 fmt::format("读取响应失败: {}", *response.read_error),
                                                 fmt::format("Failed to read response: {}", *response.read_error)));
  }
  if (response.status < 200 || response.status > 299)
    return std::unexpected(http_status_error(response.status, response.body));
  auto envelope = parse_api_envelope(response.body);
  if (!envelope) {
    return std::unexpected(localized_error_owned(
        "api.parse_response", fmt::format("解析响应失败: {}; body={}", envelope.error(), response.body),
        fmt::format("Failed to parse response: {}; body={}", envelope.error(), response.body)));
  }
  if (is_api_success_code(envelope->code)) return std::move(*envelope);
  std::string msg = envelope->msg ? *envelope->msg : request_failed_text();
  // A 401 or 403 inside an envelope sent with HTTP 200 becomes the same error type as a real HTTP
  // 401 or 403, so callers can handle both in one place. Other failure codes keep only their
  // message.
  if (auto status = api_code_as_status(envelope->code); status && (*status == 401 || *status == 403))
    return std::unexpected(CoreError(CoreError::HttpStatus{*status, std::move(msg)}));
  return std::unexpected(message_error(std::move(msg)));
}

}  // namespace quorvel::cloud
