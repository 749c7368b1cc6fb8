/*
 * Builds error events as JSON, removes likely secrets from their text and posts them to the
 * endpoint named by a key. start_crash_report_client parses the key, publishes a client in
 * g_client and hooks into panics; the free functions fetch that client and do nothing when there
 * is none. Messages are queued for one worker thread, while a panic is sent on the panicking
 * thread because the process is about to end. The returned guard must live as long as reporting is
 * wanted: releasing it withdraws the client and gives the queue a limited time to drain.
 */
#include "core/crash_report.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <mutex>
#include <random>
#include <thread>

#include "core/crash_log.hpp"
#include "core/curl_easy.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/profile.hpp"
#include "core/thread_name.hpp"
#include "core/version.hpp"

#ifndef QUORVEL_CRASH_REPORT_DSN
#define QUORVEL_CRASH_REPORT_DSN ""
#endif

namespace quorvel {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::crash_report";
// The two limits act differently: a full kept_ list loses its oldest event, a full queue refuses
// the newest.
constexpr std::size_t kMaxKeptEvents = 64;
constexpr std::size_t kMaxQueuedEvents = 32;
constexpr std::chrono::milliseconds kPanicSendCap{2000};
constexpr std::chrono::milliseconds kShutdownCap{2000};

// Unicode white space, as the account's texts may carry it (full-width blanks among others).
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// Returns a length in bytes, not a flag, since a space may take several: U+00A0 has two in UTF-8
// and U+3000 has three. The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed
// and carriage return. Zero ends the loop in trim.
std::size_t space_prefix_length(std::string_view text) {
  if (text.empty()) return 0;
  char c = text.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto space : kUnicodeSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t space_suffix_length(std::string_view text) {
  if (text.empty()) return 0;
  char c = text.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto space : kUnicodeSpaces) {
    // Each entry begins with a UTF-8 lead byte, so a match at the end is a whole character and not
    // the tail of another one.
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

// The result points into the argument's storage, so callers copy it before that text goes away. A
// text of nothing but spaces gives an empty view.
std::string_view trim(std::string_view text) {
  while (auto n = space_prefix_length(text)) text.remove_prefix(n);
  while (auto n = space_suffix_length(text)) text.remove_suffix(n);
  return text;
}

bool is_loopback_host(std::string_view host_and_port) {
  std::string_view host = host_and_port;
  if (host.starts_with('[')) {
    auto end = host.find(']');
    if (end == std::string_view::npos) return false;
    return host.substr(1, end - 1) == "::1";
  }
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  in_addr address{};
  std::string text(host);
  // Only a real 127.0.0.0/8 address: "127.0.0.1.example.net" is a name anyone can own.
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127U;
}

// Checks the form only, without a lookup. The accepted characters leave out '@', '/' and '?', so
// the host cannot change the meaning of the URL that store_url builds around it. An empty port
// after a colon is refused.
bool is_valid_host(std::string_view host_and_port) {
  if (host_and_port.empty()) return false;
  std::string_view host = host_and_port;
  std::string_view port;
  if (host.starts_with('[')) {
    auto end = host.find(']');
    if (end == std::string_view::npos || end == 1) return false;
    for (char c : host.substr(1, end - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    auto rest = host.substr(end + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else {
    // The first colon starts the port here, so an IPv6 address needs its brackets: a bare "::1"
    // leaves an empty host and is refused.
    auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty()) return false;
    }
    if (host.empty()) return false;
    for (char c : host) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
  }
  if (port.size() > 5) return false;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string random_event_id() {
  // One generator per thread, so no lock is needed. Two 64-bit draws of 16 hex digits each give an
  // id of 32 digits.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return fmt::format("{:016x}{:016x}", engine(), engine());
}

double unix_seconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

Json os_context() {
  Json os = Json::object();
  // When uname fails the object stays empty and the event goes out without these details.
  utsname names{};
  if (::uname(&names) == 0) {
    std::string name(names.sysname);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    os["name"] = name;
    os["kernel_version"] = std::string(names.release);
    os["arch"] = std::string(names.machine);
  }
  return os;
}

// Posts one event; the answer is not looked at beyond its status. Runs without any lock held.
bool post_event(const CrashReportDsn& dsn, const std::string& body, std::chrono::milliseconds timeout) {
  CurlEasy easy = make_curl_easy();
  if (!easy) return false;
  CURL* curl = easy.get();
  auto url = dsn.store_url();
  // The ingest service speaks the common store protocol; its auth header carries this name and
  // only the public key (there is no secret part).
  auto auth = fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_client=quorvel-native/{}, sentry_key={}",
                          kAppVersion, dsn.public_key);
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
  // The wrapper owns the header list, which libcurl reads but does not copy; it has to outlive the
  // transfer below.
  CurlSlist headers(curl_slist_append(list, auth.c_str()));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps this pointer without copying the text. The caller's body stays alive until the
  // transfer returns, and the explicit size spares libcurl from measuring it.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so the account data in the body goes to the configured host and no
  // other.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Connecting gets at most two seconds of the total: a timeout of 10000 ms allows 2000 ms for it,
  // one of 500 ms allows 500.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<std::int64_t>(timeout.count(), 2000)));
  // A loopback endpoint never goes through a proxy named in the environment.
  if (is_loopback_host(dsn.host)) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
  // needs. Returning the full size marks the data as consumed; without a callback libcurl would
  // write the answer to standard output.
  auto discard = +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; };
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  auto result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // A transport error is handled before the status, which means something just when an answer
  // arrived.
  if (result != CURLE_OK) {
    log::warn(kLogTarget, "crash report not sent: {}", curl_easy_strerror(result));
    return false;
  }
  if (status < 200 || status >= 300) {
    log::warn(kLogTarget, "crash report refused with HTTP {}", status);
    return false;
  }
  return true;
}

bool is_secret_key_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

// Looks for the words anywhere in the lower-cased key, so "access_token" and "clientSecret" both
// match. Harmless keys such as "tokens_used" match too and lose their values as well.
bool names_secret(std::string_view key) {
  std::string lower(key);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view word :
       {"token", "password", "passwd", "secret", "authorization", "cookie", "api_key", "apikey"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// ---- The client --------------------------------------------------------------------------

class CrashReportClient {
 public:
  CrashReportClient(CrashReportOptions options, CrashReportDsn dsn)
      : options_(std::move(options)), dsn_(std::move(dsn)), worker_([this] { run_worker(); }) {}

  // Joins the worker, since destroying a joinable std::thread ends the program. After an earlier
  // shutdown this returns at once.
  ~CrashReportClient() { shutdown(kShutdownCap); }

  CrashReportClient(const CrashReportClient&) = delete;
  CrashReportClient& operator=(const CrashReportClient&) = delete;

  void set_tag(std::string key, std::string value) {
    std::scoped_lock lock(mutex_);
    scope_.tags.insert_or_assign(std::move(key), std::move(value));
  }

  void set_user(std::optional<CrashReportUser> user) {
    std::scoped_lock lock(mutex_);
    scope_.user = std::move(user);
  }

  // The message is scrubbed on entry, so the stored list and the events built from it hold the
  // filtered text. With a limit of 100, the 101st breadcrumb pushes out the first; a limit of 0
  // turns breadcrumbs off.
  void add_breadcrumb(std::string category, std::string message) {
    std::scoped_lock lock(mutex_);
    if (options_.max_breadcrumbs == 0) return;
    breadcrumbs_.push_back(Json{{"timestamp", unix_seconds(std::chrono::system_clock::now())},
                                {"category", std::move(category)},
                                {"message", scrub_crash_report_text(message)}});
    while (breadcrumbs_.size() > options_.max_breadcrumbs) breadcrumbs_.pop_front();
  }

  CrashReportScope scope() const {
    std::scoped_lock lock(mutex_);
    return scope_;
  }

  std::vector<Json> events() const {
    std::scoped_lock lock(mutex_);
    return {kept_.begin(), kept_.end()};
  }

  // make_event takes mutex_ itself, so the lock here has to come after it. An event dropped
  // because of a full queue or a stopping client is still among the kept ones.
  void capture_message(std::string_view message) {
    auto event = make_event("error", message, nullptr);
    if (!event) return;
    std::unique_lock lock(mutex_);
    if (stopping_ || queue_.size() >= kMaxQueuedEvents) return;  // a flood is dropped, never waited on
    queue_.push_back(std::move(*event));
    lock.unlock();
    wake_.notify_all();
  }

  // On the panicking thread: sends before the process ends, but never waits longer than the cap.
  void capture_panic(const PanicInfo& info) {
    auto event = make_event("fatal", info.message, &info);
    if (!event) return;
    // The replace handler swaps invalid UTF-8 for the replacement character. By default dump would
    // throw on such text, here in the middle of a panic.
    auto body = event->dump(-1, ' ', false, Json::error_handler_t::replace);
    // Bypasses the queue and the worker. The shorter limit wins: a send_timeout of 500 ms stays
    // 500, one of 10 seconds becomes 2.
    post_event(dsn_, body, std::min(kPanicSendCap, options_.send_timeout));
  }

  bool flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The worker removes an event before sending it, so an empty queue alone does not mean the
    // sending is over; sending_ covers that gap. True means nothing is pending, not that the
    // server accepted the events.
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !sending_; });
  }

  // The first call sets the deadline and the stop flag together under the mutex, so the worker
  // cannot miss them between its test and its wait. The worker looks at the deadline between
  // events; a transfer already running keeps its own timeout, and the join waits for it.
  void shutdown(std::chrono::milliseconds cap) {
    {
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      shutdown_deadline_ = std::chrono::steady_clock::now() + cap;
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

 private:
  // Builds the event from the scope; nullopt when sampling leaves it out. Kept for inspection.
  std::optional<Json> make_event(std::string_view level, std::string_view message, const PanicInfo* panic_info) {
    // With a rate of 0.25, draws from 0.25 upward are left out, about three in four. A rate of 1.0
    // skips the draw and 0 drops everything. Events left out here do not reach kept_ either.
    if (options_.sample_rate < 1.0) {
      thread_local std::mt19937_64 engine{std::random_device{}()};
      if (std::uniform_real_distribution<double>(0.0, 1.0)(engine) >= options_.sample_rate) return std::nullopt;
    }
    auto text = scrub_crash_report_text(message);
    Json event = Json::object();
    event["event_id"] = random_event_id();
    event["timestamp"] = unix_seconds(std::chrono::system_clock::now());
    event["platform"] = "native";
    event["level"] = std::string(level);
    event["logger"] = "quorvel";
    event["release"] = options_.release;
    if (options_.environment) event["environment"] = *options_.environment;
    if (panic_info != nullptr) {
      Json frames = Json::array();
      // The event format lists frames outermost first.
      auto trace = capture_stack_trace(2);
      // Walks the innermost-first trace backwards. The 2 passed to the capture stands for the
      // frames of make_event and capture_panic, which say nothing about the failure.
      for (auto it = trace.rbegin(); it != trace.rend(); ++it) frames.push_back(Json{{"function", *it}});
      event["exception"] = Json{{"values", Json::array({Json{{"type", "panic"},
                                                             {"value", text},
                                                             {"mechanism", Json{{"type", "panic"}, {"handled", false}}},
                                                             {"stacktrace", Json{{"frames", std::move(frames)}}}}})}};
      event["culprit"] = fmt::format("{}:{}", panic_info->location.file_name(), panic_info->location.line());
    } else {
      event["message"] = Json{{"formatted", text}};
    }
    // From here the event takes its tags, user and breadcrumbs under one lock, so they belong to
    // the same moment. Scrubbing and stack capture came earlier to keep the lock short.
    std::unique_lock lock(mutex_);
    Json tags = Json::object();
    for (const auto& [key, value] : scope_.tags) tags[key] = value;
    event["tags"] = std::move(tags);
    if (scope_.user) {
      Json user = Json::object();
      if (scope_.user->id) user["id"] = *scope_.user->id;
      if (scope_.user->username) user["username"] = *scope_.user->username;
      event["user"] = std::move(user);
    }
    if (!breadcrumbs_.empty()) {
      Json values = Json::array();
      for (const auto& crumb : breadcrumbs_) values.push_back(crumb);
      event["breadcrumbs"] = Json{{"values", std::move(values)}};
    }
    // The kept copy is made while the lock is held and before the contexts and sdk entries are
    // added, so events() returns it without those two.
    kept_.push_back(event);
    while (kept_.size() > kMaxKeptEvents) kept_.pop_front();
    lock.unlock();
    event["contexts"] = Json{{"os", os_context()}};
    event["sdk"] = Json{{"name", "quorvel.native"}, {"version", std::string(kAppVersion)}};
    return event;
  }

  // Holds mutex_ except while sending. An empty queue after the wait can only mean a stop, because
  // the wait ends for one of these two reasons.
  void run_worker() {
    set_current_thread_name("crash-report");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;  // stopping with nothing left
      // A stop does not discard the queue at once: events keep going out one by one until the
      // deadline passes.
      if (stopping_ && std::chrono::steady_clock::now() >= shutdown_deadline_) {
        queue_.clear();  // what is left after the cap is dropped
        break;
      }
      auto event = std::move(queue_.front());
      queue_.pop_front();
      // Set in the same locked section as the removal, so flush cannot see an empty queue and an
      // idle worker while this event is still on its way.
      sending_ = true;
      // Released for the transfer, so other threads can add tags, breadcrumbs and messages while
      // the network is slow.
      lock.unlock();
      post_event(dsn_, event.dump(-1, ' ', false, Json::error_handler_t::replace), options_.send_timeout);
      lock.lock();
      sending_ = false;
      idle_.notify_all();
    }
    sending_ = false;
    // Wakes flush callers after the remaining queue was cleared, so they need not wait out their
    // timeout.
    idle_.notify_all();
  }

  // These two do not change after construction, so the worker and the capturing threads read them
  // without the mutex.
  const CrashReportOptions options_;
  const CrashReportDsn dsn_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;                             // the worker waits for events or the stop
  std::condition_variable idle_;                             // flush waits for an empty queue
  CrashReportScope scope_;                                   // guarded by mutex_
  std::deque<Json> breadcrumbs_;                             // guarded by mutex_
  std::deque<Json> kept_;                                    // guarded by mutex_
  std::deque<Json> queue_;                                   // guarded by mutex_
  bool sending_ = false;                                     // guarded by mutex_
  bool stopping_ = false;                                    // guarded by mutex_
  std::chrono::steady_clock::time_point shutdown_deadline_;  // guarded by mutex_
  std::thread worker_;                                       // last: starts once everything above exists
};

namespace {

std::mutex g_client_mutex;
std::shared_ptr<CrashReportClient> g_client;  // guarded by g_client_mutex

// Hands out a shared pointer, so the client stays alive for the caller even when the guard
// releases it at the same time. The mutex covers the copy alone, not the use.
std::shared_ptr<CrashReportClient> active_client() {
  std::scoped_lock lock(g_client_mutex);
  return g_client;
}

// The hook is installed once per process and looks up the client at the time of the panic. A
// client started later is therefore found without a second hook, and with none active the panic
// passes straight on to the previous hook.
void install_panic_capture_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto previous = std::make_shared<PanicHook>(take_panic_hook());
    set_panic_hook([previous](const PanicInfo& info) {
      if (auto client = active_client()) client->capture_panic(info);
      if (*previous) (*previous)(info);
    });
  });
}

}  // namespace

// ---- Options, release, tags ----------------------------------------------------------------

CrashReportOptions crash_report_options() {
  CrashReportOptions options;
  options.endpoint_key = QUORVEL_CRASH_REPORT_DSN;
  options.release = crash_report_release();
  options.sample_rate = 1.0;
  options.max_breadcrumbs = 100;
  return options;
}

// Built on first use and kept for the rest of the run, so the returned reference stays valid.
const std::string& crash_report_release() {
  static const std::string release = fmt::format("{}@{}", kPackageName, kAppVersion);
  return release;
}

std::map<std::string, std::string> crash_report_distribution_context() {
  const auto& profile = distribution_profile();
  return {{"distribution", profile.channel},
          {"identifier", profile.identifier},
          {"appVersion", std::string(kAppVersion)},
          {"updateEndpoint", profile.updaterEndpoint}};
}

// Needs no escaping, because the parser admits just host characters and a project made of digits.
// Project "42" gives the path "/api/42/store/".
std::string CrashReportDsn::store_url() const { return fmt::format("{}://{}/api/{}/store/", scheme, host, project); }

std::optional<CrashReportDsn> parse_crash_report_dsn(std::string_view text) {
  CrashReportDsn dsn;
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  dsn.scheme = std::string(text.substr(0, scheme_end));
  auto rest = text.substr(scheme_end + 3);
  auto at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  auto key = rest.substr(0, at);
  rest = rest.substr(at + 1);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto host = rest.substr(0, slash);
  auto project = rest.substr(slash + 1);

  // The key must be 32 lower-case hex digits. This also turns away a "key:secret" pair, since a
  // colon is not among them.
  if (key.size() != 32) return std::nullopt;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  if (!is_valid_host(host)) return std::nullopt;
  // Kept as text and not converted to a number. A trailing slash or a further path segment fails
  // the digit test.
  if (project.empty() || project.size() > 19) return std::nullopt;
  for (char c : project) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Reports carry the account's id and name: they go out encrypted unless they never leave
  // this machine.
  if (dsn.scheme != "https" && !(dsn.scheme == "http" && is_loopback_host(host))) return std::nullopt;
  dsn.public_key = std::string(key);
  dsn.host = std::string(host);
  dsn.project = std::string(project);
  return dsn;
}

// ---- Account data --------------------------------------------------------------------------

std::optional<CrashReportUser> crash_report_user_from_account(const Json& user_info) {
  if (!user_info.is_object()) return std::nullopt;
  CrashReportUser user;
  const Json* id = nullptr;
  // Presence decides, not content: once "memberId" exists, "member_id" is not consulted, even if
  // the first holds a blank string or null.
  if (auto it = user_info.find("memberId"); it != user_info.end()) {
    id = &*it;
  } else if (auto alt = user_info.find("member_id"); alt != user_info.end()) {
    id = &*alt;
  }
  if (id != nullptr) {
    if (id->is_string()) {
      auto trimmed = trim(id->get_ref<const std::string&>());
      if (!trimmed.empty()) user.id = std::string(trimmed);
    } else if (id->is_number()) {
      // A numeric id becomes its JSON text, so 42 is stored as "42". Other types leave the id
      // unset.
      user.id = id->dump();
    }
  }
  // Takes the first name in this order that is a string and not blank. Unlike the id, an unusable
  // entry lets the next key have its turn.
  for (const char* key : {"username", "userName", "nickname", "nickName"}) {
    auto it = user_info.find(key);
    if (it == user_info.end() || !it->is_string()) continue;
    auto trimmed = trim(it->get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    user.username = std::string(trimmed);
    break;
  }
  if (!user.id && !user.username) return std::nullopt;
  return user;
}

std::optional<std::string> account_region_from_user_info(const Json* user_info) {
  if (user_info == nullptr || !user_info->is_object()) return std::nullopt;
  auto it = user_info->find("region");
  if (it == user_info->end() || !it->is_string()) return std::nullopt;
  // Trimmed and upper-cased before the comparison, so " cn " counts as "CN". Any other region
  // gives nullopt, which set_crash_report_user turns into the tag "anonymous".
  std::string region(trim(it->get_ref<const std::string&>()));
  for (auto& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (region == "CN" || region == "EN") return region;
  return std::nullopt;
}

// ---- Scope ---------------------------------------------------------------------------------

void configure_crash_report_scope() {
  auto client = active_client();
  if (!client) return;
  for (auto& [key, value] : crash_report_distribution_context()) client->set_tag(key, value);
}

// Passing nullopt, or data without a usable id or name, clears the user set before, so later
// events no longer carry the previous account.
void set_crash_report_user(const std::optional<Json>& user_info) {
  const Json* info = user_info ? &*user_info : nullptr;
  auto user = info != nullptr ? crash_report_user_from_account(*info) : std::nullopt;
  auto region = account_region_from_user_info(info);
  auto client = active_client();
  if (!client) return;
  client->set_user(std::move(user));
  client->set_tag("accountRegion", region.value_or("anonymous"));
}

void add_crash_report_breadcrumb(std::string category, std::string message) {
  if (auto client = active_client()) client->add_breadcrumb(std::move(category), std::move(message));
}

void capture_crash_report_message(std::string message) {
  if (auto client = active_client()) client->capture_message(message);
}

bool flush_crash_reports(std::chrono::milliseconds timeout) {
  auto client = active_client();
  // Without a client nothing can be pending, so the answer is true.
  return !client || client->flush(timeout);
}

bool is_crash_report_client_active() { return active_client() != nullptr; }

std::optional<CrashReportScope> crash_report_scope() {
  auto client = active_client();
  if (!client) return std::nullopt;
  return client->scope();
}

std::vector<Json> captured_crash_report_events() {
  auto client = active_client();
  if (!client) return {};
  return client->events();
}

// ---- Secrets -------------------------------------------------------------------------------

std::string scrub_crash_report_text(std::string_view text) {
  constexpr std::string_view kFiltered = "[Filtered]";
  std::string out;
  out.reserve(text.size());
  // Everything before i has already been written to out, as it was or filtered. Each branch below
  // appends the text it passes and moves i forward.
  std::size_t i = 0;
  while (i < text.size()) {
    // "Bearer <credential>"
    if ((i == 0 || !is_secret_key_char(text[i - 1])) && text.size() - i > 7) {
      std::string word(text.substr(i, 7));
      for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (word == "bearer ") {
        auto end = i + 7;
        while (end < text.size() && text[end] == ' ') ++end;
        // The credential ends at white space, a quote or a comma: "Bearer abc123, ok" becomes
        // "Bearer [Filtered], ok". When nothing follows the word, it is handled below like other
        // text.
        auto value_end = end;
        while (value_end < text.size() && !std::isspace(static_cast<unsigned char>(text[value_end])) &&
               text[value_end] != '"' && text[value_end] != '\'' && text[value_end] != ',') {
          ++value_end;
        }
        if (value_end > end) {
          out.append(text.substr(i, end - i));
          out.append(kFiltered);
          i = value_end;
          continue;
        }
      }
    }
    if (!is_secret_key_char(text[i]) || (i > 0 && is_secret_key_char(text[i - 1]))) {
      out.push_back(text[i++]);
      continue;
    }
    // A key: letters, digits, '_' and '-'.
    auto key_end = i;
    while (key_end < text.size() && is_secret_key_char(text[key_end])) ++key_end;
    auto key = text.substr(i, key_end - i);
    auto pos = key_end;
    // Steps over the closing quote of a quoted key, so JSON such as "password": "x" is recognised
    // like password=x.
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) ++pos;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool has_separator = pos < text.size() && (text[pos] == '=' || text[pos] == ':');
    if (!has_separator || !names_secret(key)) {
      // Copies just the key and goes on scanning right behind it, so a secret nested in the value
      // is still found: "note=token=abc" becomes "note=token=[Filtered]".
      out.append(key);
      i = key_end;
      continue;
    }
    ++pos;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    // A quoted value runs to the same quote character and may contain spaces and commas; without a
    // closing quote it runs to the end of the text. An unquoted one stops at the first delimiter,
    // so "token=abc&x=1" becomes "token=[Filtered]&x=1".
    char quote = 0;
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) quote = text[pos++];
    auto value_start = pos;
    while (pos < text.size()) {
      char c = text[pos];
      if (quote != 0 ? c == quote
                     : (std::isspace(static_cast<unsigned char>(c)) || c == '&' || c == ',' || c == ';' || c == '}' ||
                        c == '"' || c == '\'')) {
        break;
      }
      ++pos;
    }
    // "Authorization: Bearer <credential>": the scheme word is not the secret, what follows is.
    if (quote == 0 && pos > value_start) {
      // The loop above stopped at the space after the scheme word. Moving value_start past it
      // keeps the word and filters what comes next: "Authorization: Basic abc" becomes
      // "Authorization: Basic [Filtered]".
      std::string scheme(text.substr(value_start, pos - value_start));
      for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if ((scheme == "bearer" || scheme == "basic") && pos < text.size() && text[pos] == ' ') {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        value_start = pos;
        while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos])) && text[pos] != ',' &&
               text[pos] != '"' && text[pos] != '\'') {
          ++pos;
        }
      }
    }
    // Keep the key, the separator and the quotes; replace the value.
    out.append(text.substr(i, value_start - i));
    // An empty value gets no marker, so "token=" stays as it is. A closing quote is not consumed
    // here; the next round copies it.
    if (pos > value_start) out.append(kFiltered);
    i = pos;
  }
  return out;
}

