/*
 * Turns panics, uncaught exceptions and fatal signals into one plain-text report layout, sent to
 * the crash log file and to standard error. Panics come through the hook set by
 * install_crash_hook, and uncaught exceptions join them through on_terminate; that path may
 * allocate and demangle names. Signals take a second path, which builds the same layout from fixed
 * buffers. It relies on state prepared in normal code: the published log path, the UTC offset, a
 * warmed-up backtrace and an alternate stack per thread. Both paths hand over afterwards, to the
 * previous hook or to the signal's default action.
 */
#include "core/crash_log.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/ascii.hpp"
#include "core/config_dir.hpp"
#include "core/thread_name.hpp"
#include "core/version.hpp"
#include "platform/process_info.hpp"

namespace quorvel {
namespace {

constexpr std::string_view kEqualsLine =
    "================================================================================";  // 80
constexpr std::string_view kDashLine = "----------------------------------------";       // 40
constexpr std::string_view kIndent = "         ";                                        // 9

// One backtrace_symbols line is "module(symbol+0xoff) [0xaddr]"; symbol and offset may be
// missing ("module(+0xoff) [0xaddr]" for a symbol the executable does not export).
}  // namespace

// Splits the line at its parentheses and last '+'. For index 3, "app(_ZN3foo3barEv+0x1a) [0x55]"
// becomes "   3: foo::bar()+0x1a [0x55] in app". A line without both parentheses is shown unsplit
// after its index.
std::string describe_stack_frame(std::size_t index, std::string_view raw) {
  auto open = raw.find('(');
  auto close = raw.find(')', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) {
    return fmt::format("{:>4}: {}", index, raw);
  }
  auto module = raw.substr(0, open);
  auto inside = raw.substr(open + 1, close - open - 1);
  auto address = raw.substr(close + 1);
  while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  // Without a '+' the whole inside counts as the symbol and the offset stays empty. With "+0x1a"
  // alone the '+' is at 0, so the symbol is empty and the frame ends up as "<unknown>+0x1a".
  auto plus = inside.rfind('+');
  auto symbol = inside.substr(0, plus);
  auto offset = plus == std::string_view::npos ? std::string_view{} : inside.substr(plus);

  std::string name;
  if (!symbol.empty()) {
    std::string mangled(symbol);
    int status = 0;
    // The demangler returns memory from malloc, hence std::free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    // A name that does not demangle, such as main, is shown as it stands.
    name = (status == 0 && demangled) ? std::string(demangled.get()) : mangled;
  }
  if (name.empty()) return fmt::format("{:>4}: {}{} {} in {}", index, "<unknown>", offset, address, module);
  return fmt::format("{:>4}: {}{} {} in {}", index, name, offset, address, module);
}

namespace {

// Repeats until the text is out, because write may accept just a part of it or be interrupted by a
// signal. Other errors end the attempt silently: a crash writer has nobody left to tell. The
// signal handler uses it too, so it has to stay free of allocation and stdio.
void write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    auto written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Goes through stdio, which takes a lock, so it belongs to the panic path; the signal path uses
// write_all on STDERR_FILENO instead.
void print_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// ---- Fatal signals -------------------------------------------------------------------------
// Everything below runs inside a signal handler, possibly on a thread that broke the heap or
// holds the allocator's lock: only async-signal-safe calls, no allocation, no locks, fixed
// buffers. What the handler needs from the rest of the program is prepared beforehand.

constexpr std::size_t kPathCapacity = 4096;
// Two buffers let a refresh fill the one not in use and then switch the index, so a handler
// running at that moment still reads a complete, terminated path.
char g_signal_paths[2][kPathCapacity];
std::atomic<int> g_signal_path_index{-1};  // which buffer holds the current path; -1: none
// Seconds to add to UTC to get local time, as of the last refresh; a daylight-saving change after
// that shows up once the refresh runs again.
std::atomic<long> g_utc_offset_seconds{0};
std::mutex g_signal_path_mutex;  // serialises refreshes (never taken by the handler)

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Returns string literals from a plain switch, because strsignal is not async-signal-safe.
const char* signal_name(int sig) noexcept {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "unknown signal";
  }
}

// A line builder over a fixed buffer; text that does not fit is dropped.
class SignalText {
 public:
  // Copies no more than the room left, so length_ cannot pass the buffer's end: with 2040 of 2048
  // bytes used, a 20-byte text loses its last 12.
  SignalText& put(std::string_view text) noexcept {
    auto n = std::min(text.size(), sizeof(buffer_) - length_);
    std::memcpy(buffer_ + length_, text.data(), n);
    length_ += n;
    return *this;
  }
  SignalText& put(const char* text) noexcept { return put(std::string_view(text, std::strlen(text))); }
  // Collects digits from the lowest up, pads with zeros to min_digits, then emits them in reverse.
  // The value 7 with three digits gives "007"; 255 in base 16 gives "ff". Zero still yields one
  // digit because the loop body runs before its test.
  SignalText& put_number(std::uint64_t value, int min_digits = 1, unsigned base = 10) noexcept {
    char digits[32];
    int count = 0;
    do {
      auto digit = static_cast<unsigned>(value % base);
      digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
      value /= base;
    } while (value != 0 && count < 32);
    while (count < min_digits && count < 32) digits[count++] = '0';
    while (count > 0) put(std::string_view(&digits[--count], 1));
    return *this;
  }
  std::string_view view() const noexcept { return {buffer_, length_}; }

