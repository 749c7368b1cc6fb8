/*
 * Checks the crash report from its text layout up to a process that really dies. A small parser
 * reads reports back line by line, so later tests compare fields instead of raw text. The writer
 * is first called directly with a recording hook; after that the installed hook is tried in child
 * processes that panic, throw, raise signals or overflow a stack. Parent and child share a
 * directory named after the test, where the child leaves crash.log and the parent reads it once
 * the child has died.
 */
#include "core/crash_log.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/config_dir.hpp"
#include "core/panic.hpp"
#include "core/profile.hpp"
#include "core/runtime/runtime.hpp"
#include "core/thread_name.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Rules of the report: 80 equals signs around the whole and its heading, 40 dashes around each
// section title.
const std::string kE(80, '=');
const std::string kD(40, '-');

using testing::lines_of;

std::string uname_machine() {
  utsname names{};
  uname(&names);
  return names.machine;
}

// One report read back from crash.log, checked line by line against the fixed layout.
struct ParsedReport {
  std::string timestamp;
  std::vector<std::string> system_info;
  std::string message;
  std::string location_file;
  std::string line;
  std::string column;
  std::vector<std::string> stack_trace;
};

// Reads one report starting at lines[at] and leaves at just past it, so calls can be chained. On a
// mismatch it returns nothing, and at stays on the offending line. Since the checks are joined by
// ||, the first failure stops the chain and why keeps its text.
std::optional<ParsedReport> parse_report(const std::vector<std::string>& lines, std::size_t& at, std::string& why) {
  auto expect = [&](const std::string& text) {
    if (at < lines.size() && lines[at] == text) {
      ++at;
      return true;
    }
    why = fmt::format("line {}: expected '{}', got '{}'", at, text, at < lines.size() ? lines[at] : "<end>");
    return false;
  };
  // On success out gets the text after the prefix; "Message: first" gives "first". On failure
  // neither out nor at changes.
  auto take_prefixed = [&](std::string_view prefix, std::string& out) {
    if (at < lines.size() && lines[at].starts_with(prefix)) {
      out = lines[at++].substr(prefix.size());
      return true;
    }
    why = fmt::format("line {}: expected prefix '{}', got '{}'", at, prefix, at < lines.size() ? lines[at] : "<end>");
    return false;
  };
  ParsedReport r;
  if (!expect("") || !expect(kE) || !take_prefixed("[CRASH REPORT] ", r.timestamp) || !expect(kE) || !expect("") ||
      !expect(kD) || !expect("System Information") || !expect(kD)) {
    return std::nullopt;
  }
  while (at < lines.size() && !lines[at].empty()) r.system_info.push_back(lines[at++]);
  if (!expect("") || !expect(kD) || !expect("Error Details") || !expect(kD) || !take_prefixed("Message: ", r.message)) {
    return std::nullopt;
  }
  // The message may span lines: it runs up to the empty line before "Location: ".
  while (at + 1 < lines.size() && !(lines[at].empty() && lines[at + 1].starts_with("Location: "))) {
    // A blank line inside the message is kept, since only a blank followed by "Location: " ends
    // it. The blank itself is left for the next check, and the look-ahead is why the loop needs at
    // + 1 in range.
    r.message += "\n" + lines[at++];
  }
  if (!expect("") || !take_prefixed("Location: File: ", r.location_file) || !take_prefixed("         Line: ", r.line) ||
      !take_prefixed("         Column: ", r.column) || !expect("") || !expect(kD) ||
      !expect("Stack Trace (Backtrace)") || !expect(kD)) {
    return std::nullopt;
  }
  while (at < lines.size() && !lines[at].empty()) r.stack_trace.push_back(lines[at++]);
  if (!expect("") || !expect(kE)) return std::nullopt;
  return r;
}

