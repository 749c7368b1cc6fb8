#pragma once
// What setup and the event handlers need from the webview shell. The shell implements these;
// tests use the fakes of tests/fakes/fake_setup_host.hpp. Everything here is called on the main
// thread.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/invoke.hpp"
#include "core/json.hpp"
#include "platform/app_control.hpp"
#include "platform/dialogs.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace quorvel::app {

namespace fs = std::filesystem;

inline constexpr std::string_view kAppPathsStoreName = "app_paths.json";

class SetupHost {
 public:
  virtual ~SetupHost() = default;

  // The key-value store kAppPathsStoreName, as a JSON object (a missing file is an empty store).
  // The error is the store's own text.
  virtual std::expected<Json, std::string> open_app_paths_store() = 0;
  // The updater, with its endpoint and public key from the application context. The error is
  // the shell's text.
  virtual std::expected<void, std::string> add_updater_plugin() = 0;
  // The log output: one file dir/"{stem}.log" behind the logging facade (install_log_output of
  // core/logging.hpp in the real shell). The error is the shell's text.
  virtual std::expected<void, std::string> add_log_plugin(const fs::path& dir, const std::string& stem) = 0;
  virtual platform::Dialogs& dialogs() = 0;
  virtual platform::TrayHost& tray() = 0;
  // Windows by label (setup looks up "main") and the orderly exit through the event loop.
  virtual platform::AppControl& control() = 0;
  // Hands the state to the dispatcher; commands that take it work from then on.
  virtual void manage_app_state(std::shared_ptr<commands::AppState> state) = 0;
  // Ends the process at once with the code, without the event loop and without a crash log.
  // The real shell does not return from it; a fake records the code and returns.
  virtual void exit_process(int code) = 0;
};

// A window as the window-event handler sees it: the common operations and destroying it.
class EventWindow : public platform::WindowHandle {
 public:
  virtual std::expected<void, std::string> destroy() = 0;
};

// The shell's window events. Only close requests matter to the program.
struct WindowEvent {
  enum class Kind { CloseRequested, Other };
  Kind kind = Kind::Other;
  // Set by the handler to keep the window open; the shell reads it after the handler returns.
  bool close_prevented = false;
};

// The shell's run events. Only exit requests matter to the program.
struct RunEvent {
  enum class Kind { ExitRequested, Other };
  Kind kind = Kind::Other;
  // Absent when the shell asks on its own (the last window has gone); present when the program
  // asked to exit.
  std::optional<int> exit_code;
  // Set by the handler to keep the process running.
  bool exit_prevented = false;
};

// Events of the tray icon itself (not of its menu).
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  std::string description;  // the shell's description, for the log
};

// Where the shell's key-value store keeps kAppPathsStoreName on Linux: the per-application data
// directory named after the identifier, $XDG_DATA_HOME/<identifier>/ (an absolute
// XDG_DATA_HOME only), else <home>/.local/share/<identifier>/. nullopt without either.
std::optional<fs::path> app_paths_store_path(const platform::Environment& env, const platform::KnownFolders& folders,
                                             std::string_view identifier);
// Reads a store file: a missing file is an empty store; anything but a JSON object is an error.
std::expected<Json, std::string> read_app_paths_store(const fs::path& file);

}  // namespace quorvel::app
