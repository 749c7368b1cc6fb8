/*
 * Each fake keeps its scripted answers and its records as public members: a test fills in the
 * answers, runs the code, then reads the records. Dialog answers are queues used up from the
 * front, and an empty queue gives a neutral answer, not an error. The failure members are not used
 * up: once set, they apply to later calls until the test clears them. The window and tray fakes
 * also keep the resulting state, so a test can check the calls or their effect. Nothing here is
 * locked.
 */
#pragma once
// Fakes for the desktop seams (dialogs, clipboard, opener, windows, application, tray): they
// replay answers the test scripts and record what the code under test asked for.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_control.hpp"
#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace quorvel::testing {

using PathAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

class FakeDialogs final : public platform::Dialogs {
 public:
  std::deque<PathAnswer> folder_answers;  // scripted, in order
  std::deque<PathAnswer> file_answers;
  std::deque<platform::PathsAnswer> files_answers;  // for pick_files
  std::deque<bool> message_answers;
  std::deque<platform::MessageChoice> choice_answers;  // for choose_message; empty: from message_answers
  std::vector<platform::PickFolderRequest> folder_requests;
  std::vector<platform::PickFileRequest> file_requests;
  std::vector<platform::PickFileRequest> files_requests;  // asked through pick_files
  std::vector<platform::MessageBoxRequest> messages;

  PathAnswer pick_folder(const platform::PickFolderRequest& request) override {
    folder_requests.push_back(request);
    return next(folder_answers);
  }
  PathAnswer pick_file(const platform::PickFileRequest& request) override {
    file_requests.push_back(request);
    return next(file_answers);
  }
  platform::PathsAnswer pick_files(const platform::PickFileRequest& request) override {
    files_requests.push_back(request);
    // Once the script has run out, the pick counts as a success that holds no paths, which is
    // different from a scripted error text.
    if (files_answers.empty()) return std::optional<std::vector<std::filesystem::path>>{};
    auto answer = files_answers.front();
    files_answers.pop_front();
    return answer;
  }
  bool show_message(const platform::MessageBoxRequest& request) override {
    messages.push_back(request);
    if (message_answers.empty()) return false;
    bool answer = message_answers.front();
    message_answers.pop_front();
    return answer;
  }
  platform::MessageChoice choose_message(const platform::MessageBoxRequest& request) override {
    // Returns before messages is touched, so this override itself adds a record only when it takes
    // an answer from choice_answers.
    if (choice_answers.empty()) return Dialogs::choose_message(request);
    messages.push_back(request);
    auto answer = choice_answers.front();
    choice_answers.pop_front();
    return answer;
  }

 private:
  // Each scripted answer serves one call: it is copied out before the pop destroys it. An empty
  // queue gives a success without a path.
  static PathAnswer next(std::deque<PathAnswer>& answers) {
    if (answers.empty()) return std::optional<std::filesystem::path>{};
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

class FakeClipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> failure;  // set: every write fails with this text
  std::vector<std::string> written;
  std::expected<void, std::string> set_text(std::string_view text) override {
    // The failure check comes before the record, so written holds only texts that were accepted.
    // FakeOpener does it the other way round.
    if (failure) return std::unexpected(*failure);
    written.emplace_back(text);
    return {};
  }
};

class FakeOpener final : public platform::Opener {
 public:
  std::optional<std::string> failure;
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> paths;
  std::expected<void, std::string> open_url(std::string_view url) override {
    // Recorded ahead of the failure check, so urls and paths also hold the attempts that failed.
    urls.emplace_back(url);
    if (failure) return std::unexpected(*failure);
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    paths.push_back(path);
    if (failure) return std::unexpected(*failure);
    return {};
  }
};

class FakeWindow final : public platform::WindowHandle {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::vector<std::string> calls;      // operations in the order they ran
  std::optional<std::string> failure;  // set: every operation fails with this text (after recording)
  bool visible = false;
  bool minimized = false;
  bool skip_taskbar = false;
  bool focused = false;
  std::string title;
  // After set_theme(std::nullopt) the outer optional is set and the inner one is empty, so a test
  // can tell that call from no call.
  std::optional<std::optional<platform::WindowTheme>> theme;  // outer nullopt: never set