// Expects text made of nothing but complete reports. Empty text fails too, as it has no final line
// feed.
std::vector<ParsedReport> parse_reports(const std::string& text) {
  std::vector<ParsedReport> reports;
  if (!text.ends_with("\n") || text.find('\r') != std::string::npos) {
    ADD_FAILURE() << "every line must end in a bare line feed";
  }
  auto lines = lines_of(text);
  std::size_t at = 0;
  while (at < lines.size()) {
    std::string why;
    auto report = parse_report(lines, at, why);
    if (!report) {
      ADD_FAILURE() << why << "\n--- text ---\n" << text;
      // After a mismatch there is no known start for the next report, so parsing stops with those
      // read so far.
      break;
    }
    reports.push_back(*report);
  }
  return reports;
}

// ---- Layout --------------------------------------------------------------------------------

TEST(CrashReportFormat, LaysOutEveryLineInOrder) {
  CrashReportParts parts;
  parts.timestamp = "2026-01-02 03:04:05.006";
  parts.system_info = std::vector<std::string>{"OS: linux (unix)", "Arch: x86_64", "App Version: 3.3.2",
                                               "Working Dir: /w", "Thread: main (ID: ThreadId(1))"};
  parts.message = "first\nsecond";
  parts.file = "src/a.cpp";
  parts.line = 12;
  parts.column = 7;
  parts.stack_trace = {"   0: f", "   1: g"};
  std::string expected = "\n" + kE + "\n[CRASH REPORT] 2026-01-02 03:04:05.006\n" + kE + "\n\n" + kD +
                         "\nSystem Information\n" + kD +
                         "\nOS: linux (unix)\nArch: x86_64\nApp Version: 3.3.2\nWorking Dir: /w\n"
                         "Thread: main (ID: ThreadId(1))\n\n" +
                         kD + "\nError Details\n" + kD +
                         "\nMessage: first\nsecond\n\nLocation: File: src/a.cpp\n         Line: 12\n"
                         "         Column: 7\n\n" +
                         kD + "\nStack Trace (Backtrace)\n" + kD + "\n   0: f\n   1: g\n\n" + kE + "\n";
  EXPECT_EQ(format_crash_report(parts), expected);

  // Without system information one fixed line takes its place and the section heading stays.
  parts.system_info.reset();
  auto without_info = format_crash_report(parts);
  EXPECT_NE(without_info.find(kD + "\nSystem Information\n" + kD + "\nFailed to get system info\n\n" + kD),
            std::string::npos);
}

TEST(CrashReportFormat, Timestamp) {
  using namespace std::chrono;
  auto at = [](std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); };
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // Seconds and three padded digits: 1005 ms is 1 s and 5 ms, giving "unix:1.005". A time before
  // the epoch gives "unknown" instead of a negative number, even at -1 ms.
  const Case fallbacks[] = {{0, "unix:0.000"},
                            {1'005, "unix:1.005"},
                            {1'234'567'890'042, "unix:1234567890.042"},
                            {-1, "unknown"},
                            {-86'400'000, "unknown"}};
  for (const auto& c : fallbacks) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(crash_timestamp(at(c.ms), /*use_local_time=*/false), c.text);
  }
  // Local time depends on the time zone, so only its shape is checked. The milliseconds are the
  // same in each zone, hence the .042 test.
  const std::regex local(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
  EXPECT_TRUE(std::regex_match(crash_timestamp(system_clock::now()), local)) << crash_timestamp(system_clock::now());
  EXPECT_TRUE(crash_timestamp(at(1'234'567'890'042)).ends_with(".042"));
}

// ---- Threads and system information ----------------------------------------------------------

