/*
 * Connects the log facade to a replaceable output and turns a stored JSON setting into the
 * process's maximum log level. Records go through write_record, which takes the current sink from
 * a shared atomic slot that install_log_output fills and remove_log_output empties. Configuration
 * goes from the settings store through parse_log_config to log_level_filter and apply_log_config.
 * Installing an output raises the maximum to Trace, so a configured level has to be applied after
 * it.
 */
#include "core/logging.hpp"

#include <atomic>
#include <fmt/format.h>
#include <memory>
#include <spdlog/details/log_msg.h>
#include <system_error>

#include "core/try.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

using OutputSlot = std::atomic<std::shared_ptr<spdlog::sinks::sink>>;

// Never destroyed: records written from static destructors at exit must find a live slot. The
// file itself needs no closing then, as every record reaches it unbuffered.
OutputSlot& output_slot() {
  static auto* slot = new OutputSlot();
  return *slot;
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

}  // namespace

namespace log::detail {

// The level is not compared with the maximum here. The log_msg only views target and message, so
// both must stay valid until the call returns.
void write_record(Level level, std::string_view target, std::string_view message) {
  // Taking a reference keeps a replaced output alive until this record is written.
  const auto sink = output_slot().load(std::memory_order_acquire);
  if (!sink) return;
  try {
    const spdlog::details::log_msg msg(spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()),
                                       to_spdlog_level(level), spdlog::string_view_t(message.data(), message.size()));
    sink->log(msg);
  } catch (...) {
    // A failed log line is the output's business; the caller never learns of it.
  }
}

}  // namespace log::detail

std::string default_log_level() { return "info"; }

LogConfig default_log_config() { return LogConfig{true, default_log_level()}; }

Json log_config_to_json(const LogConfig& config) {
  Json value = Json::object();
  value["enabled"] = config.enabled;
  value["level"] = config.level;
  return value;
}

std::expected<std::string, std::string> serialize_log_config(const LogConfig& config) {
  return dump_json_compact(log_config_to_json(config));
}

std::expected<LogConfig, std::string> log_config_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct LogConfig"));
  // Starting from the defaults makes both keys optional: {"level":"warn"} keeps enabled true. The
  // level text is not checked against the known names, so "loud" loads and log_level_filter later
  // reads it as Info.
  LogConfig config = default_log_config();
  for (const auto& [key, member] : value.items()) {
    if (key == "enabled") {
      if (!member.is_boolean()) return std::unexpected(invalid_type(member, "a boolean"));
      config.enabled = member.get<bool>();
    } else if (key == "level") {
      if (!member.is_string()) return std::unexpected(invalid_type(member, "a string"));
      config.level = member.get<std::string>();
    }
  }
  return config;
}

std::expected<LogConfig, std::string> parse_log_config(std::string_view text) {
  // Duplicates have to be refused while the text is read, since the parsed object no longer shows
  // that a key came twice.
  auto value = parse_json_text(text, DuplicateKeys::Refuse);
  if (!value) return std::unexpected(std::move(value).error());
  return log_config_from_json(*value);
}

Result<LogConfig> load_log_config(SettingsStore& store) {
  const auto stored = QV_TRY(store.get(kLogConfigKey));
  if (!stored) return default_log_config();
  auto config = parse_log_config(*stored);
  if (!config) return std::unexpected(database_error(fmt::format("解析日志配置失败: {}", config.error())));
  return std::move(config).value();
}

VoidResult save_log_config(SettingsStore& store, const LogConfig& config) {
  // Serialised before the store is touched, so a failure leaves the saved row as it was.
  const auto text = serialize_log_config(config);
  if (!text) return std::unexpected(database_error(fmt::format("序列化日志配置失败: {}", text.error())));
  return store.set(kLogConfigKey, *text);
}

log::Level log_level_filter(const LogConfig& config) {
  if (!config.enabled) return log::Level::Off;
  if (config.level == "error") return log::Level::Error;
  if (config.level == "warn") return log::Level::Warn;
  if (config.level == "info") return log::Level::Info;
  if (config.level == "debug") return log::Level::Debug;
  if (config.level == "trace") return log::Level::Trace;
  return log::Level::Info;
}

void apply_log_config(const LogConfig& config) { log::set_max_level(log_level_filter(config)); }

std::string log_file_stem(const DistributionProfile& profile) {
  fs::path file(profile.logFile);
  // "logs/QuorVel/" names the file "QuorVel", as a trailing separator adds no component.
  if (!file.empty() && !file.has_filename()) file = file.parent_path();
  // "logs/app.log" gives the name "app.log" and the stem "app"; "app.v2.log" gives "app.v2", as
  // only the last extension goes.
  const fs::path name = file.filename();
  if (name.empty() || name == "." || name == "..") return profile.technicalName;
  const std::string stem = name.stem().string();
  return stem.empty() ? profile.technicalName : stem;
}

void delete_previous_log_file(const fs::path& dir, std::string_view log_file) {
  std::error_code ec;
  fs::remove(dir / fs::path(log_file), ec);
}

VoidResult install_log_output(const fs::path& dir, std::string stem, LogFileOptions options) {
  auto sink = QV_TRY(LogFileSink::open(dir, std::move(stem), options));
  // Stored before the level rises, so the sink is in place for the records the new maximum lets
  // in. The release pairs with the acquire load in write_record.
  output_slot().store(std::move(sink), std::memory_order_release);
  log::set_max_level(log::Level::Trace);
  return {};
}

void remove_log_output() {
  // Level first, to stop new records early; one that has already loaded the sink finishes through
  // its own reference.
  log::set_max_level(log::Level::Off);
  output_slot().store(nullptr, std::memory_order_release);
}

}  // namespace quorvel
