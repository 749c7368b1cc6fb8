// The browser bridge over real loopback HTTP: what it serves to a page that holds the token, and
// what it refuses (wrong token, wrong Host, foreign Origin, files outside the scope, oversized
// bodies); that waiting invokes and slow clients leave it answering; and its desktop seams.
#include "shell/bridge.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <thread>

#include "core/error.hpp"
#include "core/web_address.hpp"
#include "projects/project_commands.hpp"
#include "shell/bridge_seams.hpp"
#include "shell/shell_fixture.hpp"
#include "shell/websocket.hpp"

namespace quorvel::shell {
namespace {

using quorvel::testing::ShellHarness;
using quorvel::testing::write_text;

// A bridge over the real shell core and dispatcher, with the main window open.
struct BridgeRig {
  // The access check lets every command through, so refusals seen in the tests come from the
  // bridge or the commands themselves. A test can pass its own registry to replace a command
  // before the core is built.
  explicit BridgeRig(commands::CommandRegistry registry = commands::build_command_registry())
      : h_([](std::string_view, std::string_view) { return true; }, std::move(registry)) {}
  // Runs even when a test has already stopped the server, so stop() must accept a second call. It
  // comes before the members are destroyed, while the core still exists.
  ~BridgeRig() { server_.stop(); }

  // The server becomes the core's front door before a window is created, since the window's path
  // is then looked up on it. The assertions only leave this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE. main_ ends with a slash: tests append `index.html`, `ipc/...` or `ws`
  // directly.
  void open() {
    h_.core.attach_front_door(&server_);
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(h_.core.create_window(
        WindowOptions{.label = "main", .url = "index.html", .title = "", .min_width = {}, .min_height = {}}));
    main_ = server_.window_path("main").value();
  }

  // The port is read at each call, so open() has to have run. The read timeout bounds how long a
  // silent server can hold up a test.
  httplib::Client client(time_t read_timeout_seconds = 5) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(read_timeout_seconds, 0);
    return c;
  }
  // Headers are a multimap, so this adds the cookie beside whatever was passed and replaces
  // nothing.
  httplib::Headers with_cookie(httplib::Headers extra = {}) {
    extra.emplace("Cookie", "quorvel_bridge=" + server_.token());
    return extra;
  }
  // Posts need an Origin that matches scheme, host and port; the cookie alone gets them 403.
  httplib::Headers same_origin() {
    return with_cookie({{"Origin", "http://127.0.0.1:" + std::to_string(server_.port())}});
  }
  // The path is taken as it stands, without normalising, so `..` parts are left for the server to
  // judge.
  std::string asset_url(const std::filesystem::path& p) { return "/asset/" + percent_encode(p.string()); }
  // Uses a new client for each call, which lets the load tests call it from many threads at once.
  // Command names contain `:` and `|`, hence the encoding. A timeout or broken connection yields
  // an empty result, which callers check before reading the status.
  httplib::Result invoke(std::string_view command, const std::string& body = "{}", time_t read_timeout_seconds = 30) {
    auto c = client(read_timeout_seconds);
    return c.Post((main_ + "ipc/" + percent_encode(command)).c_str(), same_origin(), body, "application/json");
  }

  // Declared before the server, which is built from its core; reverse destruction then removes the
  // server first.
  ShellHarness h_;
  BridgeServer server_{h_.core, BridgeOptions{.token = "", .on_ready = {}}};
  std::string main_;
};

// Adds two files to an open rig: a ten-byte clip inside the projects folder, and a secret one
// level above it that no request may return.
class BridgeTest : public ::testing::Test, protected BridgeRig {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open());
    write_text(h_.temp / "projects" / "Pilot" / "clip.mp4", "0123456789");
    write_text(h_.temp / "secret.txt", "secret");
  }
};

// The client does not carry cookies over by itself, so after the first request, which proves the
// token in the query, the later ones add the cookie explicitly.
TEST_F(BridgeTest, TheTokenOpensThePageAndBecomesAStrictHttpOnlyCookie) {
  auto c = client();
  auto page = c.Get((main_ + "index.html?token=" + server_.token()).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const auto cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  // The script address is relative, so it resolves below the window's own path. That is how one
  // script name can deliver the label of the right window, which the next request checks.
  EXPECT_NE(page->body.find(R"(<script src="./__quorvel/page-api.js"></script>)"), std::string::npos);

  auto api = c.Get((main_ + "__quorvel/page-api.js").c_str(), with_cookie());
  ASSERT_TRUE(api);
  EXPECT_NE(api->body.find(R"("label":"main")"), std::string::npos);

  // The encoded name is `plugin:app|version`.
  auto invoke = c.Post((main_ + "ipc/plugin%3Aapp%7Cversion").c_str(), same_origin(), "{}", "application/json");
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->status, 200);
  // Answers are JSON, so a text arrives with its quotes, as does the error text below.
  EXPECT_EQ(invoke->body, "\"3.3.2\"");
  EXPECT_FALSE(invoke->has_header("Access-Control-Allow-Origin"));

  auto failed = c.Post((main_ + "ipc/no_such_command").c_str(), same_origin(), "{}", "application/json");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 400);
  EXPECT_EQ(failed->body, "\"Command no_such_command not found\"");
}

