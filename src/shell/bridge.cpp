#include "shell/bridge.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "core/hex.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "shell/bridge_http.hpp"
#include "shell/bridge_seams.hpp"
#include "shell/connection_threads.hpp"
#include "shell/local_files.hpp"
#include "shell/page_api.hpp"
#include "shell/restart_process.hpp"
#include "shell/websocket.hpp"

namespace quorvel::shell {

namespace {

constexpr std::string_view kTarget = "quorvel_lib::shell::bridge";
constexpr std::string_view kCookie = "quorvel_bridge";

// Connections: every one has a thread while it is open, and an invoke keeps it until its command
// answers, so the cap sits far above what pages keep waiting. Quiet connections end soon: a
// client that sends nothing for kReadTimeout within a request, or for kIdleTimeoutSeconds
// between requests, is cut off.
constexpr std::size_t kMaxConnectionThreads = 512;
constexpr std::chrono::seconds kThreadKeepAlive{30};
constexpr std::chrono::seconds kReadTimeout{3};
constexpr time_t kIdleTimeoutSeconds = 3;
// The largest request body; larger ones are refused from their Content-Length, before a byte of
// them is read. A page's socket takes messages up to the same size.
constexpr std::uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;
// A page whose socket ended and that has not connected again within this time is a closed tab:
// its window closes. A reloading page connects again well within it.
constexpr std::chrono::seconds kReconnectGrace{3};
// A page that takes no bytes for this long while the bridge writes to it is dropped.
constexpr std::chrono::seconds kSocketWriteTimeout{10};
// What a page hears right before its socket ends because a newer page of its window took over
// (a second tab of it): the page says so instead of going quiet.
constexpr std::string_view kReplaced = R"({"control":"replaced"})";
// What the page that asked for a local path hears: a browser cannot show it, so the page does.
constexpr std::string_view kPathHandedOver = "quorvel://path-handed-over";

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
    // No randomness, no bridge: a guessable token would let any local page in.
    throw std::runtime_error("no random bytes for the bridge token");
  }
  return hex_lower(buffer);
}

// Constant-time comparison, so the token cannot be guessed byte by byte from timings.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  return diff == 0 && !a.empty();
}

