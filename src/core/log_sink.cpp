/*
 * Writes log records to one current file per stem and rotates it by size. spdlog calls sink_it_
 * with the sink's mutex held; it formats the line, opens the file if needed, rotates when the line
 * would pass the limit, then writes. Rotation renames the current file to a dated name, and
 * rotated_log_key reads such names back so that older files can be found and removed. The
 * descriptor, the size and the failure flag are shared by the _locked methods, which rely on the
 * caller for exclusive access. A negative descriptor means closed, and the next record tries to
 * open again.
 */
#include "core/log_sink.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

void append(spdlog::memory_buf_t& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }

std::tm to_local_tm(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  return tm;
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD_HH-MM-SS"
bool is_rotation_stamp(std::string_view text) {
  // The length check comes first, so the fixed separator positions 4, 7, 10, 13 and 16 exist. Only
  // the shape is checked: "9999-99-99_99-99-99" passes.
  if (text.size() != 19) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = (i == 4 || i == 7 || i == 13 || i == 16) ? c == '-' : i == 10 ? c == '_' : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

std::error_code last_errno() { return {errno, std::generic_category()}; }

}  // namespace

std::string_view log_level_label(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return "ERROR";
    case log::Level::Warn:
      return "WARN";
    case log::Level::Info:
      return "INFO";
    case log::Level::Debug:
      return "DEBUG";
    case log::Level::Trace:
      return "TRACE";
    case log::Level::Off:
      break;
  }
  return "";
}

std::string_view log_level_colour(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return "\x1b[1;31m";
    case log::Level::Warn:
      return "\x1b[33m";
    case log::Level::Info:
      return "\x1b[32m";
    case log::Level::Debug:
      return "\x1b[36m";
    case log::Level::Trace:
      return "\x1b[90m";
    case log::Level::Off:
      break;
  }
  return "";
}

// The facade has no critical level, so critical records count as errors and do not survive a trip
// back through to_spdlog_level.
log::Level from_spdlog_level(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return log::Level::Trace;
    case spdlog::level::debug:
      return log::Level::Debug;
    case spdlog::level::info:
      return log::Level::Info;
    case spdlog::level::warn:
      return log::Level::Warn;
    case spdlog::level::err:
    case spdlog::level::critical:
      return log::Level::Error;
    default:
      return log::Level::Off;
  }
}

spdlog::level::level_enum to_spdlog_level(log::Level level) {
  switch (level) {
    case log::Level::Error:
      return spdlog::level::err;
    case log::Level::Warn:
      return spdlog::level::warn;
    case log::Level::Info:
      return spdlog::level::info;
    case log::Level::Debug:
      return spdlog::level::debug;
    case log::Level::Trace:
      return spdlog::level::trace;
    case log::Level::Off:
      break;
  }
  return spdlog::level::off;
}

// Without the colour codes a line reads "[2024-05-06][07:08:09][INFO][target] message". std::tm
// counts years from 1900 and months from 0, hence the two additions. No newline is added here; the
// formatter does that.
void format_log_line(spdlog::memory_buf_t& out, std::string_view message, const LogLineRecord& record) {
  const std::tm& tm = record.local_time;
  append(out, "\x1b[90m");
  fmt::format_to(std::back_inserter(out), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}]", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  append(out, "\x1b[0m");
  append(out, log_level_colour(record.level));
  append(out, "[");
  append(out, log_level_label(record.level));
  append(out, "]\x1b[0m\x1b[90m[");
  append(out, record.target);
  append(out, "]\x1b[0m ");
  append(out, message);
}

void LogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const std::time_t second = std::chrono::system_clock::to_time_t(msg.time);
  // Local time is converted once per distinct second, and records within the same second reuse the
  // result. The cache is plain member state, so calls on one formatter must not overlap; the
  // sink's mutex sees to that.
  if (second != cached_second_) {
    cached_tm_ = to_local_tm(msg.time);
    cached_second_ = second;
  }
  const LogLineRecord record{from_spdlog_level(msg.level),
                             std::string_view(msg.logger_name.data(), msg.logger_name.size()), cached_tm_};
  format_log_line(dest, std::string_view(msg.payload.data(), msg.payload.size()), record);
  dest.push_back('\n');
}

