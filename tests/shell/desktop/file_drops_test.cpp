// Files dragged onto a desktop window: the URI list read into paths, the decisions over a drag's
// signals, and a real drag under the virtual display (XTest presses, moves and releases the
// pointer) from a GTK source window onto a WebKitGTK window whose page listens.
#include "shell/desktop/file_drops.hpp"

#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/registry.hpp"
#include "core/runtime/runtime.hpp"
#include "core/web_address.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/temp_dir.hpp"
#include "platform/gtk_test_support.hpp"
#include "shell/desktop/webview_shell.hpp"

namespace quorvel::shell::desktop {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(FileDropUriList, OnlyLocalFileUrisBecomePaths) {
  struct Case {
    std::string_view list;
    Paths paths;
  };
  // Lines may end in LF or CRLF, and surrounding spaces, blank lines and "#" lines are dropped.
  // Escapes are decoded, so b%20c.txt becomes "b c.txt", and a file listed twice yields one path.
  const Case cases[] = {
      {"file:///tmp/a.png\r\nfile:///tmp/b%20c.txt\r\n", {"/tmp/a.png", "/tmp/b c.txt"}},
      {"# a comment line\nfile:///tmp/x.mp4", {"/tmp/x.mp4"}},
      {"  file:///tmp/padded.wav  \r\n\r\n", {"/tmp/padded.wav"}},
      {"file:///tmp/%E4%B8%AD%E6%96%87.png", {"/tmp/中文.png"}},
      {"file://localhost/tmp/local.png", {"/tmp/local.png"}},
      {"file:///tmp/twice.png\nfile:///tmp/twice.png", {"/tmp/twice.png"}},
      // Not files of this machine: web addresses, other hosts, relative or broken URIs.
      {"https://example.com/a.png\nfile:///tmp/kept.png", {"/tmp/kept.png"}},
      {"file://other-host.example/tmp/remote.png", {}},
      {"file:relative.png\nfile:tmp/x.png", {}},
      {"/tmp/plain-path.png\nsmb://server/share/a.png", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(paths_from_uri_list(c.list), c.paths);
  }
}

TEST(FileDropEvents, NamesPayloadsAndPhysicalPixels) {
  EXPECT_EQ(file_drag_event_name(FileDragKind::Enter), "quorvel://drag-enter");
  EXPECT_EQ(file_drag_event_name(FileDragKind::Over), "quorvel://drag-over");
  EXPECT_EQ(file_drag_event_name(FileDragKind::Drop), "quorvel://drag-drop");
  EXPECT_EQ(file_drag_event_name(FileDragKind::Leave), "quorvel://drag-leave");

  EXPECT_EQ(file_drag_payload({FileDragKind::Drop, {"/tmp/a b.png", "/tmp/中.mp4"}, DragPoint{20, 40}}),
            Json::parse(R"({"paths":["/tmp/a b.png","/tmp/中.mp4"],"position":{"x":20,"y":40}})"));
  // A leave still carries both keys, with an empty array and null, so the page can read them
  // without checking that they exist.
  EXPECT_EQ(file_drag_payload({FileDragKind::Leave, {}, std::nullopt}), Json::parse(R"({"paths":[],"position":null})"));

  // Logical coordinates are multiplied by the scale: (10, 20) at scale 2 gives (20, 40).
  EXPECT_EQ(physical_point(10, 20, 2), (DragPoint{20, 40}));
  EXPECT_EQ(physical_point(10, 20, 1), (DragPoint{10, 20}));
  EXPECT_EQ(physical_point(10, 20, 0), (DragPoint{10, 20}));  // an unknown scale counts as 1
}

using Status = DragReaction::Status;

// Reduces a reaction to the order and number of its events. Tests assert on this before they index
// into events.
std::vector<FileDragKind> kinds(const DragReaction& reaction) {
  std::vector<FileDragKind> out;
  for (const auto& event : reaction.events) out.push_back(event.kind);
  return out;
}

TEST(FileDragTracker, AFileDragIsKeptFromThePageFromItsFirstMotionToItsLeave) {
  FileDragTracker tracker;
  // The first argument tells one drag from another, and the second says whether the drag offers a
  // URI list at all.
  auto first = tracker.motion(1, true, {5, 6});
  EXPECT_FALSE(first.to_page);
  EXPECT_TRUE(first.request_uri_list);
  EXPECT_EQ(first.status, Status::Refuse);  // nothing promised before the list is read
  EXPECT_TRUE(first.events.empty());

  // A motion during the wait still updates the remembered position, which is why the enter below
  // reports (7, 8) and not (5, 6).
  auto waiting = tracker.motion(1, true, {7, 8});
  EXPECT_FALSE(waiting.to_page);
  EXPECT_FALSE(waiting.request_uri_list);  // asked once

  auto read = tracker.uri_list_received(1, "file:///tmp/a.png\r\n");
  EXPECT_EQ(read.status, Status::Copy);
  ASSERT_EQ(kinds(read), std::vector{FileDragKind::Enter});
  EXPECT_EQ(read.events[0].paths, Paths{"/tmp/a.png"});
  EXPECT_EQ(read.events[0].position, (DragPoint{7, 8}));  // where the pointer is now
  EXPECT_TRUE(tracker.owns(1));

  auto over = tracker.motion(1, true, {9, 10});
  EXPECT_FALSE(over.to_page);
  EXPECT_EQ(over.status, Status::Copy);
  ASSERT_EQ(kinds(over), std::vector{FileDragKind::Over});
  EXPECT_EQ(over.events[0].paths, Paths{"/tmp/a.png"});
  EXPECT_EQ(over.events[0].position, (DragPoint{9, 10}));

  auto left = tracker.leave(1);
  ASSERT_EQ(kinds(left), std::vector{FileDragKind::Leave});
  EXPECT_TRUE(left.events[0].paths.empty());
  EXPECT_FALSE(left.events[0].position.has_value());
  EXPECT_FALSE(tracker.tracks(1));

  // Coming back is a new enter, after reading the list again.
  EXPECT_TRUE(tracker.motion(1, true, {1, 1}).request_uri_list);
}

TEST(FileDragTracker, ADropOfFilesIsAcceptedAndEndsTheDrag) {
  FileDragTracker tracker;
  tracker.motion(1, true, {0, 0});
  tracker.uri_list_received(1, "file:///tmp/a.png\nfile:///tmp/b.png");
  auto dropped = tracker.drop(1, {30, 40});
  EXPECT_FALSE(dropped.to_page);
  ASSERT_EQ(kinds(dropped), std::vector{FileDragKind::Drop});
  EXPECT_EQ(dropped.events[0].paths, (Paths{"/tmp/a.png", "/tmp/b.png"}));
  EXPECT_EQ(dropped.events[0].position, (DragPoint{30, 40}));
  // finish is the answer to give the drag source: true for accepted files, false for a refused
  // drop, and empty when the tracker leaves the ending to someone else or to a later answer.
  EXPECT_EQ(dropped.finish, std::optional<bool>(true));
  EXPECT_FALSE(tracker.tracks(1));
}

TEST(FileDragTracker, DragsWithoutALocalFileStayThePages) {
  FileDragTracker tracker;
  // No URI list offered: the page's from the start.
  auto text = tracker.motion(1, false, {0, 0});
  EXPECT_TRUE(text.to_page);
  EXPECT_FALSE(text.request_uri_list);
  EXPECT_EQ(text.status, Status::Unchanged);
  EXPECT_TRUE(tracker.drop(1, {1, 1}).to_page);

  // A URI list of web addresses: handed back, with the motion WebKit missed replayed.
  tracker.motion(2, true, {0, 0});
  auto links = tracker.uri_list_received(2, "https://example.com/a.png\r\n");
  EXPECT_TRUE(links.replay_to_page);
  EXPECT_TRUE(links.events.empty());
  EXPECT_FALSE(tracker.owns(2));
  // The verdict is remembered for the rest of the drag, so later motions go straight to the page.
  EXPECT_TRUE(tracker.motion(2, true, {3, 3}).to_page);
  auto dropped = tracker.drop(2, {3, 3});
  EXPECT_TRUE(dropped.to_page);
  EXPECT_FALSE(dropped.finish.has_value());  // WebKit finishes its own drops
}

TEST(FileDragTracker, ADropWhileTheListIsReadWaitsForIt) {
  FileDragTracker files;
  files.motion(1, true, {0, 0});
  // The drop is neither passed on nor finished yet. Its position is kept, since the list may
  // arrive after the pointer has gone elsewhere.
  auto held = files.drop(1, {12, 13});
  EXPECT_FALSE(held.to_page);
  EXPECT_FALSE(held.finish.has_value());
  // The answer releases both events at once, enter before drop, so the page sees the same order as
  // in a slower drag.
  auto read = files.uri_list_received(1, "file:///tmp/late.png");
  EXPECT_EQ(kinds(read), (std::vector{FileDragKind::Enter, FileDragKind::Drop}));
  EXPECT_EQ(read.events[1].position, (DragPoint{12, 13}));
  EXPECT_EQ(read.finish, std::optional<bool>(true));
  EXPECT_FALSE(files.tracks(1));

  FileDragTracker links;
  links.motion(1, true, {0, 0});
  links.drop(1, {1, 1});
  // No list could be read. The drop was already withheld from the page, so nothing is replayed and
  // the drag has to be finished here as failed.
  auto refused = links.uri_list_received(1, std::nullopt);
  EXPECT_TRUE(refused.events.empty());
  EXPECT_FALSE(refused.replay_to_page);
  EXPECT_EQ(refused.finish, std::optional<bool>(false));
}

TEST(FileDragTracker, LateAnswersAndNewDragsAreSortedOut) {
  FileDragTracker tracker;
  tracker.motion(1, true, {0, 0});
  EXPECT_TRUE(tracker.leave(1).events.empty());  // it never entered for the page
  // The answer comes after its drag has left, so it must not bring that drag back or produce an
  // enter.
  EXPECT_TRUE(tracker.uri_list_received(1, "file:///tmp/a.png").events.empty());

  // A new drag while one was the page's files: the old one leaves first.
  tracker.motion(2, true, {0, 0});
  tracker.uri_list_received(2, "file:///tmp/a.png");
  // One reaction carries both the end of drag 2 and the list request for drag 3.
  auto next = tracker.motion(3, true, {0, 0});
  EXPECT_EQ(kinds(next), std::vector{FileDragKind::Leave});
  EXPECT_TRUE(next.request_uri_list);
  // Drag 3 is owned before its list has been read: owning means kept from the page, not known to
  // hold files.
  EXPECT_TRUE(tracker.owns(3));
  EXPECT_FALSE(tracker.owns(2));
}

// ---- a real drag under the virtual display ---------------------------------------------------

// XTest moves and presses the real (virtual) pointer, so the drag goes through the X server's
// drag-and-drop protocol as one from the file manager does. Loaded at run time, and without the
// Xlib headers (their macros clash with the test framework): only this test needs it.
struct XTest {
  using Motion = int (*)(void*, int, int, int, unsigned long);
  using Button = int (*)(void*, unsigned int, int, unsigned long);
  using XDisplayOf = void* (*)(GdkDisplay*);
  // Declared before the function pointers because members are initialised in declaration order and
  // the lookups below need the handle.
  void* library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  Motion motion = library != nullptr ? reinterpret_cast<Motion>(dlsym(library, "XTestFakeMotionEvent")) : nullptr;
  Button button = library != nullptr ? reinterpret_cast<Button>(dlsym(library, "XTestFakeButtonEvent")) : nullptr;
  // Looked up among the libraries already loaded, since GDK is linked in. It stays null where GDK
  // has no X11 backend.
  XDisplayOf xdisplay_of = reinterpret_cast<XDisplayOf>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
  ~XTest() {
    if (library != nullptr) dlclose(library);
  }
  bool usable() const { return motion != nullptr && button != nullptr && xdisplay_of != nullptr; }
  // Finding the symbols doesn't prove that X11 is in use, as one GDK build can hold several
  // backends; the type of the open display does. The type id is 0 until that backend has
  // registered it. GTK must be initialised first, because the default display is dereferenced.
  static bool on_x11() {
    const GType x11 = g_type_from_name("GdkX11Display");
    return x11 != 0 && g_type_is_a(G_OBJECT_TYPE(gdk_display_get_default()), x11);
  }
};

// Turns the main loop until done() holds or the time is up, and returns the final state of done().
// Each iteration blocks until some source is ready, so the 10 ms timer is what gets the condition
// and the deadline looked at again when nothing else happens.
template <class Done>
bool pump_until(Done done, int seconds = 60) {
  const auto deadline = g_get_monotonic_time() + seconds * G_TIME_SPAN_SECOND;
  const guint wake = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  return done();
}

// Waits while still serving the loop. A plain sleep would stall the drag, because source and
// target windows are both handled on this thread. The clock counts microseconds, so 60 ms is
// 60000.
void pump_for(int ms) {
  const auto until = g_get_monotonic_time() + ms * 1000;
  pump_until([&] { return g_get_monotonic_time() >= until; });
}

// What the page has reported, in order of arrival. The app_log handler appends while the test
// reads, so readers get copies taken under the lock and can inspect them without holding it.
struct Reports {
  std::vector<Json> items() const {
    std::scoped_lock lock(mutex);
    return values;
  }
  std::vector<Json> named(std::string_view name) const {
    std::vector<Json> out;
    for (const auto& item : items()) {
      if (item.value("name", "") == name) out.push_back(item["value"]);
    }
    return out;
  }
  mutable std::mutex mutex;
  std::vector<Json> values;  // guarded by mutex
};

// The page reports every shell drag event, the HTML drag events it gets, and whether it can
// read the dropped file through the asset scheme before and after the drop.
constexpr std::string_view kDropPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><script type="module" src="./assets/drop.js"></script></head>
<body style="margin:0;width:100vw;height:100vh;background:#36c"></body></html>
)";

// Listeners are in place before "ready" is sent, and "before" is awaited ahead of it, so a test
// that has seen "ready" can start dragging at once. Cancelling dragover is what lets an HTML drop
// happen at all. "after" is sent when the fetch started by a shell drop ends, so it follows
// "drop".
constexpr std::string_view kDropScript = R"(const q = window.__QUORVEL_INTERNALS__;
const file = new URLSearchParams(location.search).get('file');
function report(name, value) {
  return q.invoke('app_log', { level: 'info', message: JSON.stringify({ name: name, value: value }) });
}
async function status(path) {
  const answer = await fetch(q.convertFileSrc(path));
  return { status: answer.status, body: answer.status === 200 ? await answer.text() : '' };
}
async function run() {
  for (const kind of ['enter', 'over', 'drop', 'leave']) {
    await q.listen('quorvel://drag-' + kind, function (e) {
      report(kind, e.payload);
      if (kind === 'drop') status(e.payload.paths[0]).then(function (s) { report('after', s); });
    });
  }
  for (const type of ['dragenter', 'drop']) {
    document.addEventListener(type, function (e) { e.preventDefault(); report('html-' + type, true); });
  }
  document.addEventListener('dragover', function (e) { e.preventDefault(); });
  await report('before', await status(file));
  await report('ready', true);
}
run().catch(function (e) { report('error', String(e && e.message || e)); });
)";