std::string cookie_value(const std::string& header, std::string_view name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    auto end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    auto part = std::string_view(header).substr(pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return {};
}

// An invoke waiting for its command's answer.
struct InvokeSlot {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<commands::InvokeAnswer> answer;  // guarded by mutex
  bool cancelled = false;                        // guarded by mutex
};

// One page's WebSocket: what goes to the page (events from any thread, answers from workers,
// control messages) queues here, and the socket's own thread writes it.
struct PageSocket {
  PageSocket(std::string window_key, std::uint64_t arrival) : key(std::move(window_key)), order(arrival) {}
  ~PageSocket() {
    if (wake >= 0) ::close(wake);
  }
  PageSocket(const PageSocket&) = delete;
  PageSocket& operator=(const PageSocket&) = delete;

  const std::string key;      // the window key the page connected with
  const std::uint64_t order;  // when its upgrade request arrived: a later one is a newer page
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::mutex mutex;
  std::deque<std::string> outbox;  // guarded by mutex
  // Set when the bridge ends the socket (replaced by a newer page, window gone, bridge stopping):
  // what is queued goes out first, then the close frame.
  std::optional<std::uint16_t> closing;  // guarded by mutex

  void push(std::string message) {
    {
      std::scoped_lock lock(mutex);
      if (closing) return;
      outbox.push_back(std::move(message));
    }
    signal();
  }
  void close(std::uint16_t code) {
    {
      std::scoped_lock lock(mutex);
      if (!closing) closing = code;
    }
    signal();
  }

 private:
  void signal() const {
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }
};

// Writes all of `bytes` to a blocking or non-blocking socket, waiting at most kSocketWriteTimeout
// for room each time.
bool send_all(int sock, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd fd{.fd = sock, .events = POLLOUT, .revents = 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(kSocketWriteTimeout).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t sent = ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool send_close(int sock, std::uint16_t code) {
  return send_all(sock, websocket::encode_frame(websocket::Opcode::Close, websocket::close_payload(code)));
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether a comma-separated header (`Connection: keep-alive, Upgrade`) holds the token.
bool has_token(std::string_view header, std::string_view token) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    auto part = header.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (equals_ignoring_case(part, token)) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

std::string dump_json(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

class BridgeWindow final : public ShellWindow {
 public:
  BridgeWindow(std::string label, std::string url, std::function<void(std::string_view)> on_destroy,
               std::function<void(std::string_view, const Json&)> control,
               std::function<PageTabState(std::string_view)> tab_state)
      : label_(std::move(label)),
        url_(std::move(url)),
        on_destroy_(std::move(on_destroy)),
        control_(std::move(control)),
        tab_state_(std::move(tab_state)) {}
  std::string label() const override { return label_; }
  // A browser tab cannot be shown, hidden, focused or titled from the server: these succeed and
  // do nothing (documented in docs/bridge.md).
  std::expected<void, std::string> show() override {
    visible_ = true;
    return {};
  }
  std::expected<void, std::string> hide() override {
    visible_ = false;
    return {};
  }
  std::expected<void, std::string> unminimize() override { return {}; }
  std::expected<void, std::string> set_focus() override { return {}; }
  std::expected<void, std::string> set_skip_taskbar(bool) override { return {}; }
  std::expected<void, std::string> set_title(std::string_view title) override {
    control_(label_, Json{{"control", "title"}, {"value", std::string(title)}});
    return {};
  }
  std::expected<void, std::string> set_theme(std::optional<platform::WindowTheme>) override { return {}; }
  // Closing asks the shell first (closing `main` may only hide it to the tray).
  std::expected<void, std::string> close() override {
    if (close_prevented_ && close_prevented_(label_)) return {};
    return destroy();
  }
  void set_close_check(std::function<bool(std::string_view)> check) { close_prevented_ = std::move(check); }
  std::expected<void, std::string> destroy() override {
    control_(label_, Json{{"control", "close"}});
    on_destroy_(label_);
    return {};
  }
  bool is_visible() const override { return visible_; }
  std::string page_url() const override { return url_; }
  std::optional<PageTabState> page_tab_state() const override { return tab_state_(label_); }

 private:
  std::string label_;
  std::string url_;
  std::function<void(std::string_view)> on_destroy_;
  std::function<void(std::string_view, const Json&)> control_;
  std::function<PageTabState(std::string_view)> tab_state_;
  std::function<bool(std::string_view)> close_prevented_;
  std::atomic<bool> visible_{true};
};

}  // namespace

struct BridgeServer::Impl {
  ShellCore& core;
  BridgeOptions options;
  std::string token;
  BridgeHttpServer server;
  std::thread thread;
  std::uint16_t port = 0;
  socket_t listen_socket = INVALID_SOCKET;

  std::mutex mutex;
  std::condition_variable exited;
  std::optional<int> exit_code;                                             // guarded by mutex
  std::map<std::string, std::string> key_to_label;                          // guarded by mutex
  std::map<std::string, std::string, std::less<>> label_to_key;             // guarded by mutex
  std::map<std::string, std::shared_ptr<PageSocket>, std::less<>> sockets;  // by label; guarded by mutex
  std::condition_variable sockets_changed;                                  // a page connected, or stopping
  // Windows a page of which has connected at least once: one without a page now is a closed tab
  // (or a reload on its way back), not one the browser never opened.
  std::set<std::string, std::less<>> connected_once;  // guarded by mutex
  // The last title of each window, sent again to a page that (re)connects: setup titles
  // `main` before any browser has connected.
  std::map<std::string, std::string, std::less<>> titles;  // guarded by mutex
  std::list<std::shared_ptr<InvokeSlot>> waiting;          // invokes without an answer yet; guarded by mutex
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> page_arrivals{0};  // numbers the pages' upgrade requests as they come

  Impl(ShellCore& c, BridgeOptions o) : core(c), options(std::move(o)) {
    token = options.token.empty() ? random_hex(32) : options.token;
  }

  std::optional<std::string> label_for_key(const std::string& key) {
    std::scoped_lock lock(mutex);
    auto it = key_to_label.find(key);
    if (it == key_to_label.end()) return std::nullopt;
    return it->second;
  }

  bool host_ok(const httplib::Request& req) const {
    const auto host = req.get_header_value("Host");
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
  }
  bool origin_ok(const httplib::Request& req) const {
    const auto origin = req.get_header_value("Origin");
    return origin == fmt::format("http://127.0.0.1:{}", port) || origin == fmt::format("http://localhost:{}", port);
  }

  PageTabState tab_state(std::string_view label) {
    std::scoped_lock lock(mutex);
    if (sockets.contains(label)) return PageTabState::Open;
    return connected_once.contains(label) ? PageTabState::Closed : PageTabState::Unopened;
  }

  void control(std::string_view label, const Json& message) {
    std::shared_ptr<PageSocket> page;
    {
      std::scoped_lock lock(mutex);
      if (message.value("control", "") == "title")
        titles.insert_or_assign(std::string(label), message.value("value", ""));
      if (auto it = sockets.find(label); it != sockets.end()) page = it->second;
    }
    if (page) page->push(dump_json(message));
  }

  // The window is gone: its key opens nothing more, and its page's socket ends once the close
  // message queued before has gone out.
  void forget_window(std::string_view label) {
    std::shared_ptr<PageSocket> page;
    {
      std::scoped_lock lock(mutex);
      if (auto it = label_to_key.find(label); it != label_to_key.end()) {
        key_to_label.erase(it->second);
        label_to_key.erase(it);
      }
      titles.erase(std::string(label));
      if (auto it = connected_once.find(label); it != connected_once.end()) connected_once.erase(it);
      if (auto it = sockets.find(label); it != sockets.end()) page = it->second;
    }
    if (page) page->close(websocket::kNormalClosure);
    core.window_destroyed(label);
  }

  static void refuse(httplib::Response& res, int status, std::string_view why) {
    res.status = status;
    res.set_content(std::string(why), "text/plain; charset=utf-8");
  }

  // A refused request's body stays unread, so its connection cannot carry another request. The
  // HTTP library keeps a connection open whatever the answer's headers say, but ends it when a
  // content provider returns false: this one writes the whole answer first.
  static httplib::Server::HandlerResponse refuse_and_close(httplib::Response& res, int status, std::string_view why) {
    res.status = status;
    res.set_header("Connection", "close");
    res.set_content_provider(
        why.size(), "text/plain; charset=utf-8",
        [text = std::string(why)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset < text.size()) sink.write(text.data() + offset, std::min(length, text.size() - offset));
          return false;
        });
    return httplib::Server::HandlerResponse::Handled;
  }

  // The body's announced size, checked before the HTTP library reads it: a length is required
  // (no chunked bodies) and at most kMaxBodyBytes.
  static std::optional<std::pair<int, std::string_view>> body_refusal(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return std::pair{411, std::string_view("Length Required")};
    if (!req.has_header("Content-Length")) {
      if (req.method == "POST") return std::pair{411, std::string_view("Length Required")};
      return std::nullopt;
    }
    if (req.get_header_value_count("Content-Length") != 1) return std::pair{400, std::string_view("Bad Request")};
    const auto text = req.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
      return std::pair{413, std::string_view("Payload Too Large")};
    }
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
      return std::pair{400, std::string_view("Bad Request")};
    if (length > kMaxBodyBytes) return std::pair{413, std::string_view("Payload Too Large")};
    return std::nullopt;
  }

  // Host, then token (query or cookie), then Origin on writes, then the body's size. Anything
  // that fails is answered here, before the body is read, and goes no further.
  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) {
    if (!host_ok(req)) {
      log::warn(kTarget, "refused a request with a foreign Host header");
      return refuse_and_close(res, 403, "Forbidden: host");
    }
    const bool query_token = req.has_param("token") && same_secret(req.get_param_value("token"), token);
    const bool cookie_token = same_secret(cookie_value(req.get_header_value("Cookie"), kCookie), token);
    if (!query_token && !cookie_token) {
      log::warn(kTarget, "refused a request without the bridge token");
      return refuse_and_close(res, 403, "Forbidden: token");
    }
    // Writes, and WebSocket upgrades (a GET, but one that opens a two-way channel: browsers send
    // Origin with every one).
    const bool writes = req.method != "GET" && req.method != "HEAD";
    if ((writes || req.has_header("Upgrade")) && !origin_ok(req)) {
      log::warn(kTarget, "refused a {} from a foreign origin", writes ? req.method : std::string("WebSocket upgrade"));
      return refuse_and_close(res, 403, "Forbidden: origin");
    }
    if (auto refusal = body_refusal(req)) {
      log::warn(kTarget, "refused a request body: {}", refusal->second);
      return refuse_and_close(res, refusal->first, refusal->second);
    }
    if (query_token) {
      res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kCookie, token));
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void serve_window_file(const httplib::Request& req, httplib::Response& res) {
    const std::string key = req.matches[1];
    const std::string rest = req.matches[2];
    auto label = label_for_key(key);
    if (!label) return refuse(res, 404, "Not Found");
    if (rest == "__quorvel/page-api.js") {
      PageApiConfig config{.transport = PageApiConfig::Transport::Bridge,
                           .socket_path = fmt::format("/w/{}/ws", key),
                           .file_base = fmt::format("http://127.0.0.1:{}/asset/", port),
                           .label = *label};
      res.set_content(page_api_script(config), "text/javascript; charset=utf-8");
      return;
    }
    auto asset = core.respond_asset("/" + rest);
    res.status = asset.status;
    if (asset.csp) {
      // The page interface goes first, as a script of our own origin (no inline script).
      constexpr std::string_view kHead = "<head>";
      const auto at = asset.body.find(kHead);
      const std::string tag = "<script src=\"./__quorvel/page-api.js\"></script>";
      if (at != std::string::npos) {
        asset.body.insert(at + kHead.size(), tag);
      } else {
        asset.body.insert(0, tag);
      }
      res.set_header("Content-Security-Policy", *asset.csp);
    }
    res.set_content(std::move(asset.body), asset.mime);
  }

  void serve_invoke(const httplib::Request& req, httplib::Response& res) {
    const std::string key = req.matches[1];
    auto label = label_for_key(key);
    if (!label) return refuse(res, 404, "Not Found");
    auto command = percent_decode(req.matches[2].str());
    if (!command) return refuse(res, 400, "Bad Request");
    auto body = parse_json_text(req.body);
    if (!body) return refuse(res, 400, "\"invalid JSON body\"");

    auto slot = std::make_shared<InvokeSlot>();
    std::list<std::shared_ptr<InvokeSlot>>::iterator listed;
    {
      std::scoped_lock lock(mutex);
      if (stopping.load()) return refuse(res, 503, "\"the program is closing\"");
      listed = waiting.insert(waiting.end(), slot);
    }
    core.invoke(PageInvoke{.window_label = *label,
                           .app_origin = true,
                           .command = *command,
                           .body = std::move(*body),
                           .answer = [slot](commands::InvokeAnswer answer) {
                             {
                               std::scoped_lock lock(slot->mutex);
                               slot->answer = std::move(answer);
                             }
                             slot->done.notify_all();
                           }});
    // The connection's thread waits for the answer (a task command answers from a worker), or
    // for the bridge to stop.
    std::optional<commands::InvokeAnswer> answer;
    {
      std::unique_lock lock(slot->mutex);
      slot->done.wait(lock, [&] { return slot->answer.has_value() || slot->cancelled; });
      answer = std::move(slot->answer);
    }
    {
      std::scoped_lock lock(mutex);
      waiting.erase(listed);
    }
    if (!answer) return refuse(res, 503, "\"the program is closing\"");
    res.status = answer->ok ? 200 : 400;
    res.set_content(std::move(answer->json), "application/json");
  }

  // Lets every invoke that still waits for its command go (the bridge stops).
  void release_waiting() {
    std::scoped_lock lock(mutex);
    for (auto& slot : waiting) {
      {
        std::scoped_lock slot_lock(slot->mutex);
        slot->cancelled = true;
      }
      slot->done.notify_all();
    }
  }

  // GET /w/<key>/ws: the page's WebSocket. The request has passed the checks of every request
  // (Host, token, Origin); the connection then leaves HTTP and serves the page until it closes.
  void serve_socket(const httplib::Request& req, httplib::Response& res) {
    const std::string key = req.matches[1];
    auto label = label_for_key(key);
    if (!label) return refuse(res, 404, "Not Found");
    if (!equals_ignoring_case(req.get_header_value("Upgrade"), "websocket") ||
        !has_token(req.get_header_value("Connection"), "upgrade")) {
      return refuse(res, 400, "Bad Request: not a WebSocket upgrade");
    }
    if (req.get_header_value("Sec-WebSocket-Version") != "13") {
      res.set_header("Sec-WebSocket-Version", "13");
      return refuse(res, 426, "Upgrade Required");
    }
    const auto client_key = req.get_header_value("Sec-WebSocket-Key");
    if (!websocket::is_valid_key(client_key)) return refuse(res, 400, "Bad Request: Sec-WebSocket-Key");
    const std::uint64_t order = ++page_arrivals;
    const bool taken = BridgeHttpServer::take_over_connection(
        [this, label = *label, key, order, accept = websocket::accept_value(client_key)](int sock) {
          run_page_socket(sock, label, key, order, accept);
        });
    if (!taken) refuse(res, 500, "Internal Server Error");
  }

  void run_page_socket(int sock, const std::string& label, const std::string& key, std::uint64_t order,
                       const std::string& accept) {
    const auto handshake = fmt::format(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: {}\r\n\r\n",
        accept);
    if (!send_all(sock, handshake)) return;
    auto page = std::make_shared<PageSocket>(key, order);
    if (page->wake < 0) {
      log::error(kTarget, "no event descriptor for a page's socket");
      send_close(sock, websocket::kGoingAway);
      return;
    }
    {
      std::scoped_lock lock(mutex);
      const auto window = label_to_key.find(label);
      if (stopping.load() || window == label_to_key.end() || window->second != key) {
        // The bridge stops, or the window went while the page connected.
        send_close(sock, stopping.load() ? websocket::kGoingAway : websocket::kNormalClosure);
        return;
      }
      // A newer page of the same window (a reload, a second tab) takes over: the older one is
      // told so and ends, and the window's listeners start anew with the sink of this one. Pages
      // are ordered by when they asked, not by when their thread got here: an older page that
      // registers late (its tab already reloading) must not push out the newer one.
      if (auto it = sockets.find(label); it != sockets.end()) {
        if (it->second->order > page->order) {
          if (send_all(sock, websocket::encode_frame(websocket::Opcode::Text, kReplaced)))
            send_close(sock, websocket::kGoingAway);
          return;
        }
        it->second->push(std::string(kReplaced));
        it->second->close(websocket::kGoingAway);
      }
      sockets.insert_or_assign(label, page);
      connected_once.insert(label);
      core.events().attach(label,
                           [page](const EventDelivery& delivery) { page->push(dump_json(delivery_json(delivery))); });
      if (auto it = titles.find(label); it != titles.end())
        page->push(dump_json(Json{{"control", "title"}, {"value", it->second}}));
    }
    sockets_changed.notify_all();

    serve_page(sock, page, label);

    bool ended_by_page = false;
    {
      std::scoped_lock lock(mutex);
      if (auto it = sockets.find(label); it != sockets.end() && it->second == page) {
        sockets.erase(it);
        core.events().detach(label);
        std::scoped_lock page_lock(page->mutex);
        ended_by_page = !page->closing;
      }
    }
    if (ended_by_page) close_unless_back(label, key);
  }

  // The page's socket ended on its side (the tab closed or reloaded): unless a page of the window
  // connects again within the grace, the window is closed as a closed desktop window would be.
  void close_unless_back(const std::string& label, const std::string& key) {
    {
      std::unique_lock lock(mutex);
      const bool back = sockets_changed.wait_for(lock, kReconnectGrace, [&] {
        const auto window = label_to_key.find(label);
        return stopping.load() || sockets.contains(label) || window == label_to_key.end() || window->second != key;
      });
      if (back) return;
    }
    if (auto window = core.window(label)) {
      log::info(kTarget, "the page of window {} is gone: closing the window", label);
      if (auto closed = window->close(); !closed)
        log::warn(kTarget, "closing window {} failed: {}", label, closed.error());
    }
  }

  // The socket's loop: writes what the page is sent, reads its frames, until either side ends.
  void serve_page(int sock, const std::shared_ptr<PageSocket>& page, const std::string& label) {
    websocket::MessageReader reader(websocket::MessageReader::Peer::Client, static_cast<std::size_t>(kMaxBodyBytes));
    std::vector<char> buffer(64 * 1024);
    std::array<pollfd, 2> fds{pollfd{.fd = sock, .events = POLLIN, .revents = 0},
                              pollfd{.fd = page->wake, .events = POLLIN, .revents = 0}};
    for (;;) {
      for (auto& fd : fds) fd.revents = 0;
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(page->wake, &count, sizeof count);
        std::deque<std::string> out;
        std::optional<std::uint16_t> closing;
        {
          std::scoped_lock lock(page->mutex);
          out.swap(page->outbox);
          closing = page->closing;
        }
        for (const auto& message : out) {
          if (!send_all(sock, websocket::encode_frame(websocket::Opcode::Text, message))) return;
        }
        if (closing) {
          send_close(sock, *closing);
          return;
        }
      }
      if (fds[0].revents == 0) continue;
      const ssize_t got = ::recv(sock, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      for (;;) {
        auto message = reader.next();
        if (!message) {
          log::warn(kTarget, "closing a page's socket: {}", message.error().reason);
          send_close(sock, message.error().code);
          return;
        }
        if (!*message) break;
        switch ((*message)->opcode) {
          case websocket::Opcode::Text:
            page_invoke(label, page, (*message)->payload);
            break;
          case websocket::Opcode::Ping:
            if (!send_all(sock, websocket::encode_frame(websocket::Opcode::Pong, (*message)->payload))) return;
            break;
          case websocket::Opcode::Close:
            send_close(sock, websocket::kNormalClosure);
            return;
          case websocket::Opcode::Pong:
            break;
          default:
            send_close(sock, websocket::kUnsupportedData);
            return;
        }
      }
    }
  }

  // One invoke from a page's socket: {id, cmd, args}, answered with {reply: id, ok, value} in the
  // order the commands answer.
  void page_invoke(const std::string& label, const std::shared_ptr<PageSocket>& page, const std::string& text) {
    const auto reply = [page](std::uint64_t id, bool ok, std::string_view value) {
      page->push(fmt::format(R"({{"reply":{},"ok":{},"value":{}}})", id, ok, value));
    };
    auto message = parse_json_text(text);
    if (!message || !message->is_object() || !message->contains("id") || !(*message)["id"].is_number_unsigned()) {
      // The page's interface writes the id first: a body the reader refuses is still answered.
      static const std::regex kId(R"(^\{"id":([0-9]{1,15}),)");
      std::smatch id;
      if (!message && std::regex_search(text, id, kId))
        return reply(std::stoull(id[1].str()), false, "\"invalid JSON body\"");
      log::warn(kTarget, "a page of window {} sent a message that is no invoke", label);
      return;
    }
    const auto id = (*message)["id"].get<std::uint64_t>();
    const auto command = message->find("cmd");
    if (command == message->end() || !command->is_string()) return reply(id, false, "\"invalid invoke: no command\"");
    if (stopping.load()) return reply(id, false, "\"the program is closing\"");
    Json args = Json::object();
    if (auto it = message->find("args"); it != message->end() && !it->is_null()) args = std::move(*it);
    core.invoke(
        PageInvoke{.window_label = label,
                   .app_origin = true,
                   .command = command->get<std::string>(),
                   .body = std::move(args),
                   .answer = [reply, id](commands::InvokeAnswer answer) { reply(id, answer.ok, answer.json); }});
  }

  // Streams the file; the HTTP library cuts the asked byte range out of it (video seeking), so
  // only that part is read.
  void serve_file(const httplib::Request& req, httplib::Response& res) {
    auto path = percent_decode(req.matches[1].str());
    if (!path) return refuse(res, 400, "Bad Request");
    auto found = find_local_file(core.file_scope(), fs::path(*path));
    if (!found) return refuse(res, found.error(), found.error() == 403 ? "Forbidden" : "Not Found");
    std::error_code ec;
    const auto size = fs::file_size(*found, ec);
    if (ec) return refuse(res, 404, "Not Found");
    if (!parse_byte_range(req.get_header_value("Range"), size)) {
      res.set_header("Content-Range", fmt::format("bytes */{}", size));
      return refuse(res, 416, "Range Not Satisfiable");
    }
    auto in = std::make_shared<std::ifstream>(*found, std::ios::binary);
    if (!*in) return refuse(res, 404, "Not Found");
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(static_cast<std::size_t>(size), std::string(mime_type_for(found->string())),
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::array<char, 64 * 1024> buffer{};
                               in->clear();
                               in->seekg(static_cast<std::streamoff>(offset));
                               const auto want = std::min(length, buffer.size());
                               in->read(buffer.data(), static_cast<std::streamsize>(want));
                               const auto got = in->gcount();
                               if (got <= 0) return false;
                               return sink.write(buffer.data(), static_cast<std::size_t>(got));
                             });
  }
};

