#include "app/setup.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "cloud/cloud_commands.hpp"
#include "cloud/cloud_service.hpp"
#include "core/ascii.hpp"
#include "core/config_dir.hpp"
#include "core/crash_log.hpp"
#include "core/json_file.hpp"
#include "core/log.hpp"
#include "core/logging.hpp"
#include "core/try.hpp"
#include "core/whole_file.hpp"
#include "platform/environment.hpp"
#include "settings/text.hpp"
#include "settings/tray_menu.hpp"

namespace quorvel::app {
namespace {

constexpr std::string_view kTarget = "quorvel_lib";
constexpr std::string_view kStoreTarget = "quorvel_lib::app_store";

bool path_exists(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

enum class Marker { Ours, Torn, Other };

// What the ownership marker says. A marker that was read and is cut short (empty, a prefix of our
// channel, the zero bytes a power cut leaves) says nothing: it is written again. One that cannot
// be read (no access, an I/O error, bytes that are not text) is an I/O failure for the marker:
// whose directory this is stays unknown, so it is never claimed. Only a marker naming another
// edition keeps the directory from us by its content.
Result<Marker> read_marker(const fs::path& marker, std::string_view channel) {
  std::error_code ec;
  if (fs::is_directory(marker, ec))
    return std::unexpected(io_error(marker, std::make_error_code(std::errc::is_a_directory)));
  std::string text;
  if (const auto read_error = read_file_bytes(marker, text)) return std::unexpected(io_error(marker, read_error));
  if (!platform::is_valid_utf8(text)) {
    return std::unexpected(io_error(marker, std::make_error_code(std::errc::illegal_byte_sequence)));
  }
  std::erase(text, '\0');
  const auto trimmed = settings::trim_unicode_whitespace(text);
  if (trimmed == channel) return Marker::Ours;
  if (trimmed.size() < channel.size() && channel.starts_with(trimmed)) return Marker::Torn;
  return Marker::Other;
}

// Whole or not at all: a torn marker is what locked users out of their own directory.
VoidResult write_marker(const fs::path& marker, std::string_view channel) {
  return atomic_write_file(marker, std::string(channel) + "\n");
}

}  // namespace

fs::path expand_home_forms(std::string_view value, const platform::KnownFolders& folders) {
  const bool bare = value == "~";
  const bool under = value.starts_with("~/") || value.starts_with("~\\");
  if (bare || under) {
    if (auto home = folders.profile()) return bare ? *home : *home / fs::path(std::string(value.substr(2)));
  }
  return fs::path(std::string(value));
}

std::optional<fs::path> read_config_dir_override(SetupHost& host, const platform::KnownFolders& folders) {
  auto store = host.open_app_paths_store();
  if (!store) {
    log::warn(kStoreTarget, "无法创建 Store: {}", store.error());
    return std::nullopt;
  }
  const auto it = store->find(kConfigDirOverrideKey);
  if (it == store->end()) return std::nullopt;
  if (!it->is_string()) {
    log::warn(kStoreTarget, "Store 中的 {} 类型不正确，应为字符串", kConfigDirOverrideKey);
    return std::nullopt;
  }
  const std::string raw = it->get<std::string>();
  const auto trimmed = settings::trim_unicode_whitespace(raw);
  if (trimmed.empty()) return std::nullopt;
  if (contains_ascii_control(trimmed)) {
    // The system would cut the path at a NUL: the directory used would not be the one named.
    log::warn(kStoreTarget, "Store 中配置的 app_config_dir 含有控制字符\n将使用默认路径。");
    return std::nullopt;
  }
  fs::path dir = expand_home_forms(trimmed, folders);
  if (!path_exists(dir)) {
    log::warn(kStoreTarget, "Store 中配置的 app_config_dir 不存在: {}\n将使用默认路径。", dir.string());
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    log::warn(kStoreTarget, "Store 中配置的 app_config_dir 不是目录: {}\n将使用默认路径。", dir.string());
    return std::nullopt;
  }
  log::info(kStoreTarget, "使用 Store 中的 app_config_dir: {}", dir.string());
  return dir;
}

VoidResult claim_config_dir(const fs::path& dir, const DistributionProfile& profile) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(io_error(dir, ec));

