#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "platform/process.hpp"

extern char** environ;

namespace quorvel::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }
// The posix_spawn family returns its error number instead of setting errno.
std::error_code spawn_error(int rc) { return {rc, std::system_category()}; }

// Closes a descriptor once, on every way out.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Pipes are created close-on-exec, so a child started by another thread at the same moment
// never inherits our ends (it would hold our pipe open and keep us reading forever).
std::expected<void, std::error_code> make_pipe(Fd& read_end, Fd& write_end) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(last_error());
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return {};
}

std::expected<void, std::error_code> drain(Fd& out_fd, Fd& err_fd, std::string& out, std::string& err) {
  std::array<char, 65536> buffer{};
  while (out_fd.get() >= 0 || err_fd.get() >= 0) {
    std::array<pollfd, 2> fds{{{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}}};
    // poll ignores negative descriptors, so a stream that has ended drops out by itself.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      Fd& fd = i == 0 ? out_fd : err_fd;
      std::string& sink = i == 0 ? out : err;
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        sink.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0) {
        fd.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return std::unexpected(last_error());
      }
    }
  }
  return {};
}

std::expected<int, std::error_code> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return status;
}

}  // namespace

std::expected<ProcessOutput, std::error_code> run_process(const ProcessRequest& request) {
  FileActions actions;
  if (!actions.ok()) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));

  Fd out_read;
  Fd out_write;
  Fd err_read;
  Fd err_write;
  if (int rc = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0); rc != 0) {
    return std::unexpected(spawn_error(rc));
  }
  if (request.capture_output) {
    if (auto made = make_pipe(out_read, out_write); !made) return std::unexpected(made.error());
    if (auto made = make_pipe(err_read, err_write); !made) return std::unexpected(made.error());
    // dup2 clears close-on-exec on the target, so only these two ends reach the child.
    for (auto [fd, target] : {std::pair{out_write.get(), STDOUT_FILENO}, std::pair{err_write.get(), STDERR_FILENO}}) {
      if (int rc = ::posix_spawn_file_actions_adddup2(actions.get(), fd, target); rc != 0) {
        return std::unexpected(spawn_error(rc));
      }
    }
  } else {
    for (int target : {STDOUT_FILENO, STDERR_FILENO}) {
      if (int rc = ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0); rc != 0) {
        return std::unexpected(spawn_error(rc));
      }
    }
  }

  // Descriptors another part of the program opened without close-on-exec (sockets, files) stay
  // out of the tools too: a stray pipe end held open by a long FFmpeg job would keep its reader
  // waiting for an end that never comes.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1); rc != 0) {
    return std::unexpected(spawn_error(rc));
  }

  // The child gets default signal dispositions and an empty mask, whatever this process set up.
  posix_spawnattr_t attr{};
  if (::posix_spawnattr_init(&attr) != 0) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  sigset_t defaults;
  sigset_t empty;
  ::sigemptyset(&empty);
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr, &empty);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

  std::vector<char*> argv;
  std::string program = request.program.native();
  std::vector<std::string> args = request.args;  // posix_spawn wants mutable strings
  argv.reserve(args.size() + 2);
  argv.push_back(program.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), actions.get(), &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (spawned != 0) return std::unexpected(std::error_code(spawned, std::system_category()));

  // Our copies of the write ends must go, or the reads below never see the end of the streams.
  out_write.reset();
  err_write.reset();

  ProcessOutput output;
  auto drained = drain(out_read, err_read, output.stdout_bytes, output.stderr_bytes);
  auto waited = wait_child(pid);  // always reap, even when reading failed
  if (!drained) return std::unexpected(drained.error());
  if (!waited) return std::unexpected(waited.error());

  const int status = *waited;
  if (WIFSIGNALED(status)) {
    output.status.kind = ProcessStatus::Kind::Signaled;
    output.status.code = WTERMSIG(status);
    output.status.core_dumped = WCOREDUMP(status);
  } else {
    output.status.kind = ProcessStatus::Kind::Exited;
    output.status.code = WEXITSTATUS(status);
  }
  return output;
}

std::string describe_process_status(const ProcessStatus& status) {
  if (status.kind == ProcessStatus::Kind::Signaled) {
    const char* abbrev = ::sigabbrev_np(status.code);
    std::string text = abbrev != nullptr ? fmt::format("signal: {} (SIG{})", status.code, abbrev)
                                         : fmt::format("signal: {}", status.code);
    if (status.core_dumped) text += " (core dumped)";
    return text;
  }
  // Codes with the high bit set are crash status values; they read better in hex.
  if (static_cast<std::uint32_t>(status.code) & 0x8000'0000U) {
    return fmt::format("exit code: 0x{:x}", static_cast<std::uint32_t>(status.code));
  }
  return fmt::format("exit code: {}", status.code);
}

std::string os_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

}  // namespace quorvel::platform
