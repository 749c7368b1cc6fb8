#pragma once
// The log configuration (how much is written, stored in the settings database under
// "log_config") and the installation of the log file output behind the facade of log.hpp.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/log_sink.hpp"
#include "core/profile.hpp"
#include "core/settings_store.hpp"

namespace quorvel {

inline constexpr std::string_view kLogConfigKey = "log_config";

struct LogConfig {
  bool enabled = true;         // false turns all logging off, whatever level says
  std::string level = "info";  // "error", "warn", "info", "debug" or "trace"
  bool operator==(const LogConfig&) const = default;
};

std::string default_log_level();
LogConfig default_log_config();

// {"enabled":true,"level":"info"}: compact, keys in this order. Fails (with the writer's
// message) only when level is not valid UTF-8.
std::expected<std::string, std::string> serialize_log_config(const LogConfig& config);
Json log_config_to_json(const LogConfig& config);

// An object whose "enabled" must be a boolean and "level" a string; either may be missing
// (default), other keys are ignored, a key given twice is refused ("duplicate field `{}`").
// Errors are the JSON reader's messages.
std::expected<LogConfig, std::string> parse_log_config(std::string_view text);
std::expected<LogConfig, std::string> log_config_from_json(const Json& value);

// No row gives the default configuration. A store failure comes back unchanged; a stored text
// that does not parse is a Database error "解析日志配置失败: {}".
Result<LogConfig> load_log_config(SettingsStore& store);
// Replaces the row; a serialisation failure is a Database error "序列化日志配置失败: {}".
VoidResult save_log_config(SettingsStore& store, const LogConfig& config);

// Off when disabled; else the level compared byte for byte ("WARN", " info", "off" and any
// other text mean Info).
log::Level log_level_filter(const LogConfig& config);

// Stores log_level_filter(config) as the process's maximum level; other threads see it from
// their next log call on.
void apply_log_config(const LogConfig& config);

// The log file's stem: the stem of the profile's logFile, or technicalName when logFile has
// none. The file is the stem + ".log".
std::string log_file_stem(const DistributionProfile& profile);

// Removes dir/log_file, the previous run's file, so that each run starts a new one. Any
// failure, a missing file included, is ignored.
void delete_previous_log_file(const std::filesystem::path& dir, std::string_view log_file);

// Opens dir/"{stem}.log" and makes it the output of every log record, then admits every level
// (the maximum becomes Trace). A later call replaces the output. Fails with Io when the file
// cannot be opened; the previous output (if any) and the maximum level are then unchanged.
VoidResult install_log_output(const std::filesystem::path& dir, std::string stem, LogFileOptions options = {});

// Drops the output and closes its file once no record is being written through it; the
// maximum level becomes Off.
void remove_log_output();

}  // namespace quorvel
