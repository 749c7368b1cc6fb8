/*
 * Stands in for the shell during setup and puts the main steps into one list, calls, so a test can
 * check their order across store, plugins, dialogs and trays. The nested Dialogs and Tray adapters
 * hold a reference back to the host: they write to that list, then take the answer from
 * message_answers or pass the call on to tray_fake. File and folder picks and the tray's menu
 * calls leave no line there. The managed state and the exit codes stay on the host for the test to
 * read afterwards.
 */
#pragma once
// The shell as setup and the event handlers see it: scripted answers, and one ordered record of
// what the code under test asked for ("open_app_paths_store", "dialog:<title>", ...).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/setup_host.hpp"
#include "core/logging.hpp"
#include "fakes/fake_desktop.hpp"

namespace quorvel::testing {

class FakeSetupHost final : public app::SetupHost {
 public:
  // The members are already built when this body runs, so main_window exists although it is
  // declared after control_fake. A lookup of "main" through control() gives the same object the
  // test holds.
  FakeSetupHost() { control_fake.windows["main"] = main_window; }

  // Starts as a success with an empty object; a test assigns an error text to make the opening
  // fail.
  std::expected<Json, std::string> store = Json::object();
  std::optional<std::string> updater_failure;
  std::optional<std::string> log_plugin_failure;
  // Answers of the message boxes, in order (false once they run out); the hook runs before each
  // answer, e.g. to repair what made the database fail.
  std::deque<bool> message_answers;
  std::function<void(const platform::MessageBoxRequest&)> on_message;

  FakeTrayHost tray_fake;
  FakeAppControl control_fake;
  std::shared_ptr<FakeWindow> main_window = std::make_shared<FakeWindow>("main");

  std::vector<std::string> calls;
  std::vector<platform::MessageBoxRequest> messages;
  std::shared_ptr<commands::AppState> managed;
  // Filled by exit_process only. An exit asked for through control() lands in
  // control_fake.exit_codes.
  std::vector<int> exit_codes;

  std::expected<Json, std::string> open_app_paths_store() override {
    calls.emplace_back("open_app_paths_store");
    return store;
  }
  std::expected<void, std::string> add_updater_plugin() override {
    calls.emplace_back("add_updater_plugin");
    if (updater_failure) return std::unexpected(*updater_failure);
    return {};
  }
  // The real file output, so that a test can read back what setup logged.
  std::expected<void, std::string> add_log_plugin(const std::filesystem::path& dir, const std::string& stem) override {
    calls.emplace_back("add_log_plugin");
    // A scripted failure returns before the real output is installed, so no log is set up in that
    // case. A real failure is passed on as its display text, because this interface carries plain
    // strings.
    if (log_plugin_failure) return std::unexpected(*log_plugin_failure);
    if (auto installed = install_log_output(dir, stem); !installed)
      return std::unexpected(installed.error().display_text());
    return {};
  }
  platform::Dialogs& dialogs() override { return dialogs_; }
  platform::TrayHost& tray() override { return tray_; }
  platform::AppControl& control() override { return control_fake; }
  void manage_app_state(std::shared_ptr<commands::AppState> state) override {
    calls.emplace_back("manage_app_state");
    // Shares ownership, so the state lives at least as long as the host unless another state
    // replaces it.
    managed = std::move(state);
  }
  void exit_process(int code) override {
    calls.push_back("exit_process:" + std::to_string(code));
    exit_codes.push_back(code);
  }

 private:
  // Writes message boxes into the host's own list, in line with the other steps; FakeDialogs keeps
  // its records to itself. Both picks answer that nothing was chosen.
  class Dialogs final : public platform::Dialogs {
   public:
    explicit Dialogs(FakeSetupHost& host) : host_(host) {}
    std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        const platform::PickFolderRequest&) override {
      return std::optional<std::filesystem::path>{};
    }
    std::expected<std::optional<std::filesystem::path>, std::string> pick_file(
        const platform::PickFileRequest&) override {
      return std::optional<std::filesystem::path>{};
    }
    bool show_message(const platform::MessageBoxRequest& request) override {
      host_.calls.push_back("dialog:" + request.title);
      host_.messages.push_back(request);
      // Runs after the box is recorded and before the queue is looked at, so the hook can still
      // push the answer for this very box.
      if (host_.on_message) host_.on_message(request);
      if (host_.message_answers.empty()) return false;
      const bool answer = host_.message_answers.front();
      host_.message_answers.pop_front();
      return answer;
    }

   private:
    FakeSetupHost& host_;
  };

  // Passes each call to the host's tray_fake, where the scripted failures and the tray state live.
  // Only create_tray adds a line to calls.
  class Tray final : public platform::TrayHost {
   public:
    explicit Tray(FakeSetupHost& host) : host_(host) {}
    std::expected<platform::NativeMenuPtr, platform::TrayMenuFailure> create_menu(
        const platform::TrayMenu& menu) override {
      return host_.tray_fake.create_menu(menu);
    }
    bool has_tray(std::string_view id) const override { return host_.tray_fake.has_tray(id); }
    std::expected<void, std::string> set_menu(std::string_view id, platform::NativeMenuPtr menu) override {
      return host_.tray_fake.set_menu(id, std::move(menu));
    }
    bool has_default_window_icon() const override { return host_.tray_fake.has_default_window_icon(); }
    std::expected<void, std::string> create_tray(const platform::TrayIconRequest& request,
                                                 platform::NativeMenuPtr menu) override {
      host_.calls.push_back("create_tray:" + request.id);
      return host_.tray_fake.create_tray(request, std::move(menu));
    }

   private:
    FakeSetupHost& host_;
  };

  // Both adapters refer to this very object, so the host has to stay where it was built: the
  // adapters of a copy would go on writing to the original.
  Dialogs dialogs_{*this};
  Tray tray_{*this};
};

// A window for the window-event handler: records operations in order, like FakeWindow.
class FakeEventWindow final : public app::EventWindow {
 public:
  explicit FakeEventWindow(std::string label) : label_(std::move(label)) {}
  std::vector<std::string> calls;
  std::optional<std::string> failure;  // set: every operation fails with this text (after recording)

  std::string label() const override { return label_; }
  std::expected<void, std::string> show() override { return run("show"); }
  std::expected<void, std::string> hide() override { return run("hide"); }
  std::expected<void, std::string> unminimize() override { return run("unminimize"); }
  std::expected<void, std::string> set_focus() override { return run("set_focus"); }
  std::expected<void, std::string> set_skip_taskbar(bool skip) override {
    return run(skip ? "set_skip_taskbar(true)" : "set_skip_taskbar(false)");
  }
  std::expected<void, std::string> set_title(std::string_view) override { return run("set_title"); }
  std::expected<void, std::string> set_theme(std::optional<platform::WindowTheme>) override { return run("set_theme"); }
  // Only records the request; the object can still be used and inspected afterwards.
  std::expected<void, std::string> destroy() override { return run("destroy"); }

 private:
  // Records first and fails second, so a failed operation still shows in calls. Unlike FakeWindow
  // it keeps no state: the title and the theme passed in are dropped, and only the operation's
  // name remains.
  std::expected<void, std::string> run(std::string name) {
    calls.push_back(std::move(name));
    if (failure) return std::unexpected(*failure);
    return {};
  }
  std::string label_;
};

}  // namespace quorvel::testing
