/*
 * Replaces the desktop's dialogs, opener, clipboard and tray with objects that answer from memory.
 * bridge_seams_from_environment builds all four, passing the queue of answers to the dialogs and
 * the optional log path to the opener. The dialog methods draw from that one queue, so answers
 * must be listed in the order the dialogs appear, whatever their kind. Each object guards its
 * changing state with its own non-recursive mutex, so a method that holds the lock must not call
 * another that takes it.
 */
#include "shell/bridge_seams.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/json_file.hpp"
#include "core/log.hpp"

namespace quorvel::shell {

namespace {
constexpr std::string_view kTarget = "quorvel_lib::shell::bridge";
}

// Testing and removing under one lock keeps two simultaneous dialogs from getting the same answer.
// Nullopt means the queue has run out; a JSON null is a real entry and uses up its place.
std::optional<Json> ResponderDialogs::next() {
  std::scoped_lock lock(mutex_);
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

// A cancel is a success holding an empty optional, not an error. An answer of the wrong type is
// used up too: with [true, "/a"] the first pick cancels and the second returns /a.
std::expected<std::optional<std::filesystem::path>, std::string> ResponderDialogs::pick_folder(
    const platform::PickFolderRequest&) {
  auto answer = next();
  if (!answer || !answer->is_string()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(answer->get<std::string>());
}

std::expected<std::optional<std::filesystem::path>, std::string> ResponderDialogs::pick_file(
    const platform::PickFileRequest&) {
  auto answer = next();
  if (!answer || !answer->is_string()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(answer->get<std::string>());
}

platform::PathsAnswer ResponderDialogs::pick_files(const platform::PickFileRequest&) {
  auto answer = next();
  std::vector<std::filesystem::path> paths;
  if (answer && answer->is_string()) paths.emplace_back(answer->get<std::string>());
  if (answer && answer->is_array()) {
    // Entries that are not text are skipped, so ["/a", 3, "/b"] picks two files and [3] ends as a
    // cancel.
    for (const auto& path : *answer) {
      if (path.is_string()) paths.emplace_back(path.get<std::string>());
    }
  }
  if (paths.empty()) return std::optional<std::vector<std::filesystem::path>>();
  return paths;
}

bool ResponderDialogs::show_message(const platform::MessageBoxRequest&) {
  auto answer = next();
  return answer && answer->is_boolean() && answer->get<bool>();
}

void RecordingOpener::record(std::string_view line) {
  std::scoped_lock lock(mutex_);
  if (!log_) return;
  // Opened and closed for each line, so a line is handed to the system before the call returns;
  // the lock keeps lines from concurrent calls whole.
  std::ofstream out(*log_, std::ios::app | std::ios::binary);
  out << line << '\n';
}

void RecordingOpener::hand_over_to(HandOver hand_over) {
  std::scoped_lock lock(mutex_);
  hand_over_ = std::move(hand_over);
}

std::expected<void, std::string> RecordingOpener::open_url(std::string_view url) {
  record("url " + std::string(url));
  return {};
}

// Fails as the desktop opener does, so a command that opens a path answers alike in both front
// doors: a path that does not exist is an error with the file system's reason. A browser cannot
// show one that exists: it goes to the page that asked, which shows where it is, and that is the
// answer the page gets from a browser (the test log records it too).
std::expected<void, std::string> RecordingOpener::open_path(const std::filesystem::path& path) {
  auto existing = platform::existing_path_to_open(path);
  if (!existing) return std::unexpected(std::move(existing).error());
  const auto& absolute = existing->absolute;
  record("path " + absolute.string());
  HandOver hand_over;
  {
    // Copied under the lock but called after its release, so the callback may itself use this
    // opener without deadlock. A copy already taken can still run after hand_over_to has replaced
    // it.
    std::scoped_lock lock(mutex_);
    hand_over = hand_over_;
  }
  if (hand_over) hand_over(absolute, std::filesystem::is_directory(existing->status));
  return {};
}

std::expected<void, std::string> MemoryClipboard::set_text(std::string_view text) {
  std::scoped_lock lock(mutex_);
  text_ = std::string(text);
  return {};
}

std::string MemoryClipboard::text() const {
  std::scoped_lock lock(mutex_);
  return text_;
}

std::expected<platform::NativeMenuPtr, platform::TrayMenuFailure> NullTrayHost::create_menu(const platform::TrayMenu&) {
  return std::make_unique<platform::NativeMenu>();
}

bool NullTrayHost::has_tray(std::string_view tray_id) const {
  std::scoped_lock lock(mutex_);
  return std::ranges::find(trays_, tray_id) != trays_.end();
}

std::expected<void, std::string> NullTrayHost::set_menu(std::string_view tray_id, platform::NativeMenuPtr) {
  // has_tray takes the mutex itself, so it must not be held here.
  if (!has_tray(tray_id)) return std::unexpected("tray not found");
  return {};
}

std::expected<void, std::string> NullTrayHost::create_tray(const platform::TrayIconRequest& request,
                                                           platform::NativeMenuPtr) {
  std::scoped_lock lock(mutex_);
  // Remembering the id is what makes later has_tray and set_menu calls for it succeed.
  trays_.push_back(request.id);
  return {};
}

ShellSeams bridge_seams_from_environment() {
  std::deque<Json> answers;
  // A variable set to an empty text counts as unset.
  if (const char* file = std::getenv("QUORVEL_BRIDGE_DIALOG_ANSWERS"); file && *file) {
    auto json = read_json_file(file);
    if (json && json->is_array()) {
      for (auto& a : *json) answers.push_back(a);
    } else {
      log::warn(kTarget, "dialog answers file unreadable or not an array: {}", file);
    }
  }
  std::optional<std::filesystem::path> opened;
  if (const char* file = std::getenv("QUORVEL_BRIDGE_OPENED_LOG"); file && *file) opened = file;
  return ShellSeams{.dialogs = std::make_shared<ResponderDialogs>(std::move(answers)),
                    .opener = std::make_shared<RecordingOpener>(std::move(opened)),
                    .clipboard = std::make_shared<MemoryClipboard>(),
                    .tray = std::make_shared<NullTrayHost>()};
}

}  // namespace quorvel::shell
