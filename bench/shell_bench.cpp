// Invoke round trip through the browser bridge over loopback HTTP (request, token and origin
// checks, dispatch, answer), for a trivial inline command and a trivial task command. The
// page's own JavaScript cost and the desktop shell are not measured here (see bench/README.md).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "commands/dispatch.hpp"
#include "fakes/fake_desktop.hpp"
#include "shell/bridge.hpp"

namespace {

using namespace quorvel;

struct Fixture {
  // The parts are built in the order they need each other: dispatcher, core, server, then the
  // window. The path and headers come last because they need the started server's port and the
  // created window.
  Fixture() {
    auto registry = commands::build_command_registry();
    // The real handler is swapped for a constant answer, so the task benchmark times the round
    // trip and not the command's own work.
    registry.replace("get_migration_result", [] { return false; });
    dispatcher = std::make_unique<commands::Dispatcher>(std::move(registry), runtime);
    core = std::make_unique<shell::ShellCore>(
        *dispatcher, runtime,
        shell::ShellSeams{.dialogs = std::make_shared<testing::FakeDialogs>(),
                          .opener = std::make_shared<testing::FakeOpener>(),
                          .clipboard = std::make_shared<testing::FakeClipboard>(),
                          .tray = std::make_shared<testing::FakeTrayHost>()},
        std::make_shared<shell::BuiltinAssetSource>(), [] { return std::vector<std::filesystem::path>{}; },
        [](std::string_view, std::string_view) { return true; });
    server = std::make_unique<shell::BridgeServer>(*core, shell::BridgeOptions{.token = "", .on_ready = {}});
    core->attach_front_door(server.get());
    (void)server->start();
    (void)core->create_window(
        shell::WindowOptions{.label = "main", .url = "index.html", .title = "", .min_width = {}, .min_height = {}});
    path = server->window_path("main").value_or("/");
    headers = {{"Cookie", "quorvel_bridge=" + server->token()},
               {"Origin", "http://127.0.0.1:" + std::to_string(server->port())}};
  }
  Runtime runtime{RuntimeOptions{.thread_name_prefix = "bench"}};
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::unique_ptr<shell::ShellCore> core;
  std::unique_ptr<shell::BridgeServer> server;
  std::string path;
  httplib::Headers headers;
};

// Made on first use, shared by both benchmarks and never deleted, so no server or runtime is torn
// down at exit.
Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void run(benchmark::State& state, const std::string& command, const std::string& body) {
  auto& f = fixture();
  // One client serves the whole loop: keep-alive leaves connection setup out of most iterations,
  // and no-delay stops small requests being held back.
  httplib::Client client("127.0.0.1", f.server->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  // The window path has to end in a slash: the fallback "/" gives "/ipc/get_migration_result".
  const auto url = f.path + "ipc/" + command;
  for (auto _ : state) {
    auto r = client.Post(url.c_str(), f.headers, body, "application/json");
    // The result is empty when the transport fails, so it is tested before its status is read.
    if (!r || r->status != 200) state.SkipWithError("invoke failed");
  }
}

void BM_BridgeInvokeInline(benchmark::State& state) {
  run(state, "media_calculate_frame_count", R"({"durationSeconds":1,"fps":24})");
}
void BM_BridgeInvokeTask(benchmark::State& state) { run(state, "get_migration_result", "{}"); }

// Wall time includes the wait for the server's threads, which this thread's CPU time would leave
// out.
BENCHMARK(BM_BridgeInvokeInline)->UseRealTime();
BENCHMARK(BM_BridgeInvokeTask)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
