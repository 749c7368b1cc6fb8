// Invoke round trip in the desktop shell, measured where the user feels it: in the page, with
// performance.now() around each `invoke` (page -> script message -> dispatcher -> evaluated
// answer -> promise settled). A trivial inline command and a trivial task command, each invoked
// sequentially after a warm-up; the page reports the figures back through a replaced `app_log`.
// Needs a display: run it under `xvfb-run -a` (see bench/README.md).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/dispatch.hpp"
#include "commands/registry.hpp"
#include "core/runtime/runtime.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/temp_dir.hpp"
#include "platform/gtk/main_thread.hpp"
#include "shell/desktop/webview_shell.hpp"

namespace {

using namespace quorvel;

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>invoke bench</title>
<script type="module" src="./assets/bench.js"></script></head><body><p>invoke bench</p></body></html>
)";

// WebKit coarsens the page's clock (performance.now() steps by 1 ms here), so single invokes
// cannot be timed in the page: the invokes run in back-to-back batches of 10, each batch timed as
// a whole, and the median and p95 are taken over the batches' per-invoke times. The mean over
// the whole series is the total time divided by the number of invokes.
constexpr std::string_view kScript = R"(const q = window.__QUORVEL_INTERNALS__;
const params = new URLSearchParams(location.search);
const n = Number(params.get('n') || 2000);
const warmup = Number(params.get('warmup') || 200);
const batch = 10;
async function series(cmd, args) {
  for (let i = 0; i < warmup; i++) await q.invoke(cmd, args);
  const batches = Math.floor(n / batch);
  const perInvoke = new Float64Array(batches);
  const start = performance.now();
  for (let b = 0; b < batches; b++) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) await q.invoke(cmd, args);
    perInvoke[b] = (performance.now() - t0) / batch;
  }
  const total = performance.now() - start;
  perInvoke.sort();
  return { n: batches * batch, median: perInvoke[Math.floor(batches / 2)], p95: perInvoke[Math.floor(batches * 0.95)],
           max: perInvoke[batches - 1], mean: total / (batches * batch) };
}
function clockStep() {
  let best = Infinity;
  for (let k = 0; k < 5; k++) {
    const a = performance.now();
    let b = a;
    while (b === a) b = performance.now();
    best = Math.min(best, b - a);
  }
  return best;
}
async function run() {
  const out = { clockStep: clockStep() };
  out.inline = await series('media_calculate_frame_count', { durationSeconds: 2, fps: 24 });
  out.task = await series('get_migration_result', {});
  await q.invoke('app_log', { level: 'info', message: JSON.stringify(out) });
}
run().catch(function (e) { q.invoke('app_log', { level: 'error', message: JSON.stringify({ error: String(e) }) }); });
)";

struct Report {
  std::mutex mutex;
  std::optional<std::string> text;  // guarded by mutex
};

void print_series(const char* name, const Json& s) {
  std::printf("%-7s %d invokes  median %.3f ms  p95 %.3f ms  worst batch %.3f ms  mean %.3f ms\n", name,
              s.value("n", 0), s.value("median", 0.0), s.value("p95", 0.0), s.value("max", 0.0), s.value("mean", 0.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (gtk_init_check(&argc, &argv) == FALSE) {
    std::fprintf(stderr, "desktop_invoke_bench needs a display: run it under xvfb-run -a\n");
    return 2;
  }
  platform::gtk::bind_main_thread();
  const std::string n = argc > 1 ? argv[1] : "2000";

  Runtime runtime{RuntimeOptions{.thread_name_prefix = "bench"}};
  auto report = std::make_shared<Report>();
  auto registry = commands::build_command_registry();
  registry.replace("get_migration_result", [] { return false; });
  registry.replace(
      "app_log",
      [report](std::string, std::string message, std::optional<std::string>) {
        std::scoped_lock lock(report->mutex);
        report->text = std::move(message);
        return Json(nullptr);
      },
      commands::Key<std::string>{"level"}, commands::Key<std::string>{"message"}, commands::Opt<std::string>{"target"});
  commands::Dispatcher dispatcher(std::move(registry), runtime);
  auto assets = std::make_shared<shell::BuiltinAssetSource>();
  assets->put("/bench.html", std::string(kPage));
  assets->put("/assets/bench.js", std::string(kScript));
  shell::ShellCore core(
      dispatcher, runtime,
      shell::ShellSeams{.dialogs = std::make_shared<testing::FakeDialogs>(),
                        .opener = std::make_shared<testing::FakeOpener>(),
                        .clipboard = std::make_shared<testing::FakeClipboard>(),
                        .tray = std::make_shared<testing::FakeTrayHost>()},
      assets, [] { return std::vector<std::filesystem::path>{}; },
      [](std::string_view, std::string_view) { return true; });
  testing::TempDir data{"desktop-bench"};
  std::optional<std::string> text;
  {
    shell::desktop::DesktopShell desktop(core, data / "website-data");
    core.attach_front_door(&desktop);
    auto window = core.create_window(shell::WindowOptions{.label = "main",
                                                          .url = "bench.html?n=" + n,
                                                          .title = "invoke bench",
                                                          .width = 400,
                                                          .height = 300,
                                                          .min_width = {},
                                                          .min_height = {}});
    if (!window) {
      std::fprintf(stderr, "cannot create the window: %s\n", window.error().c_str());
      return 1;
    }
    const auto deadline = g_get_monotonic_time() + 300 * G_TIME_SPAN_SECOND;
    const guint wake = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    auto done = [&] {
      std::scoped_lock lock(report->mutex);
      return report->text.has_value();
    };
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    std::scoped_lock lock(report->mutex);
    text = report->text;
    core.attach_front_door(nullptr);
  }
  if (!text) {
    std::fprintf(stderr, "the page did not report in time\n");
    return 1;
  }
  auto parsed = parse_json_text(*text);
  if (!parsed || parsed->contains("error")) {
    std::fprintf(stderr, "the page failed: %s\n", text->c_str());
    return 1;
  }
  std::printf("page clock step %.3f ms; per-invoke figures are batch times / 10\n", parsed->value("clockStep", 0.0));
  print_series("inline", (*parsed)["inline"]);
  print_series("task", (*parsed)["task"]);
  return 0;
}
