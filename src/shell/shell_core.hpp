#pragma once
// The shell core: what both front doors (the desktop windows and the loopback browser bridge)
// share. It keeps the windows by label, routes every invoke of a page (the program's own
// commands to the dispatcher, shell and plugin commands through the per-window permission check
// to the shell's own handlers), carries events to the pages, and answers the asset and
// local-file requests. A front door only moves bytes between its pages and this core.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/invoke.hpp"
#include "core/json.hpp"
#include "core/runtime/runtime.hpp"
#include "platform/app_control.hpp"
#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "shell/assets.hpp"
#include "shell/event_bus.hpp"
#include "shell/local_files.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace quorvel::shell {

// What a window is created with. The page URL is relative to the application ("index.html",
// "index.html?view=player&src=..."); the front door turns it into its own address.
struct WindowOptions {
  std::string label;
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool visible = true;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;
};
// Reads the page's window options ({"label", "url", "title", "width", ...}); the error names
// the first field that is wrong.
std::expected<WindowOptions, std::string> window_options_from_json(const Json& options);

// Where a window's page stands in a browser, which the page that asks for an open window cannot
// see: its page is connected now (Open), no page of it has connected yet (Unopened: the browser
// held the tab back, or it is still loading), or its page went and the window waits to close
// (Closed: a closed tab, or a reload on its way back).
enum class PageTabState { Unopened, Open, Closed };

// A native (or browser) window as the shell core sees it.
class ShellWindow : public platform::WindowHandle {
 public:
  // Asks the window to close: the front door reports the request through
  // ShellCore::close_requested, which may prevent it.
  virtual std::expected<void, std::string> close() = 0;
  // Destroys the window at once, without asking.
  virtual std::expected<void, std::string> destroy() = 0;
  virtual bool is_visible() const = 0;
  virtual std::expected<void, std::string> minimize() { return {}; }
  virtual std::expected<void, std::string> set_size(int /*width*/, int /*height*/) { return {}; }
  virtual std::expected<void, std::string> center() { return {}; }
  // Where the page of a new window is to be opened by the page that asked for it, when the
  // front door cannot open windows by itself (the browser bridge); empty otherwise.
  virtual std::string page_url() const { return {}; }
  // Where the window's tab (at page_url()) stands in a browser; nullopt for a window of its own
  // (the desktop).
  virtual std::optional<PageTabState> page_tab_state() const { return std::nullopt; }

  // The title last given to the window through the shell (at creation or by a title change),
  // which is what a title query answers: neither toolkit nor browser is asked.
  std::string remembered_title() const {
    std::scoped_lock lock(title_mutex_);
    return title_;
  }
  void remember_title(std::string title) {
    std::scoped_lock lock(title_mutex_);
    title_ = std::move(title);
  }

 private:
  mutable std::mutex title_mutex_;
  std::string title_;
};

// The toolkit side of the shell.
class FrontDoor {
 public:
  virtual ~FrontDoor() = default;
  // Creates the window; the core has already checked the label is free.
  virtual std::expected<std::shared_ptr<ShellWindow>, std::string> create_window(const WindowOptions& options) = 0;
  // Ends the event loop; the process exits with the code.
  virtual void exit(int code) = 0;
  // Starts this program again (same executable, same arguments) and ends this process.
  virtual void restart() = 0;
};

// Whether the window may call a shell or plugin command ("plugin:window|set_size"): the
// application context's grant table. Must be safe to call from any thread.
using PermissionCheck = std::function<bool(std::string_view window_label, std::string_view command_key)>;

// "Command {} not allowed by ACL"
std::string acl_refusal_text(std::string_view command);
// What a page from another origin is answered, whatever it calls.
std::string foreign_origin_refusal_text(std::string_view command);

struct ShellSeams {
  std::shared_ptr<platform::Dialogs> dialogs;
  std::shared_ptr<platform::Opener> opener;
  std::shared_ptr<platform::Clipboard> clipboard;
  std::shared_ptr<platform::TrayHost> tray;
};

struct ShellInfo {
  std::string name = "QuorVel Studio";
  std::string version = "3.3.2";
  std::string identifier = "cn.quorvel.client";
};

// One invoke as a front door hands it over. The label is the front door's knowledge of which
// window the call came from, never the page's own claim.
struct PageInvoke {
  std::string window_label;
  bool app_origin = false;
  std::string command;
  commands::InvokeBody body = Json::object();
  commands::AnswerSink answer;
};

