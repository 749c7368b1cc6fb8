/*
 * Builds a working shell core that needs no desktop, so that a test can send commands as a page
 * would and then read what the fakes noted. ShellHarness::call hands a PageInvoke to the core and
 * waits for the answer to arrive in a capture. Window commands end in a FakeShellWindow, which
 * logs them and reports a close or destroy back to the core. The core and the front door refer to
 * each other, so the core is built first and the front door is attached before any window is made.
 */
#pragma once
// A shell core over a fake front door, the real dispatcher and runtime, and the desktop fakes.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/invoke_capture.hpp"
#include "commands/registry.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/temp_dir.hpp"
#include "shell/shell_core.hpp"

namespace quorvel::testing {

// Holds a plain pointer to the core, which must outlive the window. The log has its own mutex, so
// it can be written on one thread and read on another.
class FakeShellWindow final : public shell::ShellWindow {
 public:
  FakeShellWindow(std::string label, shell::ShellCore* core) : label_(std::move(label)), core_(core) {}
  std::string label() const override { return label_; }
  std::expected<void, std::string> show() override { return note("show"); }
  std::expected<void, std::string> hide() override { return note("hide"); }
  std::expected<void, std::string> unminimize() override { return note("unminimize"); }
  std::expected<void, std::string> set_focus() override { return note("set_focus"); }
  std::expected<void, std::string> set_skip_taskbar(bool skip) override {
    return note(skip ? "skip_taskbar" : "taskbar");
  }
  std::expected<void, std::string> set_title(std::string_view title) override {
    return note("title " + std::string(title));
  }
  // The theme's value is not logged, so a test can see only that the call was made.
  std::expected<void, std::string> set_theme(std::optional<platform::WindowTheme>) override { return note("theme"); }
  std::expected<void, std::string> close() override {
    note("close");
    // True from close_requested means that the window is kept. Otherwise the core is told that it
    // is gone, which frees the label.
    if (!core_->close_requested(label_)) core_->window_destroyed(label_);
    return {};
  }
  std::expected<void, std::string> destroy() override {
    note("destroy");
    // Does not ask close_requested first, so a close handler cannot keep a window that is being
    // destroyed.
    core_->window_destroyed(label_);
    return {};
  }
  bool is_visible() const override { return true; }
  std::vector<std::string> ops() const {
    std::scoped_lock lock(mutex_);
    return ops_;
  }

 private:
  // The lock ends with this function. close and destroy call the core only afterwards, so the core
  // may use the window again without a deadlock.
  std::expected<void, std::string> note(std::string op) {
    std::scoped_lock lock(mutex_);
    ops_.push_back(std::move(op));
    return {};
  }
  std::string label_;
  shell::ShellCore* core_;
  mutable std::mutex mutex_;
  std::vector<std::string> ops_;
};

class FakeFrontDoor final : public shell::FrontDoor {
 public:
  explicit FakeFrontDoor(shell::ShellCore& core) : core_(core) {}
  std::expected<std::shared_ptr<shell::ShellWindow>, std::string> create_window(
      const shell::WindowOptions& options) override {
    // Fails before anything is recorded, so `created` and `windows` list only windows that were
    // made.
    if (options.label == "broken") return std::unexpected("the toolkit said no");
    auto w = std::make_shared<FakeShellWindow>(options.label, &core_);
    created.push_back(options);
    // A second reference beside the core's: the log stays readable after the window is destroyed,
    // and the object lives on while its own destroy is still running. A new window with the same
    // label replaces the entry.
    windows[options.label] = w;
    return w;
  }
  void exit(int code) override { exit_codes.push_back(code); }
  void restart() override { ++restarts; }

  std::vector<shell::WindowOptions> created;
  std::map<std::string, std::shared_ptr<FakeShellWindow>> windows;
  std::vector<int> exit_codes;
  int restarts = 0;

 private:
  shell::ShellCore& core_;
};

// Members are built in the order they are declared, not in the order of the initializer list. The
// runtime and the fakes must therefore stay above the dispatcher and the core, and the front door
// below the core.
struct ShellHarness {
  explicit ShellHarness(
      shell::PermissionCheck permissions = [](std::string_view, std::string_view) { return true; },
      commands::CommandRegistry registry = commands::build_command_registry())
      : dispatcher(std::move(registry), runtime),
        core(
            dispatcher, runtime,
            shell::ShellSeams{.dialogs = dialogs, .opener = opener, .clipboard = clipboard, .tray = tray},
            std::make_shared<shell::BuiltinAssetSource>(),
            [this] {
              // Reads `temp` through the captured this pointer, so a harness must stay where it
              // was built.
              return std::vector<std::filesystem::path>{temp / "projects", temp / "config" / "assets"};
            },
            std::move(permissions)),
        front_door(core) {
    core.attach_front_door(&front_door);
  }

  // Invokes as a page of the window and waits for the answer.
  commands::InvokeAnswer call(std::string label, std::string command, Json args = Json::object(),
                              bool app_origin = true) {
    auto capture = std::make_shared<AnswerCapture>();
    core.invoke(shell::PageInvoke{.window_label = std::move(label),
                                  .app_origin = app_origin,
                                  .command = std::move(command),
                                  .body = std::move(args),
                                  .answer = sink_into(capture)});
    // If wait gives nothing, the result is a failed answer with the text "no answer", which shows
    // up in the test's comparison.
    auto answer = capture->wait();
    return answer.value_or(commands::InvokeAnswer{false, "\"no answer\""});
  }

  TempDir temp{"shell"};
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "sh"}};
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeTrayHost> tray = std::make_shared<FakeTrayHost>();
  commands::Dispatcher dispatcher;
  shell::ShellCore core;
  FakeFrontDoor front_door;
};

}  // namespace quorvel::testing
