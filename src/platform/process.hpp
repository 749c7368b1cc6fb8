#pragma once
// Child processes: a program path and an argument vector, never a shell line.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorvel::platform {

struct ProcessRequest {
  std::filesystem::path program;  // run as given; no PATH search
  std::vector<std::string> args;  // each one argument, after the program
  bool capture_output = true;     // false: stdout and stderr go to the null device
};

// How the child ended. A child killed by a signal has no exit code.
struct ProcessStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  int code = 0;  // exit code (Exited) or signal number (Signaled)
  bool core_dumped = false;

  bool success() const { return kind == Kind::Exited && code == 0; }
};

struct ProcessOutput {
  ProcessStatus status;
  std::string stdout_bytes;  // empty unless captured
  std::string stderr_bytes;
};

// Starts the program with standard input on the null device, the environment and working
// directory inherited, and waits for it. Both output streams are read together until both
// end, so a child that fills one pipe while we wait on the other cannot deadlock. No time
// limit. Fails only when the child cannot be started or waited for.
std::expected<ProcessOutput, std::error_code> run_process(const ProcessRequest& request);

// "exit code: 3", "exit code: 0x80000003" (high bit set), or "signal: 9 (SIGKILL)" with
// " (core dumped)" when the child left a core.
std::string describe_process_status(const ProcessStatus& status);

// The system's message followed by " (os error N)".
std::string os_error_text(const std::error_code& ec);

}  // namespace quorvel::platform