TEST(ThreadName, MainNamedAndUnnamedThreads) {
  EXPECT_EQ(current_thread_name(), "main");
  EXPECT_EQ(current_thread_number(), 1U);

  std::string unnamed_name, named_name, renamed_line;
  std::uint64_t unnamed_number = 0, named_number = 0, named_again = 0;
  // Each thread is joined before the next begins, so the captured strings can be read without a
  // lock and the later thread must have the higher number.
  std::thread([&] {
    unnamed_name = current_thread_name();
    unnamed_number = current_thread_number();
  }).join();
  std::thread([&] {
    set_current_thread_name("blocking-pool-3");
    named_name = current_thread_name();
    named_number = current_thread_number();
    named_again = current_thread_number();
    auto info = crash_system_info_lines();
    // A failed ASSERT leaves only this lambda; renamed_line then stays empty and the comparison
    // after the join fails as well.
    ASSERT_TRUE(info);
    renamed_line = info->back();
  }).join();
  EXPECT_EQ(unnamed_name, "unnamed");
  EXPECT_EQ(named_name, "blocking-pool-3");
  // Number 1 belongs to main. Other tests may have used up numbers earlier in the process, so no
  // exact value is expected.
  EXPECT_GE(unnamed_number, 2U);
  EXPECT_GT(named_number, unnamed_number);
  EXPECT_EQ(named_again, named_number);
  EXPECT_EQ(renamed_line, fmt::format("Thread: blocking-pool-3 (ID: ThreadId({}))", named_number));
  EXPECT_EQ(current_thread_name(), "main");  // naming another thread leaves this one alone

  // Six bytes hold five characters and the terminator, so the 18-character name is cut to "a-lon".
  char buffer[6];
  std::thread([&] {
    set_current_thread_name("a-long-thread-name");
    copy_current_thread_name(buffer, sizeof(buffer));
  }).join();
  EXPECT_STREQ(buffer, "a-lon");
}

TEST(CrashSystemInfo, DescribesTheRunningSystem) {
  auto info = crash_system_info_lines();
  ASSERT_TRUE(info);
  ASSERT_EQ(info->size(), 5U);
  EXPECT_EQ((*info)[0], "OS: linux (unix)");
  EXPECT_EQ((*info)[1], "Arch: " + uname_machine());
  EXPECT_EQ((*info)[2], "App Version: 3.3.2");
  EXPECT_EQ((*info)[3], "Working Dir: " + fs::current_path().string());
  EXPECT_EQ((*info)[4], "Thread: main (ID: ThreadId(1))");
}

// ---- The writer, in this process -------------------------------------------------------------

struct HookCalls {
  std::vector<PanicInfo> seen;
  PanicHook hook() {
    // Captures this, so the HookCalls object has to outlive the hook it hands out.
    return [this](const PanicInfo& info) { seen.push_back(info); };
  }
};

TEST(WriteCrashLog, AppendsReportPrintsItAndCallsThePreviousHook) {
  TempDir dir("crash");
  auto path = dir / "missing" / "parents" / "crash.log";
  HookCalls previous;
  auto location = std::source_location::current();

  ::testing::internal::CaptureStderr();
  write_crash_log_to(path, previous.hook(), PanicInfo{"first failure", location});
  write_crash_log_to(path, previous.hook(), PanicInfo{fmt::format("second {}", 2), location});
  auto err = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(previous.seen.size(), 2U);
  EXPECT_EQ(previous.seen[0].message, "first failure");
  EXPECT_EQ(previous.seen[1].message, "second 2");
  EXPECT_EQ(previous.seen[1].location.line(), location.line());

  auto text = testing::read_text(path);
  auto reports = parse_reports(text);
  ASSERT_EQ(reports.size(), 2U);  // appended, never truncated
  EXPECT_EQ(reports[0].message, "first failure");
  EXPECT_EQ(reports[1].message, "second 2");
  EXPECT_EQ(reports[0].location_file, location.file_name());
  EXPECT_EQ(reports[0].line, std::to_string(location.line()));
  EXPECT_EQ(reports[0].column, std::to_string(location.column()));
  EXPECT_EQ(reports[0].system_info.back(), "Thread: main (ID: ThreadId(1))");
  EXPECT_FALSE(reports[0].stack_trace.empty());

  // Standard error, per crash: the saved-to line, then the report and one more line feed.
  auto second_start = text.find("\n" + kE + "\n[CRASH REPORT]", 1);
  ASSERT_NE(second_start, std::string::npos);
  auto saved = fmt::format("\n[Morlendix] Crash log saved to: {}\n", path.string());
  // The pieces cut from the file must reappear byte for byte on standard error, so both outputs
  // have to carry the same text.
  EXPECT_EQ(err, saved + text.substr(0, second_start) + "\n" + saved + text.substr(second_start) + "\n");
}

