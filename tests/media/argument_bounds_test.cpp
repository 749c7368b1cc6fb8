// Numbers that set how much FFmpeg does, and paths from the page, are refused before any
// FFmpeg run when they are out of range, relative or hold control characters. The jobs run the
// real tools through small wrappers that note each run, so a test can tell that none started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fakes/english_ui.hpp"
#include "media/audio_ops.hpp"
#include "media/clips.hpp"
#include "media/concat.hpp"
#include "media/frames.hpp"
#include "media/image_merge.hpp"
#include "media/job_support.hpp"
#include "media/media_commands.hpp"
#include "media/media_text.hpp"
#include "media/probe.hpp"
#include "media/render.hpp"
#include "media/segments.hpp"
#include "media/tool_scripts.hpp"
#include "media/video_label.hpp"

namespace quorvel::media {
namespace {

using quorvel::testing::lines_of;
using quorvel::testing::read_text;
using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using quorvel::testing::write_tool_script;
using testing::duration_of;
using testing::make_color_clip;
using testing::make_image;
using testing::make_tone;

// ffmpeg and ffprobe wrappers in QUORVEL_FFMPEG_DIR: each run other than the locator's
// "-version" trial adds the tool's name to a log, then the real tool does the work.
class RecordedTools : public ::testing::Environment {
 public:
  // The real tools are looked up before QUORVEL_FFMPEG_DIR points at the wrappers. Looked up
  // afterwards, a wrapper could be found in their place and end up calling itself.
  void SetUp() override {
    const auto real_ffmpeg = locate_ffmpeg(default_media_tool_context());
    const auto real_ffprobe = locate_ffprobe(default_media_tool_context());
    ASSERT_TRUE(real_ffmpeg) << real_ffmpeg.error();
    ASSERT_TRUE(real_ffprobe) << real_ffprobe.error();
    dir_ = new TempDir("qv-recorded-tools");
    for (const auto& [name, real] : {std::pair{"ffmpeg", *real_ffmpeg}, std::pair{"ffprobe", *real_ffprobe}}) {
      // For ffmpeg the script tests the first argument, appends "ffmpeg" to the log unless it is
      // -version, and then uses exec to become the real tool with the same arguments. Output and
      // exit status are therefore the real tool's own.
      write_tool_script(dir_->path() / name, std::string("[ \"$1\" = -version ] || echo ") + name + " >> '" +
                                                 log().string() + "'\nexec '" + real.string() + "' \"$@\"");
    }
    // The last argument makes setenv replace a value that was set before the tests started.
    ASSERT_EQ(::setenv("QUORVEL_FFMPEG_DIR", dir_->path().c_str(), 1), 0);
  }
  void TearDown() override {
    ::unsetenv("QUORVEL_FFMPEG_DIR");
    // Deleted after the variable is unset, so the variable does not name a directory that is gone.
    delete dir_;
  }

  // Dereferences dir_, so it can be called only between SetUp and TearDown of this environment.
  static fs::path log() { return dir_->path() / "runs.log"; }

 private:
  static inline TempDir* dir_ = nullptr;
};

// Registered while static variables are initialised, ahead of RUN_ALL_TESTS, so the wrappers are
// in place before the first suite makes its inputs. GoogleTest takes ownership of the environment
// and deletes it.
const auto* const kRecordedTools = ::testing::AddGlobalTestEnvironment(new RecordedTools);

// Tool names run since the last clear_tool_runs(), in order.
std::vector<std::string> tool_runs() { return lines_of(read_text(RecordedTools::log())); }
// Removing the file is enough, because tool_runs reads a missing log as no lines. Removing a log
// that does not exist is no error either.
void clear_tool_runs() { std::filesystem::remove(RecordedTools::log()); }
// Leaves ffprobe out of the count. A limit such as the clip's own frame height has to be read from
// the file first, so those tests can only demand that ffmpeg itself did not start.
std::size_t ffmpeg_runs() {
  std::size_t n = 0;
  for (const auto& run : tool_runs()) n += run == "ffmpeg" ? 1 : 0;
  return n;
}

// One clip, voice, image and subtitle file for all tests of the suite; each test writes into
// its own temp_. Public, so the job tables below can reach them.
class BoundsTest : public quorvel::testing::EnglishUiTest {
 public:
  // Runs once for the suite. The tests share these files, so they must treat them as read-only.
  static void SetUpTestSuite() {
    inputs_ = new TempDir("qv-bounds-inputs");
    clip_ = make_color_clip(inputs_->path() / "clip.mp4", {"red"}, 1.0, true);
    voice_ = make_tone(inputs_->path() / "voice.wav", 1.0);
    image_ = make_image(inputs_->path() / "still.png", "blue", 64, 48);
    // A single cue from 0 to 1 second, which covers the whole clip.
    write_text(inputs_->path() / "lines.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n");
    srt_ = (inputs_->path() / "lines.srt").string();
  }
  static void TearDownTestSuite() { delete inputs_; }
  // The base call sets the English texts the tests compare with. The log is cleared because making
  // the inputs and earlier tests may have run tools.
  void SetUp() override {
    EnglishUiTest::SetUp();
    clear_tool_runs();
  }