// What the source window hands out when asked.
struct SourceData {
  std::vector<std::string> uris;
};

// Reads the list at each request, so changing `uris` between drags changes what the next one
// offers. The pointers borrow the strings for the duration of the call, and GTK finds the end of
// the array by the closing null.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user_data) {
  const auto& source = *static_cast<SourceData*>(user_data);
  std::vector<gchar*> uris;
  for (const auto& uri : source.uris) uris.push_back(const_cast<gchar*>(uri.c_str()));
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

class FileDropDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here still runs TearDown, which therefore has to cope with a fixture whose pointers
    // are all null.
    if (!quorvel::testing::init_gtk_for_test()) GTEST_SKIP() << "no display (DISPLAY unset)";
    auto registry = commands::build_command_registry();
    // Replaces the logging command so that the page's messages land in the reports. The handler
    // holds its own shared_ptr, and text that isn't JSON is kept as a plain string so that nothing
    // is lost.
    registry.replace(
        "app_log",
        [reports = reports_](std::string, std::string message, std::optional<std::string>) {
          auto parsed = parse_json_text(message);
          std::scoped_lock lock(reports->mutex);
          reports->values.push_back(parsed ? *parsed : Json(message));
          return Json(nullptr);
        },
        commands::Key<std::string>{"level"}, commands::Key<std::string>{"message"},
        commands::Opt<std::string>{"target"});
    dispatcher_ = std::make_unique<commands::Dispatcher>(std::move(registry), runtime_);
    auto assets = std::make_shared<shell::BuiltinAssetSource>();
    assets->put("/drop.html", std::string(kDropPage));
    assets->put("/assets/drop.js", std::string(kDropScript));
    // The root callback names one folder, "project" under the temporary directory. The dropped
    // file lies beside it in "elsewhere", so only the drop can make it readable.
    core_ = std::make_unique<shell::ShellCore>(
        *dispatcher_, runtime_,
        shell::ShellSeams{.dialogs = std::make_shared<quorvel::testing::FakeDialogs>(),
                          .opener = std::make_shared<quorvel::testing::FakeOpener>(),
                          .clipboard = std::make_shared<quorvel::testing::FakeClipboard>(),
                          .tray = std::make_shared<quorvel::testing::FakeTrayHost>()},
        assets, [root = temp_ / "project"] { return std::vector<fs::path>{root}; },
        [](std::string_view, std::string_view command) { return command.starts_with("plugin:event|"); });
  }

  // Torn down from user to used: the desktop shell refers to the core, and the core to the
  // dispatcher. The source window goes first, as its signal handler points at source_.
  void TearDown() override {
    if (source_window_ != nullptr) gtk_widget_destroy(source_window_);
    desktop_.reset();
    core_.reset();
    dispatcher_.reset();
  }

  // A window of the test's own at the left of the screen, offering `source_` as a URI list.
  void make_source_window() {
    source_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(source_window_), 200, 200);
    gtk_window_move(GTK_WINDOW(source_window_), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source_window_), box);
    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    // Drags start with button 1, the one button() presses. URI lists are the sole target on offer,
    // so both the file drag and the link drag look alike until the list is read.
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1,
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), &source_);
    gtk_widget_show_all(source_window_);
  }

  // Finds the GTK window behind a shell window by its title; untitled windows are passed over and
  // null means no match. The list belongs to the caller but the widgets in it do not, so only the
  // list is freed.
  GtkWidget* toplevel_titled(std::string_view title) {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* it = all; it != nullptr; it = it->next) {
      const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
      if (t != nullptr && title == t) found = GTK_WIDGET(it->data);
    }
    g_list_free(all);
    return found;
  }

  // Takes screen coordinates; -1 means the screen the pointer is on. Xlib buffers requests, so
  // without the flush the server might not see the move yet, and the short pump lets GTK and
  // WebKit react before the next step.
  void move_to(int x, int y) {
    xtest_.motion(xdisplay(), -1, x, y, 0);
    gdk_display_flush(gdk_display_get_default());
    pump_for(60);
  }
  void button(bool press) {
    xtest_.button(xdisplay(), 1, press ? 1 : 0, 0);
    gdk_display_flush(gdk_display_get_default());
    pump_for(60);
  }
  void* xdisplay() const { return xtest_.xdisplay_of(gdk_display_get_default()); }

  // Presses on the source window and drags past the toolkit's threshold, ending over (x, y).
  void start_drag_to(int x, int y) {
    // The steps go to x = 110, 120, 130 and 140, all still inside the 200-pixel source window, so
    // the drag begins there before the jump to the target. The button stays down: the caller must
    // release it.
    move_to(100, 100);
    button(true);
    for (int step = 1; step <= 4; ++step) move_to(100 + step * 10, 100);
    move_to(x, y);
  }

  quorvel::testing::TempDir temp_{"file-drops"};
  // Declared before the dispatcher and the core, so it is destroyed after them; both hold a
  // reference to it.
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "fd"}};
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<shell::ShellCore> core_;
  std::unique_ptr<DesktopShell> desktop_;
  GtkWidget* source_window_ = nullptr;
  SourceData source_;
  XTest xtest_;
};

