// The desktop front door end to end: real WebKitGTK windows over the real shell core and
// dispatcher, a test page that invokes, listens and reads local files, and the refusals that
// matter. Needs a display (display_tests.cmake gives it one).
#include "shell/desktop/webview_shell.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/registry.hpp"
#include "core/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "core/web_address.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/temp_dir.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk_test_support.hpp"
#include "shell/local_files.hpp"

namespace quorvel::shell::desktop {
namespace {

using quorvel::testing::TempDir;
using quorvel::testing::write_text;

// Turns the main loop until done() holds; WebKit starts helper processes, so the budget is
// generous. The timeout source only wakes the loop to look again.
template <class Done>
bool pump_until(Done done, int seconds = 60) {
  // GLib's monotonic clock counts microseconds, so the default of 60 puts the deadline 60,000,000
  // units ahead. A change of the wall clock does not move it.
  const auto deadline = g_get_monotonic_time() + seconds * G_TIME_SPAN_SECOND;
  // The loop below passes TRUE, which lets an iteration block until some source is ready. Without
  // this 20 ms tick, a flag set by another thread, or the deadline itself, could go unnoticed
  // while the loop sleeps. G_SOURCE_CONTINUE keeps the tick installed until it is removed by id.
  const guint wake = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  // The tick would otherwise outlive this call, and each further wait would add another one to the
  // default context.
  g_source_remove(wake);
  // Asked once more after the loop, so a condition that came true during the last iteration still
  // counts even if the deadline passed meanwhile. done() is therefore called repeatedly and has to
  // tolerate that.
  return done();
}

// The opener seam is called from a worker; the test reads it on the main thread.
class LockedOpener final : public platform::Opener {
 public:
  // The lock is held across the call into the fake, so a recording in progress cannot overlap the
  // copy that urls() takes.
  std::expected<void, std::string> open_url(std::string_view url) override {
    std::scoped_lock lock(mutex_);
    return fake_.open_url(url);
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    std::scoped_lock lock(mutex_);
    return fake_.open_path(path);
  }
  // Returns a copy made under the lock. The test can compare or print it while a worker appends
  // further addresses.
  std::vector<std::string> urls() const {
    std::scoped_lock lock(mutex_);
    return fake_.urls;
  }

 private:
  mutable std::mutex mutex_;
  quorvel::testing::FakeOpener fake_;
};

// What the page reports through `app_log` (replaced), in order.
struct Reports {
  // Hands out a copy, so callers loop over a stable list while the `app_log` handler keeps
  // appending. Code that already holds the mutex must not call this: std::mutex cannot be locked
  // twice by one thread.
  std::vector<Json> items() const {
    std::scoped_lock lock(mutex);
    return values;
  }
  // Takes its snapshot through items() and holds no lock while counting. It expects JSON objects,
  // the form that report() in the page scripts sends.
  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& item : items()) n += item.value("name", "") == name ? 1 : 0;
    return n;
  }
  mutable std::mutex mutex;
  std::vector<Json> values;  // guarded by mutex
};

// The page runs once per load: it reports what it saw, then reloads itself once, so the second
// report shows that a reloaded page gets answers and events again.
constexpr std::string_view kTestPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>desktop test</title>
<script type="module" src="./assets/desktop-test.js"></script></head>
<body style="background:#2a6;color:#fff;font:32px sans-serif"><p id="status">desktop shell test</p></body></html>
)";

