#pragma once
// Crash reporting to the ingest service: a small client of our own. It keeps the scope (edition
// tags, the signed-in account's user and region, breadcrumbs), turns panics and captured
// messages into JSON events and posts them in the background. An endpoint key that is empty or
// not valid leaves the client inactive: then nothing is kept or sent and the scope functions
// do nothing.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace quorvel {

struct CrashReportOptions {
  // "https://<32 lower-case hex>@<host>/<project number>"; plain http only for a loopback host.
  // Empty: reports stay local.
  std::string endpoint_key;
  std::string release;
  double sample_rate = 1.0;
  std::size_t max_breadcrumbs = 100;
  std::optional<std::string> environment;
  // Cap for one background send; a panic's own send is capped at 2 seconds.
  std::chrono::milliseconds send_timeout{3000};
};

// The build's endpoint key (a setting: the CMake cache value QUORVEL_CRASH_REPORT_DSN) and the
// options above. The caller may replace the key before starting the client.
CrashReportOptions crash_report_options();

// "quorvel@3.3.2", built once.
const std::string& crash_report_release();

// The edition tags: distribution, identifier, appVersion, updateEndpoint.
std::map<std::string, std::string> crash_report_distribution_context();

struct CrashReportDsn {
  std::string scheme;  // "https", or "http" for a loopback host
  std::string public_key;
  std::string host;  // with its port, if any
  std::string project;

  std::string store_url() const;  // <scheme>://<host>/api/<project>/store/
};

// nullopt for a key that is empty or not of the form above.
std::optional<CrashReportDsn> parse_crash_report_dsn(std::string_view text);

struct CrashReportUser {
  std::optional<std::string> id;
  std::optional<std::string> username;
  friend bool operator==(const CrashReportUser&, const CrashReportUser&) = default;
};

// From the account's userInfo: id from memberId (when that key is present, whatever its value)
// else member_id; username from username, userName, nickname, nickName. Texts are trimmed;
// no user when userInfo is not an object or neither field is found.
std::optional<CrashReportUser> crash_report_user_from_account(const Json& user_info);

// "CN" or "EN" from userInfo's region (trimmed, upper-cased); nullopt otherwise. The tag
// accountRegion is this value or "anonymous".
std::optional<std::string> account_region_from_user_info(const Json* user_info);

// Sets the four edition tags on the active client's scope.
void configure_crash_report_scope();

// Replaces (or, with none, removes) the report user and sets accountRegion.
void set_crash_report_user(const std::optional<Json>& user_info);

void add_crash_report_breadcrumb(std::string category, std::string message);

// Queues an event (level "error") with the message; returns at once.
void capture_crash_report_message(std::string message);

// Waits until the queued events have been sent or `timeout` passed; true when nothing is left.
bool flush_crash_reports(std::chrono::milliseconds timeout);

struct CrashReportScope {
  std::map<std::string, std::string> tags;
  std::optional<CrashReportUser> user;
};

bool is_crash_report_client_active();
// The active client's scope; nullopt when inactive.
std::optional<CrashReportScope> crash_report_scope();
// The events the active client has captured (the last 64), newest last.
std::vector<Json> captured_crash_report_events();

// Removes what can carry a secret from a text that goes into an event: values after token,
// password, secret or authorization keys (key=value, key: value, "key":"value") and bearer
// credentials become "[Filtered]".
std::string scrub_crash_report_text(std::string_view text);

class CrashReportClient;

// Keeps the client running. When it goes away the client stops, after sending what is queued
// (for at most 2 seconds).
class [[nodiscard]] CrashReportGuard {
 public:
  CrashReportGuard() = default;
  explicit CrashReportGuard(std::shared_ptr<CrashReportClient> client);
  CrashReportGuard(CrashReportGuard&& other) noexcept;
  CrashReportGuard& operator=(CrashReportGuard&& other) noexcept;
  CrashReportGuard(const CrashReportGuard&) = delete;
  CrashReportGuard& operator=(const CrashReportGuard&) = delete;
  ~CrashReportGuard();

  bool is_active() const { return client_ != nullptr; }

 private:
  void release();
  std::shared_ptr<CrashReportClient> client_;
};

// Starts the process-wide client (replacing one that runs). The first active start also puts
// the client in the panic hook chain: a panic is sent synchronously (at most 2 seconds) before
// the previous hook runs.
CrashReportGuard start_crash_report_client(CrashReportOptions options);

}  // namespace quorvel