TEST_F(BridgeTest, RefusesWrongTokenWrongHostAndForeignOrigin) {
  auto c = client();
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    httplib::Headers headers;
  };
  const std::string port = std::to_string(server_.port());
  // Each row alters one thing in a request that would otherwise pass, so the 403 can be traced to
  // that change. The rebinding row begins with the right address but is a different name, which a
  // prefix comparison would let through. The last row shows that a post without any Origin is
  // refused even with a valid cookie.
  const std::vector<Case> cases = {
      {"no token", "GET", main_ + "index.html", {}},
      {"wrong token", "GET", main_ + "index.html?token=" + std::string(64, 'a'), {}},
      {"wrong cookie", "GET", main_ + "index.html", {{"Cookie", "quorvel_bridge=nope"}}},
      {"foreign host", "GET", main_ + "index.html", with_cookie({{"Host", "evil.example:" + port}})},
      {"rebinding host", "GET", main_ + "index.html", with_cookie({{"Host", "127.0.0.1.nip.io:" + port}})},
      {"foreign origin", "POST", main_ + "ipc/plugin%3Aapp%7Cversion",
       with_cookie({{"Origin", "http://evil.example"}})},
      {"no origin", "POST", main_ + "ipc/plugin%3Aapp%7Cversion", with_cookie()},
  };
  for (const auto& kase : cases) {
    SCOPED_TRACE(kase.name);
    auto r = kase.method == "GET" ? c.Get(kase.path.c_str(), kase.headers)
                                  : c.Post(kase.path.c_str(), kase.headers, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    // The refusal must come before the command runs, or at least not carry its answer: the version
    // text may not appear in the body.
    EXPECT_EQ(r->body.find("3.3.2"), std::string::npos);
  }
  // An unknown window key is no window at all.
  auto r = c.Get("/w/0123abcd/index.html", with_cookie());
  // This request has a valid cookie and host, so the 404 is down to the window key alone.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

TEST_F(BridgeTest, LocalFilesOnlyInsideTheScopeWithRanges) {
  auto c = client();
  const auto clip = h_.temp / "projects" / "Pilot" / "clip.mp4";
  auto whole = c.Get(asset_url(clip).c_str(), with_cookie());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");

  // `bytes=2-4` includes both ends, giving the three digits at offsets 2, 3 and 4.
  auto part = c.Get(asset_url(clip).c_str(), with_cookie({{"Range", "bytes=2-4"}}));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "234");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 2-4/10");

  // The file ends at offset 9, so nothing can be served from 20 onwards.
  auto past = c.Get(asset_url(clip).c_str(), with_cookie({{"Range", "bytes=20-"}}));
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 416);

  std::error_code ec;
  std::filesystem::create_symlink(h_.temp / "secret.txt", h_.temp / "projects" / "link.txt", ec);
  ASSERT_FALSE(ec);
  // Four routes to files outside the projects folder: named directly, through `..`, through a link
  // that itself lies inside, and by an unrelated absolute path. All have to end in the same 403.
  for (const auto& outside : {h_.temp / "secret.txt", h_.temp / "projects" / ".." / "secret.txt",
                              h_.temp / "projects" / "link.txt", std::filesystem::path("/etc/passwd")}) {
    SCOPED_TRACE(outside.string());
    auto r = c.Get(asset_url(outside).c_str(), with_cookie());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body.find("secret"), std::string::npos);
  }
}

TEST_F(BridgeTest, LocalFilesAreCheckedAtTheirRealPathEveryLinkFollowed) {
  // A folder of the project links out of every root; a `..` after a missing folder must not
  // step onto it lexically.
  write_text(h_.temp / "elsewhere" / "secret.txt", "secret");
  const auto pilot = h_.temp / "projects" / "Pilot";
  std::error_code ec;
  // `linkout` leaves the roots, while `alias` below points back into the project. The table needs
  // both to show that a link is judged by where it leads.
  std::filesystem::create_directory_symlink(h_.temp / "elsewhere", pilot / "linkout", ec);
  ASSERT_FALSE(ec);
  std::filesystem::create_directory_symlink(pilot, h_.temp / "projects" / "alias", ec);
  ASSERT_FALSE(ec);
  struct Case {
    std::filesystem::path path;
    int status;
  };
  // A missing file gives 404 only where the path stays inside a root; outside, the answer is 403
  // whether the file exists or not, as `linkout/absent.txt` shows. In the second row the first
  // `..` cancels `no-such-dir`, the next two climb from Pilot to the temp folder, and `elsewhere`
  // is outside. The first row must not be shortened to `linkout/secret.txt`, because its walk
  // fails at the missing folder.
  const Case cases[] = {
      {pilot / "no-such-dir" / ".." / "linkout" / "secret.txt", 404},
      {pilot / "no-such-dir" / ".." / ".." / ".." / "elsewhere" / "secret.txt", 403},
      {pilot / "linkout" / "secret.txt", 403},
      {pilot / "linkout" / ".." / "Pilot" / "clip.mp4", 403},  // the real walk leads to temp/Pilot
      {pilot / "linkout" / "absent.txt", 403},
      {std::filesystem::path("/no-such-dir/secret.txt"), 403},
      {pilot / "absent.mp4", 404},
      {h_.temp / "projects" / "alias" / "clip.mp4", 200},  // a link that stays inside is followed
      {pilot / "." / "clip.mp4", 200},
  };
  auto c = client();
  for (const auto& kase : cases) {
    SCOPED_TRACE(kase.path.string());
    auto r = c.Get(asset_url(kase.path).c_str(), with_cookie());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kase.status);
    EXPECT_EQ(r->body.find("secret"), std::string::npos);
    // Reading the content too proves that the followed link and the `.` path led to the clip
    // itself.
    if (kase.status == 200) {
      EXPECT_EQ(r->body, "0123456789");
    }
  }
}