// The listener is registered before `get_init_error` is invoked, because that command emits its
// event before it answers. sessionStorage survives location.reload(), so the first load reports
// its results and reloads, while the second finds the mark and goes on. Two nested animation
// frames let one frame pass before `painted` is reported. The https navigation comes last, after
// every report has been awaited.
constexpr std::string_view kTestScript = R"(const q = window.__QUORVEL_INTERNALS__;
const params = new URLSearchParams(location.search);
function report(name, value) {
  return q.invoke('app_log', { level: 'info', message: JSON.stringify({ name: name, value: value }) });
}
async function run() {
  const seen = {};
  seen.label = q.metadata.currentWindow.label;
  seen.inline = await q.invoke('media_calculate_frame_count', { durationSeconds: 2, fps: 24 });
  let heard;
  const event = new Promise(function (resolve) { heard = resolve; });
  await q.listen('resource://progress', function (e) { heard(e.payload); });
  seen.task = await q.invoke('get_init_error');
  seen.event = await event;
  try { await q.invoke('plugin:window|destroy', {}); seen.acl = 'allowed'; } catch (e) { seen.acl = e; }
  const inside = await fetch(q.convertFileSrc(params.get('inside')), { headers: { Range: 'bytes=2-5' } });
  seen.inside = { status: inside.status, range: inside.headers.get('Content-Range'), body: await inside.text() };
  const outside = await fetch(q.convertFileSrc(params.get('outside')));
  seen.outside = outside.status;
  const beyond = await fetch(q.convertFileSrc(params.get('inside')), { headers: { Range: 'bytes=20-' } });
  seen.beyond = { status: beyond.status, range: beyond.headers.get('Content-Range') };
  seen.missing = (await fetch(q.convertFileSrc(params.get('missing')))).status;
  seen.escape = (await fetch(q.convertFileSrc(params.get('escape')))).status;
  await report('results', seen);
  if (!sessionStorage.getItem('reloaded')) {
    sessionStorage.setItem('reloaded', '1');
    location.reload();
    return;
  }
  document.getElementById('status').textContent = 'desktop shell test: done';
  await new Promise(function (r) { requestAnimationFrame(function () { requestAnimationFrame(r); }); });
  await report('painted', true);
  // A web address leaves through the opener; the window stays on its page.
  location.href = 'https://example.com/from-the-page';
}
run().catch(function (e) { report('error', String(e && e.message || e)); });
)";

// One page serves both roles of the storage test; the `mode` in its query string chooses whether
// the script writes or reads.
constexpr std::string_view kStoragePage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><script type="module" src="./assets/storage.js"></script></head><body></body></html>
)";

// `stored` is reported after setItem has returned, so a test that has seen it may open a reader.
// Any mode other than `write` reads, and a missing key is reported as null rather than left out.
constexpr std::string_view kStorageScript = R"(const q = window.__QUORVEL_INTERNALS__;
const mode = new URLSearchParams(location.search).get('mode');
function report(name, value) {
  return q.invoke('app_log', { level: 'info', message: JSON.stringify({ name: name, value: value }) });
}
if (mode === 'write') {
  localStorage.setItem('quorvel.test', 'kept');
  report('stored', true);
} else {
  report('read', localStorage.getItem('quorvel.test'));
}
)";

