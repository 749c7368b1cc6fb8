// What our layer adds to a tool run. Run by hand (see bench/README.md):
//   build/bench/media_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
// Targets: BM_RunFfprobe's median at most 3 ms above BM_RawSpawn's; BM_TwentyProbesLimitFour
// within 1.2x of BM_FiveRawRunsInSequence (20 runs over 4 slots is 5 runs deep). The *True and
// *Sleeps pairs repeat both comparisons with stand-in tools whose own cost is small or idle.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_dir.hpp"
#include "media/paths.hpp"
#include "media/probe.hpp"
#include "media/process_runner.hpp"
#include "media/tool_locator.hpp"
#include "platform/process.hpp"

namespace {

using namespace quorvel;

struct Fixture {
  testing::TempDir dir{"qv-media-bench"};
  std::string clip = (dir / "clip.mp4").string();
  media::MediaProcessLimiter limiter{media::MediaProcessLimits{4, std::chrono::milliseconds(0)}};
  media::MediaToolContext context = [this] {
    auto c = media::default_media_tool_context();
    c.limiter = &limiter;
    return c;
  }();
  std::filesystem::path ffprobe;
  std::vector<std::string> args;

  Fixture() {
    auto made = media::run_ffmpeg(
        context, std::vector<std::string>{"-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc=size=64x48:rate=25:duration=0.4", "-c:v", "mpeg4", "file:" + clip});
    if (!made) throw std::runtime_error(made.error());
    ffprobe = media::locate_ffprobe(context).value();  // warms the locator's cache
    args = {"-v",
            "quiet",
            "-show_entries",
            "format=duration",
            "-of",
            "default=noprint_wrappers=1:nokey=1",
            media::ffmpeg_file_arg(clip)};
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void raw_run() {
  auto& f = fixture();
  auto out = platform::run_process({f.ffprobe, f.args, true});
  if (!out || !out->status.success()) throw std::runtime_error("raw ffprobe run failed");
  benchmark::DoNotOptimize(out->stdout_bytes);
}

// The same ffprobe command, spawned directly: the floor for everything below.
void BM_RawSpawn(benchmark::State& state) {
  for (auto _ : state) raw_run();
}
BENCHMARK(BM_RawSpawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// Locate (cached), permit, spawn, drain, decode, parse: what a duration command pays.
void BM_RunFfprobe(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto duration = media::probe_media_duration(f.context, f.clip);
    if (!duration) state.SkipWithError(duration.error().c_str());
    benchmark::DoNotOptimize(duration);
  }
}
BENCHMARK(BM_RunFfprobe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiveRawRunsInSequence(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) raw_run();
  }
}
BENCHMARK(BM_FiveRawRunsInSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twenty duration probes from twenty threads through a limiter of four, no start gap.
void BM_TwentyProbesLimitFour(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    threads.reserve(20);
    for (int i = 0; i < 20; ++i) {
      threads.emplace_back([&f] { benchmark::DoNotOptimize(media::probe_media_duration(f.context, f.clip)); });
    }
    for (auto& t : threads) t.join();
  }
}
BENCHMARK(BM_TwentyProbesLimitFour)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two comparisons with stand-in tools, so that a busy machine (where ffprobe's
// CPU-bound start-up dominates and competes for cores) does not hide our share: /bin/true for
// the per-run overhead, a 100 ms sleep for the limiter's scheduling.
const std::filesystem::path kTrue = "/bin/true";
const std::filesystem::path kSleep = "/bin/sleep";
const std::vector<std::string> kSleepArgs{"0.1"};

void BM_RawSpawnTrue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::run_process({kTrue, {}, true}));
}
BENCHMARK(BM_RawSpawnTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunMediaCommandTrue(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(media::run_media_command(kTrue, {}, f.limiter));
}
BENCHMARK(BM_RunMediaCommandTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FiveRawSleepsInSequence(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(platform::run_process({kSleep, kSleepArgs, true}));
  }
}
BENCHMARK(BM_FiveRawSleepsInSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwentySleepsLimitFour(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    threads.reserve(20);
    for (int i = 0; i < 20; ++i) {
      threads.emplace_back([&f] { benchmark::DoNotOptimize(media::run_media_command(kSleep, kSleepArgs, f.limiter)); });
    }
    for (auto& t : threads) t.join();
  }
}
BENCHMARK(BM_TwentySleepsLimitFour)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