 private:
  // Left uninitialised on purpose of no reader: view() exposes just the first length_ bytes, and
  // there is no terminating zero.
  char buffer_[2048];
  std::size_t length_ = 0;
};

// Local time from the UTC offset noted outside the handler (localtime_r may lock).
void put_signal_timestamp(SignalText& out) noexcept {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
    out.put("unknown");
    return;
  }
  long long seconds = static_cast<long long>(now.tv_sec) + g_utc_offset_seconds.load(std::memory_order_relaxed);
  long long days = seconds / 86400;
  long long of_day = seconds % 86400;
  // Division rounds toward zero, so a moment before 1970 leaves a negative remainder. For -3600
  // seconds, days is 0 and of_day -3600; the correction makes them -1 and 82800, which is 23:00 on
  // the day before.
  if (of_day < 0) {
    of_day += 86400;
    --days;
  }
  // Civil date from a day count since 1970-01-01 (proleptic Gregorian).
  long long z = days + 719468;
  // Years are counted from 1 March, which puts the leap day at the end of the year, and grouped
  // into eras of 400 years or 146097 days. Day 0 gives z 719468, era 4 and day 135080 of that era.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Finds the month counted from March by the fixed pattern of month lengths. Continuing with day
  // 0: yoe is 369, year 1969 and doy 306, so mp is 10, day 1 and month 1. January and February
  // belong to the next civil year, and the increment below turns 1969 into 1970.
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  auto u = [](long long v) { return static_cast<std::uint64_t>(v < 0 ? 0 : v); };
  out.put_number(u(year), 4).put("-").put_number(u(month), 2).put("-").put_number(u(day), 2).put(" ");
  out.put_number(u(of_day / 3600), 2).put(":").put_number(u(of_day / 60 % 60), 2).put(":");
  out.put_number(u(of_day % 60), 2).put(".").put_number(static_cast<std::uint64_t>(now.tv_nsec / 1'000'000), 3);
}