// A clone starts with its own cache, so two formatters share no state.
std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const { return std::make_unique<LogLineFormatter>(); }

// With stem "app", "app_2024-05-06_07-08-09.log" gives a dated key with sequence 0, and the same
// name ending in "_2.log" gives sequence 2. "app_old.log" gives an undated key holding "old", and
// "app.log" gives none.
std::optional<RotatedLogKey> rotated_log_key(std::string_view file_name, std::string_view stem) {
  constexpr std::string_view kSuffix = ".log";
  // This length guarantees that the index at stem.size() is valid and that stem, underscore and
  // suffix do not overlap.
  if (file_name.size() < stem.size() + 1 + kSuffix.size()) return std::nullopt;
  if (!file_name.starts_with(stem) || file_name[stem.size()] != '_' || !file_name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view middle =
      file_name.substr(stem.size() + 1, file_name.size() - stem.size() - 1 - kSuffix.size());
  if (is_rotation_stamp(middle.substr(0, 19))) {
    if (middle.size() == 19) return RotatedLogKey{true, std::string(middle), 0};
    const std::string_view tail = middle.substr(19);
    std::uint64_t sequence = 0;
    if (tail.size() >= 2 && tail[0] == '_' && is_digits(tail.substr(1))) {
      const auto digits = tail.substr(1);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
      // A number too large for 64 bits fails here, and the name falls through to the undated key.
      if (ec == std::errc{} && end == digits.data() + digits.size()) {
        return RotatedLogKey{true, std::string(middle.substr(0, 19)), sequence};
      }
    }
  }
  return RotatedLogKey{false, std::string(middle), 0};
}

// Members are initialised in declaration order, so dir_ and stem_ must be declared before path_,
// which is built from them.
LogFileSink::LogFileSink(fs::path dir, std::string stem, LogFileOptions options)
    : spdlog::sinks::base_sink<std::mutex>(std::make_unique<LogLineFormatter>()),
      dir_(std::move(dir)),
      stem_(std::move(stem)),
      path_(dir_ / (stem_ + ".log")),
      options_(options) {}

Result<std::shared_ptr<LogFileSink>> LogFileSink::open(fs::path dir, std::string stem, LogFileOptions options) {
  std::shared_ptr<LogFileSink> sink(new LogFileSink(std::move(dir), std::move(stem), options));
  // Declared after the sink, so on the error return the mutex is released before the sink that
  // owns it is destroyed.
  std::scoped_lock lock(sink->mutex_);
  if (auto ec = sink->open_current_locked()) return std::unexpected(io_error(sink->path_, ec));
  return sink;
}

LogFileSink::~LogFileSink() { close_current_locked(); }

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);

  if (fd_ < 0) {
    // If the file cannot be opened this record is dropped, and the next one tries again.
    if (auto ec = open_current_locked()) return report_failure_locked("open", ec);
  }
  // An empty file is never rotated: a single record longer than the limit still gets written.
  if (size_ > 0 && size_ + line.size() > options_.max_file_size && size_ >= rotate_after_) {
    // With a limit of 1000 and 950 bytes in the file, a 50-byte line still fits and a 60-byte line
    // rotates first.
    rotate_locked();
    // rotate_locked reopens the file itself; a closed descriptor here means that failed, so one
    // more attempt is made before the record is given up.
    if (fd_ < 0) {
      if (auto ec = open_current_locked()) return report_failure_locked("open", ec);
    }
  }
  if (auto ec = write_all_locked(std::string_view(line.data(), line.size()))) {
    // Reopen on the next record: the file may have been removed or the disk freed meanwhile.
    close_current_locked();
    return report_failure_locked("write", ec);
  }
  // A written record ends the run of failures, so the next failure is reported again.
  failure_reported_ = false;
}

