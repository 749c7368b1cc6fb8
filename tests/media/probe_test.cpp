/*
 * Checks how media files are probed, once against real clips and once against a scripted ffprobe.
 * The real clips show that the arguments, the tools and the parsing fit together; the script
 * prints chosen text to reach odd output, failures and rotation data that are hard to get from a
 * real file. Both fixtures hand the probes a context that carries the limiter, and the scripted
 * one also supplies the environment and the tool path cache. The last tests need no ffprobe: they
 * parse frame rates from text and read file modification times, including links and times before
 * the epoch.
 */
#include "media/probe.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"
#include "media/paths.hpp"
#include "media/process_runner.hpp"
#include "media/tool_scripts.hpp"
#include "platform/process.hpp"

namespace quorvel::media {
namespace {

using testing::FakeEnvironment;
using testing::TempDir;
using testing::write_text;
using testing::write_tool_script;

// Clips made with the real ffmpeg from lavfi sources, each 0.4 s or shorter. ctest runs every
// test in its own process, so a clip is made only when a test first asks for it, and kept in
// the build tree for the next process (written under a temporary name and renamed, so a
// process running alongside never reads half a clip).
class RealMediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A clip that is already there is used without checking how it was made. A changed recipe in
    // path() therefore has no effect until this directory gets another name or is emptied.
    dir_ = std::filesystem::path(QUORVEL_BINARY_DIR) / "test-media" / "probe-clips-v1";
    std::filesystem::create_directories(dir_);
    // The tests bring their own limiter with a start gap of zero milliseconds, so they do not
    // depend on the settings of the process-wide one.
    limiter_ = new MediaProcessLimiter(MediaProcessLimits{4, std::chrono::milliseconds(0)});
  }
  // Only the limiter is freed. The clips stay on disk for the next test process.
  static void TearDownTestSuite() { delete limiter_; }

