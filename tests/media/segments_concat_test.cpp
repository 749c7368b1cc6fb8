// Segmenting, concatenation and length fitting, on real FFmpeg.
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "media/clips.hpp"
#include "media/concat.hpp"
#include "media/segments.hpp"

namespace quorvel::media {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using testing::duration_of;
using testing::make_color_clip;
using testing::make_tone;
using testing::stream_types;

class ClipJobTest : public quorvel::testing::EnglishUiTest {
 protected:
  TempDir temp_{"seg-concat"};
};

TEST(CutPlan, ProtectsTheLastSegment) {
  struct Case {
    double total;
    std::uint32_t max, min;
    std::string_view cuts;
  };
  // Cuts fall at each multiple of the maximum, and the last one moves back if the rest would be
  // too short. For 25 s with 10 and 6, cuts at 10 and 20 would leave 5 s, so the second becomes 25
  // - 6 = 19. With a minimum of 3 those 5 s are enough and 20 stays. No cut falls on the very end,
  // as 30 s shows, and a total no longer than the maximum, or not positive, gives none.
  const Case cases[] = {{25, 10, 6, "10,19"}, {25, 10, 3, "10,20"}, {30, 10, 5, "10,20"}, {10.5, 10, 2, "8.5"},
                        {12, 10, 9, "3"},     {10, 10, 2, ""},      {0, 10, 2, ""},       {-1, 10, 2, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    auto plan = plan_segment_cut_times(c.total, c.max, c.min);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(join_cut_times(*plan), c.cuts);
  }
  // This test doesn't use the English fixture, so it sets the language itself and clears the
  // override afterwards; left in place, it would carry over to later tests in the same process.
  override_ui_language_for_testing(true);
  // A minimum equal to the maximum is refused too.
  EXPECT_EQ(plan_segment_cut_times(5, 10, 10).error(),
            "The minimum segment duration must be less than the maximum segment duration");
  // Here the minimum also exceeds the maximum, so the message shows that the zero check comes
  // first.
  EXPECT_EQ(plan_segment_cut_times(5, 0, 1).error(), "The segment duration must be greater than 0 seconds");
  override_ui_language_for_testing(std::nullopt);
}

TEST(SegmentOrder, ByNumberPastAThousand) {
  std::vector<fs::path> paths{"/d/S_part101.mp4", "/d/S_part1000.mp4", "/d/S_part100.mp4", "/d/S_partial.mp4",
                              "/d/S_part002.mp4"};
  // Sorting by text would put part1000 between part100 and part101. A name with no number after
  // the prefix goes last.
  sort_segment_paths(paths, "S_part");
  EXPECT_EQ(paths, (std::vector<fs::path>{"/d/S_part002.mp4", "/d/S_part100.mp4", "/d/S_part101.mp4",
                                          "/d/S_part1000.mp4", "/d/S_partial.mp4"}));
}

TEST_F(ClipJobTest, CutsIntoSegmentsAndClearsEarlierOnes) {
  const auto input = make_color_clip(temp_ / "in.mp4", {"red", "blue"}, 1.0, false);
  // The "%d" in the directory name must stay literal, although FFmpeg reads such a mark in a
  // segment output pattern as the segment number.
  const auto dir = temp_ / "segs %d";
  // Earlier segments are files that start with the stem and "_part" and end in .mp4 in either
  // case, with or without a number. Another ending, a capital in the stem or a directory of that
  // name must be left alone. Keeping A_part001.mp4 beside a_part001.mp4 needs a file system that
  // tells case apart.
  write_text(dir / "a_part007.MP4", "old");
  write_text(dir / "a_partial.mp4", "old");
  write_text(dir / "a_part001.mp4.bak", "keep");
  write_text(dir / "A_part001.mp4", "keep");
  fs::create_directories(dir / "a_part009.mp4");
  auto made = preprocess_video_segments(
      {.input_video = input, .output_dir = dir.string(), .output_file_stem = " a ", .segment_seconds = 1});
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(made->size(), 2u);
  // The stem was given as " a ", so it is trimmed before names are built, and numbering starts at
  // 001.
  EXPECT_EQ((*made)[0], (dir / "a_part001.mp4").string());
  EXPECT_EQ((*made)[1], (dir / "a_part002.mp4").string());
  for (const auto& segment : *made) {
    EXPECT_NEAR(duration_of(segment), 1.0, 0.1);
    // The input was made without sound, so each segment has been given an audio track.
    EXPECT_EQ(stream_types(segment), (std::vector<std::string>{"video", "audio"}));
  }
  EXPECT_FALSE(fs::exists(dir / "a_part007.MP4"));
  EXPECT_FALSE(fs::exists(dir / "a_partial.mp4"));
  EXPECT_TRUE(fs::exists(dir / "a_part001.mp4.bak"));
  EXPECT_TRUE(fs::exists(dir / "A_part001.mp4"));
  EXPECT_TRUE(fs::is_directory(dir / "a_part009.mp4"));
}

TEST_F(ClipJobTest, SegmentRefusals) {
  // With the stem "x" this name matches the pattern of files that are cleared before cutting.
  const auto input = make_color_clip(temp_ / "x_part001.mp4", {"red"}, 0.2, false);
  EXPECT_EQ(
      preprocess_video_segments(
          {.input_video = input, .output_dir = temp_.path().string(), .output_file_stem = "  ", .segment_seconds = 1})
          .error(),
      "The output video file prefix cannot be empty");
  // A stem with a path in it is refused, as it would place segments outside the output directory.
  EXPECT_FALSE(preprocess_video_segments(
      {.input_video = input, .output_dir = temp_.path().string(), .output_file_stem = "../x", .segment_seconds = 1}));
  // The input itself looks like an earlier segment: it is not deleted.
  auto over = preprocess_video_segments(
      {.input_video = input, .output_dir = temp_.path().string(), .output_file_stem = "x", .segment_seconds = 1});
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().starts_with("The output file cannot overwrite the input file")) << over.error();
  EXPECT_TRUE(fs::exists(input));
}

TEST(ConcatList, QuotesAndRefusesLineBreaks) {
  // A quote closes the quoted stretch, is written escaped, and opens it again. The outer quotes
  // are added by concat_list_line, not here.
  EXPECT_EQ(quote_concat_path("/v/it's.mp4"), "/v/it'\\''s.mp4");
  EXPECT_EQ(*concat_list_line("/no/such/dir/a b.mp4"), "file '/no/such/dir/a b.mp4'\n");
  // The list holds one entry per line, so a line break in a name would begin a second file entry.
  EXPECT_FALSE(concat_list_line("/v/a\nfile '/etc/passwd'.mp4"));
}

TEST_F(ClipJobTest, ConcatJoinsByStreamCopy) {
  // The quote in this name sends a real path through the list quoting.
  const auto a = make_color_clip(temp_ / "it's.mp4", {"red"}, 0.3, true);
  const auto b = make_color_clip(temp_ / "b.mp4", {"blue"}, 0.3, true);
  const auto output = (temp_ / "joined" / "all.mp4").string();
  ASSERT_TRUE(concat_videos({a, b}, output));
  EXPECT_NEAR(duration_of(output), 0.6, 0.1);
  EXPECT_EQ(stream_types(output), (std::vector<std::string>{"video", "audio"}));
  EXPECT_EQ(concat_videos({}, output).error(), "The video list cannot be empty");
  // The bytes are compared because FFmpeg would cut the file short on opening it for output, so
  // the refusal must come before that.
  const std::string before = read_text(a);
  EXPECT_FALSE(concat_videos({a, b}, a));
  EXPECT_EQ(read_text(a), before);
}

TEST_F(ClipJobTest, PadAndTrimWriteNewFilesBesideTheVideo) {
  const auto video = make_color_clip(temp_ / "v.mp4", {"red"}, 0.4, true);
  // The arguments are the target and then the minimum: 0.4 s is below the minimum of 0.6, so the
  // clip is extended to 0.8.
  auto padded = pad_video_to_duration(video, 0.8, 0.6);
  ASSERT_TRUE(padded) << padded.error();
  ASSERT_TRUE(padded->has_value());
  EXPECT_EQ(fs::path(**padded).parent_path(), temp_.path());
  EXPECT_NEAR(duration_of(**padded), 0.8, 0.1);
  // An empty optional means that nothing needed doing, apart from an error: first the clip already
  // reaches the minimum of 0.3, then the target of 0.3 is shorter than the clip.
  EXPECT_EQ(pad_video_to_duration(video, 0.8, 0.3).value(), std::nullopt);
  EXPECT_EQ(pad_video_to_duration(video, 0.3, 0.6).value(), std::nullopt);
  EXPECT_EQ(pad_video_to_duration(video, 0, 0.6).error(), "The target and minimum durations must be greater than 0");

  const auto voice = make_tone(temp_ / "voice.wav", 0.2);
  auto trimmed = trim_video_by_audio_duration(video, voice);
  ASSERT_TRUE(trimmed) << trimmed.error();
  EXPECT_NEAR(duration_of(*trimmed), 0.2, 0.1);
  // The source keeps its length, so trimming did not work in place.
  EXPECT_NEAR(duration_of(video), 0.4, 0.1);
  write_text(temp_ / "bad.wav", "x");
  EXPECT_EQ(trim_video_by_audio_duration(video, (temp_ / "bad.wav").string()).error(),
            "Unable to get the reference audio duration");
}

}  // namespace
}  // namespace quorvel::media
