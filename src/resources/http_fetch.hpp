#pragma once
// The HTTP GETs of the tool provisioning: the manifest and the package. Addresses are https
// (plain http only to a loopback host, which is how tests reach their local server), TLS is
// always verified, redirects may only lead to https, and a connection that stalls ends after
// an idle timeout instead of holding the bootstrap forever.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::resources {

struct HttpLimits {
  std::chrono::milliseconds connect_timeout{15'000};
  // No byte received for this long ends the transfer.
  std::chrono::milliseconds idle_timeout{30'000};
};

struct HttpFailure {
  enum class Stage {
    Request,  // no response (address refused, connect, TLS, timeout before the headers)
    Status,   // a status outside 200..299
    Body,     // the body broke off (cut short, stalled)
    Sink,     // the receiver refused a chunk; it keeps its own reason
  };
  Stage stage = Stage::Request;
  std::string text;  // the client's error text, or "404 Not Found" for Status
};

// Succeeds for https, and for http whose host is localhost or a loopback address.
std::expected<void, std::string> check_fetch_address(std::string_view url);

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_with_reason(long status);

struct HttpSink {
  // Once, after a 2xx status and before any chunk; the announced length when exact.
  std::function<bool(std::optional<std::uint64_t> content_length)> on_start;
  // Every chunk in order; false stops the transfer with Stage::Sink.
  std::function<bool(std::span<const char> chunk)> on_chunk;
};

// Streams one GET into the sink. on_start is also called for an empty 2xx body.
std::expected<void, HttpFailure> http_get(std::string_view url, const HttpLimits& limits, const HttpSink& sink);

// The whole body as text (for the manifest).
std::expected<std::string, HttpFailure> http_get_text(std::string_view url, const HttpLimits& limits);

}  // namespace quorvel::resources
