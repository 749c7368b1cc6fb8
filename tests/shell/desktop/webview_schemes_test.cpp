// What WebKit made of the two schemes' answers: the MIME type its loader took for each resource
// of a page (a style sheet, a module script, a picture, a refused file), the type the page reads
// in each answer's head (a sound and a video read by ranges too), and what the page then did
// with them. A type lost between the answer
// and the loader shows as an unstyled page: WebKit refuses a style sheet of another type when
// the answer says nosniff. Needs a display (display_tests.cmake gives it one).
#include "shell/desktop/webview_schemes.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/registry.hpp"
#include "core/runtime/runtime.hpp"
#include "core/web_address.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/temp_dir.hpp"
#include "media/clips.hpp"
#include "platform/gtk_test_support.hpp"
#include "shell/local_files.hpp"

namespace quorvel::shell::desktop {
namespace {

using quorvel::testing::TempDir;

// Turns the main loop until done() holds; WebKit starts helper processes, so the budget is
// generous. The timeout source only wakes the loop to look again.
template <class Done>
bool pump_until(Done done, int seconds = 60) {
  const auto deadline = g_get_monotonic_time() + seconds * G_TIME_SPAN_SECOND;
  const guint wake = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  return done();
}

// One resource as WebKit's loader saw it once it had finished (or failed).
struct SeenResource {
  std::string mime;          // what the loader decided the type is
  std::string content_type;  // the Content-Type header among the answer's headers
  guint status = 0;
  bool failed = false;
};

// Every resource a view loads, by address.
struct ResourceLog {
  std::map<std::string, SeenResource> finished;

  static void on_finished(WebKitWebResource* resource, gpointer data) {
    auto* log = static_cast<ResourceLog*>(data);
    SeenResource seen;
    if (WebKitURIResponse* response = webkit_web_resource_get_response(resource); response != nullptr) {
      if (const char* mime = webkit_uri_response_get_mime_type(response)) seen.mime = mime;
      seen.status = webkit_uri_response_get_status_code(response);
      if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) seen.content_type = type;
      }
    }
    log->finished.insert_or_assign(webkit_web_resource_get_uri(resource), std::move(seen));
  }
  static void on_failed(WebKitWebResource* resource, GError*, gpointer data) {
    on_finished(resource, data);
    static_cast<ResourceLog*>(data)->finished[webkit_web_resource_get_uri(resource)].failed = true;
  }
  static void on_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
    g_signal_connect(resource, "finished", G_CALLBACK(on_finished), data);
    g_signal_connect(resource, "failed", G_CALLBACK(on_failed), data);
  }
};

// The page's answer to a script, as text; nullopt when the script threw.
std::optional<std::string> evaluate_text(WebKitWebView* view, const std::string& script) {
  struct Result {
    bool done = false;
    std::optional<std::string> text;
  } result;
  webkit_web_view_evaluate_javascript(
      view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error)) {
          char* text = jsc_value_to_string(value);
          out->text = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        g_clear_error(&error);
        out->done = true;
      },
      &result);
  pump_until([&] { return result.done; });
  return result.text;
}

// The style sheet paints the box in a colour of its own and lays the page out in two columns;
// the module script marks the page. Both are what the application's pages are made of.
constexpr std::string_view kStyleSheet = R"(body { margin: 0; display: grid; grid-template-columns: 1fr 1fr; }
#box { background-color: #2f5bd3; height: 40px; }
)";
constexpr std::string_view kScript = "document.body.dataset.script = 'ran';\n";

class SchemeTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!quorvel::testing::init_gtk_for_test()) GTEST_SKIP() << "no display (DISPLAY unset)";
    dispatcher_ = std::make_unique<commands::Dispatcher>(commands::build_command_registry(), runtime_);
    core_ = std::make_unique<shell::ShellCore>(
        *dispatcher_, runtime_,
        shell::ShellSeams{.dialogs = std::make_shared<quorvel::testing::FakeDialogs>(),
                          .opener = std::make_shared<quorvel::testing::FakeOpener>(),
                          .clipboard = std::make_shared<quorvel::testing::FakeClipboard>(),
                          .tray = std::make_shared<quorvel::testing::FakeTrayHost>()},
        assets_, [root = temp_ / "files"] { return std::vector<std::filesystem::path>{root}; },
        [](std::string_view, std::string_view) { return false; });
    context_ = webkit_web_context_new_ephemeral();
    register_shell_schemes(context_, *core_);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(ResourceLog::on_started), &log_);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }

  void TearDown() override {
    if (window_ != nullptr) {
      g_signal_handlers_disconnect_by_data(view_, &log_);
      gtk_widget_destroy(window_);
    }
    // Answers still being made on a worker point at the core.
    pump_until([] { return !scheme_requests_pending(); }, 10);
    g_clear_object(&context_);
    core_.reset();
    dispatcher_.reset();
  }

  static std::string file_uri(const std::filesystem::path& path) {
    return "asset://localhost/" + percent_encode(path.string());
  }

  TempDir temp_{"desktop-schemes"};
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "ds"}};
  std::shared_ptr<shell::BuiltinAssetSource> assets_ = std::make_shared<shell::BuiltinAssetSource>();
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<shell::ShellCore> core_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  ResourceLog log_;
};

