/*
 * Serves one accepted HTTP connection from its first request to its close, on the thread that
 * calls process_and_close_socket. That function wraps the socket in a buffered stream and hands
 * the stream to the library's process_request once per request, for as long as keep-alive allows.
 * While a request is handled, a thread-local pointer names its connection, which is how
 * take_over_connection finds it without a socket argument. A takeover only stores the session and
 * mutes the stream; the session runs on the raw socket after process_request has returned.
 */
#include "shell/bridge_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>

namespace quorvel::shell {

namespace {

// Waits for the socket to become readable or writable; false on a timeout or an error.
bool wait_socket(int sock, short events, std::chrono::milliseconds timeout) {
  pollfd fd{.fd = sock, .events = events, .revents = 0};
  for (;;) {
    const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    // A signal restarts the wait with the full timeout, so a wait can last longer than asked.
    if (ready < 0 && errno == EINTR) continue;
    // A hang-up or socket error also counts as ready, since poll reports those unasked; the recv
    // or send that follows then returns the failure.
    return ready > 0;
  }
}

// For any other address family ip becomes empty and port keeps its old value.
void address_of(const sockaddr_storage& address, std::string& ip, int& port) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
    port = ntohs(v6.sin6_port);
  }
  ip = text.data();
}

// One connection's stream, as the library's own: reads are buffered (the library reads the
// request head a byte at a time) and wait at most the read timeout. Once the connection is
// taken over, writes fail, so the handler's answer never reaches the socket.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout)
      : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // Buffered bytes are checked first because poll sees only what is still in the kernel, and would
  // wait for data already received.
  bool is_readable() const override { return buffered() > 0 || wait_socket(sock_, POLLIN, read_timeout_); }
  bool is_writable() const override { return !silenced_ && wait_socket(sock_, POLLOUT, write_timeout_); }

  // Returns 0 when the peer has closed, -1 on a timeout or error. If 300 bytes have arrived, a
  // 1-byte read fetches them all and the next 299 such reads make no system call.
  ssize_t read(char* ptr, std::size_t size) override {
    size = std::min<std::size_t>(size, SSIZE_MAX);
    if (buffered() > 0) return take(ptr, size);
    if (!is_readable()) return -1;
    // A large read goes straight to the caller's memory; the buffer is empty here, so no earlier
    // bytes are skipped.
    if (size >= buffer_.size()) return recv_some(ptr, size);
    const ssize_t got = recv_some(buffer_.data(), buffer_.size());
    if (got <= 0) return got;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    return take(ptr, size);
  }

  // May send fewer bytes than asked and returns the number sent. MSG_NOSIGNAL turns a write to a
  // closed peer into an error instead of a SIGPIPE that would end the process.
  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_of(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_of(address, ip, port);
  }
  socket_t socket() const override { return sock_; }

  void silence() { silenced_ = true; }

 private:
  // Relies on begin_ <= end_ <= 4096; equal positions mean an empty buffer.
  std::size_t buffered() const { return end_ - begin_; }
  ssize_t take(char* ptr, std::size_t size) {
    const auto n = std::min(size, buffered());
    std::copy_n(buffer_.data() + begin_, n, ptr);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t recv_some(char* ptr, std::size_t size) {
    for (;;) {
      const ssize_t got = ::recv(sock_, ptr, size, 0);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  int sock_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool silenced_ = false;
};

// The connection the current thread serves, while a request of it is handled.
struct Connection {
  ConnectionStream* stream = nullptr;
  BridgeHttpServer::Session session;
};
thread_local Connection* current_connection = nullptr;

// Fractions of a millisecond are dropped: 5 s and 1500 us give 5001 ms.
std::chrono::milliseconds duration_of(time_t sec, time_t usec) {
  return std::chrono::seconds(sec) +
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec));
}

}  // namespace

// Works only on the thread handling the request, during process_request; elsewhere it returns
// false and the session is not kept.
bool BridgeHttpServer::take_over_connection(Session session) {
  if (!current_connection) return false;
  current_connection->session = std::move(session);
  current_connection->stream->silence();
  return true;
}

bool BridgeHttpServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, duration_of(read_timeout_sec_, read_timeout_usec_),
                          duration_of(write_timeout_sec_, write_timeout_usec_));
  Connection connection{.stream = &stream, .session = {}};
  // Between requests the connection may stay quiet for the keep-alive time; a stopping server
  // is noticed within a slice of it.
  const auto quiet_limit = std::chrono::seconds(keep_alive_timeout_sec_);
  constexpr std::chrono::milliseconds kSlice{100};
  const auto next_request_arrives = [&] {
    const auto since = std::chrono::steady_clock::now();
    while (svr_sock_ != INVALID_SOCKET) {
      if (wait_socket(sock, POLLIN, kSlice)) return true;
      if (std::chrono::steady_clock::now() - since > quiet_limit) return false;
    }
    return false;
  };
  bool ok = false;
  // The last permitted request is passed as remaining == 1, so the library knows that the
  // connection ends after it.
  for (auto remaining = keep_alive_max_count_; remaining > 0 && next_request_arrives(); --remaining) {
    bool connection_closed = false;
    current_connection = &connection;
    ok = process_request(stream, remaining == 1, connection_closed,
                         // The browser is told nothing about compression: every answer goes plain.
                         [](httplib::Request& req) { req.headers.erase("Accept-Encoding"); });
    current_connection = nullptr;
    // The session is tested on its own because a muted stream can make process_request report
    // failure after a successful takeover.
    if (connection.session || !ok || connection_closed) break;
  }
  if (connection.session) {
    // The session occupies this thread until it returns and must leave the socket open, as it is
    // shut down and closed below.
    connection.session(sock);
    ok = true;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace quorvel::shell