BridgeServer::BridgeServer(ShellCore& core, BridgeOptions options)
    : impl_(std::make_unique<Impl>(core, std::move(options))) {
  // A path the page asks to show goes back to the pages as an event: the page that asked listens
  // for it while its command runs, and shows where the path is.
  if (auto* opener = dynamic_cast<RecordingOpener*>(&core.app_handle()->opener())) {
    opener->hand_over_to([&core](const fs::path& absolute, bool folder) {
      core.emit(kPathHandedOver, Json{{"path", path_text_lossy(absolute)}, {"folder", folder}});
    });
  }
}

BridgeServer::~BridgeServer() { stop(); }

std::expected<void, std::string> BridgeServer::start() {
  auto& s = impl_->server;
  auto* impl = impl_.get();
  s.new_task_queue = [] { return new ConnectionThreads(kMaxConnectionThreads, kThreadKeepAlive); };
  s.set_read_timeout(kReadTimeout);
  s.set_keep_alive_timeout(kIdleTimeoutSeconds);
  s.set_payload_max_length(static_cast<std::size_t>(kMaxBodyBytes));
  // The listening socket takes SO_REUSEADDR, so a restart on a fixed port binds again at once;
  // the library's default, SO_REUSEPORT, would let another process listen on our port beside us
  // and receive a share of the requests, tokens included.
  s.set_socket_options([impl](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl->listen_socket = sock;
  });
  // Small answers go out at once; without it every invoke waits on delayed acknowledgements.
  s.set_tcp_nodelay(true);
  s.set_pre_routing_handler(
      [impl](const httplib::Request& req, httplib::Response& res) { return impl->check(req, res); });
  s.Get(R"(/w/([0-9a-f]+)/ws)",
        [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_socket(req, res); });
  s.Post(R"(/w/([0-9a-f]+)/ipc/([^/]+))",
         [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_invoke(req, res); });
  s.Get(R"(/w/([0-9a-f]+)/(.*))",
        [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_window_file(req, res); });
  s.Get(R"(/asset/(.+))", [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_file(req, res); });
  const int port = impl->options.port == 0
                       ? s.bind_to_any_port("127.0.0.1")
                       : (s.bind_to_port("127.0.0.1", impl->options.port) ? impl->options.port : -1);
  if (port <= 0) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}", impl->options.port));
  impl->port = static_cast<std::uint16_t>(port);
  // The library listens with a backlog of 5: connections opened together beyond that would
  // stall in the handshake until after the idle timeout has cut them off.
  if (::listen(impl->listen_socket, SOMAXCONN) != 0) log::warn(kTarget, "cannot widen the listen backlog");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  return {};
}

