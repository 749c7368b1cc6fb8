#pragma once
// The HTTP side of every account-service call: base URL, common headers, per-request time-outs,
// reading the {code, msg, data} envelope and turning statuses and transport failures into
// CoreError values with bilingual messages.
//
// A client is an object, not a process-wide constant, so each test can point one at its own
// server; the program keeps one (see cloud_service.hpp).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/config_cache.hpp"
#include "cloud/envelope.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/environment.hpp"

namespace quorvel::cloud {

inline constexpr std::string_view kProductionApiBaseUrl = "https://api.quorvel.cn";
inline constexpr std::string_view kLocalDevApiBaseUrl = "http://127.0.0.1:8081";
inline constexpr std::string_view kApiUserAgent = "QuorVel/1.0.0";

// QUORVEL_API_BASE_URL (trimmed, trailing slashes removed) when it is https, or http to a
// loopback host; else the local development endpoint when QUORVEL_LOCAL_DEV is 1/on/yes/true;
// else production. An override that is refused is logged (without its value's query or
// credentials) and ignored, so a password never travels in the clear.
std::string choose_api_base_url(const platform::Environment& env);

// The base URL of the program, chosen on first use and kept for the life of the process.
const std::string& api_base_url();

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Content-Type, Accept, User-Agent, Quorvel-Client-Version, X-Region, Authorization, in that
// order. X-Region and Authorization are left out when they would not be valid header values.
HeaderList build_api_headers(std::string_view region, const std::optional<std::string>& token);

enum class HttpMethod { Get, Post, Delete };

struct ApiRequest {
  HttpMethod method = HttpMethod::Get;
  std::string path;  // begins with "/", appended to the base URL unchanged
  std::optional<Json> body;
  std::optional<std::string> token;
  std::chrono::milliseconds timeout{30'000};
  // The body holds a password or a verification code. Such a request follows a redirect only
  // within the origin (scheme, host and port) it was sent to; a redirect elsewhere ends it with a
  // transport error, so the body is never re-sent to another host.
  bool carries_credentials = false;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  // Set when the head arrived but reading the body failed (its time-out included).
  std::optional<std::string> read_error;
};

struct TransportError {
  enum class Kind { Connect, Timeout, Other };
  Kind kind = Kind::Other;
  std::string text;
};

// network.connect, network.timeout or network.request with the transport's text.
CoreError map_network_error(const TransportError& error);

struct ApiClientOptions {
  std::string base_url;
  std::string region;  // sent as X-Region
  // Extra trusted root (PEM) for tests that serve TLS with a certificate made at test time.
  // Verification of peer and host name is always on; nothing turns it off.
  std::optional<std::string> ca_pem;
  ConfigCache* config_cache = nullptr;  // emptied on a region-mismatch answer
};

class ApiClient {
 public:
  explicit ApiClient(ApiClientOptions options);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  const ApiClientOptions& options() const { return options_; }
  const std::string& base_url() const { return options_.base_url; }
  HeaderList headers_for(const std::optional<std::string>& token) const {
    return build_api_headers(options_.region, token);
  }

  // Sends one request and reads its reply whole. Transport failures before the head arrived
  // come back through map_network_error; a failure while reading the body is kept in
  // HttpResponse::read_error for read_api_response.
  Result<HttpResponse> send(const ApiRequest& request) const;

  // The status and envelope rules: non-2xx, unreadable envelope, 401/403 codes, other failures.
  Result<ApiEnvelope> read_response(const HttpResponse& response) const;

  // A non-2xx status: RegionMismatch (409) empties the configuration cache and becomes a
  // Message error; anything else is HttpStatus.
  CoreError http_status_error(std::uint16_t status, std::string body) const;

 private:
  struct Pool;
  ApiClientOptions options_;
  std::unique_ptr<Pool> pool_;  // idle curl handles; each keeps its connections alive
};

}  // namespace quorvel::cloud