  const fs::path marker = dir / kOwnershipMarkerName;
  // Only a marker that is not there may be written anew; one whose attributes cannot be read (a
  // link loop, no access) is an I/O failure, never "no marker yet".
  const auto marker_status = fs::status(marker, ec);
  if (marker_status.type() != fs::file_type::not_found && ec) return std::unexpected(io_error(marker, ec));
  if (marker_status.type() != fs::file_type::not_found) {
    switch (QV_TRY(read_marker(marker, profile.channel))) {
      case Marker::Ours:
        return {};
      case Marker::Torn:
        return write_marker(marker, profile.channel);
      case Marker::Other:
        return std::unexpected(localized_error("distribution.data_owner_mismatch", "该配置目录属于另一个客户端版本。",
                                               "This configuration directory belongs to another app edition."));
    }
  }

  // Only the China edition ever kept data here without a marker; any other content may belong
  // to another edition, so it is never claimed.
  const bool legacy_data = profile.channel == "cn" && config_dir_has_app_data(dir, profile);
  fs::directory_iterator entries(dir, ec);
  if (ec) return std::unexpected(io_error(dir, ec));
  // What the program creates there itself (the crash log, the logs, temporary files of atomic
  // writes) does not make the directory someone else's: a crash before the marker was written
  // must never lock the user out of their own directory.
  bool empty = true;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = entries->path().filename().string();
    if (name == kOwnershipMarkerName || name == "crash.log" || name == "logs" ||
        name.find(".tmp.") != std::string::npos) {
      continue;
    }
    empty = false;
    break;
  }
  if (ec) return std::unexpected(io_error(dir, ec));
  if (!legacy_data && !empty) {
    return std::unexpected(
        localized_error("distribution.unowned_data_directory", "无法确认配置目录归属，请选择空目录。",
                        "The configuration directory ownership is unknown. Choose an empty directory."));
  }
  return write_marker(marker, profile.channel);
}

platform::MessageBoxRequest ownership_dialog(const CoreError& error, std::string_view product_name) {
  platform::MessageBoxRequest request;
  request.kind = platform::MessageKind::Error;
  request.title = std::string(product_name);
  request.text = error.user_message();
  return request;
}

platform::MessageBoxRequest database_dialog(const CoreError& error, const fs::path& database, bool english) {
  platform::MessageBoxRequest request;
  request.kind = platform::MessageKind::Error;
  const std::string message = error.user_message();
  const std::string path = settings::lossy_path_text(database);
  if (english) {
    request.title = "Database Initialization Failed";
    request.text = fmt::format(
        "An error occurred while initializing or migrating the database:\n\n{}\n\nDatabase file path:\n{}\n\n"
        "Your data is NOT lost - the app will not delete the database automatically.\n\n"
        "Click 'Retry' to attempt initialization again\nClick 'Exit' to close the program",
        message, path);
    request.confirm_label = "Retry";
    request.cancel_label = "Exit";
  } else {
    request.title = "数据库初始化失败";
    request.text = fmt::format(
        "初始化数据库或迁移数据库结构时发生错误：\n\n{}\n\n数据库文件路径：\n{}\n\n"
        "您的数据尚未丢失，应用不会自动删除数据库文件。\n\n点击「重试」重新尝试初始化\n点击「退出」关闭程序",
        message, path);
    request.confirm_label = "重试";
    request.cancel_label = "退出";
  }
  return request;
}