  // Only builds the path and creates nothing, so out_dir_is_empty still tells whether a job wrote
  // a file.
  std::string out(std::string_view name) const { return (temp_ / name).string(); }
  bool out_dir_is_empty() const { return fs::is_empty(temp_.path()); }

  static inline TempDir* inputs_ = nullptr;
  static inline std::string clip_, voice_, image_, srt_;  // 64x48, 1 s each
  // GoogleTest builds a new fixture object for each test, so each one starts with an empty
  // directory.
  TempDir temp_{"qv-bounds"};
};

// Success becomes an empty string, so a job that goes through when it should be refused fails the
// comparison with the expected text.
std::string error_of(const std::expected<std::string, std::string>& result) {
  return result ? std::string() : result.error();
}

TEST_F(BoundsTest, NumbersOutOfRangeAreRefusedBeforeFfmpegStarts) {
  using Job = std::function<std::string(const BoundsTest&)>;
  struct Case {
    std::string_view name;
    Job job;
    std::string text;
  };
  // The beginnings shared by several cases; each case adds the value as the message prints it.
  const std::string speed = "The speed factor must be in the range [0.01, 100]. Current value: ";
  const std::string target_size =
      "The target frame size must be at most 8192 pixels a side and 8192×4320 pixels in all. Current value: ";
  // The first factor, 1e-320, is tiny but still above zero, so a check for a positive number alone
  // would let it through. The jobs need no captures: the inputs are static members, and the output
  // directory comes in through the fixture argument.
  const Case cases[] = {
      {"speed 1e-320", [](const BoundsTest& t) { return error_of(change_audio_speed(voice_, t.out("a.wav"), 1e-320)); },
       speed + format_shortest_decimal(1e-320)},
      {"speed 0.005", [](const BoundsTest& t) { return error_of(change_audio_speed(voice_, t.out("a.wav"), 0.005)); },
       speed + "0.005"},
      {"audio padded to 100000 s",
       [](const BoundsTest& t) { return error_of(pad_audio_to_min_duration(voice_, t.out("a.wav"), 100000, 100)); },
       "The minimum duration must be in the range (0, 86400] seconds. Current value: 100000"},
      {"audio padded without end",
       [](const BoundsTest& t) {
         // Infinity is above zero as well, so only the upper limit can stop it.
         return error_of(
             pad_audio_to_min_duration(voice_, t.out("a.wav"), std::numeric_limits<double>::infinity(), 100));
       },
       "The minimum duration must be in the range (0, 86400] seconds. Current value: inf"},
      {"video padded to 100000 s",
       [](const BoundsTest&) {
         // The value of this result is an optional, not a plain string, so error_of does not fit
         // it.
         auto padded = pad_video_to_duration(clip_, 100000, 4);
         return padded ? std::string() : padded.error();
       },
       "The target and minimum durations must be in the range (0, 86400] seconds. Current value: 100000"},
      {"video minimum past a day",
       [](const BoundsTest&) {
         // The target of 5 seconds is fine and only the minimum is too long, by half a second.
         // Both share one message, which shows the value that broke the limit.
         auto padded = pad_video_to_duration(clip_, 5, 86400.5);
         return padded ? std::string() : padded.error();
       },
       "The target and minimum durations must be in the range (0, 86400] seconds. Current value: 86400.5"},
      {"reference video past a day",
       [](const BoundsTest& t) {
         return error_of(create_reference_video_from_image_and_audio(image_, voice_, t.out("r.mp4"), 86401));
       },
       "The reference video maximum duration must be in the range (0, 86400] seconds. Current value: 86401"},
      {"subtitle font size 100000",
       [](const BoundsTest& t) {
         // No target size is given, so the limit is the clip's own height of 48.
         return error_of(merge_video_with_subtitles(clip_, srt_, t.out("s.mp4"), 100000, std::nullopt));
       },
       "The font size must be at most the frame height (48 pixels). Current value: 100000"},
      {"subtitle font size above the target height",
       [](const BoundsTest& t) {
         // Here the limit follows the target height of 360 and not the clip's 48, and 361 is the
         // first whole size above it.
         return error_of(render_video_with_subtitles({.input_video = clip_,
                                                      .output_video = t.out("s.mp4"),
                                                      .srt_file = srt_,
                                                      .font_size = 361,
                                                      .target_width = 640,
                                                      .target_height = 360}));
       },
       "The font size must be at most the frame height (360 pixels). Current value: 361"},
      {"target width 100000",
       [](const BoundsTest& t) {
         // Only the width is given. The height is taken from the clip, which is why the message
         // shows 100000×48.
         return error_of(render_video_with_subtitles(
             {.input_video = clip_, .output_video = t.out("p.mp4"), .target_width = 100000}));
       },
       target_size + "100000×48"},
      {"target of 8192 both ways",
       [](const BoundsTest& t) {
         // Each side is within 8192, but 8192 × 8192 is 67,108,864 pixels and the limit of 8192 ×
         // 4320 is 35,389,440.
         return error_of(render_video_with_subtitles(
             {.input_video = clip_, .output_video = t.out("p.mp4"), .target_width = 8192, .target_height = 8192}));
       },
       target_size + "8192×8192"},
      {"segments 9000 high",
       [](const BoundsTest& t) {
         // The missing width comes from the clip, giving 64×9000. This job writes into a
         // directory, so it gets the test's own one, which must stay empty.
         auto cut = preprocess_video_segments({.input_video = clip_,
                                               .output_dir = t.temp_.path().string(),
                                               .output_file_stem = "s",
                                               .segment_seconds = 1,
                                               .target_height = 9000});
         return cut ? std::string() : cut.error();
       },
       target_size + "64×9000"},
      {"label font size 100000",
       [](const BoundsTest& t) { return error_of(apply_video_label(clip_, t.out("l.mp4"), "第1集", 100000)); },
       "The font size must be at most the frame height (48 pixels). Current value: 100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so a run is blamed on the case that started it.
    clear_tool_runs();
    EXPECT_EQ(c.job(*this), c.text);
    EXPECT_EQ(ffmpeg_runs(), 0U);
    EXPECT_TRUE(out_dir_is_empty());
  }
}

// The counterpart of the refusals: the limits themselves are part of the allowed range, and the
// jobs really run with them.
TEST_F(BoundsTest, TheLargestAllowedValuesStillWork) {
  // The slowest speed stretches a 0.1-second tone about a hundredfold (each of the seven
  // tempo stages loses a little at the ends of so short a sound).
  const auto blip = make_tone(temp_ / "blip.wav", 0.1);
  // Making the tone may itself have run ffmpeg, and the count below is about the speed change
  // alone.
  clear_tool_runs();
  auto slow = change_audio_speed(blip, out("slow.wav"), 0.01);
  ASSERT_TRUE(slow) << slow.error();
  EXPECT_EQ(ffmpeg_runs(), 1U);  // the log sees the runs it is meant to see
  // 0.1 seconds at a factor of 0.01 gives 10 seconds. FFmpeg's atempo filter goes down to 0.5, and
  // six halvings reach only 0.015625, so a seventh stage is needed; the wide tolerance covers what
  // the stages lose.
  EXPECT_NEAR(duration_of(*slow), 10.0, 2.0);

  // A font as tall as the frame, as label and as subtitles.
  auto labelled = apply_video_label(clip_, out("label.mp4"), "A", 48);
  ASSERT_TRUE(labelled) << labelled.error();
  auto subtitled = merge_video_with_subtitles(clip_, srt_, out("subs.mp4"), 48, std::nullopt);
  ASSERT_TRUE(subtitled) << subtitled.error();
  EXPECT_NEAR(duration_of(*subtitled), 1.0, 0.1);

  // A day's maximum: the reference video still lasts as long as its voice.
  auto reference = create_reference_video_from_image_and_audio(image_, voice_, out("ref.mp4"), 86400);
  ASSERT_TRUE(reference) << reference.error();
  EXPECT_NEAR(duration_of(*reference), 1.0, 0.1);

  // A day's target is accepted; the video is long enough already, so nothing runs.
  clear_tool_runs();
  // The clip lasts 1 second, which is above the minimum of 0.5. The result is then a success that
  // holds no new file, and not an error.
  auto padded = pad_video_to_duration(clip_, 86400, 0.5);
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(*padded, std::nullopt);
  EXPECT_EQ(ffmpeg_runs(), 0U);
}

// Calls the checks directly, with no files or tools. It does not use the English fixture, so it
// sets the language itself and has to put it back at the end.
TEST(RenderBounds, FrameSizeAndFontSize) {
  override_ui_language_for_testing(true);
  // Exactly at both limits. The next line swaps the sides: the pixel count is the same, so an
  // upright frame passes too.
  EXPECT_TRUE(check_target_render_size({8192, 4320}));
  EXPECT_TRUE(check_target_render_size({4320, 8192}));
  EXPECT_TRUE(check_target_render_size({2, 8192}));
  // Both sides are allowed, but the two extra rows bring the frame to 35,405,824 pixels. The line
  // after it has few pixels and one side that is too long.
  EXPECT_FALSE(check_target_render_size({8192, 4322}));
  EXPECT_FALSE(check_target_render_size({8194, 2}));
  // In 32 bits this product would wrap round to 4 and look tiny.
  EXPECT_FALSE(check_target_render_size({4294967294u, 4294967294u}));  // no overflow in the product
  EXPECT_TRUE(check_font_size(48, 48));
  // Zero passes here, because this check sets only an upper limit.
  EXPECT_TRUE(check_font_size(0, 48));
  EXPECT_EQ(check_font_size(49, 48).error(),
            "The font size must be at most the frame height (48 pixels). Current value: 49");
  // Without a known frame height the limit falls back to the largest allowed side, 8192.
  EXPECT_TRUE(check_font_size(8192, std::nullopt));
  EXPECT_EQ(check_font_size(8193, std::nullopt).error(),
            "The font size must be at most the largest frame height (8192 pixels). Current value: 8193");
  // The same checks again for the Chinese texts: the language is looked up when the message is
  // made, so no restart is needed between the two.
  override_ui_language_for_testing(false);
  EXPECT_EQ(check_font_size(49, 48).error(), "字号不能超过画面高度（48 像素），当前值: 49");
  EXPECT_EQ(check_target_render_size({9000, 2}).error(),
            "目标画面尺寸每边不能超过 8192 像素，总计不能超过 8192×4320 像素，当前值: 9000×2");
  override_ui_language_for_testing(std::nullopt);
}

TEST(CutPlanBounds, AClaimedLengthPastADayGetsNoPlan) {
  // 1e18 - 10 is 1e18: planning this length by subtraction would never end.
  EXPECT_EQ(plan_segment_cut_times(1e18, 10, 5).value(), std::vector<double>{});
  // Just past a day. The empty plan comes back as a success, since value() would throw on an
  // error.
  EXPECT_EQ(plan_segment_cut_times(86400.001, 10, 5).value(), std::vector<double>{});
  auto day = plan_segment_cut_times(86400, 10, 5);
  ASSERT_TRUE(day);
  // A cut each 10 seconds, from 10 up to 86390, makes 8639 cuts. The end of the video at 86400 is
  // not a cut.
  EXPECT_EQ(day->size(), 8639U);
  EXPECT_EQ(day->back(), 86390.0);
}

// Each job with an output path, run with the given output; "" when it succeeded.
struct OutputJob {
  std::string_view name;
  std::function<std::string(const std::string& output)> run;
};

// The inputs are valid in all jobs, so the output path is the one thing left to refuse. The
// lambdas capture by value and keep their own copies of the paths, so they stay usable after this
// function returns.
std::vector<OutputJob> output_jobs(const std::string& clip, const std::string& voice, const std::string& image,
                                   const std::string& srt) {
  // Generic, because the jobs return results with different value types while the callers need
  // only the error text.
  auto error = [](const auto& result) { return result ? std::string() : std::string(result.error()); };
  return {
      {"speed", [=](const std::string& o) { return error(change_audio_speed(voice, o, 2)); }},
      {"pad audio", [=](const std::string& o) { return error(pad_audio_to_min_duration(voice, o, 2, 100)); }},
      {"trim audio", [=](const std::string& o) { return error(trim_audio_to_duration(voice, o, 0.5)); }},
      {"extract wav", [=](const std::string& o) { return error(extract_audio_track_to_wav(clip, o)); }},
      {"side by side", [=](const std::string& o) { return error(merge_images_side_by_side(image, image, o)); }},
      {"contact sheet",
       [=](const std::string& o) {
         return error(merge_images_contact_sheet({image, image, image}, o));
       }},
      {"first frame", [=](const std::string& o) { return error(extract_first_frame(clip, o)); }},
      {"last frame", [=](const std::string& o) { return error(extract_last_frame(clip, o)); }},
      {"reference video",
       [=](const std::string& o) { return error(create_reference_video_from_image_and_audio(image, voice, o, 4)); }},
      {"subtitles", [=](const std::string& o) { return error(merge_video_with_subtitles(clip, srt, o, 24, 0.9)); }},
      {"preprocess",
       [=](const std::string& o) {
         return error(render_video_with_subtitles({.input_video = clip, .output_video = o}));
       }},
      {"label", [=](const std::string& o) { return error(apply_video_label(clip, o, "A", 10)); }},
      {"segments",
       [=](const std::string& o) {
         // The output is a directory here, so the same bad paths also test the check on
         // output_dir.
         return error(preprocess_video_segments(
             {.input_video = clip, .output_dir = o, .output_file_stem = "s", .segment_seconds = 1}));
       }},
      {"concat",
       [=](const std::string& o) {
         // A single clip needs no joining, yet its output path is held to the same rule.
         auto joined = concat_videos({clip}, o);
         return joined ? std::string() : joined.error();
       }},
  };
}

// Runs each job with each bad path and expects the same message from all of them.
TEST_F(BoundsTest, OutputPathsMustBeAbsoluteAndFreeOfControlCharacters) {
  const std::string dir = temp_.path().string();
  // shown is the path as the message prints it, with U+FFFD in place of each control character.
  struct Case {
    std::string output;
    std::string shown;
  };
  const Case cases[] = {
      {"rel/out.png", "rel/out.png"},
      {"out.mp4", "out.mp4"},
      {"", ""},
      // The system would cut the path at the NUL and write dir/x.
      {dir + "/x" + std::string(1, '\0') + ".png", dir + "/x\uFFFD.png"},
      {dir + "/line\nbreak.mp4", dir + "/line\uFFFDbreak.mp4"},
      {dir + "/del\x7f.mp4", dir + "/del\uFFFD.mp4"},
  };
  for (const auto& job : output_jobs(clip_, voice_, image_, srt_)) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(job.name) + " -> " + c.shown);
      EXPECT_EQ(job.run(c.output), "Invalid path: " + c.shown);
    }
  }
  // The log was last cleared in SetUp, so this count covers all the jobs and paths above together.
  EXPECT_EQ(ffmpeg_runs(), 0U);
  EXPECT_TRUE(out_dir_is_empty());
  // A relative output would land in the working directory, where the check on the temp directory
  // cannot see it.
  EXPECT_FALSE(fs::exists("rel"));
}