void put_signal_system_info(SignalText& out) noexcept {
  utsname names{};
  if (::uname(&names) != 0) {
    out.put("Failed to get system info\n");
    return;
  }
  // Lower-cased by hand for ASCII letters, with the bound on i leaving room for the terminator.
  char os[sizeof(names.sysname)];
  std::size_t i = 0;
  for (; names.sysname[i] != '\0' && i + 1 < sizeof(os); ++i) {
    char c = names.sysname[i];
    os[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  os[i] = '\0';
  out.put("OS: ").put(os).put(" (unix)\n");
  out.put("Arch: ").put(names.machine).put("\n");
  out.put("App Version: ").put(kAppVersion).put("\n");
  char cwd[1024];
  // The raw system call: glibc's getcwd may allocate.
  if (::syscall(SYS_getcwd, cwd, sizeof(cwd)) > 0) {
    out.put("Working Dir: ").put(cwd).put("\n");
  } else {
    out.put("Working Dir: unknown\n");
  }
  char thread[128];
  copy_current_thread_name(thread, sizeof(thread));
  out.put("Thread: ").put(thread).put(" (ID: ThreadId(").put_number(current_thread_number()).put("))\n");
}

// Writes the same layout as format_crash_report, so a change to one belongs in the other as well.
// The report goes out in pieces, each with its own 2048-byte builder, which keeps a long working
// directory from pushing out the header or the closing line.
void write_signal_report(int fd, int sig, const siginfo_t* info, void* const* frames, int frame_count) noexcept {
  {
    SignalText head;
    head.put("\n").put(kEqualsLine).put("\n[CRASH REPORT] ");
    put_signal_timestamp(head);
    head.put("\n").put(kEqualsLine).put("\n\n");
    head.put(kDashLine).put("\nSystem Information\n").put(kDashLine).put("\n");
    write_all(fd, head.view());
  }
  {
    SignalText body;
    put_signal_system_info(body);
    body.put("\n").put(kDashLine).put("\nError Details\n").put(kDashLine).put("\n");
    body.put("Message: fatal signal ").put(signal_name(sig));
    // For these two signals si_addr holds the memory address whose access failed; it is printed in
    // hexadecimal.
    if ((sig == SIGSEGV || sig == SIGBUS) && info != nullptr) {
      body.put(" (address 0x").put_number(reinterpret_cast<std::uintptr_t>(info->si_addr), 1, 16).put(")");
    }
    // A signal carries no source location, so placeholders keep the lines that a panic report has.
    body.put("\n\nLocation: File: unknown\n").put(kIndent).put("Line: 0\n").put(kIndent).put("Column: 0\n\n");
    body.put(kDashLine).put("\nStack Trace (Backtrace)\n").put(kDashLine).put("\n");
    write_all(fd, body.view());
  }
  // Writes the symbol lines straight to the descriptor, without the malloc that backtrace_symbols
  // needs. The names therefore stay mangled here.
  if (frame_count > 0) ::backtrace_symbols_fd(frames, frame_count, fd);
  SignalText tail;
  tail.put("\n").put(kEqualsLine).put("\n");
  write_all(fd, tail.view());
}

// mkdir -p of the crash log's parent, on a copy of the path.
void make_parent_dirs_signal_safe(const char* path) noexcept {
  char buffer[kPathCapacity];
  std::size_t length = std::strlen(path);
  if (length >= sizeof(buffer)) return;
  std::memcpy(buffer, path, length + 1);
  // What follows the last slash is the file name, which must not become a directory.
  std::size_t last_slash = 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (buffer[i] == '/') last_slash = i;
  }
  for (std::size_t i = 1; i <= last_slash; ++i) {
    if (buffer[i] != '/') continue;
    // Cuts the path at this slash for one mkdir and then restores it: "/a/b/crash.log" creates
    // "/a" and then "/a/b". Starting at index 1 skips the root. Results are ignored because a
    // directory that exists also reports an error; the later open shows whether the path is
    // usable.
    buffer[i] = '\0';
    (void)::mkdir(buffer, 0755);
    buffer[i] = '/';
  }
}

// Captures the stack once, then writes the report to the noted file and to standard error. The
// file comes first, but standard error gets the report even when no path was noted or the open
// fails.
void on_fatal_signal(int sig, siginfo_t* info, void* /*context*/) {
  int saved_errno = errno;
  // The abort that ends a panic has been reported by the panic hook already.
  if (!(sig == SIGABRT && is_panicking())) {
    void* frames[64];
    int frame_count = ::backtrace(frames, 64);
    // Pairs with the release store in refresh_crash_log_path_for_signals: seeing an index means
    // seeing the path bytes written before it.
    int index = g_signal_path_index.load(std::memory_order_acquire);
    if (index >= 0) {
      const char* path = g_signal_paths[index];
      make_parent_dirs_signal_safe(path);
      int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) {
        write_signal_report(fd, sig, info, frames, frame_count);
        ::close(fd);
        SignalText saved;
        saved.put("\n[Morlendix] Crash log saved to: ").put(path).put("\n");
        write_all(STDERR_FILENO, saved.view());
      }
    }
    write_signal_report(STDERR_FILENO, sig, info, frames, frame_count);
    write_all(STDERR_FILENO, "\n");
  }
  // Back to the default action, then let the signal end the process as it would have.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // The signal is blocked while its own handler runs, so the raise below stays pending and ends
  // the process once this function returns.
  errno = saved_errno;
  ::raise(sig);
}

