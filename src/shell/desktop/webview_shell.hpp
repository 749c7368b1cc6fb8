#pragma once
// The desktop front door: every window of the shell is a GTK window holding a WebKitGTK web
// view. The pages come from the application scheme (quorvel-app://localhost/, the embedded
// assets) and read local files through the asset scheme (asset://localhost/<encoded path>);
// invokes arrive through the web view's script message handler and are answered, like events,
// by script evaluated in the page. All windows share one web context, so local storage is one
// store for the whole program and survives restarts.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell_core.hpp"

namespace quorvel::shell::desktop {

struct DesktopOptions {
  std::filesystem::path website_data_dir;  // persistent website data (local storage) - under the config dir
  shell::WindowOptions main_window;        // created at start (hidden when visible=false) before on_ready
  // The setup hook: runs once on the main thread when the loop is ready, after `main` exists and before any
  // window shows. An error is logged and run_desktop returns 1 (the caller turns setup failures into a panic
  // before that, so this is a fallback).
  std::function<std::expected<void, std::string>()> on_ready;
};

// The address of an application page ("index.html?view=player" ->
// "quorvel-app://localhost/index.html?view=player").
std::string app_page_uri(std::string_view relative_url);
// True for an address on the application's own origin (quorvel-app://localhost/...).
bool is_app_page_uri(std::string_view uri);

// What happens to a navigation a page starts.
enum class NavigationVerdict {
  Allow,           // the application's own pages, inside the window
  OpenExternally,  // web addresses go to the desktop's browser; the web view stays where it is
  Refuse,          // everything else
};
// `new_window`: the page asked for a new window (target=_blank, window.open).
NavigationVerdict decide_navigation(std::string_view uri, bool new_window);

// Owns the GTK side of the shell's windows. Everything toolkit-related runs on the main thread;
// the FrontDoor operations and the windows' operations may be called from any thread.
class DesktopShell final : public shell::FrontDoor {
 public:
  // GTK must be initialised and the main thread bound. The web context is made here.
  DesktopShell(shell::ShellCore& core, std::filesystem::path website_data_dir);
  // Destroys the windows that are left (without asking anyone) and releases the web context.
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // FrontDoor
  std::expected<std::shared_ptr<shell::ShellWindow>, std::string> create_window(
      const shell::WindowOptions& options) override;
  // Ends the main loop that run_loop() runs (at once when none runs yet) with the code.
  void exit(int code) override;
  // Ends the main loop; run_desktop then starts the program again.
  void restart() override;

  // Runs the main loop until exit() or restart(); returns the exit code.
  int run_loop();
  std::optional<int> exit_code() const;
  bool restart_requested() const;

  // Destroys every window without asking (the program is ending).
  void destroy_all_windows();

  // Saves what the window's web view shows as a PNG; `done` runs on the main thread.
  void save_snapshot(std::string_view label, std::filesystem::path png,
                     std::function<void(std::expected<void, std::string>)> done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Without a GPU render node (/dev/dri/renderD*: virtual displays, most VMs) WebKit's DMA-BUF
// renderer gains nothing and falls back slowly, doubling the time to the first paint; it is
// turned off then, unless the user's environment already decides. Call before any thread
// starts (it sets an environment variable).
void prepare_webview_environment();

// GTK is already initialised (gtk_init_check) and bind_main_thread() called by the caller. Attaches itself to
// core, creates the main window, runs on_ready, runs the GTK main loop until an exit; returns the exit code.
int run_desktop(const DesktopOptions& options, shell::ShellCore& core);

}  // namespace quorvel::shell::desktop
