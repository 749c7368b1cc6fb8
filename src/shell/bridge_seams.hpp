#pragma once
// The desktop seams of the browser bridge. A browser cannot show our native dialogs or open
// links for us, so the bridge answers from a test responder configured by the environment:
//   QUORVEL_BRIDGE_DIALOG_ANSWERS  a JSON file holding an array of answers, taken in order:
//                                  a text (the picked path), an array of texts (the paths of
//                                  a pick of several files), null (cancelled) or a boolean
//                                  (a message box's answer). Without it every dialog is
//                                  cancelled and every message box answered "no".
//   QUORVEL_BRIDGE_OPENED_LOG      a file to which every opened URL or path is appended, one
//                                  per line ("url <u>" / "path <absolute path>").
// Nothing is ever opened. A path that does not exist fails as on the desktop; one that exists is
// handed to the page that asked, which shows it (a browser cannot), and answered as opened.
// The clipboard keeps its text in memory and the tray is a no-op.
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "shell/shell_core.hpp"

namespace quorvel::shell {

class ResponderDialogs final : public platform::Dialogs {
 public:
  explicit ResponderDialogs(std::deque<Json> answers) : answers_(std::move(answers)) {}
  std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(
      const platform::PickFolderRequest&) override;
  std::expected<std::optional<std::filesystem::path>, std::string> pick_file(const platform::PickFileRequest&) override;
  // Several files: an array answer (or one text, one file); anything else, or an empty array,
  // is a cancel.
  platform::PathsAnswer pick_files(const platform::PickFileRequest&) override;
  bool show_message(const platform::MessageBoxRequest&) override;

 private:
  std::optional<Json> next();
  std::mutex mutex_;
  std::deque<Json> answers_;  // guarded by mutex_
};

class RecordingOpener final : public platform::Opener {
 public:
  // Where a path to show goes: its absolute form, and whether it is a folder.
  using HandOver = std::function<void(const std::filesystem::path& absolute, bool folder)>;

  explicit RecordingOpener(std::optional<std::filesystem::path> log) : log_(std::move(log)) {}
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  // The bridge passes every path that exists on to the pages (unset: it goes nowhere).
  void hand_over_to(HandOver hand_over);

 private:
  void record(std::string_view line);
  std::mutex mutex_;
  std::optional<std::filesystem::path> log_;  // guarded by mutex_
  HandOver hand_over_;                        // guarded by mutex_
};

class MemoryClipboard final : public platform::Clipboard {
 public:
  std::expected<void, std::string> set_text(std::string_view text) override;
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

class NullTrayHost final : public platform::TrayHost {
 public:
  std::expected<platform::NativeMenuPtr, platform::TrayMenuFailure> create_menu(
      const platform::TrayMenu& menu) override;
  bool has_tray(std::string_view tray_id) const override;
  std::expected<void, std::string> set_menu(std::string_view tray_id, platform::NativeMenuPtr menu) override;
  bool has_default_window_icon() const override { return false; }
  std::expected<void, std::string> create_tray(const platform::TrayIconRequest& request,
                                               platform::NativeMenuPtr menu) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> trays_;  // guarded by mutex_
};

// The seams above, configured from the environment variables.
ShellSeams bridge_seams_from_environment();

}  // namespace quorvel::shell