// Builds the real core and dispatcher around fake dialogs, clipboard, tray and opener. It stops
// short of the desktop shell: a test either makes its own DesktopShell and attaches it, or lets
// run_desktop work on the core.
class DesktopShellTest : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves this method early with the dispatcher and core still null. TearDown runs
  // even then, so it has to cope with empty pointers.
  void SetUp() override {
    if (!quorvel::testing::init_gtk_for_test()) GTEST_SKIP() << "no display (DISPLAY unset)";
    std::filesystem::create_directories(temp_ / "logs");
    ASSERT_TRUE(install_log_output(temp_ / "logs", "desktop").has_value());
    auto registry = commands::build_command_registry();
    // The event goes out before the return value exists. A page that listened only after invoking
    // would miss it, which is why the test script awaits its listen call first.
    registry.replace(
        "get_init_error",
        [](std::shared_ptr<commands::AppHandle> app) {
          app->emit("resource://progress",
                    Json{{"name", "ffmpeg"}, {"phase", "done"}, {"progress", 100}, {"message", "desktop"}});
          return Json("task-ok");
        },
        commands::AppParam{});
    // The handler owns a share of the Reports object, so a late report from a page still has
    // somewhere to go. Level and target are accepted to match the call but ignored.
    registry.replace(
        "app_log",
        [reports = reports_](std::string, std::string message, std::optional<std::string>) {
          // Parsing happens before the lock is taken, so the mutex covers just the append. Text
          // that is not JSON is kept as a JSON string instead of being dropped.
          auto parsed = parse_json_text(message);
          std::scoped_lock lock(reports->mutex);
          reports->values.push_back(parsed ? *parsed : Json(message));
          return Json(nullptr);
        },
        commands::Key<std::string>{"level"}, commands::Key<std::string>{"message"},
        commands::Opt<std::string>{"target"});
    // The registry is moved into the dispatcher here, so replacements have to be made above this
    // line.
    dispatcher_ = std::make_unique<commands::Dispatcher>(std::move(registry), runtime_);
    auto assets = std::make_shared<shell::BuiltinAssetSource>();
    // Assets are keyed with a leading slash, while windows are opened with relative addresses such
    // as `test.html`. The script keys match the `./assets/...` references inside the two pages.
    assets->put("/test.html", std::string(kTestPage));
    assets->put("/assets/desktop-test.js", std::string(kTestScript));
    assets->put("/storage.html", std::string(kStoragePage));
    assets->put("/assets/storage.js", std::string(kStorageScript));
    // The core is given the dispatcher and runtime by reference, so both must outlive it. The
    // opener is the one seam the fixture also keeps, because a test reads back what was opened.
    core_ = std::make_unique<shell::ShellCore>(
        *dispatcher_, runtime_,
        shell::ShellSeams{.dialogs = std::make_shared<quorvel::testing::FakeDialogs>(),
                          .opener = opener_,
                          .clipboard = std::make_shared<quorvel::testing::FakeClipboard>(),
                          .tray = std::make_shared<quorvel::testing::FakeTrayHost>()},
        assets, [root = temp_ / "files"] { return std::vector<std::filesystem::path>{root}; },
        // Events and application facts for everyone; window operations for nobody.
        [](std::string_view, std::string_view command) {
          // `plugin:event|listen` passes, while `plugin:window|destroy` matches neither prefix and
          // produces the refusal text the page reports. Application commands such as
          // `media_calculate_frame_count` match neither prefix as well and still answer, so this
          // result does not decide about them.
          return command.starts_with("plugin:event|") || command.starts_with("plugin:app|");
        });
  }

  // Takes things down in the reverse order of their making: the shell refers to the core, and the
  // core to the dispatcher. The log output goes last, so messages written while the others close
  // still have a destination.
  void TearDown() override {
    desktop_.reset();  // windows and the web context go before the core
    core_.reset();
    dispatcher_.reset();
    remove_log_output();
  }
  // Reads the whole file anew on each call, so a wait that polls it sees lines added since the
  // last look.
  std::string log_text() const { return quorvel::testing::read_text(temp_ / "logs" / "desktop.log"); }

  // Creates the files the page will ask for and packs their paths into the query. The clip holds
  // ten digits, so each byte equals its offset and a range can be checked by eye. `elsewhere` is a
  // sibling of `files`, the one folder the core is given as a root.
  std::string test_page_url() {
    write_text(temp_ / "files" / "clip.bin", "0123456789");
    write_text(temp_ / "elsewhere" / "secret.txt", "secret");
    // A folder inside the root that links out of it, reached through `..` after a missing folder.
    std::error_code ec;
    std::filesystem::create_directory_symlink(temp_ / "elsewhere", temp_ / "files" / "linkout", ec);
    // Each path is percent-encoded so that its characters cannot end or split a query value.
    // Joining paths does not normalise them, so `escape` keeps its `..`: tidied as text it would
    // become files/linkout/secret.txt, which exists, whereas a real walk stops at `no-such-dir`.
    return "test.html?inside=" + percent_encode((temp_ / "files" / "clip.bin").string()) +
           "&outside=" + percent_encode((temp_ / "elsewhere" / "secret.txt").string()) +
           "&missing=" + percent_encode((temp_ / "files" / "absent.bin").string()) +
           "&escape=" + percent_encode((temp_ / "files" / "no-such-dir" / ".." / "linkout" / "secret.txt").string());
  }

  // Members are destroyed in reverse order of declaration, so the folder and the runtime outlast
  // everything below that uses them.
  TempDir temp_{"desktop"};
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "dt"}};
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::shared_ptr<LockedOpener> opener_ = std::make_shared<LockedOpener>();
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<shell::ShellCore> core_;
  // Stays null in the RunDesktop tests, which hand just the core to run_desktop.
  std::unique_ptr<DesktopShell> desktop_;
};