// What a raw connection receives until the server closes it; empty when it stayed open for the
// whole (generous) wait.
struct RawConnection {
  // Reports a failure through `connected` instead of throwing, so a test has to check that before
  // it sends.
  explicit RawConnection(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Limits a single recv to 30 seconds. When it runs out, recv returns a negative value, which
    // the readers turn into an empty optional.
    timeval wait{.tv_sec = 30, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~RawConnection() {
    if (fd >= 0) ::close(fd);
  }
  // The destructor closes the descriptor, so a copy would close it a second time. Tests that keep
  // several connections hold them by unique_ptr.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  // With MSG_NOSIGNAL, sending to a connection the server has closed returns an error instead of
  // raising SIGPIPE, which would end the test process. A partial send counts as failure.
  bool send_text(std::string_view text) const {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything until the server closes the connection; nullopt when it did not within the wait.
  std::optional<std::string> read_until_closed() const {
    std::string out;
    std::array<char, 4096> buffer{};
    for (;;) {
      const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (got == 0) return out;
      // A reset also means the server has closed, for instance with input it had not read, so the
      // text received so far is returned. Any other error, the timeout included, means it did not
      // close.
      if (got < 0) return errno == ECONNRESET ? std::optional<std::string>(out) : std::nullopt;
      out.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  int fd = -1;
  bool connected = false;
};

// Written to a raw connection because the test needs lengths that do not match what is sent, which
// an HTTP client would not produce.
TEST_F(BridgeTest, RequestBodiesAreCappedBeforeTheyAreRead) {
  const std::string port = std::to_string(server_.port());
  // Ends after a complete header line but without the blank line that closes the head. Each case
  // adds its own length header and then that blank line.
  const std::string head = "POST " + main_ + "ipc/get_settings HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                           "\r\nCookie: quorvel_bridge=" + server_.token() + "\r\nOrigin: http://127.0.0.1:" + port +
                           "\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string name;
    std::string headers;
    std::string status_line;
  };
  // 64 MiB is 67,108,864 bytes, so the first row is one byte over. The second exceeds the largest
  // 64-bit value, about 1.8e19, and must not wrap round to a small length. A malformed length is a
  // bad request, whereas chunked or absent lengths get 411, since the size cannot be known
  // beforehand.
  const Case cases[] = {
      {"over 64 MiB", "Content-Length: 67108865\r\n", "HTTP/1.1 413"},
      {"beyond 64 bits", "Content-Length: 99999999999999999999999\r\n", "HTTP/1.1 413"},
      {"negative", "Content-Length: -1\r\n", "HTTP/1.1 400"},
      {"chunked", "Transfer-Encoding: chunked\r\n", "HTTP/1.1 411"},
      {"no length", "", "HTTP/1.1 411"},
  };
  for (const auto& kase : cases) {
    SCOPED_TRACE(kase.name);
    // Only the head is sent: the answer comes without the body and the connection closes.
    RawConnection raw(server_.port());
    ASSERT_TRUE(raw.connected);
    ASSERT_TRUE(raw.send_text(head + kase.headers + "\r\n"));
    auto answer = raw.read_until_closed();
    // An empty optional means the server was still waiting for the body after 30 seconds.
    ASSERT_TRUE(answer.has_value()) << "the connection stayed open";
    EXPECT_TRUE(answer->starts_with(kase.status_line)) << *answer;
  }
  // Exactly at the limit nothing is refused for its size (the body just is not JSON).
  std::string large(64u * 1024 * 1024, ' ');
  // The body is 67,108,864 spaces, exactly the limit. The JSON error shows that it was accepted
  // and read.
  auto r = invoke("get_settings", large);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "\"invalid JSON body\"");
}

// A page's WebSocket, spoken from a raw connection: the upgrade request, masked frames out, the
// server's frames in.
struct PageSocketClient {
  // The token is not a parameter: set it before calling upgrade() with the default headers, or the
  // cookie goes out empty.
  PageSocketClient(std::uint16_t port) : connection(port), port_text(std::to_string(port)) {}

  // The upgrade of `path` with the page's own headers unless others are given; the answer's head.
  std::string upgrade(const std::string& path, std::optional<std::string> headers = std::nullopt) {
    // Headers passed in replace Host, Cookie and Origin together, while the upgrade lines follow
    // in either case. The key is fixed, so the accept value that connect() looks for is fixed too.
    const std::string head = "GET " + path + " HTTP/1.1\r\n" +
                             headers.value_or("Host: 127.0.0.1:" + port_text + "\r\nCookie: quorvel_bridge=" + token +
                                              "\r\nOrigin: http://127.0.0.1:" + port_text + "\r\n") +
                             "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // An empty answer fails a test's check of the status line, so no separate error is needed.
    if (!connection.send_text(head)) return {};
    std::string answer;
    // The head is read one byte at a time so that nothing after its blank line is taken. A frame
    // sent right behind it stays in the socket for receive().
    std::array<char, 1> byte{};
    while (!answer.ends_with("\r\n\r\n") && ::recv(connection.fd, byte.data(), 1, 0) == 1) answer += byte[0];
    return answer;
  }
  bool send(websocket::Opcode opcode, std::string_view payload) {
    // The WebSocket protocol requires frames from a client to be masked. A constant mask is enough
    // for a test.
    return connection.send_text(
        websocket::encode_frame(opcode, payload, true, std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  }
  // The next message from the server; nullopt when the connection ended or stayed quiet for 30 s.
  std::optional<websocket::Message> receive() {
    std::array<char, 4096> buffer{};
    for (;;) {
      // The reader is asked before the socket, because one recv may have brought several frames;
      // reading first could wait for bytes that are already buffered. A false result ends the
      // conversation, and an empty inner value means that more bytes are needed.
      auto next = reader.next();
      if (!next) return std::nullopt;
      if (*next) return std::move(**next);
      const auto got = ::recv(connection.fd, buffer.data(), buffer.size(), 0);
      if (got <= 0) return std::nullopt;
      reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
  }
  // The next text message read as JSON, skipping the window's title.
  std::optional<Json> receive_json() {
    for (;;) {
      auto message = receive();
      // A message of another kind, such as a close frame, is consumed here and gives an empty
      // result. Tests that expect a close or a pong therefore call receive() directly.
      if (!message || message->opcode != websocket::Opcode::Text) return std::nullopt;
      // Exceptions are turned off, so text that is not JSON becomes a discarded value and fails
      // the caller's comparison.
      auto json = Json::parse(message->payload, nullptr, false);
      // Only the title is passed over; other control messages, such as `replaced`, reach the
      // caller.
      if (json.is_object() && json.value("control", "") == "title") continue;
      return json;
    }
  }

  RawConnection connection;
  std::string port_text;
  std::string token;
  // Keeps incomplete frames between calls, so it belongs to this one connection and is not shared.
  websocket::MessageReader reader{websocket::MessageReader::Peer::Server, 1 << 20};
};

// Polls every 20 ms for changes made by the server's threads. The state is looked at before the
// clock, so a condition that already holds returns at once, and it is checked again after each
// sleep.
bool eventually(const std::function<bool()>& state, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!state()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A connected client stands for an open tab. It is held by unique_ptr so that reset() closes the
// socket, as a tab that goes away would.
struct PageSocketTest : BridgeTest {
  std::unique_ptr<PageSocketClient> connect(const std::string& window_path) {
    auto client = std::make_unique<PageSocketClient>(server_.port());
    client->token = server_.token();
    const auto answer = client->upgrade(window_path + "ws");
    // These are EXPECTs because ASSERT cannot be used in a function that returns a value. A client
    // comes back even after a failed upgrade.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 101 ")) << answer;
    // This value follows from the key that upgrade() sends, by the rule of the WebSocket
    // handshake.
    EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << answer;
    return client;
  }
};

TEST_F(PageSocketTest, CarriesInvokesTheirAnswersAndTheWindowsEvents) {
  auto page = connect(main_);
  // The id comes back as `reply` in the answer, and the handler number accompanies the events
  // delivered to this listener.
  ASSERT_TRUE(page->send(
      websocket::Opcode::Text,
      R"({"id":7,"cmd":"plugin:event|listen","args":{"event":"ping","target":{"kind":"Any"},"handler":42}})"));
  // Waiting for this answer makes sure the listener is registered before the event is emitted;
  // otherwise the event could pass unheard.
  auto listened = page->receive_json();
  ASSERT_TRUE(listened);
  EXPECT_EQ(listened->value("reply", 0), 7);
  EXPECT_EQ(listened->value("ok", false), true) << listened->dump();

  h_.core.events().emit("ping", Json{{"n", 1}});
  auto event = page->receive_json();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->value("event", ""), "ping");
  EXPECT_EQ(event->value("handler", 0), 42);
  EXPECT_EQ((*event)["payload"], (Json{{"n", 1}}));

  // Answers and failures as the HTTP route gives them; a body the reader refuses still answered.
  struct Case {
    std::string sent;
    Json reply;
  };
  // Id 8 leaves out `args` and still succeeds. Id 10 names the key `a` twice, which makes the body
  // invalid, and id 11 has no command; both still get an answer under their own id, so a page is
  // not left waiting.
  const std::vector<Case> cases{
      {R"({"id":8,"cmd":"plugin:app|version"})", Json{{"reply", 8}, {"ok", true}, {"value", "3.3.2"}}},
      {R"({"id":9,"cmd":"no_such_command","args":{}})",
       Json{{"reply", 9}, {"ok", false}, {"value", "Command no_such_command not found"}}},
      {R"({"id":10,"cmd":"plugin:app|version","args":{"a":1,"a":2}})",
       Json{{"reply", 10}, {"ok", false}, {"value", "invalid JSON body"}}},
      {R"({"id":11,"args":{}})", Json{{"reply", 11}, {"ok", false}, {"value", "invalid invoke: no command"}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(page->send(websocket::Opcode::Text, c.sent));
    // One message is outstanding at a time, so the next one read has to be its reply. Comparing
    // whole objects also rules out extra fields.
    EXPECT_EQ(page->receive_json(), std::optional<Json>(c.reply)) << c.sent;
  }
  // Pings are answered; the bridge stopping ends the socket with "going away".
  ASSERT_TRUE(page->send(websocket::Opcode::Ping, "are you there"));
  EXPECT_EQ(page->receive(),
            (std::optional<websocket::Message>(websocket::Message{websocket::Opcode::Pong, "are you there"})));
  // stop() may return before the test reads: the close frame sent earlier is still waiting in the
  // socket.
  server_.stop();
  EXPECT_EQ(page->receive(), (std::optional<websocket::Message>(websocket::Message{
                                 websocket::Opcode::Close, websocket::close_payload(websocket::kGoingAway)})));
}

TEST_F(PageSocketTest, UpgradesPassTheChecksOfEveryRequest) {
  const std::string port = std::to_string(server_.port());
  const std::string cookie = "Cookie: quorvel_bridge=" + server_.token() + "\r\n";
  const std::string origin = "Origin: http://127.0.0.1:" + port + "\r\n";
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  struct Case {
    std::string name;
    std::string path;
    std::string headers;
    std::string status;
  };
  // As with plain requests, each row spoils one part of a valid upgrade. The last one puts version
  // 8 ahead of the version 13 line that upgrade() adds, and gets 426.
  const std::vector<Case> cases{
      {"no origin", main_ + "ws", host + cookie, "403"},
      {"foreign origin", main_ + "ws", host + cookie + "Origin: http://evil.example\r\n", "403"},
      {"no token", main_ + "ws", host + origin, "403"},
      {"foreign host", main_ + "ws", "Host: evil.example:" + port + "\r\n" + cookie + origin, "403"},
      {"unknown window", "/w/0123abcd/ws", host + cookie + origin, "404"},
      {"other version", main_ + "ws", host + cookie + origin + "Sec-WebSocket-Version: 8\r\n", "426"},
  };
  for (const auto& c : cases) {
    // Each row needs its own connection. Its token stays unset, because the headers are given in
    // full.
    PageSocketClient page(server_.port());
    const auto answer = page.upgrade(c.path, c.headers);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << c.name << ": " << answer;
  }
}

TEST_F(PageSocketTest, AWindowWhosePageIsGoneClosesAfterTheGraceAReloadKeepsIt) {
  ASSERT_TRUE(h_.core.create_window(
      WindowOptions{.label = "credits", .url = "index.html", .title = "", .min_width = {}, .min_height = {}}));
  // Taken while the window exists; after it is destroyed the lookup gives nothing, as checked
  // further down.
  const auto credits_path = server_.window_path("credits").value();
  // The main window's page stays connected throughout, as the witness that hears of the other
  // window's end.
  auto main_page = connect(main_);
  ASSERT_TRUE(main_page->send(
      websocket::Opcode::Text,
      R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"quorvel://window-destroyed","target":{"kind":"Any"},"handler":5}})"));
  ASSERT_TRUE(main_page->receive_json());

  // A reload: the socket ends and the page connects again at once; the window stays.
  auto credits = connect(credits_path);
  // The old socket is closed before the new one opens. Assigning connect() directly would open the
  // second first, and that is a takeover by another tab, not a reload.
  credits.reset();
  credits = connect(credits_path);
  std::this_thread::sleep_for(std::chrono::seconds(4));  // past the grace, to see nothing happened
  EXPECT_TRUE(h_.core.window("credits")) << "a reloaded page lost its window";

  // The tab closes: after the grace the window is gone, every window hears so, the label is free.
  credits.reset();
  // The grace is shorter than the four seconds slept above, so the 30-second limit of this wait
  // leaves ample room.
  EXPECT_TRUE(eventually([&] { return !h_.core.window("credits"); })) << "the window of a closed tab stayed";
  auto destroyed = main_page->receive_json();
  ASSERT_TRUE(destroyed);
  EXPECT_EQ(destroyed->value("event", ""), "quorvel://window-destroyed");
  EXPECT_EQ((*destroyed)["payload"], (Json{{"label", "credits"}}));
  // With the window gone its path is gone too, and the label can be used again below.
  EXPECT_FALSE(server_.window_path("credits"));
  EXPECT_TRUE(h_.core.create_window(
      WindowOptions{.label = "credits", .url = "index.html", .title = "", .min_width = {}, .min_height = {}}));
}

// Handler numbers 3 and 4 tell the two pages apart: the event after the takeover must carry the
// second page's number.
TEST_F(PageSocketTest, ASecondTabTakesTheWindowOverAndTheFirstIsToldSo) {
  auto first = connect(main_);
  ASSERT_TRUE(first->send(
      websocket::Opcode::Text,
      R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"ping","target":{"kind":"Any"},"handler":3}})"));
  ASSERT_TRUE(first->receive_json());

  // The second page of the window: the first hears it was replaced, then its socket goes away.
  auto second = connect(main_);
  // The order matters to the page: the notice says why, and the close that follows is then not
  // taken for a lost connection.
  EXPECT_EQ(first->receive_json(), std::optional<Json>(Json{{"control", "replaced"}}));
  EXPECT_EQ(first->receive(), (std::optional<websocket::Message>(websocket::Message{
                                  websocket::Opcode::Close, websocket::close_payload(websocket::kGoingAway)})));
  // The window is the second page's now: events reach it once it listens.
  ASSERT_TRUE(second->send(
      websocket::Opcode::Text,
      R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"ping","target":{"kind":"Any"},"handler":4}})"));
  // The first page's listener does not carry over, so the second registers its own. It may use id
  // 1 again, since ids belong to a connection.
  ASSERT_TRUE(second->receive_json());
  h_.core.events().emit("ping", Json{{"n", 2}});
  auto event = second->receive_json();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->value("handler", 0), 4);

  // The first tab takes it back (its page loads again): now the second is told.
  first = connect(main_);
  EXPECT_EQ(second->receive_json(), std::optional<Json>(Json{{"control", "replaced"}}));
}

// Builds the core by hand instead of using the rig, because the seams under test come from
// bridge_seams_from_environment().
TEST(BridgePaths, APathToShowGoesToThePageThatListens) {
  // The bridge's own seams, as the program runs it.
  quorvel::testing::TempDir temp("bridge-paths");
  const auto folder = temp / "Pilot";
  write_text(folder / "clip.mp4", "mp4");
  Runtime runtime{RuntimeOptions{.worker_threads = 1, .thread_name_prefix = "bp"}};
  commands::Dispatcher dispatcher(commands::build_command_registry(), runtime);
  // The list of roots is empty: handing a path to the page does not depend on its lying in an
  // allowed folder.
  ShellCore core(
      dispatcher, runtime, bridge_seams_from_environment(), std::make_shared<BuiltinAssetSource>(),
      [] { return std::vector<std::filesystem::path>{}; }, [](std::string_view, std::string_view) { return true; });
  BridgeServer server(core, BridgeOptions{.token = "", .on_ready = {}});
  core.attach_front_door(&server);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(core.create_window(
      WindowOptions{.label = "main", .url = "index.html", .title = "", .min_width = {}, .min_height = {}}));
  PageSocketClient page(server.port());
  page.token = server.token();
  ASSERT_TRUE(page.upgrade(server.window_path("main").value() + "ws").starts_with("HTTP/1.1 101 "));
  ASSERT_TRUE(page.send(websocket::Opcode::Text,
                        R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"quorvel://path-handed-over",)"
                        R"("target":{"kind":"Any"},"handler":9}})"));
  ASSERT_TRUE(page.receive_json());
  // Sends the command as a page would; the Json object takes care of escaping the path.
  const auto open = [&](std::uint64_t id, const std::filesystem::path& path) {
    const Json message{{"id", id}, {"cmd", "open_local_path"}, {"args", Json{{"path", path.string()}}}};
    return page.send(websocket::Opcode::Text, message.dump());
  };
  struct Case {
    std::filesystem::path path;
    bool folder;
  };
  // A folder and a file go the same way and differ just in the `folder` flag. Both use id 2, which
  // may be repeated once the earlier reply has arrived.
  for (const auto& c : {Case{folder, true}, Case{folder / "clip.mp4", false}}) {
    ASSERT_TRUE(open(2, c.path));
    // The path reaches the page before the answer, which says it was opened.
    auto handed = page.receive_json();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->value("event", ""), "quorvel://path-handed-over");
    EXPECT_EQ((*handed)["payload"], (Json{{"path", c.path.string()}, {"folder", c.folder}}));
    // Messages are read in order, so this also proves that the event came before the reply.
    EXPECT_EQ(page.receive_json(), std::optional<Json>(Json{{"reply", 2}, {"ok", true}, {"value", true}}));
  }
  // A path that is not there fails as on the desktop, and nothing is handed over.
  ASSERT_TRUE(open(3, folder / "gone"));
  // The next message is already the reply with id 3. Had the missing path been handed over, its
  // event would have come first.
  auto failed = page.receive_json();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->value("reply", 0), 3);
  EXPECT_EQ(failed->value("ok", true), false) << failed->dump();
  server.stop();
}

TEST_F(PageSocketTest, AWindowsFocusSaysWhereItsTabStands) {
  ASSERT_TRUE(h_.core.create_window(WindowOptions{
      .label = "credits", .url = "index.html?view=credits-detail", .title = "", .min_width = {}, .min_height = {}}));
  const auto credits_path = server_.window_path("credits").value();
  // Asks for focus over HTTP and reduces the outcome to one comparable value: the tab's state on
  // success, the raw body for another status, or a fixed text when nothing came back. On success
  // it also checks that the address points to the page this window was made for.
  const auto tab = [&]() -> Json {
    auto r = invoke("plugin:window|set_focus", R"({"label":"credits"})");
    if (!r) return "no answer";
    if (r->status != 200) return r->body;
    const auto answer = Json::parse(r->body, nullptr, false);
    EXPECT_EQ(answer["tab"].value("url", ""),
              "http://127.0.0.1:" + std::to_string(server_.port()) + credits_path + "index.html?view=credits-detail");
    return answer["tab"].value("state", "");
  };

  // Before any page of it connects (the browser refused the tab, or it is loading), it is unopened.
  EXPECT_EQ(tab(), "unopened");
  auto credits = connect(credits_path);
  // The server notices sockets on its own threads, so the state may lag behind connect() for a
  // moment.
  EXPECT_TRUE(eventually([&] { return tab() == "open"; })) << tab();
  // Its page goes: closed until it reconnects (a reload) or the window goes after the grace.
  credits.reset();
  Json seen;
  // The first state other than `open` is kept and compared below. Asking again could come after
  // the grace has ended and give the error for a missing window instead.
  EXPECT_TRUE(eventually([&] { return (seen = tab()) != "open"; }));
  EXPECT_EQ(seen, "closed");
  credits = connect(credits_path);
  EXPECT_TRUE(eventually([&] { return tab() == "open"; })) << tab();
  credits.reset();
  EXPECT_TRUE(eventually([&] { return !h_.core.window("credits"); }));
  // Here tab() returns the body of a failed request, so the quotes of the JSON text are part of
  // the value.
  EXPECT_EQ(tab(), "\"window not found: credits\"");
  // A window made anew under the label starts again with no page.
  ASSERT_TRUE(h_.core.create_window(WindowOptions{
      .label = "credits", .url = "index.html?view=credits-detail", .title = "", .min_width = {}, .min_height = {}}));
  const auto renewed_path = server_.window_path("credits").value();
  // The new window has a path of its own, so a tab left over from the old one does not address it.
  EXPECT_NE(renewed_path, credits_path);
  // Asked directly, because tab() would compare the address with the old path. The state has to be
  // `unopened`, not a `closed` inherited from the earlier window.
  auto r = invoke("plugin:window|set_focus", R"({"label":"credits"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(Json::parse(r->body, nullptr, false)["tab"].value("state", ""), "unopened") << r->body;
}

// The requests offer br and gzip, so the lack of Content-Encoding is the server's choice, for a
// page as well as for a command's answer.
TEST_F(BridgeTest, AnswersAreNeverCompressed) {
  auto c = client();
  const auto accept = with_cookie({{"Accept-Encoding", "br, gzip, deflate"}});
  auto page = c.Get((main_ + "index.html").c_str(), accept);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_FALSE(page->has_header("Content-Encoding"));
  // The markup can be found in the body as received, which confirms that it was sent plain.
  EXPECT_NE(page->body.find("<script"), std::string::npos);
  auto headers = same_origin();
  headers.emplace("Accept-Encoding", "br, gzip");
  auto answer = c.Post((main_ + "ipc/get_settings").c_str(), headers, "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_FALSE(answer->has_header("Content-Encoding"));
}

TEST(BridgeOpener, AMissingPathFailsAsOnTheDesktopAndIsNotRecorded) {
  quorvel::testing::TempDir temp("bridge-opener");
  const auto log = temp / "opened.log";
  RecordingOpener opener(log);
  const auto missing = temp / "no-such-dir" / "clip.mp4";

  auto failed = opener.open_path(missing);
  ASSERT_FALSE(failed.has_value());
  // The text is the path followed by the system's wording for a missing file.
  EXPECT_EQ(failed.error(), missing.string() + ": No such file or directory");
  // The commands that open paths pass the opener's failure on, as on the desktop.
  override_ui_language_for_testing(true);
  // The path is passed with blanks around it. The error below shows it without them, so the
  // command trims before it opens.
  auto command = projects::commands::open_local_path(opener, "  " + missing.string() + " ");
  // The language override is global. It is lifted before the assertions, so a failure cannot leave
  // it set for later tests.
  override_ui_language_for_testing(std::nullopt);
  ASSERT_FALSE(command.has_value());
  EXPECT_EQ(command.error(), "Failed to open the local path: " + missing.string() + ": No such file or directory");
  // The log file comes into being with the first successful opening, so its absence proves that
  // the failed ones were not recorded.
  EXPECT_FALSE(std::filesystem::exists(log));

  ASSERT_TRUE(opener.open_path(temp.path()).has_value());
  ASSERT_TRUE(opener.open_url("https://example.com/a").has_value());
  // Each successful opening adds one line with its kind, a blank and the target, in the order of
  // the calls.
  EXPECT_EQ(quorvel::testing::read_text(log), "path " + temp.path().string() + "\nurl https://example.com/a\n");
}

TEST(BridgeOpener, APathThatExistsIsHandedOverWithOrWithoutTheTestLog) {
  quorvel::testing::TempDir temp("bridge-opener-hand-over");
  const auto clip = temp / "clip.mp4";
  write_text(clip, "mp4");
  const auto log = temp / "opened.log";
  // The round without a log must behave the same towards the caller and the taker; the check after
  // the loop shows that it writes nothing.
  for (const bool logging : {false, true}) {
    RecordingOpener opener(logging ? std::optional(log) : std::nullopt);
    // Without a taker the answer is the same: nothing here can show it.
    ASSERT_TRUE(opener.open_path(temp.path()).has_value());
    // The taker is set after a first opening, so that one does not appear in this list. Of the
    // three calls that follow, the missing path is left out.
    std::vector<std::pair<std::string, bool>> handed;
    opener.hand_over_to([&](const std::filesystem::path& p, bool folder) { handed.emplace_back(p.string(), folder); });
    ASSERT_TRUE(opener.open_path(temp.path()).has_value());
    ASSERT_TRUE(opener.open_path(clip).has_value());
    ASSERT_FALSE(opener.open_path(temp / "gone").has_value());
    EXPECT_EQ(handed, (std::vector<std::pair<std::string, bool>>{{temp.path().string(), true}, {clip.string(), false}}))
        << "logging " << logging;
  }
  // The three lines all stem from the logging round: the folder before there was a taker, the
  // folder again, then the clip. The missing path left no line.
  EXPECT_EQ(quorvel::testing::read_text(log),
            "path " + temp.path().string() + "\npath " + temp.path().string() + "\npath " + clip.string() + "\n");
}

TEST(BridgeDialogs, TheResponderAnswersAPickOfSeveralFilesWithItsArray) {
  quorvel::testing::TempDir temp("bridge-dialogs");
  // The blank and the non-ASCII characters check that such a name survives the answers file and
  // the reply unchanged.
  const auto image = temp / "参考 1.png";
  const auto video = temp / "clip.mp4";
  write_text(image, "png");
  write_text(video, "mp4");
  const auto answers = temp / "answers.json";
  // The answers are used up in order, one for each dialog. Here there are six, and the calls below
  // ask seven times.
  write_text(answers, Json::array({Json::array({image.string(), video.string()}), image.string(), nullptr,
                                   Json::array(), Json::array({video.string()}), true})
                          .dump());
  ::setenv("QUORVEL_BRIDGE_DIALOG_ANSWERS", answers.c_str(), 1);
  // The variable is set just around this call, so the seams have to read it now; the later dialogs
  // depend on what was picked up here.
  auto seams = bridge_seams_from_environment();
  ::unsetenv("QUORVEL_BRIDGE_DIALOG_ANSWERS");

  Runtime runtime{RuntimeOptions{.worker_threads = 1, .thread_name_prefix = "bd"}};
  commands::Dispatcher dispatcher(commands::build_command_registry(), runtime);
  ShellCore core(
      dispatcher, runtime, std::move(seams), std::make_shared<BuiltinAssetSource>(),
      [] { return std::vector<std::filesystem::path>{}; }, [](std::string_view, std::string_view) { return true; });
  quorvel::testing::FakeFrontDoor front_door(core);
  core.attach_front_door(&front_door);
  ASSERT_TRUE(core.create_window(
      WindowOptions{.label = "main", .url = "index.html", .title = "", .min_width = {}, .min_height = {}}));
  // An invoke answers through a sink, possibly from another thread, so the capture is shared and
  // then waited for. If nothing arrives, the substitute value fails the comparison with a readable
  // text.
  auto call = [&](const char* args) {
    auto capture = std::make_shared<quorvel::testing::AnswerCapture>();
    core.invoke(PageInvoke{.window_label = "main",
                           .app_origin = true,
                           .command = "plugin:dialog|open",
                           .body = Json::parse(args),
                           .answer = quorvel::testing::sink_into(capture)});
    return capture->wait().value_or(commands::InvokeAnswer{false, "\"no answer\""});
  };
  const char* multiple = R"({"options":{"multiple":true}})";

  EXPECT_EQ(call(multiple), (commands::InvokeAnswer{true, Json::array({image.string(), video.string()}).dump()}));
  // The core was given no roots at all, so these files resolve only because the user's pick added
  // them to the scope.
  EXPECT_TRUE(core.file_scope().resolve(image));
  EXPECT_TRUE(core.file_scope().resolve(video));
  // A single path is wrapped in an array when several files were asked for, so the page gets one
  // form of answer.
  EXPECT_EQ(call(multiple), (commands::InvokeAnswer{true, Json::array({image.string()}).dump()}));  // one text
  EXPECT_EQ(call(multiple), (commands::InvokeAnswer{true, "null"}));                                // null
  EXPECT_EQ(call(multiple), (commands::InvokeAnswer{true, "null"}));                                // an empty array
  // A single pick takes only a text: an array there is a cancel, as any other answer is.
  EXPECT_EQ(call(R"({"options":{}})"), (commands::InvokeAnswer{true, "null"}));
  EXPECT_EQ(call(multiple), (commands::InvokeAnswer{true, "null"}));  // a boolean: for message boxes
  EXPECT_EQ(call(multiple), (commands::InvokeAnswer{true, "null"}));  // answers used up
}

// A cloud command that answers only when the test lets it: the invokes wait as they would on a
// slow cloud, without holding a worker of the runtime.
struct HeldAnswers {
  // Whether to keep or answer is settled under the lock. An invoke that arrives during
  // release_all() therefore either joins the list being taken or sees `released`, and is not
  // forgotten. The answer itself is given outside the lock, as it runs code of the bridge.
  void hold(const commands::Answer& answer) {
    bool answer_now = false;
    {
      std::scoped_lock lock(mutex);
      ++count;
      answer_now = released;
      if (!released) answers.push_back(answer);
    }
    arrived.notify_all();
    if (answer_now) answer.succeed(Json("late"));
  }
  // Counts arrivals, not answers still held, so the number does not fall after a release. Returns
  // false when 60 seconds pass first.
  bool wait_for_count(std::size_t n) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return count >= n; });
  }
  // Answers every held invoke, and from now on every new one at once.
  void release_all() {
    // The held answers are moved out under the lock and answered after it. A second call finds the
    // list empty and does nothing, which JoinCallers relies on when a test has already released.
    std::vector<commands::Answer> taken;
    {
      std::scoped_lock lock(mutex);
      released = true;
      taken.swap(answers);
    }
    for (const auto& answer : taken) answer.succeed(Json("late"));
  }
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<commands::Answer> answers;  // guarded by mutex
  std::size_t count = 0;                  // guarded by mutex
  bool released = false;                  // guarded by mutex
};