std::error_code LogFileSink::open_current_locked() {
  close_current_locked();
  // O_APPEND keeps what earlier runs wrote and puts each write at the end of the file.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return last_errno();
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // errno is saved before close, which may overwrite it.
    const auto ec = last_errno();
    ::close(fd);
    return ec;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::make_error_code(std::errc::invalid_argument);
  }
  fd_ = fd;
  // Existing bytes count towards the limit, so a restart does not give the file a fresh allowance.
  size_ = static_cast<std::uint64_t>(info.st_size);
  return {};
}

// Harmless to call twice. size_ is left alone because rotate_locked still needs it after closing.
void LogFileSink::close_current_locked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code LogFileSink::write_all_locked(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes, so the loop goes on with the rest; size_ grows by
    // what was really written, even if a later round fails.
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_errno();
    }
    size_ += static_cast<std::uint64_t>(written);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Removes older rotated files, picks a free dated name, renames the current file to it and opens a
// new one. Failures on the way do not stop it, so logging can continue.
void LogFileSink::rotate_locked() {
  close_current_locked();

  // Keep only the newest rotated file, so at most two remain once the current one joins them.
  std::vector<std::pair<RotatedLogKey, fs::path>> rotated;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (auto key = rotated_log_key(it->path().filename().string(), stem_))
      rotated.emplace_back(std::move(*key), it->path());
  }
  std::sort(rotated.begin(), rotated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Sorted oldest first, so the last entry stays: of three files, indexes 0 and 1 are removed.
  // Writing the bound as i + 1 also keeps an empty list from wrapping below zero.
  for (std::size_t i = 0; i + 1 < rotated.size(); ++i) {
    std::error_code remove_ec;
    // A file that cannot be removed is passed over and is found again at the next rotation.
    fs::remove(rotated[i].second, remove_ec);
  }

  // A rotation within the same second as the newest kept file must neither replace it nor sort
  // before it: take the next sequence number above it.
  const std::tm tm = to_local_tm(options_.clock->now());
  const std::string stamp = fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::uint64_t sequence = 0;
  if (!rotated.empty() && rotated.back().first.dated && rotated.back().first.stamp == stamp) {
    // If the newest kept file has this same stamp and sequence 2, the search starts at 3.
    sequence = rotated.back().first.sequence + 1;
  }
  // Only this sink writes dated files of this stem, under its lock, so a name found free here
  // is still free at the rename.
  fs::path target;
  for (;; ++sequence) {
    target = dir_ / (sequence == 0 ? fmt::format("{}_{}.log", stem_, stamp)
                                   : fmt::format("{}_{}_{}.log", stem_, stamp, sequence));
    std::error_code exists_ec;
    // symlink_status looks at the entry itself, so even a dangling link counts as a taken name.
    if (!fs::exists(fs::symlink_status(target, exists_ec))) break;
  }

  std::error_code rename_ec;
  fs::rename(path_, target, rename_ec);
  // A missing current file was removed from outside: there is nothing to keep, and the open below
  // creates a new one.
  if (rename_ec && rename_ec != std::errc::no_such_file_or_directory) {
    // Keep appending to the current file rather than losing records; try again later.
    rotate_after_ = size_ + options_.max_file_size;
    report_failure_locked("rotate", rename_ec);
  } else {
    rotate_after_ = 0;
  }
  // Runs after a failed rename too, in which case it reopens the same file for appending.
  if (auto open_ec = open_current_locked()) report_failure_locked("open", open_ec);
}

void LogFileSink::report_failure_locked(std::string_view what, const std::error_code& ec) {
  // One report per run of failures; the log cannot report on itself.
  if (failure_reported_) return;
  failure_reported_ = true;
  const std::string text = fmt::format("写入日志文件失败 ({}): {}: {}\n", what, path_.string(), io_error_text(ec));
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace quorvel