// The page's script does the work here. The test keeps the main loop turning, then judges the
// collected reports, the opener's list, a snapshot and the log.
TEST_F(DesktopShellTest, PageInvokesListensReadsFilesAndIsRefusedWhatItMayNotDo) {
  desktop_ = std::make_unique<DesktopShell>(*core_, temp_ / "website-data");
  // Attached before the first window is asked for, because the core creates its windows through
  // the front door.
  core_->attach_front_door(desktop_.get());
  auto main = core_->create_window(shell::WindowOptions{.label = "main",
                                                        .url = test_page_url(),
                                                        .title = "desktop test",
                                                        .width = 640,
                                                        .height = 480,
                                                        .min_width = {},
                                                        .min_height = {}});
  ASSERT_TRUE(main.has_value()) << main.error();

  // A second window with the same label is refused by the core, before the toolkit is asked.
  auto duplicate = core_->create_window(
      shell::WindowOptions{.label = "main", .url = "index.html", .title = "", .min_width = {}, .min_height = {}});
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error(), "a window with label `main` already exists");

  // `painted` is sent only on the second load and after both `results` reports, so seeing it means
  // the page ran through. Waiting for `error` as well ends a failed run at once instead of after
  // the full 60 seconds.
  ASSERT_TRUE(pump_until([&] { return reports_->count("painted") == 1 || reports_->count("error") > 0; }))
      << "the page did not finish; reports so far: " << Json(reports_->items()).dump();
  ASSERT_EQ(reports_->count("error"), 0u) << Json(reports_->items()).dump();

  // Both loads of the page (the second after its reload) saw the same.
  std::vector<Json> results;
  for (const auto& item : reports_->items()) {
    if (item.value("name", "") == "results") results.push_back(item["value"]);
  }
  ASSERT_EQ(results.size(), 2u);
  for (const auto& seen : results) {
    SCOPED_TRACE(seen.dump());
    EXPECT_EQ(seen["label"], "main");
    EXPECT_EQ(seen["inline"], 49);  // 2 s at 24 fps, the closing frame included
    EXPECT_EQ(seen["task"], "task-ok");
    // Must equal, field by field, the payload that the replaced `get_init_error` emits in SetUp.
    EXPECT_EQ(seen["event"], (Json{{"name", "ffmpeg"}, {"phase", "done"}, {"progress", 100}, {"message", "desktop"}}));
    EXPECT_EQ(seen["acl"], "Command plugin:window|destroy not allowed by ACL");
    // Both ends of a range are inclusive: `bytes=2-5` covers offsets 2, 3, 4 and 5, four of the
    // ten bytes.
    EXPECT_EQ(seen["inside"], (Json{{"status", 206}, {"range", "bytes 2-5/10"}, {"body", "2345"}}));
    // A file outside the roots answers 403. The two cases below lie under the root by their path
    // but cannot be reached, and answer 404.
    EXPECT_EQ(seen["outside"], 403);
    // The clip's last offset is 9, so a range starting at 20 selects nothing. The answer then
    // carries the size alone, with `*` in place of the range.
    EXPECT_EQ(seen["beyond"], (Json{{"status", 416}, {"range", "bytes */10"}}));
    EXPECT_EQ(seen["missing"], 404);
    EXPECT_EQ(seen["escape"], 404);
  }

  // The https navigation went to the opener and the window kept its page.
  ASSERT_TRUE(pump_until([&] { return !opener_->urls().empty(); })) << "the opener was never asked";
  // Comparing the whole list also shows that no other address was opened during either load.
  EXPECT_EQ(opener_->urls(), std::vector<std::string>{"https://example.com/from-the-page"});

  const auto png = std::filesystem::path(QUORVEL_BINARY_DIR) / "test-artifacts" / "desktop-shell.png";
  // A picture left by an earlier run would let the size check below pass without a new snapshot.
  std::filesystem::remove(png);
  // The outer optional tells whether the callback has run, the inner expected whether saving
  // worked. The wait looks at the first, and the assertion after it at the second.
  std::optional<std::expected<void, std::string>> saved;
  desktop_->save_snapshot("main", png, [&](std::expected<void, std::string> done) { saved = std::move(done); });
  ASSERT_TRUE(pump_until([&] { return saved.has_value(); }));
  ASSERT_TRUE(saved->has_value()) << saved->error();
  EXPECT_GT(std::filesystem::file_size(png), 0u);

  // The cold-start measurement reads this line.
  EXPECT_TRUE(pump_until([&] { return log_text().find("first paint of window main after ") != std::string::npos; }))
      << log_text();

  // Destroying the window tells the core.
  ASSERT_TRUE((*main)->destroy().has_value());
  // The core drops the window once the loop has turned, not necessarily by the time destroy()
  // returns, hence the wait.
  ASSERT_TRUE(pump_until([&] { return core_->window("main") == nullptr; }));
}

