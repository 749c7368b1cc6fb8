#pragma once
// The crash log: a plain-text report of every unrecoverable error, appended to crash.log in the
// log base directory and printed to standard error, before the previously installed handling
// runs. install_crash_hook() puts the writer in front of the panic hook chain and also reports
// uncaught exceptions and fatal signals.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/panic.hpp"

namespace quorvel {

// What one report holds; format_crash_report lays it out line by line.
struct CrashReportParts {
  std::string timestamp;
  // Lines "OS: ...", "Arch: ...", "App Version: ...", "Working Dir: ...", "Thread: ...";
  // nullopt when they could not be gathered ("Failed to get system info" stands in for them).
  std::optional<std::vector<std::string>> system_info;
  std::string message;
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::vector<std::string> stack_trace;
};

// The report exactly as written: every line ends in "\n"; it starts with an empty line and ends
// with a line of 80 "=".
std::string format_crash_report(const CrashReportParts& parts);

// Local time "%Y-%m-%d %H:%M:%S.mmm". Without local time (or when converting fails):
// "unix:{seconds}.{millis:03}", and "unknown" for a clock before 1970.
std::string crash_timestamp(std::chrono::system_clock::time_point now, bool use_local_time = true);

// The system information lines for the calling thread, or nullopt when they cannot be built.
std::optional<std::vector<std::string>> crash_system_info_lines();

// The calling thread's stack, innermost frame first, without the frames of the capture itself
// and `skip` more frames of its callers. Symbol names are demangled where possible.
std::vector<std::string> capture_stack_trace(std::size_t skip = 0);

// One frame as the trace shows it, from a backtrace_symbols line "module(symbol+0xoff) [0xaddr]":
// "{index:>4}: {demangled symbol}+0xoff [0xaddr] in module".
std::string describe_stack_frame(std::size_t index, std::string_view raw);

// Writes the report of `info` to crash_log_path() and standard error, then calls `previous`
// (when set) with the same information. Never stops short of calling `previous`.
void write_crash_log(const PanicHook& previous, const PanicInfo& info);
// The same with an explicit crash-log path.
void write_crash_log_to(const std::filesystem::path& crash_log, const PanicHook& previous, const PanicInfo& info);

// Wraps the current panic hook with write_crash_log, sends uncaught exceptions through panic(),
// and reports fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) before the default action
// ends the process. Installs an alternate signal stack on the calling thread so a stack
// overflow there can still be reported. Later calls do nothing.
void install_crash_hook();

// The signal handler cannot resolve paths (that allocates), so it writes to a path noted
// beforehand. install_crash_hook() notes it; call this again once setup has resolved the
// configuration directory, which moves the log base directory.
void refresh_crash_log_path_for_signals();

// An alternate signal stack for the calling thread, released when the thread ends. Worker
// threads that should have their stack overflows reported call it once when they start.
void install_signal_stack_for_current_thread();

}  // namespace quorvel