std::uint16_t BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::token() const { return impl_->token; }

std::optional<std::string> BridgeServer::window_path(std::string_view label) const {
  std::scoped_lock lock(impl_->mutex);
  auto it = impl_->label_to_key.find(label);
  if (it == impl_->label_to_key.end()) return std::nullopt;
  return fmt::format("/w/{}/", it->second);
}

std::string BridgeServer::start_url() const {
  auto path = window_path(impl_->options.main_window.label).value_or("/w/0/");
  return fmt::format("http://127.0.0.1:{}{}{}?token={}", impl_->port, path, impl_->options.main_window.url,
                     impl_->token);
}

int BridgeServer::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->exited.wait(lock, [&] { return impl_->exit_code.has_value(); });
  return *impl_->exit_code;
}

void BridgeServer::stop() {
  if (!impl_) return;
  {
    std::scoped_lock lock(impl_->mutex);
    impl_->stopping = true;
    for (auto& [label, page] : impl_->sockets) page->close(websocket::kGoingAway);
  }
  impl_->sockets_changed.notify_all();
  impl_->release_waiting();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::shared_ptr<ShellWindow>, std::string> BridgeServer::create_window(const WindowOptions& options) {
  const auto key = random_hex(16);
  {
    std::scoped_lock lock(impl_->mutex);
    impl_->key_to_label.emplace(key, options.label);
    impl_->label_to_key.insert_or_assign(options.label, key);
  }
  std::string url = options.url;
  while (url.starts_with("/")) url.erase(0, 1);
  auto* impl = impl_.get();
  auto window = std::make_shared<BridgeWindow>(
      options.label, fmt::format("http://127.0.0.1:{}/w/{}/{}", impl_->port, key, url),
      [impl](std::string_view label) { impl->forget_window(label); },
      [impl](std::string_view label, const Json& message) { impl->control(label, message); },
      [impl](std::string_view label) { return impl->tab_state(label); });
  window->set_close_check([impl](std::string_view label) { return impl->core.close_requested(label); });
  return window;
}

void BridgeServer::exit(int code) {
  {
    std::scoped_lock lock(impl_->mutex);
    if (!impl_->exit_code) impl_->exit_code = code;
  }
  impl_->exited.notify_all();
}

void BridgeServer::restart() {
  // Same executable, same arguments: a new bridge with a new token and port unless one was given.
  log::info(kTarget, "restarting");
  stop();
  const auto why = restart_current_process();
  log::error(kTarget, "restart failed: {}", why);
  exit(0);
}

int run_bridge(const BridgeOptions& options, ShellCore& core) {
  BridgeServer server(core, options);
  core.attach_front_door(&server);
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  if (auto main = core.create_window(options.main_window); !main) {
    std::fprintf(stderr, "%s\n", main.error().c_str());
    return 1;
  }
  if (options.on_ready) {
    if (auto ready = options.on_ready(); !ready) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
      return 1;
    }
  }
  std::fprintf(stdout, "%s\n", server.start_url().c_str());
  std::fflush(stdout);
  const int code = server.wait();
  server.stop();
  core.attach_front_door(nullptr);
  return code;
}

}  // namespace quorvel::shell
