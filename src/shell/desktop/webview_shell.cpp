#include "shell/desktop/webview_shell.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "platform/gtk/main_thread.hpp"
#include "shell/desktop/file_drops.hpp"
#include "shell/desktop/webview_schemes.hpp"
#include "shell/page_api.hpp"
#include "shell/restart_process.hpp"

namespace quorvel::shell::desktop {

namespace {

constexpr std::string_view kTarget = "quorvel_lib::shell";
constexpr std::string_view kAppOrigin = "quorvel-app://localhost/";
constexpr std::string_view kFileBase = "asset://localhost/";

// Milliseconds since this process started: the kernel's start time (clock ticks since boot,
// field 22 of /proc/self/stat) against the boot-time clock.
std::int64_t ms_since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto paren = stat.rfind(')');  // the command name may itself hold spaces and parentheses
  if (paren == std::string::npos) return -1;
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  // After the name: state is field 3, so start time (22) is the 20th from here.
  for (int i = 3; i <= 22 && (fields >> field); ++i) {
  }
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  if (field.empty() || ticks_per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const auto start_ticks = std::stoll(field);
  const auto start_ms = start_ticks * 1000 / ticks_per_second;
  const auto now_ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  return now_ms - start_ms;
}

// A JSON text as a JavaScript string literal (JSON strings are valid literals).
std::string js_string_literal(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

std::string app_page_uri(std::string_view relative_url) {
  while (relative_url.starts_with('/')) relative_url.remove_prefix(1);
  return std::string(kAppOrigin) + std::string(relative_url);
}

bool is_app_page_uri(std::string_view uri) { return ascii_istarts_with(uri, kAppOrigin); }

NavigationVerdict decide_navigation(std::string_view uri, bool new_window) {
  if (is_app_page_uri(uri)) return new_window ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
  const auto lower = ascii_lower(uri.substr(0, std::min<std::size_t>(uri.size(), 8)));
  // Web, mail and phone links are the desktop's to open (a link click, target=_blank or not).
  if (lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:") ||
      lower.starts_with("tel:")) {
    return NavigationVerdict::OpenExternally;
  }
  // Empty frames load nothing; front-end libraries make them.
  if (!new_window && (uri == "about:blank" || uri == "about:srcdoc")) return NavigationVerdict::Allow;
  return NavigationVerdict::Refuse;
}

// ---- one window ------------------------------------------------------------------------------

class WebviewWindow final : public shell::ShellWindow, public std::enable_shared_from_this<WebviewWindow> {
 public:
  WebviewWindow(DesktopShell::Impl& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

  std::string label() const override { return label_; }
  std::expected<void, std::string> show() override {
    return on_window([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  std::expected<void, std::string> hide() override {
    return on_window([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
  std::expected<void, std::string> unminimize() override {
    return on_window([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  std::expected<void, std::string> set_focus() override {
    return on_window([](GtkWindow* w) { gtk_window_present(w); });
  }
  std::expected<void, std::string> set_skip_taskbar(bool skip) override {
    return on_window([skip](GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, skip ? TRUE : FALSE); });
  }
  std::expected<void, std::string> set_title(std::string_view title) override {
    return on_window([t = std::string(title)](GtkWindow* w) { gtk_window_set_title(w, t.c_str()); });
  }
  // GTK has no title-bar theme of its own per window: the closest is the toolkit-wide dark
  // preference, so this changes every window of the program at once. No theme puts the setting
  // back to the desktop's.
  std::expected<void, std::string> set_theme(std::optional<platform::WindowTheme> theme) override {
    return on_window([theme](GtkWindow*) {
      GtkSettings* settings = gtk_settings_get_default();
      if (settings == nullptr) return;
      if (theme) {
        g_object_set(settings, "gtk-application-prefer-dark-theme",
                     *theme == platform::WindowTheme::Dark ? TRUE : FALSE, nullptr);
      } else {
        gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
      }
    });
  }
  // The user's close: asks the shell, then destroys unless it was prevented. Like destroy(), it
  // happens on a later turn of the loop: a page may ask for it from inside its own message
  // handler, and the web view must not go while WebKit is still in that call.
  std::expected<void, std::string> close() override {
    platform::gtk::post_to_main_thread([weak = weak_from_this()] {
      if (auto self = weak.lock(); self && self->window) self->user_close();
    });
    return {};
  }
  std::expected<void, std::string> destroy() override {
    platform::gtk::post_to_main_thread([weak = weak_from_this()] {
      if (auto self = weak.lock(); self && self->window) gtk_widget_destroy(self->window);
    });
    return {};
  }
  bool is_visible() const override {
    return platform::gtk::run_on_main_thread(
        [this] { return window != nullptr && gtk_widget_get_visible(window) != FALSE; });
  }
  std::expected<void, std::string> minimize() override {
    return on_window([](GtkWindow* w) { gtk_window_iconify(w); });
  }
  std::expected<void, std::string> set_size(int width, int height) override {
    return on_window([width, height](GtkWindow* w) { gtk_window_resize(w, std::max(1, width), std::max(1, height)); });
  }
  std::expected<void, std::string> center() override {
    return on_window([](GtkWindow* w) {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      GdkMonitor* monitor =
          gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
      if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
      if (monitor == nullptr) {
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
        return;
      }
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      int width = 0;
      int height = 0;
      gtk_window_get_size(w, &width, &height);
      gtk_window_move(w, area.x + std::max(0, (area.width - width) / 2),
                      area.y + std::max(0, (area.height - height) / 2));
    });
  }

  // The user's close request (main thread): true when the shell keeps the window.
  void user_close() {
    if (shell_close_requested()) return;
    if (window != nullptr) gtk_widget_destroy(window);
  }
  bool shell_close_requested();

  // ---- main thread only ----
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  void* signal_data = nullptr;            // what the web view's and content manager's handlers were given
  std::unique_ptr<FileDropTarget> drops;  // files dragged in from the file manager
  std::uint64_t generation = 0;           // page loads committed: answers and events of an older page are dropped
  bool first_paint_logged = false;
  int page_crashes = 0;

 private:
  template <class F>
  std::expected<void, std::string> on_window(F op) {
    return platform::gtk::run_on_main_thread([this, &op]() -> std::expected<void, std::string> {
      if (window == nullptr) return std::unexpected(fmt::format("window `{}` has been destroyed", label_));
      op(GTK_WINDOW(window));
      return {};
    });
  }

  DesktopShell::Impl& shell_;
  std::string label_;
};

// ---- the shell -------------------------------------------------------------------------------

struct DesktopShell::Impl {
  Impl(shell::ShellCore& c, std::filesystem::path data_dir) : core(c), website_data_dir(std::move(data_dir)) {}

  shell::ShellCore& core;
  std::filesystem::path website_data_dir;
  WebKitWebContext* context = nullptr;
  GMainLoop* loop = nullptr;

  mutable std::mutex mutex;
  std::optional<int> exit_code;  // guarded by mutex
  bool restart = false;          // guarded by mutex

  std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows;  // main thread only

  void make_context();
  std::expected<std::shared_ptr<WebviewWindow>, std::string> make_window(const shell::WindowOptions& options);
  void request_quit(int code, bool restart_after);

  void handle_message(WebviewWindow& window, std::string_view text);
  void page_committed(WebviewWindow& window);
  void probe_first_paint(WebviewWindow& window);
  void window_gone(WebviewWindow& window);
  void file_drag(const std::string& label, const FileDragEvent& event);
};

bool WebviewWindow::shell_close_requested() { return shell_.core.close_requested(label_); }

namespace {

// Answers and events reach the page on the main thread, and only the page that asked (or
// listened): after a reload the generation has moved on and they are dropped.
void run_in_page(std::weak_ptr<WebviewWindow> weak, std::uint64_t generation, std::string script) {
  auto run = [weak = std::move(weak), generation, script = std::move(script)] {
    auto window = weak.lock();
    if (!window || window->view == nullptr || window->generation != generation) return;
    evaluate(window->view, script);
  };
  if (platform::gtk::is_main_thread()) {
    run();
  } else {
    platform::gtk::post_to_main_thread(std::move(run));
  }
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<WebviewWindow*>(data);
  return window->shell_close_requested() ? TRUE : FALSE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no menu: we ship no developer tools and no page actions of WebKit's own
}
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);

struct WindowRef {
  DesktopShell::Impl* shell;
  WebviewWindow* window;
};

}  // namespace

void prepare_webview_environment() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return;
  }
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

void DesktopShell::Impl::make_context() {
  std::error_code ec;
  std::filesystem::create_directories(website_data_dir, ec);
  if (ec)
    log::warn(kTarget, "cannot create the website data directory {}: {}", website_data_dir.string(), ec.message());
  const auto data = website_data_dir.string();
  const auto cache = (website_data_dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_shell_schemes(context, core);
}

std::expected<std::shared_ptr<WebviewWindow>, std::string> DesktopShell::Impl::make_window(
    const shell::WindowOptions& options) {
  auto window = std::make_shared<WebviewWindow>(*this, options.label);
  auto* ref = new WindowRef{this, window.get()};

  // The page interface knows its window's label from here, never from the page.
  shell::PageApiConfig api{.transport = shell::PageApiConfig::Transport::WebKit,
                           .socket_path = {},
                           .file_base = std::string(kFileBase),
                           .label = options.label};
  const auto script_text = shell::page_api_script(api);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string handler_signal = fmt::format("script-message-received::{}", shell::kWebKitIpcHandler);
  g_signal_connect(content, handler_signal.c_str(), G_CALLBACK(on_script_message), ref);
  webkit_user_content_manager_register_script_message_handler(content, shell::kWebKitIpcHandler);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  window->content = content;  // the web view holds it; our reference goes with the window

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), ref);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), ref);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ref);
  window->drops = std::make_unique<FileDropTarget>(
      view, [this, label = options.label](const FileDragEvent& event) { file_drag(label, event); });

  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(top);
  gtk_window_set_title(gtk_window, options.title.c_str());
  const int min_width = options.min_width.value_or(0);
  const int min_height = options.min_height.value_or(0);
  gtk_window_set_default_size(gtk_window, std::max(options.width, min_width), std::max(options.height, min_height));
  if (options.min_width || options.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = min_width;
    geometry.min_height = min_height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(gtk_window, options.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(gtk_window, options.decorations ? TRUE : FALSE);
  if (options.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (!options.focus) gtk_window_set_focus_on_map(gtk_window, FALSE);
  gtk_container_add(GTK_CONTAINER(top), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(top, "delete-event", G_CALLBACK(on_delete_event), window.get());
  g_signal_connect_data(
      top, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* r = static_cast<WindowRef*>(data);
        r->shell->window_gone(*r->window);
      }),
      ref, [](gpointer data, GClosure*) { delete static_cast<WindowRef*>(data); }, GConnectFlags{});

  window->window = top;
  window->view = view;
  window->signal_data = ref;
  windows.insert_or_assign(options.label, window);
  webkit_web_view_load_uri(view, app_page_uri(options.url).c_str());
  if (options.visible) gtk_widget_show(top);
  return window;
}

void DesktopShell::Impl::window_gone(WebviewWindow& window) {
  const auto label = window.label();
  auto keep = windows.contains(label) ? windows.at(label) : nullptr;  // lives to the end of this handler
  // The web view and the content manager go after this handler; nothing of theirs may reach
  // the window any more.
  if (window.view != nullptr) g_signal_handlers_disconnect_by_data(window.view, window.signal_data);
  window.drops.reset();
  if (window.content != nullptr) {
    g_signal_handlers_disconnect_by_data(window.content, window.signal_data);
    g_object_unref(window.content);
    window.content = nullptr;
  }
  window.view = nullptr;
  window.window = nullptr;
  windows.erase(label);
  core.window_destroyed(label);
}

// Dropped files become readable through the asset scheme, as files picked through a dialog do:
// dropping them on the window is the user's choice as much as picking them.
void DesktopShell::Impl::file_drag(const std::string& label, const FileDragEvent& event) {
  if (event.kind == FileDragKind::Drop) {
    for (const auto& path : event.paths) core.file_scope().allow_picked(path);
    log::info(kTarget, "{} file(s) dropped on window {}", event.paths.size(), label);
  }
  core.events().emit_to(label, file_drag_event_name(event.kind), file_drag_payload(event));
}

void DesktopShell::Impl::request_quit(int code, bool restart_after) {
  {
    std::scoped_lock lock(mutex);
    if (!exit_code) exit_code = code;
    if (restart_after) restart = true;
  }
  // Through the loop, so a quit asked for before the loop runs still ends it once it does.
  platform::gtk::post_to_main_thread([loop = g_main_loop_ref(loop)] {
    g_main_loop_quit(loop);
    g_main_loop_unref(loop);
  });
}

void DesktopShell::Impl::handle_message(WebviewWindow& window, std::string_view text) {
  auto message = parse_json_text(text);
  const Json* id = nullptr;
  const Json* cmd = nullptr;
  if (message && message->is_object()) {
    if (auto it = message->find("id"); it != message->end() && it->is_number_unsigned()) id = &*it;
    if (auto it = message->find("cmd"); it != message->end() && it->is_string()) cmd = &*it;
  }
  if (id == nullptr || cmd == nullptr) {
    log::warn(kTarget, "ignored a malformed invoke message from window {}", window.label());
    return;
  }
  const auto call_id = id->get<std::uint64_t>();
  Json args = message->value("args", Json::object());
  // Which window called is known from the web view the message came through; whether the page
  // is ours, from the address the web view shows now.
  const char* uri = window.view != nullptr ? webkit_web_view_get_uri(window.view) : nullptr;
  const bool app_origin = uri != nullptr && is_app_page_uri(uri);
  core.invoke(shell::PageInvoke{.window_label = window.label(),
                                .app_origin = app_origin,
                                .command = cmd->get<std::string>(),
                                .body = std::move(args),
                                .answer = [weak = window.weak_from_this(), generation = window.generation,
                                           call_id](commands::InvokeAnswer answer) {
                                  run_in_page(
                                      weak, generation,
                                      fmt::format("window.__QUORVEL_INTERNALS__.__settle({},{},{})", call_id,
                                                  answer.ok ? "true" : "false", js_string_literal(answer.json)));
                                }});
}

void DesktopShell::Impl::page_committed(WebviewWindow& window) {
  ++window.generation;
  // A new page listens anew: attaching drops the old page's listeners.
  core.events().attach(window.label(), [weak = window.weak_from_this(),
                                        generation = window.generation](const shell::EventDelivery& delivery) {
    run_in_page(weak, generation,
                "window.__QUORVEL_INTERNALS__.__deliver(" +
                    shell::delivery_json(delivery).dump(-1, ' ', false, Json::error_handler_t::replace) + ")");
  });
}

namespace {

struct PaintProbe {
  std::weak_ptr<WebviewWindow> window;
};

void on_first_paint(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PaintProbe> probe(static_cast<PaintProbe*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    g_error_free(error);  // the page went away first; the next load has its own probe
    return;
  }
  auto window = probe->window.lock();
  if (!window || window->first_paint_logged) return;
  window->first_paint_logged = true;
  log::info(kTarget, "first paint of window {} after {} ms", window->label(), ms_since_process_start());
}

}  // namespace

// Two animation frames after the load: the second one starts only once the first has been
// drawn, and a hidden window draws no frames, so this is the first paint the user can see.
void DesktopShell::Impl::probe_first_paint(WebviewWindow& window) {
  if (window.first_paint_logged || window.view == nullptr) return;
  constexpr std::string_view kProbe =
      "await new Promise(function (r) { requestAnimationFrame(function () { requestAnimationFrame(r); }); });"
      "return true;";
  webkit_web_view_call_async_javascript_function(window.view, kProbe.data(), static_cast<gssize>(kProbe.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_first_paint,
                                                 new PaintProbe{window.weak_from_this()});
}

namespace {

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) {
    log::warn(kTarget, "ignored an invoke message that is not a text (window {})", ref->window->label());
    return;
  }
  char* text = jsc_value_to_string(value);
  const std::string message(text != nullptr ? text : "");
  g_free(text);
  ref->shell->handle_message(*ref->window, message);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) ref->shell->page_committed(*ref->window);
  if (event == WEBKIT_LOAD_FINISHED) ref->shell->probe_first_paint(*ref->window);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's default
  }
  auto* ref = static_cast<WindowRef*>(data);
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* raw_uri = webkit_uri_request_get_uri(request);
  const std::string uri = raw_uri != nullptr ? raw_uri : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (decide_navigation(uri, new_window)) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::OpenExternally: {
      webkit_policy_decision_ignore(decision);
      log::info(kTarget, "window {} opens a web address in the browser", ref->window->label());
      // The opener may wait on the desktop; never on the main thread.
      auto app = ref->shell->core.app_handle();
      GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
      g_task_set_task_data(
          task, new std::pair<std::shared_ptr<shell::ShellAppHandle>, std::string>(app, uri),
          [](gpointer p) { delete static_cast<std::pair<std::shared_ptr<shell::ShellAppHandle>, std::string>*>(p); });
      g_task_run_in_thread(task, [](GTask*, gpointer, gpointer task_data, GCancellable*) {
        auto* job = static_cast<std::pair<std::shared_ptr<shell::ShellAppHandle>, std::string>*>(task_data);
        if (auto opened = job->first->opener().open_url(job->second); !opened) {
          log::warn(kTarget, "cannot open a web address in the browser: {}", opened.error());
        }
      });
      g_object_unref(task);
      return TRUE;
    }
    case NavigationVerdict::Refuse: {
      webkit_policy_decision_ignore(decision);
      // The scheme only: addresses may carry what does not belong in a log.
      log::warn(kTarget, "refused a {} of window {} to a {}: address", new_window ? "new window" : "navigation",
                ref->window->label(), uri.substr(0, uri.find(':')));
      return TRUE;
    }
  }
  return FALSE;
}

// A page whose process died shows nothing; it is loaded again, but a page that keeps taking its
// process down is left alone rather than restarted forever.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  constexpr int kMaxReloads = 3;
  auto* ref = static_cast<WindowRef*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended (out of memory or terminated)";
  if (++ref->window->page_crashes > kMaxReloads) {
    log::error(kTarget, "the page process of window {} {} again; not reloading", ref->window->label(), why);
    return;
  }
  log::error(kTarget, "the page process of window {} {}; reloading the page", ref->window->label(), why);
  webkit_web_view_reload(view);
}

}  // namespace

// ---- DesktopShell ------------------------------------------------------------------------------

DesktopShell::DesktopShell(shell::ShellCore& core, std::filesystem::path website_data_dir)
    : impl_(std::make_unique<Impl>(core, std::move(website_data_dir))) {
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  impl_->make_context();
}

DesktopShell::~DesktopShell() {
  destroy_all_windows();
  // Requests still being answered on a worker point at the core; let them finish first.
  const auto deadline = g_get_monotonic_time() + 5 * G_TIME_SPAN_SECOND;
  while (scheme_requests_pending() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  g_clear_object(&impl_->context);
  g_main_loop_unref(impl_->loop);
}

std::expected<std::shared_ptr<shell::ShellWindow>, std::string> DesktopShell::create_window(
    const shell::WindowOptions& options) {
  return platform::gtk::run_on_main_thread([&]() -> std::expected<std::shared_ptr<shell::ShellWindow>, std::string> {
    auto made = impl_->make_window(options);
    if (!made) return std::unexpected(made.error());
    return std::shared_ptr<shell::ShellWindow>(*made);
  });
}

void DesktopShell::exit(int code) { impl_->request_quit(code, false); }

void DesktopShell::restart() {
  log::info(kTarget, "restarting");
  impl_->request_quit(0, true);
}

int DesktopShell::run_loop() {
  if (!exit_code()) g_main_loop_run(impl_->loop);
  return exit_code().value_or(0);
}

std::optional<int> DesktopShell::exit_code() const {
  std::scoped_lock lock(impl_->mutex);
  return impl_->exit_code;
}

bool DesktopShell::restart_requested() const {
  std::scoped_lock lock(impl_->mutex);
  return impl_->restart;
}

void DesktopShell::destroy_all_windows() {
  platform::gtk::run_on_main_thread([this] {
    std::vector<GtkWidget*> tops;
    for (const auto& [label, window] : impl_->windows) {
      if (window->window != nullptr) tops.push_back(window->window);
    }
    for (GtkWidget* top : tops) gtk_widget_destroy(top);
  });
}

namespace {

struct SnapshotJob {
  std::filesystem::path png;
  std::function<void(std::expected<void, std::string>)> done;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    std::string why = error != nullptr ? error->message : "no snapshot";
    g_clear_error(&error);
    job->done(std::unexpected(why));
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(job->png.parent_path(), ec);
  const auto status = cairo_surface_write_to_png(surface, job->png.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    job->done(std::unexpected(std::string(cairo_status_to_string(status))));
    return;
  }
  job->done({});
}

}  // namespace

void DesktopShell::save_snapshot(std::string_view label, std::filesystem::path png,
                                 std::function<void(std::expected<void, std::string>)> done) {
  platform::gtk::run_on_main_thread([&] {
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end() || it->second->view == nullptr) {
      done(std::unexpected(fmt::format("window not found: {}", label)));
      return;
    }
    webkit_web_view_get_snapshot(it->second->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, on_snapshot, new SnapshotJob{std::move(png), std::move(done)});
  });
}

// ---- the whole life ----------------------------------------------------------------------------

int run_desktop(const DesktopOptions& options, shell::ShellCore& core) {
  int code = 0;
  bool restart = false;
  {
    DesktopShell desktop(core, options.website_data_dir);
    core.attach_front_door(&desktop);
    // Nothing shows before setup has run: the main window is made hidden and shown afterwards
    // when its options ask for it.
    auto main_options = options.main_window;
    main_options.visible = false;
    if (auto main = core.create_window(main_options); !main) {
      log::error(kTarget, "cannot create the main window: {}", main.error());
      core.attach_front_door(nullptr);
      return 1;
    }
    // Setup runs from the loop, so its dialogs (nested loops) and everything it posts work as
    // at any later time. The shared flag keeps a loop that ended early (an exit asked for from
    // another thread) from running it later against this frame.
    auto frame_alive = std::make_shared<bool>(true);
    platform::gtk::post_to_main_thread([frame_alive, &options, &core, &desktop] {
      if (!*frame_alive) return;
      if (options.on_ready) {
        if (auto ready = options.on_ready(); !ready) {
          log::error(kTarget, "Failed to setup app: {}", ready.error());
          desktop.exit(1);
          return;
        }
      }
      if (options.main_window.visible) {
        if (auto main = core.window(options.main_window.label)) (void)main->show();
      }
    });
    code = desktop.run_loop();
    *frame_alive = false;
    restart = desktop.restart_requested();
    // Windows go without asking anyone: the program is ending.
    core.attach_front_door(nullptr);
  }
  if (restart) {
    const auto failure = shell::restart_current_process();
    log::error(kTarget, "restart failed: {}", failure);
  }
  return code;
}

}  // namespace quorvel::shell::desktop