TEST_F(BoundsTest, OutputsBesideARelativeInputAreRefused) {
  // The same file as the input, named relative to the working directory.
  const std::string relative = fs::relative(clip_).string();
  // These two hold up the premise: the path is relative and does name the real clip, so a refusal
  // cannot be put down to a missing file.
  ASSERT_FALSE(fs::path(relative).is_absolute());
  ASSERT_TRUE(fs::exists(relative));
  const std::string text = "Invalid path: " + relative;
  // This call names no output, so the result would go beside the input, and a relative input would
  // lead to a relative output.
  EXPECT_EQ(pad_video_to_duration(relative, 5, 4).error(), text);
  EXPECT_EQ(trim_video_by_audio_duration(relative, voice_).error(), text);
  // The message shows the default output name made from the input, because that is the path being
  // refused.
  EXPECT_EQ(extract_first_frame(relative, std::nullopt).error(),
            "Invalid path: " + default_frame_image_path(relative, "_first_frame.jpg").string());
  const std::string relative_voice = fs::relative(voice_).string();
  EXPECT_EQ(pad_audio_to_min_duration(relative_voice, std::nullopt, 2, 100).error(), "Invalid path: " + relative_voice);
  EXPECT_EQ(trim_audio_to_duration(relative_voice, std::nullopt, 0.5).error(), "Invalid path: " + relative_voice);
  EXPECT_EQ(ffmpeg_runs(), 0U);
}

