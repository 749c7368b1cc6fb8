// What the media jobs add to the FFmpeg work they do. Run by hand (see bench/README.md):
//   build/bench/media_ops_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Target, with the start gap at 0: each BM_Job* median within 1.05x of its BM_Raw* partner,
// which spawns the same ffprobe and ffmpeg commands directly, one after another.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/temp_dir.hpp"
#include "media/concat.hpp"
#include "media/paths.hpp"
#include "media/process_runner.hpp"
#include "media/render.hpp"
#include "media/tool_locator.hpp"
#include "media/video_label.hpp"
#include "platform/process.hpp"

namespace {

using namespace quorvel;

// Runs as a static initializer, so the variable is set before main and so before fixture() starts
// the first media command. The final 1 replaces any value inherited from the environment.
const int kNoStartGap = ::setenv("QUORVEL_MEDIA_PROCESS_START_GAP_MS", "0", 1);

// Inputs and tool paths shared by both halves of each pair. `dir` must stay the first member:
// `clip` and `voice` are initialized from it, and members are built in order of declaration.
struct Fixture {
  testing::TempDir dir{"qv-media-ops-bench"};
  std::string clip = (dir / "clip.mp4").string();
  std::string voice = (dir / "voice.wav").string();
  std::filesystem::path ffmpeg;
  std::filesystem::path ffprobe;

  Fixture() {
    // One second of 320x240 video with a tone of the same length. The audio stream matters: the
    // raw concat command maps 0:a:0, and ffmpeg would fail on a clip without one.
    auto made = media::run_ffmpeg(
        std::vector<std::string>{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:v",
                                 "mpeg4", "-c:a", "aac", "-shortest", media::ffmpeg_file_arg(clip)});
    if (!made) throw std::runtime_error(made.error());
    // Half a second, shorter than the clip, so that trimming really has to cut. The raw trim
    // repeats this length as its literal "-t 0.5"; change both together.
    made = media::run_ffmpeg(std::vector<std::string>{"-v", "error", "-y", "-f", "lavfi", "-i",
                                                      "sine=frequency=440:sample_rate=24000:duration=0.5",
                                                      media::ffmpeg_file_arg(voice)});
    if (!made) throw std::runtime_error(made.error());
    // The paths are looked up once here, so the raw runs pay for no tool lookup.
    const auto context = media::default_media_tool_context();
    ffmpeg = media::locate_ffmpeg(context).value();
    ffprobe = media::locate_ffprobe(context).value();
  }

  // Spawns the tool through the platform layer alone, without the media layer. A run that cannot
  // start or exits with an error throws, so a broken command is not recorded as a fast one.
  void raw(const std::filesystem::path& tool, std::vector<std::string> args) const {
    auto out = platform::run_process({tool, std::move(args), true});
    if (!out || !out->status.success()) throw std::runtime_error("raw run failed");
  }
  // The printed duration is thrown away; only the cost of the process counts.
  void raw_duration_probe(const std::string& path) const {
    raw(ffprobe, {"-v", "quiet", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
                  media::ffmpeg_file_arg(path)});
  }
};

// Built on the first call and kept until exit. If the constructor throws, the static stays unbuilt
// and the next call tries again.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Common loop of all six benchmarks. Exceptions from the body are not caught here, so a failing
// job or raw command does not end up as a figure.
template <class F>
void run_bench(benchmark::State& state, F&& body) {
  // Builds the fixture before the timed loop; otherwise the first iteration would also pay for
  // generating the clips and finding the tools.
  fixture();
  for (auto _ : state) body();
}

void BM_JobTrimVideoByAudio(benchmark::State& state) {
  run_bench(state, [] {
    auto& f = fixture();
    auto out = media::trim_video_by_audio_duration(f.clip, f.voice);
    if (!out) throw std::runtime_error(out.error());
    // The job chooses its own output path and returns it, so the file is deleted here to keep
    // outputs from piling up. The deletion falls within the timed body.
    std::filesystem::remove(*out);
  });
}
void BM_RawTrimVideoByAudio(benchmark::State& state) {
  run_bench(state, [] {
    auto& f = fixture();
    // The result is not needed, since the length is known, but the job's partner has to include
    // the cost of this extra process.
    f.raw_duration_probe(f.voice);
    const auto out = (f.dir / "raw-trim.mp4").string();
    // The output name is the same in each iteration, so -y is needed: without it ffmpeg would not
    // overwrite the file left by the previous one.
    f.raw(f.ffmpeg, {"-i", media::ffmpeg_file_arg(f.clip), "-t", "0.5", "-c:v", "libx264", "-preset", "fast", "-crf",
                     "18", "-c:a", "aac", "-b:a", "192k", "-y", media::ffmpeg_file_arg(out)});
  });
}

void BM_JobApplyVideoLabel(benchmark::State& state) {
  run_bench(state, [] {
    auto& f = fixture();
    auto out = media::apply_video_label(f.clip, (f.dir / "label.mp4").string(), "第1集", 24);
    if (!out) throw std::runtime_error(out.error());
  });
}
void BM_RawApplyVideoLabel(benchmark::State& state) {
  run_bench(state, [] {
    auto& f = fixture();
    // The filter comes from the media layer's own builder, with the same text and size as in the
    // job above, so a change to the label's drawing reaches this side too.
    f.raw(f.ffmpeg, {"-i", media::ffmpeg_file_arg(f.clip), "-vf", media::build_video_label_filter("第1集", 24), "-c:v",
                     "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-y",
                     media::ffmpeg_file_arg((f.dir / "raw-label.mp4").string())});
  });
}

void BM_JobPreprocessForConcat(benchmark::State& state) {
  run_bench(state, [] {
    auto& f = fixture();
    // A landscape clip into a portrait frame: at its own proportions 320x240 becomes 240x180,
    // which leaves 140 of the 320 rows to fill.
    auto out = media::render_video_with_subtitles(media::RenderRequest{.input_video = f.clip,
                                                                       .output_video = (f.dir / "pre.mp4").string(),
                                                                       .target_width = 240,
                                                                       .target_height = 320});
    if (!out) throw std::runtime_error(out.error());
  });
}
void BM_RawPreprocessForConcat(benchmark::State& state) {
  run_bench(state, [] {
    auto& f = fixture();
    const auto input = media::ffmpeg_file_arg(f.clip);
    // Two separate probes, one for the first video stream and one for the audio streams. Their
    // answers are discarded, because the maps below are fixed to suit the fixture's clip.
    f.raw(f.ffprobe, {"-v", "quiet", "-print_format", "json", "-show_streams", "-select_streams", "v:0", input});
    f.raw(f.ffprobe, {"-v", "quiet", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", input});
    f.raw(f.ffmpeg, {"-i",       input,
                     "-vf",      media::scale_pad_filter(240, 320),
                     "-c:v",     "libx264",
                     "-pix_fmt", "yuv420p",
                     "-map",     "0:v:0",
                     "-map",     "0:a:0",
                     "-ar",      "44100",
                     "-ac",      "2",
                     "-c:a",     "aac",
                     "-b:a",     "192k",
                     "-y",       media::ffmpeg_file_arg((f.dir / "raw-pre.mp4").string())});
  });
}

// Wall time is used because the work happens in child processes, whose CPU time is not counted in
// this process's own.
BENCHMARK(BM_JobTrimVideoByAudio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTrimVideoByAudio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JobApplyVideoLabel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawApplyVideoLabel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JobPreprocessForConcat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPreprocessForConcat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
