// Dispatch cost in process, JSON decode of the payload and encode of the answer included.
// Targets and recorded figures: bench/README.md.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "commands/dispatch.hpp"
#include "core/json.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::commands;

struct Fixture {
  Fixture() {
    auto registry = build_command_registry();
    // Trivial task commands: what is measured is the road, not a body.
    registry.replace("get_migration_result", [] { return false; });
    registry.replace(
        "get_project", [](std::string id) { return id; }, Key<std::string>{"projectId"});
    dispatcher = std::make_unique<Dispatcher>(std::move(registry), runtime);
  }
  Runtime runtime{RuntimeOptions{.thread_name_prefix = "bench"}};
  std::unique_ptr<Dispatcher> dispatcher;
};

Fixture& fixture() {
  static Fixture* f = new Fixture();  // shared by every benchmark thread; lives to the end
  return *f;
}

Invoke make(std::string command, std::string_view payload, AnswerSink sink) {
  Invoke invoke;
  invoke.command = std::move(command);
  invoke.body = *parse_json_text(payload);
  invoke.caller = CallerIdentity{.window_label = "main", .app_origin = true};
  invoke.answer = std::move(sink);
  return invoke;
}

void BM_InlineDispatch(benchmark::State& state) {
  Dispatcher& d = *fixture().dispatcher;
  std::string last;
  for (auto _ : state) {
    d.dispatch_invoke(make("media_calculate_frame_count", R"({"durationSeconds":2.5,"fps":30})",
                           [&last](InvokeAnswer a) { last = std::move(a.json); }));
    benchmark::DoNotOptimize(last);
  }
  if (last != "75") state.SkipWithError("wrong answer");
}
BENCHMARK(BM_InlineDispatch)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_TaskRoundTrip(benchmark::State& state) {
  Dispatcher& d = *fixture().dispatcher;
  std::atomic<int> answered{0};
  int sent = 0;
  for (auto _ : state) {
    d.dispatch_invoke(make("get_migration_result", "{}", [&answered](InvokeAnswer) {
      answered.fetch_add(1, std::memory_order_release);
      answered.notify_one();
    }));
    ++sent;
    for (int seen = answered.load(std::memory_order_acquire); seen != sent; seen = answered.load()) {
      answered.wait(seen);
    }
  }
}
BENCHMARK(BM_TaskRoundTrip)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// The same, with the caller polling for the answer instead of sleeping on it: the difference to
// BM_TaskRoundTrip is the caller's own wake-up, which the shell's event loop pays in its way.
void BM_TaskRoundTripPolling(benchmark::State& state) {
  Dispatcher& d = *fixture().dispatcher;
  std::atomic<int> answered{0};
  int sent = 0;
  for (auto _ : state) {
    d.dispatch_invoke(make("get_migration_result", "{}",
                           [&answered](InvokeAnswer) { answered.fetch_add(1, std::memory_order_release); }));
    ++sent;
    while (answered.load(std::memory_order_acquire) != sent) {
    }
  }
}
BENCHMARK(BM_TaskRoundTripPolling)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// Every thread sends a batch of task invokes, then waits until the batch is answered. Counts
// are checked: an invoke lost or answered twice fails the run.
void BM_ConcurrentTaskInvokes(benchmark::State& state) {
  constexpr int kBatch = 64;
  Dispatcher& d = *fixture().dispatcher;
  std::atomic<std::int64_t> answered{0};
  std::int64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      d.dispatch_invoke(make("get_project", R"({"projectId":"p-1"})", [&answered](InvokeAnswer a) {
        if (a.ok && a.json == "\"p-1\"") answered.fetch_add(1, std::memory_order_release);
        answered.notify_one();
      }));
    }
    sent += kBatch;
    for (auto seen = answered.load(std::memory_order_acquire); seen < sent; seen = answered.load()) {
      answered.wait(seen);
    }
  }
  if (answered.load() != sent) state.SkipWithError("invokes lost or answered twice");
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_ConcurrentTaskInvokes)->Threads(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