// Owns one thread's alternate stack. At thread exit the destructor first tells the kernel to stop
// using the memory and then unmaps it; the other order would leave a moment in which a signal
// could land on unmapped memory.
struct AltStack {
  void* memory = nullptr;
  std::size_t size = 0;
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    ::sigaltstack(&disable, nullptr);
    ::munmap(memory, size);
  }
};
thread_local AltStack t_alt_stack;

// Rethrows the current exception to read its text. The message set beforehand covers what has no
// what(): "unknown exception" for other thrown types, and the default text when no exception is
// active. panic() then runs the same hook chain as any other panic.
[[noreturn]] void on_terminate() noexcept {
  std::string message = "terminate called without an active exception";
  try {
    if (auto current = std::current_exception()) {
      message = "unknown exception";
      std::rethrow_exception(current);
    }
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
  }
  panic(std::move(message));
}

}  // namespace

std::string format_crash_report(const CrashReportParts& parts) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out.append(text);
    out.push_back('\n');
  };
  line("");
  line(kEqualsLine);
  line(fmt::format("[CRASH REPORT] {}", parts.timestamp));
  line(kEqualsLine);
  line("");
  line(kDashLine);
  line("System Information");
  line(kDashLine);
  if (parts.system_info) {
    for (const auto& info : *parts.system_info) line(info);
  } else {
    line("Failed to get system info");
  }
  line("");
  line(kDashLine);
  line("Error Details");
  line(kDashLine);
  line(fmt::format("Message: {}", parts.message));
  line("");
  line(fmt::format("Location: File: {}", parts.file));
  line(fmt::format("{}Line: {}", kIndent, parts.line));
  line(fmt::format("{}Column: {}", kIndent, parts.column));
  line("");
  line(kDashLine);
  line("Stack Trace (Backtrace)");
  line(kDashLine);
  for (const auto& frame : parts.stack_trace) line(frame);
  line("");
  line(kEqualsLine);
  return out;
}

std::string crash_timestamp(std::chrono::system_clock::time_point now, bool use_local_time) {
  using namespace std::chrono;
  if (use_local_time) {
    // Rounds down instead of toward zero, so the remainder is between 0 and 999 milliseconds even
    // before 1970.
    auto seconds = floor<std::chrono::seconds>(now);
    std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    char text[64];
    if (::localtime_r(&t, &local) != nullptr && std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local) > 0) {
      return fmt::format("{}.{:03}", text, duration_cast<milliseconds>(now - seconds).count());
    }
  }
  auto since_epoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // A negative count would give negative remainders below. A valid one such as 1234567 ms becomes
  // "unix:1234.567".
  if (since_epoch < 0) return "unknown";
  return fmt::format("unix:{}.{:03}", since_epoch / 1000, since_epoch % 1000);
}

// Fails as a whole just when uname fails; an unreadable working directory costs no more than its
// own line.
std::optional<std::vector<std::string>> crash_system_info_lines() {
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  auto cwd = platform::current_directory();
  std::vector<std::string> lines;
  lines.push_back(fmt::format("OS: {} (unix)", ascii_lower(names.sysname)));
  lines.push_back(fmt::format("Arch: {}", names.machine));
  lines.push_back(fmt::format("App Version: {}", kAppVersion));
  lines.push_back(fmt::format("Working Dir: {}", cwd ? cwd->string() : std::string("unknown")));
  lines.push_back(fmt::format("Thread: {} (ID: ThreadId({}))", current_thread_name(), current_thread_number()));
  return lines;
}

std::vector<std::string> capture_stack_trace(std::size_t skip) {
  constexpr int kMaxFrames = 128;
  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  std::vector<std::string> lines;
  if (count <= 0) return lines;
  // backtrace_symbols returns one block holding both the array and its strings, so a single free
  // releases everything. When it returns null, the loop prints bare addresses.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
  // With 10 frames and skip 1, first is 2 and eight lines follow, numbered 0 to 7. The minimum
  // makes a skip beyond the stack give an empty trace.
  auto first = std::min(static_cast<std::size_t>(count), skip + 1);  // + this function's frame
  for (auto i = first; i < static_cast<std::size_t>(count); ++i) {
    auto index = i - first;
    if (symbols) {
      lines.push_back(describe_stack_frame(index, symbols.get()[i]));
    } else {
      lines.push_back(fmt::format("{:>4}: [{}]", index, frames[i]));
    }
  }
  return lines;
}

