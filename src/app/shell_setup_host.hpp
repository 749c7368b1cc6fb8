#pragma once
// Setup and the event handlers over the real shell: the shell core's windows and desktop
// seams, the dispatcher's state slot, and the process's own exit.
#include <functional>
#include <memory>
#include <string>

#include "app/setup_host.hpp"
#include "commands/dispatch.hpp"
#include "shell/shell_core.hpp"

namespace quorvel::app {

class ShellSetupHost final : public SetupHost {
 public:
  using UpdaterInstaller = std::function<std::expected<void, std::string>()>;
  // `identifier` names the per-application data directory that holds app_paths.json.
  ShellSetupHost(shell::ShellCore& core, commands::Dispatcher& dispatcher, std::string identifier,
                 UpdaterInstaller add_updater);

  std::expected<Json, std::string> open_app_paths_store() override;
  std::expected<void, std::string> add_updater_plugin() override;
  std::expected<void, std::string> add_log_plugin(const fs::path& dir, const std::string& stem) override;
  platform::Dialogs& dialogs() override { return core_.app_handle()->dialogs(); }
  platform::TrayHost& tray() override { return core_.app_handle()->tray(); }
  platform::AppControl& control() override { return *core_.app_handle(); }
  void manage_app_state(std::shared_ptr<commands::AppState> state) override;
  [[noreturn]] void exit_process(int code) override;

 private:
  shell::ShellCore& core_;
  commands::Dispatcher& dispatcher_;
  std::string identifier_;
  UpdaterInstaller add_updater_;
};

// The shell's close and exit requests routed to handle_window_event and handle_run_event.
void install_event_handlers(shell::ShellCore& core);

}  // namespace quorvel::app