// Reads the stored value twice: from another window of the same shell, then from a window of a new
// shell over the same folder.
TEST_F(DesktopShellTest, LocalStorageIsSharedBetweenWindowsAndSurvivesARestart) {
  const auto data_dir = temp_ / "website-data";
  auto open_page = [&](std::string label, std::string mode) {
    // The window is never shown, yet its page loads and its script runs, which is all this test
    // needs.
    auto made = core_->create_window(shell::WindowOptions{.label = std::move(label),
                                                          .url = "storage.html?mode=" + mode,
                                                          .title = "",
                                                          .min_width = {},
                                                          .min_height = {},
                                                          .visible = false});
    ASSERT_TRUE(made.has_value()) << made.error();
  };
  desktop_ = std::make_unique<DesktopShell>(*core_, data_dir);
  core_->attach_front_door(desktop_.get());
  open_page("writer", "write");
  // The reader is opened only after the write is confirmed; otherwise it could look before the key
  // exists.
  ASSERT_TRUE(pump_until([&] { return reports_->count("stored") == 1; }));
  open_page("reader", "read");
  ASSERT_TRUE(pump_until([&] { return reports_->count("read") == 1; }));

  // As after a restart: a new shell over the same website data.
  core_->attach_front_door(nullptr);
  // The core holds a plain pointer to its front door, so it is detached above before the shell
  // behind that pointer is destroyed.
  desktop_.reset();
  desktop_ = std::make_unique<DesktopShell>(*core_, data_dir);
  core_->attach_front_door(desktop_.get());
  // A fresh label keeps this step independent of whether the closed windows' labels are free
  // again.
  open_page("after-restart", "read");
  // The first reader's report is still in the list, so the new one makes two.
  ASSERT_TRUE(pump_until([&] { return reports_->count("read") == 2; }));

  std::vector<Json> read;
  for (const auto& item : reports_->items()) {
    if (item.value("name", "") == "read") read.push_back(item["value"]);
  }
  // A value that was not found would show up here as null and fail the comparison.
  EXPECT_EQ(read, (std::vector<Json>{"kept", "kept"}));
}

TEST_F(DesktopShellTest, WindowOperationsFromAWorkerRunOnTheMainThread) {
  desktop_ = std::make_unique<DesktopShell>(*core_, temp_ / "website-data");
  core_->attach_front_door(desktop_.get());
  auto made = core_->create_window(shell::WindowOptions{
      .label = "worker-driven", .url = "index.html", .title = "", .min_width = {}, .min_height = {}, .visible = false});
  ASSERT_TRUE(made.has_value());
  auto window = *made;

  // These vectors have no lock: the worker alone writes them, and the main thread reads them after
  // join(). Only `done` is shared while both threads run.
  std::vector<std::string> failures;
  std::vector<bool> visibility;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Failures are collected with the name of the operation and compared on the main thread later,
    // so one failing call does not end the sequence.
    auto note = [&](std::string_view what, std::expected<void, std::string> r) {
      if (!r) failures.push_back(std::string(what) + ": " + r.error());
    };
    visibility.push_back(window->is_visible());
    note("show", window->show());
    visibility.push_back(window->is_visible());
    note("set_title", window->set_title("from a worker"));
    note("set_size", window->set_size(500, 400));
    note("center", window->center());
    note("set_skip_taskbar", window->set_skip_taskbar(true));
    note("set_theme dark", window->set_theme(platform::WindowTheme::Dark));
    note("set_theme system", window->set_theme(std::nullopt));
    note("hide", window->hide());
    visibility.push_back(window->is_visible());
    done = true;
  });
  // The window operations are carried out by this thread's loop, so it has to turn while the
  // worker waits for them. Joining first would leave each thread waiting for the other. The
  // outcome is asserted only after the join, since destroying a joinable std::thread terminates
  // the process.
  const bool finished = pump_until([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(failures, std::vector<std::string>{});
  // Created hidden, then shown, then hidden again, each state read from the worker.
  EXPECT_EQ(visibility, (std::vector<bool>{false, true, false}));

  // Once destroyed, operations report it instead of touching a dead widget.
  ASSERT_TRUE(window->destroy().has_value());
  ASSERT_TRUE(pump_until([&] { return core_->window("worker-driven") == nullptr; }));
  auto late = window->show();
  // `window` is the test's own handle and can still be called after the core has forgotten the
  // label.
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "window `worker-driven` has been destroyed");
}