  // The path of a named clip, made on first use.
  static std::string path(const std::string& name) {
    const std::string full = (dir_ / name).string();
    // Trusting mere existence works because a clip gets this name only through the rename at the
    // end, after it was written.
    if (std::filesystem::exists(full)) return full;
    const std::string video = "testsrc=size=64x48:rate=25:duration=0.4";
    const std::string tone = "sine=frequency=440:sample_rate=8000:duration=0.4";
    std::vector<std::string> args;
    if (name == "av.mp4") {
      // ffmpeg ends the output with the shorter of the two inputs because of -shortest.
      args = {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", tone, "-c:v", "mpeg4", "-c:a", "aac", "-shortest"};
    } else if (name == "silent.mp4") {
      args = {"-f", "lavfi", "-i", video, "-c:v", "mpeg4"};
    } else if (name == "two-audio.mkv") {
      // Without -map, ffmpeg would keep just one audio stream. Mapping inputs 0, 1 and 2 puts the
      // video and both tones into the file.
      args = {"-f", "lavfi", "-i", video,  "-f", "lavfi", "-i", tone,   "-f",    "lavfi", "-i",
              tone, "-map",  "0",  "-map", "1",  "-map",  "2",  "-c:v", "mpeg4", "-c:a",  "aac"};
    } else if (name == "tone.wav") {
      args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.25"};
    } else if (name == "rotated.mp4") {
      // The rotate tag becomes the MP4 display matrix; ffprobe reports it as side data.
      args = {"-i", "file:" + path("silent.mp4"), "-c", "copy", "-metadata:s:v", "rotate=90"};
    }
    // The temporary name keeps the extension, from which ffmpeg chooses the container, and stays
    // in the same directory so that the rename does not cross file systems.
    const fs::path temp = sibling_temp_path(full);
    // A name without a recipe has no arguments and becomes a copy of tone.wav. That clip has a
    // recipe of its own, so the recursion ends there. A misspelt clip name would also end up here
    // as a tone.
    if (args.empty()) {
      std::filesystem::copy_file(path("tone.wav"), temp);  // odd names: copies of the tone
    } else {
      // The general options go in front because the recipes begin with their inputs, and ffmpeg
      // applies options by position. The output file has to come last.
      args.insert(args.begin(), {"-v", "error", "-y"});
      args.push_back("file:" + temp.string());
      auto made = run_ffmpeg(context(), args);
      // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be used
      // in a function that returns a string.
      EXPECT_TRUE(made) << made.error();
    }
    std::filesystem::rename(temp, full);
    return full;
  }
  static MediaToolContext context() {
    // All but the limiter comes from the default context, so these tests run the tools installed
    // on the machine.
    MediaToolContext c = default_media_tool_context();
    c.limiter = limiter_;
    return c;
  }

  static inline fs::path dir_;
  static inline MediaProcessLimiter* limiter_ = nullptr;
};

TEST_F(RealMediaTest, DurationsOfAudioAndVideo) {
  auto video = probe_media_duration(context(), path("av.mp4"));
  ASSERT_TRUE(video) << video.error();
  // The audio is packed into whole AAC frames, so the length may be a little off 0.4 s.
  EXPECT_NEAR(*video, 0.4, 0.05);
  auto audio = probe_media_duration(context(), path("tone.wav"));
  ASSERT_TRUE(audio) << audio.error();
  // The WAV file holds 0.25 * 8000 = 2000 samples, an exact number, so the duration needs no
  // tolerance.
  EXPECT_DOUBLE_EQ(*audio, 0.25);
  EXPECT_DOUBLE_EQ(probe_duration_or_zero(context(), path("tone.wav")), 0.25);
}

// Passed on as they stand, "-v.wav" would look like an option and "http:x.wav" like a network
// address. Both files are copies of the 0.25 s tone, so the right duration proves that the file
// itself was read.
TEST_F(RealMediaTest, NamesThatLookLikeOptionsOrProtocolsAreReadAsFiles) {
  for (const std::string name : {"-v.wav", "http:x.wav"}) {
    SCOPED_TRACE(name);
    auto duration = probe_media_duration(context(), path(name));
    ASSERT_TRUE(duration) << duration.error();
    EXPECT_DOUBLE_EQ(*duration, 0.25);
  }
  // A relative name that starts with a dash, from inside the directory.
  const auto previous = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is put back before the ASSERT below,
  // which could leave the test early.
  std::filesystem::current_path(dir_);
  auto relative = probe_media_duration(context(), "-v.wav");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_DOUBLE_EQ(*relative, 0.25);
}

TEST_F(RealMediaTest, AudioStreamDetection) {
  struct Case {
    std::string name;
    bool has_audio;
  };
  // Two audio streams must still give a plain true, and a file with no video at all is a valid
  // input for this question.
  const Case cases[] = {{"av.mp4", true}, {"silent.mp4", false}, {"two-audio.mkv", true}, {"tone.wav", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto has_audio = probe_has_audio_stream(context(), path(c.name));
    ASSERT_TRUE(has_audio) << has_audio.error();
    EXPECT_EQ(*has_audio, c.has_audio);
  }
}

TEST_F(RealMediaTest, DimensionsFollowTheRotation) {
  auto plain = probe_video_dimensions(context(), path("av.mp4"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->width, 64U);
  EXPECT_EQ(plain->height, 48U);
  // The stored picture is still 64x48; the quarter turn in the display matrix swaps the two
  // numbers.
  auto rotated = probe_video_dimensions(context(), path("rotated.mp4"));
  ASSERT_TRUE(rotated) << rotated.error();
  EXPECT_EQ(rotated->width, 48U);
  EXPECT_EQ(rotated->height, 64U);
}

TEST_F(RealMediaTest, MetadataOfARealClip) {
  override_ui_language_for_testing(true);
  auto meta = probe_video_metadata(context(), path("rotated.mp4"));
  ASSERT_TRUE(meta) << meta.error();
  // The size is read from disk because it depends on the encoder, while 25 frames per second is
  // fixed by the clip's recipe.
  EXPECT_EQ(meta->file_size_bytes, std::filesystem::file_size(path("rotated.mp4")));
  EXPECT_NEAR(meta->duration, 0.4, 0.05);
  EXPECT_EQ(meta->width, 48U);
  EXPECT_EQ(meta->height, 64U);
  ASSERT_TRUE(meta->frame_rate);
  EXPECT_DOUBLE_EQ(*meta->frame_rate, 25.0);

  // The tone can be probed but has no video stream, which is an error and not a record with zeros.
  // The two probes word it differently.
  auto audio_only = probe_video_metadata(context(), path("tone.wav"));
  ASSERT_FALSE(audio_only);
  EXPECT_EQ(audio_only.error(), "Unable to get metadata from the video: " + path("tone.wav"));
  auto no_video = probe_video_dimensions(context(), path("tone.wav"));
  ASSERT_FALSE(no_video);
  EXPECT_EQ(no_video.error(), "Unable to get dimensions from the video: " + path("tone.wav"));
  override_ui_language_for_testing(std::nullopt);
}

// A fake ffprobe that prints a fixed text, found through QUORVEL_FFMPEG_DIR.
class ScriptedProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    override_ui_language_for_testing(true);
    // The fake environment leads the tool search to the script directory, so no installed ffprobe
    // is used.
    env_.vars["QUORVEL_FFMPEG_DIR"] = (dir_ / "tools").string();
    // The context holds plain pointers to members of this fixture, which live as long as the test
    // body that uses them.
    context_.env = &env_;
    context_.limiter = &limiter_;
    context_.cache = &cache_;
    // The probes check that their input exists before they start ffprobe, so a real file is
    // needed, though its content is not read by the script. Its 18 bytes are the file size that
    // the metadata test expects.
    write_text(media_, "not really a video");
  }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }

