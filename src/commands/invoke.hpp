#pragma once
// An invoke as the webview shell hands it to the dispatcher, and the one answer it takes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/settings_store.hpp"
#include "platform/app_control.hpp"
#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace quorvel::commands {

struct CommandInfo;

// The application handle injected into the commands that need it. The shell implements it;
// operations are added here as the commands that use them are built.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual platform::Dialogs& dialogs() = 0;
  virtual platform::Opener& opener() = 0;
  virtual platform::Clipboard& clipboard() = 0;
  // Windows by label, exit and restart.
  virtual platform::AppControl& control() = 0;
  // The tray host; the tray itself exists once setup has built it.
  virtual platform::TrayHost& tray() = 0;
  // Sends an event to every window of the application (e.g. "resource://progress").
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// The managed application state (the shared settings database). Setup manages it through the
// dispatcher before the main window shows; until then the commands that take it refuse.
class AppState {
 public:
  AppState() = default;
  // The store guards its own connection, so commands share it without a lock of their own.
  explicit AppState(std::shared_ptr<SettingsStore> settings_store) : settings_store_(std::move(settings_store)) {}
  virtual ~AppState() = default;

  // The settings database; nullptr only in a state built without one (dispatcher tests).
  const std::shared_ptr<SettingsStore>& settings_store() const { return settings_store_; }

 private:
  std::shared_ptr<SettingsStore> settings_store_;
};

// Who is calling: the window, and whether the page in it is the application's own front end
// (served from the embedded assets) rather than some other origin.
struct CallerIdentity {
  std::string window_label;
  bool app_origin = false;
};

struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using InvokeBody = std::variant<Json, RawBytes>;

// What goes back to the page: a success or a failure, each a JSON text.
struct InvokeAnswer {
  bool ok = false;
  std::string json;
  friend bool operator==(const InvokeAnswer&, const InvokeAnswer&) = default;
};
using AnswerSink = std::move_only_function<void(InvokeAnswer)>;

struct Invoke {
  std::string command;
  InvokeBody body = Json::object();
  CallerIdentity caller;
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<platform::WindowHandle> window;  // the calling window
  AnswerSink answer;                               // takes exactly one answer
};

// The answer side of one invoke, shared by whatever carries the command along (a task, a
// blocking job's completion). The first answer wins; later ones are dropped. If every copy is
// gone and nothing answered (a task dropped unrun at shutdown), the invoke is answered with
// the command's background-task failure text, so no promise in the page waits forever.
class Answer {
 public:
  Answer(AnswerSink sink, const CommandInfo* info);

  // Writes the value as compact JSON. When the writer refuses it (a text that is not valid
  // UTF-8), answers the failure with the writer's message instead. False if already answered.
  bool succeed(const Json& value) const;
  // The text as a JSON string (bytes that are not UTF-8 become U+FFFD).
  bool fail(std::string_view text) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Writes a text as a JSON string; invalid UTF-8 becomes U+FFFD, so it never fails.
std::string json_string_text(std::string_view text);

}  // namespace quorvel::commands