TEST_F(SchemeTypesTest, TheLoaderSeesEachAnswersTypeAndThePageUsesStyleSheetAndScript) {
  namespace mt = quorvel::media::testing;
  const auto files = temp_ / "files";
  std::filesystem::create_directories(files);
  const auto picture = mt::make_image(files / "picture.png", "red", 32, 24);
  const auto sound = mt::make_tone(files / "sound.wav", 0.5);
  const auto clip = mt::make_color_clip(files / "clip.mp4", {"blue"}, 1.0, false);
  const auto missing = (files / "absent.png").string();

  assets_->put("/types.html",
               "<!doctype html>\n<html><head><meta charset=\"UTF-8\"><title>types</title>"
               "<link rel=\"stylesheet\" href=\"./assets/types.css\">"
               "<script type=\"module\" src=\"./assets/types.js\"></script></head>"
               "<body><div id=\"box\"></div><div id=\"side\"></div>"
               "<img id=\"picture\" src=\"" +
                   file_uri(picture) +
                   "\">"
                   "<img id=\"missing\" src=\"" +
                   file_uri(missing) +
                   "\">"
                   "</body></html>\n");
  assets_->put("/assets/types.css", std::string(kStyleSheet));
  assets_->put("/assets/types.js", std::string(kScript));

  const std::string page = "quorvel-app://localhost/types.html";
  const std::string style = "quorvel-app://localhost/assets/types.css";
  const std::string script = "quorvel-app://localhost/assets/types.js";
  // `loaded`: the page itself loads it, so the loader's response is there to read. Sound and
  // video are read by ranges, as media elements read them.
  struct Expected {
    std::string uri;
    std::string mime;          // the type the loader took
    std::string content_type;  // the header the page reads: the loader's decisions (a style sheet's
                               // strict check among them) go by this header
    int status;
    bool loaded;
  };
  const std::vector<Expected> expected = {
      {page, "text/html", "text/html; charset=utf-8", 200, true},
      {style, "text/css", "text/css; charset=utf-8", 200, true},
      {script, "text/javascript", "text/javascript; charset=utf-8", 200, true},
      {file_uri(picture), "image/png", "image/png", 200, true},
      {file_uri(missing), "text/plain", "text/plain; charset=utf-8", 404, true},
      {file_uri(sound), "audio/wav", "audio/wav", 206, false},
      {file_uri(clip), "video/mp4", "video/mp4", 206, false},
  };

  webkit_web_view_load_uri(view_, page.c_str());
  ASSERT_TRUE(pump_until([&] {
    return std::ranges::all_of(expected, [&](const Expected& e) { return !e.loaded || log_.finished.contains(e.uri); });
  })) << "resources finished: "
      << [&] {
           std::string seen;
           for (const auto& [uri, resource] : log_.finished) seen += uri + " ";
           return seen;
         }();
  for (const auto& e : expected) {
    if (!e.loaded) continue;
    SCOPED_TRACE(e.uri);
    const auto& seen = log_.finished.at(e.uri);
    EXPECT_FALSE(seen.failed);
    EXPECT_EQ(seen.mime, e.mime);
    EXPECT_EQ(seen.status, static_cast<guint>(e.status));
  }

  // What the page gets for each: the type in the answer's head, by ranges for sound and video.
  std::string reads = "Promise.all([";
  for (const auto& e : expected) {
    reads += fmt::format("fetch('{}', {{ headers: {{ Range: '{}' }} }}),", e.uri, e.loaded ? "" : "bytes=0-99");
  }
  reads +=
      "]).then(rs => { window.__heads = JSON.stringify(rs.map(r => [r.status, r.headers.get('content-type')])); });";
  // Fetches without a range must not send an empty one.
  for (std::string::size_type at; (at = reads.find(", { headers: { Range: '' } }")) != std::string::npos;) {
    reads.erase(at, std::string_view(", { headers: { Range: '' } }").size());
  }
  ASSERT_TRUE(evaluate_text(view_, reads + "'started'").has_value());
  std::optional<std::string> heads;
  ASSERT_TRUE(pump_until([&] {
    heads = evaluate_text(view_, "window.__heads || ''");
    return heads && !heads->empty();
  })) << "the page's reads never ended";
  std::string want = "[";
  for (const auto& e : expected)
    want += fmt::format("{}[{},\"{}\"]", want.size() > 1 ? "," : "", e.status, e.content_type);
  EXPECT_EQ(*heads, want + "]");

  // The style sheet applied (the box's colour, two columns side by side) and the module script ran.
  std::optional<std::string> state;
  ASSERT_TRUE(pump_until([&] {
    state = evaluate_text(view_, R"js(JSON.stringify({
      script: document.body.dataset.script || null,
      background: getComputedStyle(document.getElementById('box')).backgroundColor,
      columns: document.getElementById('side').getBoundingClientRect().left > document.getElementById('box').getBoundingClientRect().left,
      picture: document.getElementById('picture').naturalWidth
    }))js");
    return state && state->find("\"script\":\"ran\"") != std::string::npos &&
           state->find("\"picture\":32") != std::string::npos;
  })) << state.value_or("(the script threw)");
  EXPECT_EQ(*state, R"json({"script":"ran","background":"rgb(47, 91, 211)","columns":true,"picture":32})json");
}

}  // namespace
}  // namespace quorvel::shell::desktop