TEST_F(BoundsTest, InputPathsWithControlCharactersAreRefused) {
  // The part before the NUL names a real file, which the system would open instead.
  const std::string cut = clip_ + std::string(1, '\0') + "x";
  const std::string text = "Invalid path: " + clip_ + "\uFFFDx";
  EXPECT_EQ(probe_media_duration(cut).error(), text);
  EXPECT_EQ(probe_has_audio_stream(cut).error(), text);
  EXPECT_EQ(probe_video_dimensions(cut).error(), text);
  EXPECT_EQ(probe_video_metadata(cut).error(), text);
  // This function has no way to report an error, so a refused path gives the same zero as an
  // unknown length.
  EXPECT_EQ(probe_duration_or_zero(cut), 0.0);
  EXPECT_EQ(media_get_audio_duration(cut).error(), text);
  EXPECT_EQ(media_get_file_modified_time_ms(cut).error(), text);
  EXPECT_EQ(read_file_modified_time_ms(cut).error(), text);
  EXPECT_EQ(extract_first_frame(cut, out("f.jpg")).error(), text);
  // The bad path comes second, so a check of the first input alone would miss it.
  EXPECT_EQ(concat_videos({clip_, cut}, out("all.mp4")).error(), text);
  // A tab in the subtitle path and, below, a carriage return in the voice path: other control
  // characters are refused just like the NUL.
  EXPECT_EQ(merge_video_with_subtitles(clip_, srt_ + "\t", out("s.mp4"), std::nullopt, std::nullopt).error(),
            "Invalid path: " + srt_ + "\uFFFD");
  EXPECT_EQ(change_audio_speed(voice_ + "\r", out("a.wav"), 2).error(), "Invalid path: " + voice_ + "\uFFFD");
  // Stricter than ffmpeg_runs: ffprobe must not have run either, because the path alone is enough
  // to refuse the job.
  EXPECT_EQ(tool_runs(), std::vector<std::string>{});
  EXPECT_TRUE(out_dir_is_empty());
}

TEST_F(BoundsTest, SegmentPrefixWithControlCharactersIsRefused) {
  // The three prefixes have a control character at the end, a NUL in the middle and a DEL. DEL is
  // 0x7f, above the printable ASCII characters, so a check for values below 0x20 alone would miss
  // it.
  for (const std::string& stem : {std::string("clip\x01"), std::string("a") + '\0' + "b", std::string("x\x7fy")}) {
    SCOPED_TRACE(printable_text(stem));
    // The input and the directory are valid, so the refusal can only come from the prefix.
    auto cut = preprocess_video_segments(
        {.input_video = clip_, .output_dir = temp_.path().string(), .output_file_stem = stem, .segment_seconds = 1});
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "The output video file prefix is invalid: " + printable_text(stem));
  }
  EXPECT_EQ(tool_runs(), std::vector<std::string>{});
  EXPECT_TRUE(out_dir_is_empty());
}

}  // namespace
}  // namespace quorvel::media