std::shared_ptr<settings::SettingsDatabase> open_database_until_done(SetupHost& host, const DatabaseOpener& open,
                                                                     const fs::path& database) {
  for (;;) {
    auto db = open();
    if (db) return std::move(*db);
    log::error(kTarget, "Failed to init database: {}", db.error().display_text());
    // The user decides: the database is never deleted or replaced behind their back.
    if (!host.dialogs().show_message(database_dialog(db.error(), database, is_ui_language_english()))) {
      log::info(kTarget, "用户选择退出程序");
      host.exit_process(1);
      return nullptr;
    }
    log::info(kTarget, "用户选择重试初始化数据库");
  }
}

void apply_stored_log_config(SettingsStore& store) {
  auto config = load_log_config(store);
  if (!config) return;
  apply_log_config(*config);
  log::info(kTarget, "已加载日志配置: enabled={}, level={}", config->enabled, config->level);
}

VoidResult show_main_window(platform::AppControl& control, const settings::AppSettings& settings,
                            std::string_view product_name) {
  auto window = control.window("main");
  if (!window) return {};
  if (auto titled = window->set_title(product_name); !titled) {
    return std::unexpected(message_error(std::move(titled).error()));
  }
  if (settings.silentStartup) {
    (void)window->hide();
    (void)window->set_skip_taskbar(true);
    log::info(kTarget, "静默启动模式：主窗口已隐藏");
  } else {
    (void)window->show();
    log::info(kTarget, "正常启动模式：主窗口已显示");
  }
  return {};
}

VoidResult setup_app(SetupHost& host, const SetupServices& services) {
  const auto& profile = distribution_profile();

  // 1-2: where the data lives.
  set_config_dir_override(read_config_dir_override(host, *services.folders));
  const fs::path config_dir = app_config_dir();

  // 3-4: a directory of another edition, or of unknown origin, is never used.
  if (auto claimed = claim_config_dir(config_dir, profile); !claimed) {
    host.dialogs().show_message(ownership_dialog(claimed.error(), profile.productName));
    return claimed;
  }

  // 5: from here on the logs and the crash log lie under the configuration directory.
  set_resolved_config_dir(config_dir);
  refresh_crash_log_path_for_signals();

  // 6: the file only; setup never waits for the network.
  if (services.load_session) {
    services.load_session();
  } else {
    cloud::load_session_at_startup(cloud::cloud_service());
  }

  // 7
  if (auto added = host.add_updater_plugin(); !added) {
    log::warn(kTarget, "初始化 Updater 插件失败，已跳过：{}", added.error());
  }

  // 8: the logger does not exist yet, so a failure can only go to standard error.
  const fs::path log_dir = logs_dir();
  std::error_code ec;
  fs::create_directories(log_dir, ec);
  if (ec) std::fputs(fmt::format("创建日志目录失败: {}\n", ec.message()).c_str(), stderr);
  delete_previous_log_file(log_dir, profile.logFile);

  // 9
  if (auto added = host.add_log_plugin(log_dir, log_file_stem(profile)); !added) {
    return std::unexpected(message_error(std::move(added).error()));
  }

  // 10-11
  auto database = open_database_until_done(host, settings::init_database, settings::database_path());
  if (!database) {
    return std::unexpected(localized_error("setup.exit_requested", "用户选择退出程序", "The user chose to exit"));
  }

  // 12-13: the tray exists before any command can ask to rebuild its menu.
  if (auto tray = settings::create_tray_icon(host.tray(), profile.technicalName); !tray) return tray;
  host.manage_app_state(std::make_shared<commands::AppState>(database));

  // 14-15
  apply_stored_log_config(*database);
  const auto settings = settings::current_settings();

  // 16: only warns; start at login never stops the start.
  if (settings.launchOnStartup) {
    std::unique_ptr<platform::Autostart> own;
    platform::Autostart* autostart = services.autostart;
    if (autostart == nullptr) {
      own = platform::make_xdg_autostart(platform::system_known_folders());
      autostart = own.get();
    }
    settings::repair_auto_launch(*autostart, settings::auto_launch_names_from_profile());
  }

  // 17-18
  return show_main_window(host.control(), settings, profile.productName);
}

}  // namespace quorvel::app