// Decides a close request: true prevents the close. Runs on the front door's event thread.
using CloseRequestHandler = std::function<bool(const std::shared_ptr<ShellWindow>& window)>;
// Decides an exit request; nullopt is the request made when the last window has gone. True
// lets the exit proceed.
using ExitRequestHandler = std::function<bool(std::optional<int> code)>;

class ShellCore;

// The application handle of the commands, backed by the shell.
class ShellAppHandle final : public commands::AppHandle, public platform::AppControl {
 public:
  ShellAppHandle(ShellSeams seams, ShellCore& core);
  platform::Dialogs& dialogs() override { return *seams_.dialogs; }
  platform::Opener& opener() override { return *seams_.opener; }
  platform::Clipboard& clipboard() override { return *seams_.clipboard; }
  platform::AppControl& control() override { return *this; }
  platform::TrayHost& tray() override { return *seams_.tray; }
  void emit(std::string_view event, const Json& payload) override;

  std::shared_ptr<platform::WindowHandle> window(std::string_view label) override;
  void exit(int code) override;
  void restart_after(std::chrono::milliseconds delay) override;

 private:
  ShellSeams seams_;
  ShellCore& core_;
};

class ShellCore {
 public:
  // The dispatcher and the runtime must outlive the core.
  ShellCore(commands::Dispatcher& dispatcher, Runtime& runtime, ShellSeams seams,
            std::shared_ptr<const AssetSource> assets, AllowedRoots file_roots, PermissionCheck permissions,
            ShellInfo info = {});
  ~ShellCore();
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  // The front door is attached once, before the first window.
  void attach_front_door(FrontDoor* front_door);
  void set_close_request_handler(CloseRequestHandler handler);
  void set_exit_request_handler(ExitRequestHandler handler);

  // ---- windows ---------------------------------------------------------------------------
  // A label already in use is an error, never a second window.
  std::expected<std::shared_ptr<ShellWindow>, std::string> create_window(const WindowOptions& options);
  std::shared_ptr<ShellWindow> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  // The front door reports a window the user asked to close; returns true when it is to stay.
  bool close_requested(std::string_view label);
  // The front door reports a window gone (closed or destroyed).
  void window_destroyed(std::string_view label);
  // Asks for the end of the program; the exit handler may refuse a request without a code.
  void request_exit(std::optional<int> code);
  void restart();

  // ---- invokes and events ------------------------------------------------------------------
  // Answers exactly once, possibly later and from another thread.
  void invoke(PageInvoke call);
  EventBus& events() { return events_; }
  void emit(std::string_view event, const Json& payload) { events_.emit(event, payload); }
  std::shared_ptr<ShellAppHandle> app_handle() const { return app_; }

  // A shell or plugin command served beside the built-in ones ("plugin:updater|check"); the
  // permission check applies as to every plugin command. Blocking handlers run on the blocking
  // pool. Setup adds the updater's while pages may already call.
  using ShellCommandHandler =
      std::function<std::expected<Json, std::string>(const std::string& window_label, const Json& args)>;
  void add_shell_command(std::string name, ShellCommandHandler handler, bool blocking);

  // ---- requests of the page ----------------------------------------------------------------
  AssetResponse respond_asset(std::string_view path) const { return shell::respond_asset(*assets_, path); }
  FileResponse respond_file(const fs::path& path, std::string_view range_header) const {
    return respond_local_file(files_, path, range_header);
  }
  FileScope& file_scope() { return files_; }
  const ShellInfo& info() const { return info_; }

 private:
  using ShellHandler = std::function<std::expected<Json, std::string>(const std::string& label, const Json& args)>;
  void register_shell_commands();
  std::expected<std::shared_ptr<ShellWindow>, std::string> target_window(const std::string& caller,
                                                                         const Json& args) const;

  commands::Dispatcher& dispatcher_;
  Runtime& runtime_;
  ShellSeams seams_;
  std::shared_ptr<const AssetSource> assets_;
  FileScope files_;
  PermissionCheck permissions_;
  ShellInfo info_;
  EventBus events_;
  std::shared_ptr<ShellAppHandle> app_;
  FrontDoor* front_door_ = nullptr;
  CloseRequestHandler close_handler_;
  ExitRequestHandler exit_handler_;

  struct ShellCommand {
    ShellHandler handler;
    bool blocking = false;  // dialogs and the opener wait on the user or the system
  };
  mutable std::shared_mutex commands_mutex_;
  std::map<std::string, ShellCommand, std::less<>> shell_commands_;  // guarded by commands_mutex_

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;  // guarded by mutex_
  std::vector<std::string> pending_labels_;                                   // being created; guarded by mutex_
};

}  // namespace quorvel::shell