void write_crash_log(const PanicHook& previous, const PanicInfo& info) {
  std::filesystem::path path;
  try {
    // When the path cannot be resolved it stays empty, and the writer then leaves out the file but
    // still prints the report.
    path = crash_log_path();
  } catch (...) {
  }
  write_crash_log_to(path, previous, info);
}

void write_crash_log_to(const std::filesystem::path& crash_log, const PanicHook& previous, const PanicInfo& info) {
  // The writer is the last stop before the process ends: whatever fails here (even memory),
  // the previous hook still runs.
  try {
    // The error code keeps create_directories from throwing. If the directory is missing
    // afterwards, the open fails and the report goes to standard error alone.
    std::error_code ec;
    if (crash_log.has_parent_path()) std::filesystem::create_directories(crash_log.parent_path(), ec);

    CrashReportParts parts;
    parts.timestamp = crash_timestamp(std::chrono::system_clock::now());
    parts.system_info = crash_system_info_lines();
    parts.message = info.message;
    parts.file = info.location.file_name();
    parts.line = info.location.line();
    parts.column = info.location.column();
    // Skips this function's own frame in addition to that of the capture.
    parts.stack_trace = capture_stack_trace(1);
    auto report = format_crash_report(parts);

    int fd = crash_log.empty() ? -1 : ::open(crash_log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, report);
      ::close(fd);
      print_stderr(fmt::format("\n[Morlendix] Crash log saved to: {}\n", crash_log.string()));
    }
    report.push_back('\n');
    print_stderr(report);
  } catch (...) {
  }
  // Outside the try block, so it runs whether the report succeeded or threw.
  if (previous) previous(info);
}

// Resolves the path first and publishes it last. When resolving throws, the path and offset noted
// earlier stay in force.
void refresh_crash_log_path_for_signals() {
  std::string path;
  try {
    path = crash_log_path().string();
  } catch (...) {
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr) {
    g_utc_offset_seconds.store(local.tm_gmtoff, std::memory_order_relaxed);
  }
  // Two refreshes at once would otherwise pick the same spare buffer and mix their paths.
  std::scoped_lock lock(g_signal_path_mutex);
  if (path.size() >= kPathCapacity) return;  // too long for the handler's buffer: stderr only
  // The first call turns -1 into buffer 0; later calls alternate between 1 and 0.
  int next = g_signal_path_index.load(std::memory_order_relaxed) == 0 ? 1 : 0;
  std::memcpy(g_signal_paths[next], path.c_str(), path.size() + 1);
  g_signal_path_index.store(next, std::memory_order_release);
}

void install_signal_stack_for_current_thread() {
  if (t_alt_stack.memory != nullptr) return;
  // Recent glibc may compute SIGSTKSZ at run time, so the size is worked out here and not as a
  // constant. The handler keeps a 4096-byte path copy, 2048-byte builders and the frame array on
  // this stack.
  auto size = std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(SIGSTKSZ));
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, size);
    return;
  }
  // Recorded after sigaltstack has succeeded, so the destructor undoes just what was installed,
  // and a failed attempt leaves the thread free to try again.
  t_alt_stack.memory = memory;
  t_alt_stack.size = size;
}

void install_crash_hook() {
  static std::atomic<bool> installed{false};
  // The exchange lets one caller through, even when several threads arrive together. A second pass
  // would wrap the hook around itself and report each panic twice.
  if (installed.exchange(true)) return;

  auto previous = std::make_shared<PanicHook>(take_panic_hook());
  set_panic_hook([previous](const PanicInfo& info) { write_crash_log(*previous, info); });
  std::set_terminate(on_terminate);

  // backtrace() loads its unwinder on first use, which allocates: do that now, not in a handler.
  void* warm_up[4];
  (void)::backtrace(warm_up, 4);
  refresh_crash_log_path_for_signals();
  install_signal_stack_for_current_thread();

  for (int sig : kFatalSignals) {
    // Installed last, once the path, the warmed-up backtrace and this thread's alternate stack are
    // ready for the handler.
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: a fault inside the handler itself ends the process instead of looping.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace quorvel