  void probe_prints(std::string_view text, int exit_code = 0) {
    // The text goes through a file and cat, so its quotes and line ends need no shell escaping.
    write_text(dir_ / "output.txt", text);
    // A call with -version first succeeds without printing anything, so it never sees the prepared
    // text or the chosen exit code. Other arguments are ignored, which means these tests do not
    // check the command line.
    write_tool_script(dir_ / "tools/ffprobe", "[ \"$1\" = -version ] && exit 0\ncat '" +
                                                  (dir_ / "output.txt").string() + "'\nexit " +
                                                  std::to_string(exit_code));
  }

  TempDir dir_{"qv-probe-script"};
  // Members are initialised in the order of their declaration, so dir_ has to stay above media_.
  fs::path media_ = dir_ / "clip.mp4";
  FakeEnvironment env_;
  MediaProcessLimiter limiter_{MediaProcessLimits{2, std::chrono::milliseconds(0)}};
  // A cache per test keeps a tool path found in one temporary directory from being used in another
  // test.
  MediaToolPathCache cache_;
  MediaToolContext context_;
};

TEST_F(ScriptedProbeTest, DurationOutputIsParsedWhole) {
  struct Case {
    std::string output;
    std::optional<double> value;
    std::string error;
  };
  // The output is trimmed first and must then be one number: "  -3e2 \r\n" gives -300, so negative
  // values are let through. Output that is blank after trimming has an error text of its own,
  // while "1.5 s" fails because of what follows the number.
  const Case cases[] = {
      {"12.345000\n", 12.345, ""},
      {"  -3e2 \r\n", -300.0, ""},
      {"N/A\n", std::nullopt, "Failed to parse media duration: invalid float literal"},
      {" \n\t", std::nullopt, "Failed to parse media duration: cannot parse float from empty string"},
      {"1.5 s", std::nullopt, "Failed to parse media duration: invalid float literal"},
      {"0x10", std::nullopt, "Failed to parse media duration: invalid float literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    probe_prints(c.output);
    auto duration = probe_media_duration(context_, media_.string());
    if (c.value) {
      ASSERT_TRUE(duration) << duration.error();
      EXPECT_DOUBLE_EQ(*duration, *c.value);
    } else {
      ASSERT_FALSE(duration);
      EXPECT_EQ(duration.error(), c.error);
      // The same output that makes the strict probe fail gives zero here, so callers of this form
      // cannot tell a failure from an empty file.
      EXPECT_EQ(probe_duration_or_zero(context_, media_.string()), 0.0);
    }
  }
  // NaN counts as a parsed number, not as a failure. It is tested apart from the table since it
  // does not equal itself.
  probe_prints("nan\n");
  auto nan = probe_media_duration(context_, media_.string());
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// The duration probe speaks of a media file, the other three of an input video file. Each error
// has to come in both languages.
TEST_F(ScriptedProbeTest, MissingInputFailsBeforeFfprobeStarts) {
  struct Case {
    bool english;
    std::string duration_error;
    std::string video_error;
  };
  const fs::path missing = dir_ / "missing.mp4";
  const Case cases[] = {
      {true, "Media file does not exist: " + missing.string(), "Input video file does not exist: " + missing.string()},
      {false, "媒体文件不存在: " + missing.string(), "输入视频文件不存在: " + missing.string()},
  };
  // This script has no exception for -version and leaves a mark on any call. That the mark is
  // absent at the end shows that not even a check of the tool was started.
  write_tool_script(dir_ / "tools/ffprobe", "echo ran >> '" + (dir_ / "ran").string() + "'");
  for (const auto& c : cases) {
    override_ui_language_for_testing(c.english);
    EXPECT_EQ(probe_media_duration(context_, missing.string()).error(), c.duration_error);
    EXPECT_EQ(probe_has_audio_stream(context_, missing.string()).error(), c.video_error);
    EXPECT_EQ(probe_video_dimensions(context_, missing.string()).error(), c.video_error);
    EXPECT_EQ(probe_video_metadata(context_, missing.string()).error(), c.video_error);
    // A directory exists but is no file, so it gets the same answer as a missing path.
    EXPECT_EQ(probe_video_dimensions(context_, dir_.path().string()).error(),
              c.english ? "Input video file does not exist: " + dir_.path().string()
                        : "输入视频文件不存在: " + dir_.path().string());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ran"));
  EXPECT_EQ(probe_duration_or_zero(context_, missing.string()), 0.0);
}

TEST_F(ScriptedProbeTest, FfprobeFailureTextPassesThrough) {
  write_text(dir_ / "output.txt", "");
  // The message goes to the error stream and the script exits with 1. The expected text joins the
  // exit code and that message, and the probes add no parsing error of their own.
  write_tool_script(dir_ / "tools/ffprobe", "[ \"$1\" = -version ] && exit 0\necho 'moov atom not found' >&2\nexit 1");
  EXPECT_EQ(probe_media_duration(context_, media_.string()).error(),
            "Media command failed: exit code: 1\nmoov atom not found");
  EXPECT_EQ(probe_has_audio_stream(context_, media_.string()).error(),
            "Media command failed: exit code: 1\nmoov atom not found");
}

TEST_F(ScriptedProbeTest, DimensionsFromProbeJson) {
  struct Case {
    std::string stream;  // the first stream's JSON
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  };
  // A quarter turn either way swaps the sides: -90 and 270 do, 180 does not, and 450 is not
  // reduced to 90. A rotate tag that is present decides alone, even when it is unreadable or "0";
  // after it comes the rotation tag, then the side data. Side data without a type counts, another
  // type does not. Sizes must be positive JSON integers, so "1920" and 1920.0 are refused.
  // 4294967297 is 2^32 + 1 and keeps only its low 32 bits, which is 1.
  const Case cases[] = {
      {R"({"width":1920,"height":1080})", std::pair{1920U, 1080U}},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"-90"}})", std::pair{1080U, 1920U}},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"270"}})", std::pair{1080U, 1920U}},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"180"}})", std::pair{1920U, 1080U}},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"90.5"}})", std::pair{1920U, 1080U}},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"450"}})", std::pair{1920U, 1080U}},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"x","rotation":"90"}})", std::pair{1920U, 1080U}},
      {R"({"width":1920,"height":1080,"tags":{"rotation":"90"}})", std::pair{1080U, 1920U}},
      // No rotation tag: the display matrix decides.
      {R"({"width":1920,"height":1080,"side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]})",
       std::pair{1080U, 1920U}},
      {R"({"width":1920,"height":1080,"side_data_list":[{"rotation":90}]})", std::pair{1080U, 1920U}},
      {R"({"width":1920,"height":1080,"side_data_list":[{"side_data_type":"Stereo 3D","rotation":90}]})",
       std::pair{1920U, 1080U}},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"0"},"side_data_list":[{"rotation":90}]})",
       std::pair{1920U, 1080U}},
      {R"({"width":4294967297,"height":2})", std::pair{1U, 2U}},
      {R"({"width":0,"height":1080})", std::nullopt},
      {R"({"width":-5,"height":1080})", std::nullopt},
      {R"({"width":"1920","height":1080})", std::nullopt},
      {R"({"width":1920.0,"height":1080})", std::nullopt},
      {R"({"height":1080})", std::nullopt},
      {R"("not an object")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    // The case gives just the stream, and the frame around it is added here. This also allows a
    // stream that is no object.
    probe_prints(R"({"streams":[)" + c.stream + "]}");
    auto size = probe_video_dimensions(context_, media_.string());
    if (c.size) {
      ASSERT_TRUE(size) << size.error();
      EXPECT_EQ(size->width, c.size->first);
      EXPECT_EQ(size->height, c.size->second);
    } else {
      ASSERT_FALSE(size);
      EXPECT_EQ(size.error(), "Unable to get dimensions from the video: " + media_.string());
    }
  }
  // An empty list is handled like a stream without a usable size, whereas text that is not JSON
  // gives a parsing error. Only the start of that error is compared, because the details come from
  // the JSON parser.
  probe_prints(R"({"streams":[]})");
  EXPECT_EQ(probe_video_dimensions(context_, media_.string()).error(),
            "Unable to get dimensions from the video: " + media_.string());
  probe_prints("{not json");
  EXPECT_TRUE(
      probe_video_dimensions(context_, media_.string()).error().starts_with("Failed to parse video dimensions: "));
  override_ui_language_for_testing(false);
  EXPECT_TRUE(probe_video_metadata(context_, media_.string()).error().starts_with("解析视频元信息失败: "));
}