TEST(WriteCrashLog, UnopenableLogStillPrintsAndCallsThePreviousHook) {
  TempDir dir("crash");
  auto path = dir / "crash.log";
  fs::create_directories(path);  // a directory where the file should be
  HookCalls previous;

  ::testing::internal::CaptureStderr();
  write_crash_log_to(path, previous.hook(), PanicInfo{"cannot save", std::source_location::current()});
  auto err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(previous.seen.size(), 1U);
  // The line announcing the file would be untrue here, so it must be absent while the report is
  // still printed.
  EXPECT_EQ(err.find("Crash log saved to"), std::string::npos);
  ASSERT_TRUE(err.ends_with(kE + "\n\n")) << err;
  // Drops the extra line feed that follows a printed report, leaving the same layout as in the
  // file.
  auto reports = parse_reports(err.substr(0, err.size() - 1));
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].message, "cannot save");
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(WriteCrashLog, MissingPreviousHookIsFine) {
  TempDir dir("crash");
  ::testing::internal::CaptureStderr();
  // The empty hook must be passed over rather than called.
  write_crash_log_to(dir / "crash.log", PanicHook{}, PanicInfo{"no previous", std::source_location::current()});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(parse_reports(testing::read_text(dir / "crash.log")).size(), 1U);
}

TEST(CaptureStackTrace, InnermostFrameFirst) {
  auto trace = capture_stack_trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_TRUE(trace[0].starts_with("   0: ")) << trace[0];
  EXPECT_NE(trace[0].find("qv_test_core_crash_log_test"), std::string::npos) << trace[0];
}

TEST(CaptureStackTrace, DescribesFrames) {
  struct Case {
    const char* raw;
    const char* text;
  };
  // Covers a mangled C++ name, a plain C name that stays as it is, a frame without a symbol, which
  // is shown as unknown, and a bare address, kept unchanged. The frame number is padded to four
  // places, so three spaces precede the 3.
  const Case cases[] = {
      {"./quorvel(_ZN7quorvel5panicENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt15source_location+0x5a) "
       "[0x55d0c2a1b2c3]",
       "   3: quorvel::panic(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >, "
       "std::source_location)+0x5a [0x55d0c2a1b2c3] in ./quorvel"},
      {"/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main+0x85) [0x7f0000001234]",
       "   3: __libc_start_main+0x85 [0x7f0000001234] in /lib/x86_64-linux-gnu/libc.so.6"},
      {"./quorvel(+0x1f2d7) [0x56016c8632d7]", "   3: <unknown>+0x1f2d7 [0x56016c8632d7] in ./quorvel"},
      {"[0x1234]", "   3: [0x1234]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(describe_stack_frame(3, c.raw), c.text);
  }
}

// ---- The installed hook, in a child process ------------------------------------------------------
// Each case runs in a re-executed child (threadsafe death tests) that points XDG_CONFIG_HOME at
// a directory of its own, so crash.log lands where the parent reads it afterwards.

class CrashHookDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* home = std::getenv("QUORVEL_TEST_HOME");
    // An absolute test home is used as the base; a missing or relative one gives way to the
    // system's temporary directory.
    fs::path base = home != nullptr && home[0] == '/' ? fs::path(home) : fs::temp_directory_path();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Child and parent both run SetUp and must arrive at the same path, so it is built from the
    // test name and nothing that differs between processes.
    config_home_ = base / "crash-hook" / test->name();
    // The child runs this too, before its death statement: harmless, the log is written after.
    fs::remove_all(config_home_);
    fs::create_directories(config_home_);
  }
  void TearDown() override { fs::remove_all(config_home_); }

  // Runs in the child.
  void prepare_child() const {
    ::setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    ::unsetenv("QUORVEL_TEST_HOME");  // the test home would take the crash log from XDG_CONFIG_HOME
    // Comes after the environment changes, because the path used for signals is settled ahead of
    // the signal and must be refreshed explicitly if the directory moves later.
    install_crash_hook();
  }

  fs::path crash_log() const { return config_home_ / distribution_profile().dataNamespace / "crash.log"; }

  std::vector<ParsedReport> reports() const { return parse_reports(testing::read_text(crash_log())); }

  fs::path config_home_;
};

