#pragma once
// The loopback browser bridge: the shell served over HTTP on 127.0.0.1 to an ordinary browser,
// for running the program without a display. Every window is a browser tab under
// /w/<window key>/; the key is random per window, so the server, not the page, knows which
// window a request comes from. See docs/bridge.md for the protocol.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell_core.hpp"

namespace quorvel::shell {

struct BridgeOptions {
  std::uint16_t port = 0;  // 0: any free port
  // Fixed token (tests); empty: a random one per run.
  std::string token;
  // The window the configuration creates at start.
  WindowOptions main_window{.label = "main",
                            .url = "index.html",
                            .title = "",
                            .width = 800,
                            .height = 600,
                            .min_width = 900,
                            .min_height = 600,
                            .visible = false};
  // Runs once the main window exists, before the address is printed (the setup hook). An error
  // ends run_bridge with exit code 1.
  std::function<std::expected<void, std::string>()> on_ready;
};

class BridgeServer final : public FrontDoor {
 public:
  BridgeServer(ShellCore& core, BridgeOptions options);
  ~BridgeServer() override;
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1 and starts serving on a thread of its own.
  std::expected<void, std::string> start();
  std::uint16_t port() const;
  const std::string& token() const;
  // The address to open: the main window's page with the token.
  std::string start_url() const;
  // Waits for the end of the program (an exit with a code); returns the code.
  int wait();
  void stop();

  // FrontDoor
  std::expected<std::shared_ptr<ShellWindow>, std::string> create_window(const WindowOptions& options) override;
  void exit(int code) override;
  void restart() override;

  // The /w/<key>/ path of a window (tests).
  std::optional<std::string> window_path(std::string_view label) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bridge's whole life: the server, the main window, setup, the address as the first line of
// standard output, then serving until the program exits. Returns the exit code.
int run_bridge(const BridgeOptions& options, ShellCore& core);

}  // namespace quorvel::shell