// Joins the test's callers however the test ends, after letting their invokes go.
struct JoinCallers {
  // Releasing comes first: callers still waiting for their answers would otherwise hold up the
  // join until their own timeouts. Threads a test has joined itself are passed over.
  ~JoinCallers() {
    held->release_all();
    for (auto& caller : callers) {
      if (caller.joinable()) caller.join();
    }
  }
  std::shared_ptr<HeldAnswers> held;
  std::vector<std::thread> callers;
};

commands::CommandRegistry registry_with_held(const std::shared_ptr<HeldAnswers>& held) {
  auto registry = commands::build_command_registry();
  // The deferred form hands the command an Answer to use later, so its handler can return at once
  // and free the worker.
  registry.replace_deferred("quorvel_announcement_list_unread",
                            [held](const commands::Answer& answer) { held->hold(answer); });
  return registry;
}

TEST(BridgeLoad, FortyWaitingInvokesDoNotDelayGetSettings) {
  auto held = std::make_shared<HeldAnswers>();
  BridgeRig rig(registry_with_held(held));
  ASSERT_NO_FATAL_FAILURE(rig.open());

  constexpr std::size_t kWaiting = 40;
  std::atomic<std::size_t> finished{0};
  // Sized in advance so that each thread writes just its own element, with no lock and no
  // reallocation. An element left empty marks a call that got no HTTP answer.
  std::vector<std::optional<std::pair<int, std::string>>> results(kWaiting);
  // Declared after the rig, the results and the counter, so it is destroyed first and its threads
  // are joined while those still exist.
  JoinCallers callers{.held = held, .callers = {}};
  for (std::size_t i = 0; i < kWaiting; ++i) {
    callers.callers.emplace_back([&, i] {
      // The 120-second timeout is longer than the 60 seconds allowed for the arrivals, so the
      // callers do not give up while the test is still waiting for them.
      auto r = rig.invoke("quorvel_announcement_list_unread", "{}", 120);
      if (r) results[i] = std::pair{r->status, r->body};
      finished.fetch_add(1);
    });
  }
  // Every one of them reached its command and waits there.
  const bool all_arrived = held->wait_for_count(kWaiting);
  EXPECT_TRUE(all_arrived) << "only some invokes reached their command";

  auto settings = rig.invoke("get_settings");
  EXPECT_TRUE(settings) << "get_settings got no answer while invokes waited";
  if (settings) {
    EXPECT_EQ(settings->status, 200) << settings->body;
  }
  // If one had finished already, the answer to get_settings would prove nothing about waiting
  // invokes.
  EXPECT_EQ(finished.load(), 0u) << "get_settings should answer before any waiting invoke";

  held->release_all();
  // The results are read only after these joins, when no thread can still be writing them.
  for (auto& caller : callers.callers) caller.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (std::pair<int, std::string>{200, "\"late\""}));
  }
}