TEST_F(ScriptedProbeTest, MetadataDurationAndFrameRate) {
  struct Case {
    std::string json;
    double duration;
    std::optional<double> frame_rate;
  };
  // An average rate of "0/0" is unusable, so r_frame_rate is tried next and gives 25. Here a bad
  // duration is no error but zero, unlike in the duration probe: "N/A", the number 7 and even " 2"
  // with its blank all end as 0.0. The first case shows that a duration written as a string is the
  // accepted form.
  const Case cases[] = {
      {R"({"streams":[{"width":4,"height":2,"avg_frame_rate":"0/0","r_frame_rate":"25/1"}],"format":{"duration":"1.5"}})",
       1.5, 25.0},
      {R"({"streams":[{"width":4,"height":2,"avg_frame_rate":"30000/1001"}],"format":{"duration":"N/A"}})", 0.0,
       29.97002997002997},
      {R"({"streams":[{"width":4,"height":2,"avg_frame_rate":"0/0","r_frame_rate":"1/0"}]})", 0.0, std::nullopt},
      {R"({"streams":[{"width":4,"height":2,"avg_frame_rate":5}],"format":{"duration":" 2"}})", 0.0, std::nullopt},
      {R"({"streams":[{"width":4,"height":2}],"format":{"duration":7}})", 0.0, std::nullopt},
      {R"({"streams":[{"width":4,"height":2}],"format":"x"})", 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    probe_prints(c.json);
    auto meta = probe_video_metadata(context_, media_.string());
    // Odd values for the rate or the duration must not fail the whole record as long as the size
    // is usable.
    ASSERT_TRUE(meta) << meta.error();
    EXPECT_EQ(meta->file_size_bytes, 18U);
    EXPECT_EQ(meta->duration, c.duration);
    EXPECT_EQ(meta->frame_rate, c.frame_rate);
  }
}

TEST(ProbeParsing, FrameRates) {
  struct Case {
    std::string_view text;
    std::optional<double> rate;
  };
  // Blanks around the number or around either side of the slash are allowed, and exactly one
  // slash. Zero and negative rates give none. "-1/-1" would divide to a valid 1, so the signs have
  // to be looked at before dividing. Infinity is accepted when written out, but not as the result
  // of "24/0".
  const Case cases[] = {
      {"30000/1001", 30000.0 / 1001.0},
      {"25 / 1", 25.0},
      {" 29.97 ", 29.97},
      {"24/0", std::nullopt},
      {"1/2/3", std::nullopt},
      {"0/0", std::nullopt},
      {"0", std::nullopt},
      {"-25", std::nullopt},
      {"", std::nullopt},
      {"-1/-1", std::nullopt},
      {"abc", std::nullopt},
      {"inf", std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_frame_rate(c.text), c.rate);
  }
}

TEST(ProbeParsing, ModifiedTimeInMilliseconds) {
  TempDir dir("qv-mtime");
  const fs::path file = dir / "clip.mp4";
  write_text(file, "x");
  using namespace std::chrono;
  // The argument is a time since the Unix epoch, while the file system stores file_clock times,
  // whose epoch may differ.
  auto set_time = [&](system_clock::duration since_epoch) {
    fs::last_write_time(file, file_clock::from_sys(system_clock::time_point(since_epoch)));
  };

  // The result has two layers: an error, or a success that may hold no time. A failure is recorded
  // by the EXPECT and then returned as no time, so it cannot pass unnoticed as a missing file.
  auto ms = [](std::string_view path) {
    auto read = read_file_modified_time_ms(path);
    EXPECT_TRUE(read) << read.error();
    return read.value_or(std::nullopt);
  };
  set_time(milliseconds(0));
  // Zero is a real time, the epoch itself, and must not be confused with the empty answer for a
  // missing file.
  EXPECT_EQ(ms(file.string()), std::optional<std::uint64_t>(0));
  // Below a millisecond is dropped, and blanks around the path are trimmed.
  set_time(microseconds(1'700'000'000'123'999));
  // 1'700'000'000'123'999 microseconds are 1'700'000'000'123 whole milliseconds; the remaining 999
  // are cut off, not rounded up.
  EXPECT_EQ(ms("  " + file.string() + "\n"), std::optional<std::uint64_t>(1'700'000'000'123));
  EXPECT_EQ(ms((dir / "missing").string()), std::nullopt);
  // Only "no such entry" is no file: a dangling link is none, a link loop an error naming it.
  fs::create_symlink(dir / "nowhere.mp4", dir / "dangling.mp4");
  // The link itself exists, but it is followed, and its target does not.
  EXPECT_EQ(ms((dir / "dangling.mp4").string()), std::nullopt);
  // The two links point at each other, so following either never reaches a file and the system
  // reports too many levels.
  fs::create_symlink(dir / "loop-b.mp4", dir / "loop-a.mp4");
  fs::create_symlink(dir / "loop-a.mp4", dir / "loop-b.mp4");
  auto looped = read_file_modified_time_ms((dir / "loop-a.mp4").string());
  ASSERT_FALSE(looped);
  // The expected reason is built from the error code instead of being spelled out, so the test
  // does not depend on the system's wording.
  EXPECT_EQ(looped.error(),
            "读取文件修改时间失败: " + (dir / "loop-a.mp4").string() + ": " +
                platform::os_error_text(std::make_error_code(std::errc::too_many_symbolic_link_levels)));
  // Ten seconds before the epoch would be negative, which the unsigned result cannot hold. It must
  // be an error and not a huge number after wrapping round.
  set_time(-seconds(10));
  auto before = read_file_modified_time_ms(file.string());
  ASSERT_FALSE(before);
  EXPECT_TRUE(before.error().starts_with("文件修改时间无效: ")) << before.error();
}

}  // namespace
}  // namespace quorvel::media