  std::string label() const override { return label_; }
  std::expected<void, std::string> show() override {
    return run("show", [&] { visible = true; });
  }
  std::expected<void, std::string> hide() override {
    return run("hide", [&] { visible = false; });
  }
  std::expected<void, std::string> unminimize() override {
    return run("unminimize", [&] { minimized = false; });
  }
  std::expected<void, std::string> set_focus() override {
    return run("set_focus", [&] { focused = true; });
  }
  std::expected<void, std::string> set_skip_taskbar(bool skip) override {
    // The argument becomes part of the recorded name, so calls alone shows whether the flag was
    // switched on or off.
    return run(skip ? "set_skip_taskbar(true)" : "set_skip_taskbar(false)", [&] { skip_taskbar = skip; });
  }
  std::expected<void, std::string> set_title(std::string_view text) override {
    return run("set_title", [&] { title = std::string(text); });
  }
  std::expected<void, std::string> set_theme(std::optional<platform::WindowTheme> value) override {
    return run("set_theme", [&] { theme = value; });
  }

 private:
  // Records the name, then checks for failure, and changes the state last. With failure set,
  // show() leaves "show" in calls while visible keeps its old value.
  template <class F>
  std::expected<void, std::string> run(std::string name, F apply) {
    calls.push_back(std::move(name));
    if (failure) return std::unexpected(*failure);
    apply();
    return {};
  }
  std::string label_;
};

class FakeAppControl final : public platform::AppControl {
 public:
  // The pointers are shared with the code under test, so a test that keeps its own copy sees the
  // state change. A label that is not in the map gives a null handle.
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
  std::vector<int> exit_codes;
  std::vector<std::chrono::milliseconds> restarts;

  std::shared_ptr<platform::WindowHandle> window(std::string_view label) override {
    auto it = windows.find(label);
    if (it == windows.end()) return nullptr;
    return it->second;
  }
  // Only records the code and returns, so the statements after an exit request still run in a
  // test.
  void exit(int code) override { exit_codes.push_back(code); }
  void restart_after(std::chrono::milliseconds delay) override { restarts.push_back(delay); }
};

class FakeTrayHost final : public platform::TrayHost {
 public:
  // Carries a copy of the menu model behind the NativeMenuPtr, which lets set_menu and create_tray
  // tell later which menu they were handed.
  struct FakeMenu final : platform::NativeMenu {
    explicit FakeMenu(platform::TrayMenu m) : model(std::move(m)) {}
    platform::TrayMenu model;
  };

  std::optional<platform::TrayMenuFailure> create_failure;  // set: create_menu fails so
  std::optional<std::string> set_menu_failure;
  bool default_icon = true;
  std::map<std::string, platform::TrayMenu, std::less<>> trays;  // tray id -> its current menu
  std::vector<platform::TrayIconRequest> created;

  std::expected<platform::NativeMenuPtr, platform::TrayMenuFailure> create_menu(
      const platform::TrayMenu& menu) override {
    if (create_failure) return std::unexpected(*create_failure);
    return std::make_unique<FakeMenu>(menu);
  }
  bool has_tray(std::string_view tray_id) const override { return trays.find(tray_id) != trays.end(); }
  std::expected<void, std::string> set_menu(std::string_view tray_id, platform::NativeMenuPtr menu) override {
    if (set_menu_failure) return std::unexpected(*set_menu_failure);
    // The cast relies on a non-null menu that came from this fake's create_menu. An id not seen
    // before is added, after which has_tray is true for it. A scripted failure returns earlier and
    // leaves the former menu in place.
    trays.insert_or_assign(std::string(tray_id), static_cast<FakeMenu&>(*menu).model);
    return {};
  }
  bool has_default_window_icon() const override { return default_icon; }
  std::expected<void, std::string> create_tray(const platform::TrayIconRequest& request,
                                               platform::NativeMenuPtr menu) override {
    created.push_back(request);
    // A second request with the same id replaces the menu in trays, while created keeps both
    // requests.
    trays.insert_or_assign(request.id, static_cast<FakeMenu&>(*menu).model);
    return {};
  }
};

}  // namespace quorvel::testing