TEST(BridgeLoad, SlowClientsAreCutOffAndDoNotStarveOthers) {
  BridgeRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open());
  // Forty connections that start a request and then say nothing more.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(rig.server_.port()));
    ASSERT_TRUE(slow.back()->connected);
    // The header line is cut off and the closing blank line is missing, so the server cannot treat
    // it as a complete request.
    ASSERT_TRUE(slow.back()->send_text("GET " + rig.main_ + "index.html HTTP/1.1\r\nHost: 127.0.0.1"));
  }
  // An idle connection that never sends a request at all.
  RawConnection idle(rig.server_.port());
  ASSERT_TRUE(idle.connected);

  // Asked while all 41 connections are open, with the usual 30-second limit.
  auto settings = rig.invoke("get_settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->status, 200) << settings->body;

  // The server hangs up on all of them on its own.
  for (const auto& connection : slow) {
    auto answer = connection->read_until_closed();
    ASSERT_TRUE(answer.has_value()) << "a slow connection stayed open";
    // Whatever the server sends before hanging up, it must not be the page: the request was
    // incomplete and carried no token.
    EXPECT_EQ(answer->find("<!doctype"), std::string::npos);
  }
  // An empty text counts as success here, for it means closed without a word; only a missing value
  // means the connection stayed open.
  EXPECT_TRUE(idle.read_until_closed().has_value()) << "an idle connection stayed open";
}

