#include "app/run.hpp"

#include <gtk/gtk.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/events.hpp"
#include "app/setup.hpp"
#include "app/shell_setup_host.hpp"
#include "app/shell_wiring.hpp"
#include "commands/dispatch.hpp"
#include "commands/registry.hpp"
#include "context/app_context.hpp"
#include "core/config_dir.hpp"
#include "core/crash_log.hpp"
#include "core/crash_report.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/runtime/runtime.hpp"
#include "platform/environment.hpp"
#include "platform/gtk/clipboard_gtk.hpp"
#include "platform/gtk/dialogs_gtk.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/opener_gio.hpp"
#include "platform/gtk/tray_appindicator.hpp"
#include "shell/desktop/webview_shell.hpp"
#include "platform/known_folders.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_seams.hpp"
#include "shell/updater.hpp"

namespace quorvel::app {

namespace {

constexpr std::string_view kUsage =
    "usage: quorvel [--bridge [--port N]]\n"
    "  (no option)  the desktop windows (needs a display)\n"
    "  --bridge     no display: serve the studio to a browser on 127.0.0.1 and print its address\n"
    "  --port N     the bridge's port (default: any free port)\n";

// The event loop has ended: the process ends here, at once. Work still running on other
// threads (an export, a download) must neither keep a process without windows alive nor outlive
// the shell it reports to; the log is unbuffered and the database commits as it goes.
[[noreturn]] void end_process(int code) {
  log::info("quorvel_lib", "exiting with code {}", code);
  flush_crash_reports(std::chrono::seconds(2));
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

std::expected<RunOptions, std::string> parse_run_options(int argc, const char* const* argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view port_text;
    if (arg == "--bridge") {
      options.bridge = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--port") {
      if (i + 1 >= argc) return std::unexpected("--port needs a number");
      port_text = argv[++i];
    } else if (arg.starts_with("--port=")) {
      port_text = arg.substr(7);
    } else if (arg.starts_with("-")) {
      return std::unexpected(fmt::format("unknown option {}", arg));
    } else {
      // A plain argument (an address the desktop hands over when it starts us) is not ours to act on.
      continue;
    }
    unsigned value = 0;
    const auto* end = port_text.data() + port_text.size();
    auto [ptr, ec] = std::from_chars(port_text.data(), end, value);
    if (ec != std::errc{} || ptr != end || value == 0 || value > 65535) {
      return std::unexpected(fmt::format("invalid port {}", port_text));
    }
    options.port = static_cast<std::uint16_t>(value);
  }
  if (options.port && !options.bridge) return std::unexpected("--port is only for --bridge");
  return options;
}

int run(int argc, char** argv) {
  // Crash reporting first, so nothing after this can fail without a record of it.
  auto crash_reports = start_crash_report_client(crash_report_options());
  configure_crash_report_scope();
  install_crash_hook();

  auto options = parse_run_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "quorvel: %s\n%.*s", options.error().c_str(), static_cast<int>(kUsage.size()), kUsage.data());
    return 2;
  }
  if (options->help) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }

  // The desktop needs a display; without one the user is told how to use the browser instead.
  const bool desktop = !options->bridge;
  if (desktop) shell::desktop::prepare_webview_environment();
  if (desktop && !gtk_init_check(&argc, &argv)) {
    std::fputs("quorvel: cannot open a display. Start `quorvel --bridge` to use the studio in a browser.\n", stderr);
    return 1;
  }

  const context::AppContext app_context = context::create_app_context();

  Runtime runtime{RuntimeOptions{}};
  commands::Dispatcher dispatcher(commands::build_command_registry(), runtime);

  shell::ShellCore* core_for_tray = nullptr;
  shell::ShellSeams seams;
  if (desktop) {
    platform::gtk::bind_main_thread();
    // Every window shows the application icon; the pixels stay in the context, which outlives them.
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_data(app_context.default_window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   static_cast<int>(context::kWindowIconSide),
                                                   static_cast<int>(context::kWindowIconSide),
                                                   static_cast<int>(context::kWindowIconSide * 4), nullptr, nullptr)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
    platform::gtk::RgbaImage icon{
        .width = static_cast<int>(context::kWindowIconSide),
        .height = static_cast<int>(context::kWindowIconSide),
        .pixels = {app_context.default_window_icon.begin(), app_context.default_window_icon.end()}};
    seams = shell::ShellSeams{
        .dialogs = std::make_shared<platform::gtk::DialogsGtk>(),
        .opener = std::make_shared<platform::gtk::GioOpener>(),
        .clipboard = std::make_shared<platform::gtk::ClipboardGtk>(),
        .tray = std::make_shared<platform::gtk::AppIndicatorTrayHost>(
            [&core_for_tray](std::string_view item_id) {
              if (core_for_tray) handle_tray_menu_event(*core_for_tray->app_handle(), item_id);
            },
            std::move(icon), platform::gtk::default_tray_icon_dir(app_context.config.main_binary_name)),
    };
  } else {
    seams = shell::bridge_seams_from_environment();
  }

  shell::ShellCore core(dispatcher, runtime, seams, std::make_shared<ContextAssetSource>(*app_context.assets),
                        studio_file_roots(), permission_check(app_context), shell_info(app_context.config));
  core_for_tray = &core;
  install_event_handlers(core);

  // The update component, added by setup once the configuration directory is fixed.
  auto add_updater = [&]() -> std::expected<void, std::string> {
    auto config = shell::updater_config_from_block(app_context.config.plugins.at("updater"), app_context.config.version,
                                                   app_config_dir() / "updates");
    if (!config) return std::unexpected(config.error());
    // A set QUORVEL_UPDATER_ENDPOINT points the updater at another server (a local one to try a
    // release); an address it may not use leaves the program without updates rather than
    // quietly going back to the built-in one.
    if (auto endpoint = shell::updater_endpoint_override(platform::system_environment())) {
      if (auto used = shell::use_updater_endpoint(*config, *endpoint); !used) return std::unexpected(used.error());
      log::info("quorvel_lib::updater", "update manifest address from QUORVEL_UPDATER_ENDPOINT: {}",
                endpoint->substr(0, endpoint->find_first_of("?#")));
    }
    return shell::register_updater_commands(core, std::move(*config));
  };
  auto setup_hook = [&]() -> std::expected<void, std::string> {
    ShellSetupHost host(core, dispatcher, app_context.config.identifier, add_updater);
    if (auto done = setup_app(host); !done) {
      panic(fmt::format("Failed to setup app: error encountered during setup hook: {}", done.error().display_text()));
    }
    return {};
  };

  const auto main_window = main_window_options(app_context.config);
  if (desktop) {
    // Website data (local storage) is the shell's own, like its key-value store: it lives in the
    // per-application data directory. The configuration directory is not settled before setup
    // (override, ownership check), and the first window exists before setup runs.
    auto store = app_paths_store_path(platform::system_environment(), platform::system_known_folders(),
                                      app_context.config.identifier);
    const auto data_dir = store ? store->parent_path() / "webview" : app_config_dir() / "webview";
    end_process(shell::desktop::run_desktop(
        shell::desktop::DesktopOptions{
            .website_data_dir = data_dir, .main_window = main_window, .on_ready = setup_hook},
        core));
  }
  shell::BridgeOptions bridge{
      .port = options->port.value_or(0), .token = {}, .main_window = main_window, .on_ready = setup_hook};
  end_process(shell::run_bridge(bridge, core));
}

}  // namespace quorvel::app