TEST_F(CrashHookDeathTest, PanicOnTheMainThread) {
  // The pattern is matched against the child's standard error and fixes the order: saved-to line,
  // report, then the "panicked at" text.
  EXPECT_EXIT(
      {
        prepare_child();
        panic("static text on main");
      },
      ::testing::KilledBySignal(SIGABRT),
      "Crash log saved to: .*crash\\.log.*Message: static text on main.*panicked at .*static text on main");
  auto all = reports();
  ASSERT_EQ(all.size(), 1U);  // the abort that ends the panic is not reported again
  const auto& r = all[0];
  EXPECT_EQ(r.message, "static text on main");
  ASSERT_EQ(r.system_info.size(), 5U);
  EXPECT_EQ(r.system_info[0], "OS: linux (unix)");
  EXPECT_EQ(r.system_info[1], "Arch: " + uname_machine());
  EXPECT_EQ(r.system_info[2], "App Version: 3.3.2");
  EXPECT_EQ(r.system_info[3], "Working Dir: " + fs::current_path().string());
  EXPECT_EQ(r.system_info[4], "Thread: main (ID: ThreadId(1))");
  EXPECT_TRUE(r.location_file.ends_with("crash_log_test.cpp")) << r.location_file;
  EXPECT_NE(r.line, "0");
  EXPECT_FALSE(r.stack_trace.empty());
}

TEST_F(CrashHookDeathTest, PanicOnANamedThread) {
  EXPECT_EXIT(
      {
        prepare_child();
        std::thread([] {
          // The name has to be set on the thread itself before it panics, since the report
          // describes the panicking thread.
          set_current_thread_name("media-job");
          panic(fmt::format("failed after {} tries\nsecond line", 3));
        }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "Message: failed after 3 tries\nsecond line");
  auto all = reports();
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].message, "failed after 3 tries\nsecond line");
  // Accepts numbers from 2 up, as 1 is the main thread's: a single digit from 2 to 9, or two or
  // more digits.
  EXPECT_TRUE(
      std::regex_match(all[0].system_info.back(), std::regex(R"(Thread: media-job \(ID: ThreadId\(([2-9]|\d\d+)\)\))")))
      << all[0].system_info.back();
}

