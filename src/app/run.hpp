#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorvel::app {

struct RunOptions {
  bool bridge = false;
  std::optional<std::uint16_t> port;
  bool help = false;
};

// The command line: `--bridge [--port N]`, `--help`. Plain arguments are ignored.
std::expected<RunOptions, std::string> parse_run_options(int argc, const char* const* argv);

// The whole program: crash reporting, the application context, the shell (desktop windows or
// the loopback browser bridge), setup, then the event loop. When the loop ends the process ends
// with its code, without waiting for work on other threads; run returns (the exit code) only
// for --help and for a start that fails before the loop.
int run(int argc, char** argv);

}  // namespace quorvel::app
