/*
 * Connects setup and the event handlers to the real shell. The host passes each step on to the
 * shell core, the dispatcher, the log installer or the process exit; it holds the core and the
 * dispatcher by reference, so both must outlive it. Events run the other way: the shell calls a
 * lambda, which wraps the request in an event, lets the handler set a flag on it and turns that
 * flag into the answer.
 */
#include "app/shell_setup_host.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/events.hpp"
#include "core/logging.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"

namespace quorvel::app {

ShellSetupHost::ShellSetupHost(shell::ShellCore& core, commands::Dispatcher& dispatcher, std::string identifier,
                               UpdaterInstaller add_updater)
    : core_(core), dispatcher_(dispatcher), identifier_(std::move(identifier)), add_updater_(std::move(add_updater)) {}

std::expected<Json, std::string> ShellSetupHost::open_app_paths_store() {
  auto file = app_paths_store_path(platform::system_environment(), platform::system_known_folders(), identifier_);
  if (!file) return Json::object();  // no data directory at all: nothing stored
  return read_app_paths_store(*file);
}

std::expected<void, std::string> ShellSetupHost::add_updater_plugin() {
  // An empty function means no updater was supplied. Answering with text here keeps the call below
  // from throwing bad_function_call.
  if (!add_updater_) return std::unexpected("the update component is not part of this build");
  return add_updater_();
}

std::expected<void, std::string> ShellSetupHost::add_log_plugin(const fs::path& dir, const std::string& stem) {
  if (auto installed = install_log_output(dir, stem); !installed)
    return std::unexpected(installed.error().display_text());
  return {};
}

void ShellSetupHost::manage_app_state(std::shared_ptr<commands::AppState> state) {
  dispatcher_.manage_app_state(std::move(state));
}

void ShellSetupHost::exit_process(int code) {
  // At once: no event loop, no destructors of objects other threads may still use.
  std::fflush(nullptr);
  // _Exit need not flush open streams, so the fflush has to come first; it also skips atexit
  // handlers and static destructors.
  std::_Exit(code);
}

namespace {

// A shell window as the window-event handler sees it.
class ShellEventWindow final : public EventWindow {
 public:
  explicit ShellEventWindow(std::shared_ptr<shell::ShellWindow> window) : window_(std::move(window)) {}
  std::string label() const override { return window_->label(); }
  std::expected<void, std::string> show() override { return window_->show(); }
  std::expected<void, std::string> hide() override { return window_->hide(); }
  std::expected<void, std::string> unminimize() override { return window_->unminimize(); }
  std::expected<void, std::string> set_focus() override { return window_->set_focus(); }
  std::expected<void, std::string> set_skip_taskbar(bool skip) override { return window_->set_skip_taskbar(skip); }
  std::expected<void, std::string> set_title(std::string_view title) override { return window_->set_title(title); }
  std::expected<void, std::string> set_theme(std::optional<platform::WindowTheme> theme) override {
    return window_->set_theme(theme);
  }
  std::expected<void, std::string> destroy() override { return window_->destroy(); }

 private:
  // Shared ownership keeps the shell window alive for as long as the wrapper is in use, even if
  // the handler destroys the window.
  std::shared_ptr<shell::ShellWindow> window_;
};

}  // namespace

void install_event_handlers(shell::ShellCore& core) {
  // The lambda refers to the core that it is installed in, so the core must stay in place while
  // closes can still be reported.
  core.set_close_request_handler([&core](const std::shared_ptr<shell::ShellWindow>& window) {
    ShellEventWindow target(window);
    WindowEvent event{.kind = WindowEvent::Kind::CloseRequested};
    handle_window_event(target, event, *core.app_handle());
    // True keeps the window open, whereas the exit handler below returns true to let the exit go
    // ahead; the two answers have opposite senses.
    return event.close_prevented;
  });
  core.set_exit_request_handler([](std::optional<int> code) {
    RunEvent event{.kind = RunEvent::Kind::ExitRequested, .exit_code = code};
    handle_run_event(event);
    return !event.exit_prevented;
  });
}

}  // namespace quorvel::app
