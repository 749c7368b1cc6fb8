#pragma once
// The bridge's HTTP server: the HTTP library's server with a connection loop of our own, for two
// things the library does not offer. Nothing is compressed: on loopback compressing costs far
// more time than the bytes it saves (a Brotli answer of a large list took the page 0.5-1 s, the
// plain one 15 ms). And a handler may take its connection over (a WebSocket upgrade): the
// connection then leaves HTTP, and a session of the caller's runs on its socket.
#include <httplib.h>

#include <functional>

namespace quorvel::shell {

class BridgeHttpServer final : public httplib::Server {
 public:
  using Session = std::function<void(int socket)>;

  // From a request handler: once the handler returns, its answer is not written; `session` runs
  // on the connection's thread with the socket, which is closed when the session returns. False
  // when called outside a handler of this server.
  static bool take_over_connection(Session session);

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace quorvel::shell