TEST(BridgeLoad, StoppingAnswersTheInvokesThatStillWait) {
  auto held = std::make_shared<HeldAnswers>();
  BridgeRig rig(registry_with_held(held));
  ASSERT_NO_FATAL_FAILURE(rig.open());
  std::optional<std::pair<int, std::string>> result;
  JoinCallers callers{.held = held, .callers = {}};
  callers.callers.emplace_back([&] {
    auto r = rig.invoke("quorvel_announcement_list_unread", "{}", 60);
    if (r) result = std::pair{r->status, r->body};
  });
  // The invoke has to have reached its command first, or stop() would meet a bridge with nothing
  // waiting.
  ASSERT_TRUE(held->wait_for_count(1));
  rig.server_.stop();  // returns although the command never answers
  // Joining before the check makes the result written by the caller's thread visible here.
  callers.callers.front().join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::pair<int, std::string>{503, "\"the program is closing\""}));
  // The late answer (given as the callers are joined) goes nowhere.
}

TEST(ByteRanges, ParsesSingleRangesAgainstTheFileSize) {
  struct Case {
    std::string_view header;
    std::uint64_t size;
    bool satisfiable;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  };
  // Ends past the file are cut back: `3-100` of ten bytes becomes 3 to 9. A suffix counts from the
  // end, so `-4` starts at 10 - 4 = 6, and `-40` covers the whole file. Starting at 10, one past
  // the last offset, cannot be satisfied. Reversed, multiple or foreign-unit ranges are ignored,
  // which is not the same as refused.
  const Case cases[] = {
      {"", 10, true, std::nullopt},
      {"bytes=0-", 10, true, std::pair<std::uint64_t, std::uint64_t>{0, 9}},
      {"bytes=3-100", 10, true, std::pair<std::uint64_t, std::uint64_t>{3, 9}},
      {"bytes=-4", 10, true, std::pair<std::uint64_t, std::uint64_t>{6, 9}},
      {"bytes=-40", 10, true, std::pair<std::uint64_t, std::uint64_t>{0, 9}},
      {"bytes=10-", 10, false, std::nullopt},
      {"bytes=5-2", 10, true, std::nullopt},
      {"bytes=0-1,4-5", 10, true, std::nullopt},
      {"items=0-1", 10, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto r = parse_byte_range(c.header, c.size);
    // The result has two layers: the outer one is empty for a range that cannot be satisfied, the
    // inner one when there is no range to apply and the whole file is meant.
    ASSERT_EQ(r.has_value(), c.satisfiable);
    if (!r) continue;
    ASSERT_EQ(r->has_value(), c.range.has_value());
    if (*r) {
      EXPECT_EQ((*r)->first, c.range->first);
      EXPECT_EQ((*r)->last, c.range->second);
    }
  }
}

}  // namespace
}  // namespace quorvel::shell