TEST_F(CrashHookDeathTest, PanicOnAnUnnamedThread) {
  EXPECT_EXIT(
      {
        prepare_child();
        std::thread([] { panic("worker failed"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "Message: worker failed");
  auto all = reports();
  ASSERT_EQ(all.size(), 1U);
  EXPECT_TRUE(
      std::regex_match(all[0].system_info.back(), std::regex(R"(Thread: unnamed \(ID: ThreadId\(([2-9]|\d\d+)\)\))")))
      << all[0].system_info.back();
}

TEST_F(CrashHookDeathTest, UncaughtExceptionIsReportedWithItsText) {
  // An exception that leaves a thread function ends in std::terminate, so the message comes from
  // what() and the process still dies by SIGABRT.
  EXPECT_EXIT(
      {
        prepare_child();
        std::thread([] { throw std::runtime_error("config table missing"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "Message: config table missing");
  auto all = reports();
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].message, "config table missing");
  EXPECT_TRUE(all[0].system_info.back().starts_with("Thread: unnamed (ID: ThreadId(")) << all[0].system_info.back();
}

TEST_F(CrashHookDeathTest, UncaughtNonStandardExceptionIsUnknown) {
  // An int has no what(), so a fixed message stands in.
  EXPECT_EXIT(
      {
        prepare_child();
        std::thread([] { throw 42; }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "Message: unknown exception");
  auto all = reports();
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].message, "unknown exception");
}

TEST_F(CrashHookDeathTest, FatalSignalIsReported) {
  // The exit status must still be SIGSEGV: having written the report, the process dies by the
  // original signal.
  EXPECT_EXIT(
      {
        prepare_child();
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "Crash log saved to: .*Message: fatal signal SIGSEGV");
  auto all = reports();
  ASSERT_EQ(all.size(), 1U);
  EXPECT_TRUE(all[0].message.starts_with("fatal signal SIGSEGV")) << all[0].message;
  EXPECT_EQ(all[0].system_info[0], "OS: linux (unix)");
  EXPECT_EQ(all[0].system_info[1], "Arch: " + uname_machine());
  EXPECT_EQ(all[0].system_info[3], "Working Dir: " + fs::current_path().string());
  EXPECT_EQ(all[0].system_info[4], "Thread: main (ID: ThreadId(1))");
  EXPECT_TRUE(std::regex_match(all[0].timestamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")))
      << all[0].timestamp;
  EXPECT_FALSE(all[0].stack_trace.empty());
}

// Setup moves the log base directory once it has resolved the configuration directory.
TEST_F(CrashHookDeathTest, SignalReportFollowsTheRefreshedPath) {
  auto resolved = config_home_ / "resolved";
  EXPECT_EXIT(
      {
        prepare_child();
        set_resolved_config_dir(resolved);
        refresh_crash_log_path_for_signals();
        std::raise(SIGFPE);
      },
      ::testing::KilledBySignal(SIGFPE), "Crash log saved to: .*resolved/crash\\.log");
  // Nothing may have been written to the path that held before the refresh.
  EXPECT_FALSE(fs::exists(crash_log()));
  auto all = parse_reports(testing::read_text(resolved / "crash.log"));
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].message, "fatal signal SIGFPE");
}

// An abort that is not the end of a panic is a crash of its own.
TEST_F(CrashHookDeathTest, AbortOutsideAPanicIsReported) {
  // Ends in SIGABRT just as a panic does, but with no panic before it the signal itself has to
  // produce the report.
  EXPECT_EXIT(
      {
        prepare_child();
        std::thread([] {
          set_current_thread_name("decoder");
          std::abort();
        }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "Message: fatal signal SIGABRT");
  auto all = reports();
  ASSERT_EQ(all.size(), 1U);
  EXPECT_TRUE(all[0].system_info[4].starts_with("Thread: decoder (ID: ThreadId(")) << all[0].system_info[4];
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int recurse_forever(int depth) {
  // Gives each call at least 1 KiB of stack; volatile keeps the compiler from removing the array.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  // Reading frame after the call keeps this from being a tail call, which could be turned into a
  // loop that never uses up the stack.
  return recurse_forever(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

TEST_F(CrashHookDeathTest, StackOverflowIsReportedOnTheAlternateStack) {
  // The overflowed stack has no room for a handler, so one report in the log shows that the
  // handler ran on separate memory.
  EXPECT_EXIT(
      {
        prepare_child();
        recurse_forever(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "Message: fatal signal SIGSEGV");
  EXPECT_EQ(reports().size(), 1U);
}

// The handler needs a stack that has not overflowed; each thread the runtime starts has one.
class RuntimeCrashDeathTest : public CrashHookDeathTest {
 protected:
  // Starts a runtime with one worker in the child, overflows the stack on one of its threads and
  // checks that the report names that thread. Names are the prefix, the kind and a number from 1,
  // as in "deep-worker-1".
  void expect_overflow_reported(bool on_blocking_pool, const std::string& thread) {
    EXPECT_EXIT(
        {
          prepare_child();
          Runtime runtime(RuntimeOptions{.worker_threads = 1, .thread_name_prefix = "deep"});
          if (on_blocking_pool) {
            (void)runtime.run_blocking([] { return recurse_forever(0); });
          } else {
            // The crash happens on another thread, so the child then sleeps to give it time. If no
            // crash comes, the child outlives the statement and the check fails.
            runtime.spawn([] { recurse_forever(0); });
          }
          std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::KilledBySignal(SIGSEGV), "Crash log saved to: .*Message: fatal signal SIGSEGV");
    auto all = reports();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_TRUE(all[0].system_info[4].starts_with("Thread: " + thread + " (ID: ThreadId(")) << all[0].system_info[4];
  }
};

TEST_F(RuntimeCrashDeathTest, StackOverflowOnAWorkerIsReported) { expect_overflow_reported(false, "deep-worker-1"); }

TEST_F(RuntimeCrashDeathTest, StackOverflowOnABlockingThreadIsReported) {
  expect_overflow_reported(true, "deep-blocking-1");
}

}  // namespace
}  // namespace quorvel
