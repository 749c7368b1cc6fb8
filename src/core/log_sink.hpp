#pragma once
// The log file output: one spdlog sink writing "{stem}.log" in the logs directory, one whole line
// per record, with size-based rotation into dated files beside it.
//
// Line shape (ESC = 0x1B), written into the file as it stands:
//   ESC[90m[2025-03-01][14:05:09]ESC[0m ESC[32m[INFO]ESC[0m ESC[90m[quorvel_lib]ESC[0m message
// In the file only the blank before the message is there; the others are for reading. The
// record's target travels as spdlog's logger name, so one sink serves every target and thread.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/log.hpp"
#include "platform/clock.hpp"

namespace quorvel {

inline constexpr std::uint64_t kDefaultMaxLogFileSize = 1'073'741'824;  // 1 GiB

// "ERROR", "WARN", ... and the colour sequence of each level (empty for Off).
std::string_view log_level_label(log::Level level);
std::string_view log_level_colour(log::Level level);

log::Level from_spdlog_level(spdlog::level::level_enum level);
spdlog::level::level_enum to_spdlog_level(log::Level level);

// What a line shows of a record besides its message.
struct LogLineRecord {
  log::Level level = log::Level::Info;
  std::string_view target;
  std::tm local_time{};
};

// Appends one line without its line end. Never fails other than by running out of memory.
void format_log_line(spdlog::memory_buf_t& out, std::string_view message, const LogLineRecord& record);

// The spdlog formatter of the file output: format_log_line in local time, then "\n".
class LogLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  // Converting to local time costs more than the rest of the line; records come many per second.
  std::time_t cached_second_ = -1;
  std::tm cached_tm_{};
};

struct LogFileOptions {
  // A write that would make the current file larger than this rotates it first.
  std::uint64_t max_file_size = kDefaultMaxLogFileSize;
  // Names the rotated files (local time). Must outlive the sink.
  const platform::Clock* clock = &platform::system_clock();
};

// The file sink. Writes go straight to the file (no buffering), so nothing waits for a flush
// and a crash loses no line that was logged before it. Write failures are reported once on the
// standard error stream and never reach the caller; the next record tries again.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (creates or appends to) dir/"{stem}.log". Fails with Io when it cannot be opened.
  static Result<std::shared_ptr<LogFileSink>> open(std::filesystem::path dir, std::string stem,
                                                   LogFileOptions options = {});
  ~LogFileSink() override;

  const std::filesystem::path& path() const { return path_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  LogFileSink(std::filesystem::path dir, std::string stem, LogFileOptions options);

  // All below: the caller holds mutex_.
  std::error_code open_current_locked();
  void close_current_locked();
  void rotate_locked();
  std::error_code write_all_locked(std::string_view bytes);
  void report_failure_locked(std::string_view what, const std::error_code& ec);

  std::filesystem::path dir_;
  std::string stem_;
  std::filesystem::path path_;
  LogFileOptions options_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  // A rotation that failed is tried again only after another max_file_size bytes, so a stuck
  // rename does not cost a directory listing per record.
  std::uint64_t rotate_after_ = 0;
  bool failure_reported_ = false;
};

// Sort key of the rotated files "{stem}_YYYY-MM-DD_HH-MM-SS.log" and "{stem}_YYYY-MM-DD_HH-MM-SS_N.log":
// by date and time, then by N (the plain name first). Names of another shape sort before all
// dated ones, by name.
struct RotatedLogKey {
  bool dated = false;
  std::string stamp;  // the date and time, or the whole middle of an undated name
  std::uint64_t sequence = 0;
  auto operator<=>(const RotatedLogKey&) const = default;
};
// nullopt when the name is not "{stem}_*.log".
std::optional<RotatedLogKey> rotated_log_key(std::string_view file_name, std::string_view stem);

}  // namespace quorvel