// ---- Start and stop ------------------------------------------------------------------------

CrashReportGuard::CrashReportGuard(std::shared_ptr<CrashReportClient> client) : client_(std::move(client)) {}

// Leaves the other guard empty, so its destructor does not stop the client that has moved here.
CrashReportGuard::CrashReportGuard(CrashReportGuard&& other) noexcept : client_(std::move(other.client_)) {}

CrashReportGuard& CrashReportGuard::operator=(CrashReportGuard&& other) noexcept {
  if (this != &other) {
    // Shuts down the client held so far before taking over the other one; the self-assignment test
    // keeps that from stopping the guard's own client.
    release();
    client_ = std::move(other.client_);
  }
  return *this;
}

CrashReportGuard::~CrashReportGuard() { release(); }

void CrashReportGuard::release() {
  if (!client_) return;
  {
    std::scoped_lock lock(g_client_mutex);
    // A later start may have put another client in place, which this guard must leave alone.
    if (g_client == client_) g_client.reset();
  }
  // Runs after the lock is gone, because it may wait for a transfer, and threads that report
  // meanwhile need the mutex to find out that no client is active.
  client_->shutdown(kShutdownCap);
  client_.reset();
}

CrashReportGuard start_crash_report_client(CrashReportOptions options) {
  std::shared_ptr<CrashReportClient> previous;
  {
    std::scoped_lock lock(g_client_mutex);
    // The old client is withdrawn first and then drained without the lock, so at most one client
    // is published at a time. Its guard stays valid: a later release finds a different g_client
    // and a client already stopped.
    previous = std::move(g_client);
  }
  if (previous) previous->shutdown(kShutdownCap);

  auto dsn = parse_crash_report_dsn(options.endpoint_key);
  // An unusable key yields an empty guard. The previous client has been stopped by then, so
  // reporting is off after such a call.
  if (!dsn) {
    if (!options.endpoint_key.empty())
      log::warn(kLogTarget, "crash-report endpoint key is not valid; reports stay local");
    return CrashReportGuard{};
  }
  // libcurl's global setup has to be done before the worker or a panicking thread creates a
  // handle.
  ensure_curl_initialized();
  auto client = std::make_shared<CrashReportClient>(std::move(options), std::move(*dsn));
  {
    std::scoped_lock lock(g_client_mutex);
    g_client = client;
  }
  install_panic_capture_once();
  return CrashReportGuard{std::move(client)};
}

}  // namespace quorvel