TEST_F(FileDropDesktopTest, FilesDraggedFromAnotherWindowReachThePageAsShellEventsAndBecomeReadable) {
  // Checked before any pointer is faked: XTest calls need the X display behind GDK.
  ASSERT_TRUE(XTest::on_x11()) << "the virtual display is an X server";
  ASSERT_TRUE(xtest_.usable()) << "libXtst.so.6 is needed";

  // Outside every allowed root: readable only once dropped.
  const auto dropped = temp_ / "elsewhere" / "a b.txt";
  quorvel::testing::write_text(dropped, "dropped text");
  gchar* uri = g_filename_to_uri(dropped.c_str(), nullptr, nullptr);
  // The web address rides along to show that a mixed list is still a file drag and that the
  // address is left out of the paths.
  source_.uris = {uri, "https://example.com/not-a-file.png"};
  g_free(uri);

  desktop_ = std::make_unique<DesktopShell>(*core_, temp_ / "website-data");
  core_->attach_front_door(desktop_.get());
  // The path goes to the page in the query, percent-encoded so that its space and slashes survive;
  // the script reads it back as `file`.
  auto main = core_->create_window(shell::WindowOptions{.label = "main",
                                                        .url = "drop.html?file=" + percent_encode(dropped.string()),
                                                        .title = "drop target",
                                                        .width = 600,
                                                        .height = 400,
                                                        .min_width = {},
                                                        .min_height = {}});
  ASSERT_TRUE(main.has_value()) << main.error();
  GtkWidget* target = toplevel_titled("drop target");
  ASSERT_NE(target, nullptr);
  // Clear of the source window, which covers x from 0 to 200, so each pointer position is over one
  // window at most.
  gtk_window_move(GTK_WINDOW(target), 400, 0);
  make_source_window();
  // Also stops on "error", so a broken script fails at once with its message instead of using up
  // the whole minute.
  ASSERT_TRUE(pump_until([&] { return !reports_->named("ready").empty() || !reports_->named("error").empty(); }))
      << Json(reports_->items()).dump();
  ASSERT_TRUE(reports_->named("error").empty()) << Json(reports_->items()).dump();
  EXPECT_EQ(reports_->named("before").at(0)["status"], 403);

  GtkWidget* view = gtk_bin_get_child(GTK_BIN(target));
  int view_x = 0;
  int view_y = 0;
  // The pointer is moved in screen coordinates while the events report positions within the view,
  // so the view's origin is added to each move below.
  gdk_window_get_origin(gtk_widget_get_window(view), &view_x, &view_y);
  const int scale = gtk_widget_get_scale_factor(view);

  // In, out again, back in, and dropped.
  start_drag_to(view_x + 50, view_y + 60);
  // Each move waits for its report before the next. The list is read asynchronously, and a quicker
  // pointer could merge or skip the events being checked.
  ASSERT_TRUE(pump_until([&] { return !reports_->named("enter").empty(); }, 10)) << Json(reports_->items()).dump();
  move_to(view_x + 80, view_y + 90);
  ASSERT_TRUE(pump_until([&] { return !reports_->named("over").empty(); }, 10)) << Json(reports_->items()).dump();
  // Back over the source window with the button still held, which leaves the target without ending
  // the drag.
  move_to(150, 150);
  ASSERT_TRUE(pump_until([&] { return !reports_->named("leave").empty(); }, 10)) << Json(reports_->items()).dump();
  move_to(view_x + 100, view_y + 120);
  ASSERT_TRUE(pump_until([&] { return reports_->named("enter").size() == 2; }, 10)) << Json(reports_->items()).dump();
  move_to(view_x + 110, view_y + 130);
  button(false);
  ASSERT_TRUE(pump_until([&] { return !reports_->named("after").empty(); }, 10)) << Json(reports_->items()).dump();
  // Gives surplus events time to arrive, so the exact counts below would catch a second drop or
  // leave.
  pump_for(300);

  const Json expected_paths = Json::array({dropped.string()});
  const auto enters = reports_->named("enter");
  EXPECT_EQ(enters[0]["paths"], expected_paths);
  // Positions are relative to the view and in physical pixels: the move to view_x + 50 is reported
  // as 50 at scale 1.
  EXPECT_EQ(enters[0]["position"], (Json{{"x", 50 * scale}, {"y", 60 * scale}}));
  // The motion at (50, 60) went into the enter, so the first over belongs to the next move, at
  // (80, 90).
  EXPECT_EQ(reports_->named("over").at(0)["position"], (Json{{"x", 80 * scale}, {"y", 90 * scale}}));
  EXPECT_EQ(reports_->named("over").at(0)["paths"], expected_paths);
  const auto drops = reports_->named("drop");
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0]["paths"], expected_paths);
  EXPECT_EQ(drops[0]["position"], (Json{{"x", 110 * scale}, {"y", 130 * scale}}));
  // The toolkit's leave before the drop is not passed on: one leave, from moving out.
  EXPECT_EQ(reports_->named("leave"), (std::vector<Json>{Json::parse(R"({"paths":[],"position":null})")}));
  // WebKit never saw the file drag, so the page had no HTML drop of it.
  EXPECT_TRUE(reports_->named("html-dragenter").empty());
  EXPECT_TRUE(reports_->named("html-drop").empty());
  // The same path answered 403 before the drag and is still outside the allowed root; being
  // dropped is what opened it.
  EXPECT_EQ(reports_->named("after").at(0), (Json{{"status", 200}, {"body", "dropped text"}}));

  // A drag with web addresses only stays WebKit's: HTML events, no shell event.
  source_.uris = {"https://example.com/page"};
  // The reports are not cleared, so the shell events of the first drag are still counted below:
  // two enters and one drop must stay as they were.
  start_drag_to(view_x + 60, view_y + 60);
  ASSERT_TRUE(pump_until([&] { return !reports_->named("html-dragenter").empty(); }, 10))
      << Json(reports_->items()).dump();
  // A further motion over the page before the release, so that WebKit has handled a dragover and
  // accepted the drop.
  move_to(view_x + 70, view_y + 70);
  button(false);
  ASSERT_TRUE(pump_until([&] { return !reports_->named("html-drop").empty(); }, 10)) << Json(reports_->items()).dump();
  EXPECT_EQ(reports_->named("enter").size(), 2u);
  EXPECT_EQ(reports_->named("drop").size(), 1u);
}

}  // namespace
}  // namespace quorvel::shell::desktop