TEST(DesktopNavigation, AppPagesStayWebMailAndPhoneLinksLeaveTheRestIsRefused) {
  struct Case {
    std::string_view uri;
    bool new_window;
    NavigationVerdict verdict;
  };
  constexpr Case cases[] = {
      {"quorvel-app://localhost/index.html?view=player", false, NavigationVerdict::Allow},
      {"QUORVEL-APP://LOCALHOST/index.html", false, NavigationVerdict::Allow},
      {"quorvel-app://localhost/index.html", true,
       NavigationVerdict::Refuse},  // windows come from create_webview_window
      {"quorvel-app://localhost.evil/index.html", false, NavigationVerdict::Refuse},
      {"quorvel-app://other/index.html", false, NavigationVerdict::Refuse},
      {"https://example.com/", false, NavigationVerdict::OpenExternally},
      {"HTTP://example.com/", true, NavigationVerdict::OpenExternally},
      {"mailto:someone@example.com", true, NavigationVerdict::OpenExternally},
      {"tel:+861012345678", false, NavigationVerdict::OpenExternally},
      {"about:blank", false, NavigationVerdict::Allow},
      {"about:blank", true, NavigationVerdict::Refuse},
      {"file:///etc/passwd", false, NavigationVerdict::Refuse},
      {"asset://localhost/%2Fetc%2Fpasswd", false, NavigationVerdict::Refuse},
      {"javascript:alert(1)", false, NavigationVerdict::Refuse},
      {"quorvel://open", false, NavigationVerdict::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(decide_navigation(c.uri, c.new_window), c.verdict);
  }
  // A leading slash makes no difference: both forms end up with exactly one slash after the host.
  EXPECT_EQ(app_page_uri("index.html?view=player"), "quorvel-app://localhost/index.html?view=player");
  EXPECT_EQ(app_page_uri("/index.html"), "quorvel-app://localhost/index.html");
}

// run_desktop blocks until the program is asked to exit, so the callback itself requests that.
// Were it not run, the call would have nothing here to end it.
TEST_F(DesktopShellTest, RunDesktopRunsSetupWithTheMainWindowHiddenAndReturnsTheExitCode) {
  bool ready_ran = false;
  bool main_hidden_during_setup = false;
  const int code = run_desktop(DesktopOptions{.website_data_dir = temp_ / "website-data",
                                              .main_window = shell::WindowOptions{.label = "main",
                                                                                  .url = "index.html",
                                                                                  .title = "",
                                                                                  .min_width = 900,
                                                                                  .min_height = 600,
                                                                                  .visible = true},
                                              .on_ready = [&]() -> std::expected<void, std::string> {
                                                ready_ran = true;
                                                auto main = core_->window("main");
                                                // The options ask for a visible window, yet setup
                                                // must find it existing and still hidden.
                                                main_hidden_during_setup = main != nullptr && !main->is_visible();
                                                // The code given here comes back as run_desktop's
                                                // return value; 7 cannot be confused with success or
                                                // with the 1 of a failed setup.
                                                core_->request_exit(7);
                                                return {};
                                              }},
                               *core_);
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(ready_ran);
  EXPECT_TRUE(main_hidden_during_setup);
  EXPECT_EQ(core_->window("main"), nullptr);  // the windows went with the loop
}

// The callback requests no exit; its error alone has to make run_desktop return. The default for
// visibility is left as it is.
TEST_F(DesktopShellTest, RunDesktopReturnsOneWhenSetupFails) {
  const int code = run_desktop(
      DesktopOptions{.website_data_dir = temp_ / "website-data",
                     .main_window =
                         shell::WindowOptions{
                             .label = "main", .url = "index.html", .title = "", .min_width = {}, .min_height = {}},
                     .on_ready = []() -> std::expected<void, std::string> { return std::unexpected("no database"); }},
      *core_);
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace quorvel::shell::desktop
