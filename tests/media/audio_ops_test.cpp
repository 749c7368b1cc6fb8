/*
 * Two kinds of check on the audio jobs: the filter strings they hand to FFmpeg are compared as
 * exact text, and the jobs themselves run on short generated clips and are judged by the file they
 * leave. A job answers with the path it wrote or with a message, so a test first makes sure of the
 * one it expects. Tests that must leave a file alone read its bytes before the job and compare
 * them afterwards. With no output path, padding and trimming work on the input itself.
 */
#include "media/audio_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "media/clips.hpp"
#include "media/job_support.hpp"

namespace quorvel::media {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using testing::duration_of;
using testing::make_color_clip;
using testing::make_tone;
using testing::stream_types;

// GoogleTest builds a new fixture for each test, so each has its own directory and file names such
// as in.wav can recur without meeting. Tests that compare messages word for word need this fixture
// for the English text.
class EnglishUi : public quorvel::testing::EnglishUiTest {
 protected:
  TempDir temp_{"audio-ops"};
};

TEST(AtempoFilter, SplitsTheFactorIntoStagesFFmpegAccepts) {
  struct Case {
    double factor;
    std::string_view chain;
  };
  const Case cases[] = {
      {1, "atempo=1"},
      {2, "atempo=2"},
      {4, "atempo=2,atempo=2"},
      {3, "atempo=2,atempo=1.5"},
      {0.5, "atempo=0.5"},
      {0.25, "atempo=0.5,atempo=0.5"},
      {0.3, "atempo=0.5,atempo=0.6"},
      {1.0 / 3.0, "atempo=0.5,atempo=0.666667"},
      {100, "atempo=2,atempo=2,atempo=2,atempo=2,atempo=2,atempo=2,atempo=1.5625"},
      {0.1, "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    auto chain = build_atempo_filter(c.factor);
    ASSERT_TRUE(chain) << chain.error();
    EXPECT_EQ(*chain, c.chain);
  }
}

// Both ends of the range belong to it. At the lower end six halvings make 0.015625, and 0.01 /
// 0.015625 = 0.64 is the last stage.
TEST_F(EnglishUi, AtempoRefusesFactorsOutsideTheRange) {
  const std::string prefix = "The speed factor must be in the range [0.01, 100]. Current value: ";
  struct Case {
    double factor;
    std::string_view shown;
  };
  // The message must show the factor closely enough to explain the refusal: 0.0099999 rounded to
  // 0.01 would look like an accepted value.
  const Case cases[] = {{0, "0"},
                        {-2, "-2"},
                        {100.5, "100.5"},
                        {150, "150"},
                        {0.005, "0.005"},
                        {0.0099999, "0.0099999"},
                        {std::numeric_limits<double>::infinity(), "inf"}};
  for (const auto& c : cases) {
    auto chain = build_atempo_filter(c.factor);
    ASSERT_FALSE(chain);
    EXPECT_EQ(chain.error(), prefix + std::string(c.shown));
  }
  // NaN compares false with both limits, so a check that only asks "too small or too large" would
  // let it pass.
  EXPECT_FALSE(build_atempo_filter(std::numeric_limits<double>::quiet_NaN()));
  // Halving a subnormal factor up to 0.5 would take a thousand stages.
  auto tiny = build_atempo_filter(1e-320);
  ASSERT_FALSE(tiny);
  // Only the start of the number is compared: it is written out in plain zeros instead of as
  // 1e-320.
  EXPECT_TRUE(tiny.error().starts_with(prefix + "0.0000")) << tiny.error();
  // The slowest factor is seven stages: six halvings and the rest.
  EXPECT_EQ(build_atempo_filter(0.01).value(),
            "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.64");
}

TEST(PadAudioFilter, FadeEndsWithTheInputAudio) {
  // The arguments are the present length and the wanted length in seconds, then the fade in
  // milliseconds. The fade starts at 2 - 0.1 = 1.9 and the silence added is 3 - 2 = 1.
  EXPECT_EQ(pad_audio_filter(2, 3, 100), "afade=t=out:st=1.9:d=0.1,apad=pad_dur=1");
  EXPECT_EQ(pad_audio_filter(2, 3, 0), "afade=t=out:st=2:d=0,apad=pad_dur=1");
  // A fade longer than the audio is cut to its length, so the start stays at 0 and does not become
  // 2 - 5 = -3.
  EXPECT_EQ(pad_audio_filter(2, 3, 5000), "afade=t=out:st=0:d=2,apad=pad_dur=1");
  EXPECT_EQ(pad_audio_filter(0, 4, 100), "afade=t=out:st=0:d=0,apad=pad_dur=4");
}

// The text has just enough digits to read back as the same double, which is why 5.0 - 3.2 shows
// its binary rounding. Very small and very large values are written without an exponent.
TEST(ShortestDecimal, IsPositionalAndRoundTrips) {
  EXPECT_EQ(format_shortest_decimal(3.0), "3");
  EXPECT_EQ(format_shortest_decimal(2.5), "2.5");
  EXPECT_EQ(format_shortest_decimal(0.1), "0.1");
  EXPECT_EQ(format_shortest_decimal(5.0 - 3.2), "1.7999999999999998");
  EXPECT_EQ(format_shortest_decimal(1e-7), "0.0000001");
  EXPECT_EQ(format_shortest_decimal(1e17), "100000000000000000");
}

TEST_F(EnglishUi, SpeedChangeShortensTheAudio) {
  const auto input = make_tone(temp_ / "in.wav", 0.4);
  // Nothing here creates the "out" directory; the job has to.
  const auto output = (temp_ / "out" / "fast.wav").string();
  auto made = change_audio_speed(input, output, 2.0);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, output);
  EXPECT_NEAR(duration_of(output), 0.2, 0.03);
}

TEST_F(EnglishUi, JobsRefuseToWriteOverTheirInput) {
  const auto input = make_tone(temp_ / "in.wav", 0.2);
  const std::string before = read_text(input);
  // The extra "." makes the two strings differ, so comparing the paths as text would miss that
  // they are one file.
  const auto other_spelling = (temp_ / "." / "in.wav").string();
  const std::string refusal = "The output file cannot overwrite the input file: ";
  auto sped = change_audio_speed(input, other_spelling, 2.0);
  ASSERT_FALSE(sped);
  EXPECT_TRUE(sped.error().starts_with(refusal)) << sped.error();
  auto extracted = extract_audio_track_to_wav(input, input);
  ASSERT_FALSE(extracted);
  EXPECT_TRUE(extracted.error().starts_with(refusal)) << extracted.error();
  // A link is another name of the same file.
  fs::create_symlink(input, temp_ / "link.wav");
  EXPECT_FALSE(change_audio_speed(input, (temp_ / "link.wav").string(), 2.0));
  EXPECT_EQ(read_text(input), before);
}

TEST_F(EnglishUi, PaddingInPlaceReplacesTheInput) {
  const auto input = make_tone(temp_ / "short.wav", 0.2);
  // Without an output path the result replaces the input, and the returned path is the input's.
  auto padded = pad_audio_to_min_duration(input, std::nullopt, 0.5, kDefaultFadeOutMs);
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(*padded, input);
  EXPECT_NEAR(duration_of(input), 0.5, 0.02);
  // Nothing but the input remains in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
  // Long enough already: untouched, no run.
  const std::string before = read_text(input);
  // The file now lasts 0.5 s, more than the 0.3 s asked for. Equal bytes show that it was not even
  // encoded again.
  auto again = pad_audio_to_min_duration(input, std::nullopt, 0.3, kDefaultFadeOutMs);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_text(input), before);
}

TEST_F(EnglishUi, PaddingIntoAnotherFileKeepsTheInput) {
  const auto input = make_tone(temp_ / "short.wav", 0.2);
  const std::string before = read_text(input);
  const auto output = (temp_ / "padded.wav").string();
  auto padded = pad_audio_to_min_duration(input, output, 0.6, 0);
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_NEAR(duration_of(output), 0.6, 0.02);
  EXPECT_EQ(read_text(input), before);
  // Long enough: a plain re-encode into the output.
  const auto copy = (temp_ / "copy.wav").string();
  // The caller named an output, so a file must appear there even though 0.2 s already exceeds the
  // minimum of 0.1 s.
  ASSERT_TRUE(pad_audio_to_min_duration(input, copy, 0.1, 100));
  EXPECT_NEAR(duration_of(copy), 0.2, 0.02);
}

TEST_F(EnglishUi, PaddingValidatesFirst) {
  EXPECT_EQ(pad_audio_to_min_duration((temp_ / "none.wav").string(), std::nullopt, 1, 100).error(),
            "Input audio file does not exist: " + (temp_ / "none.wav").string());
  const auto input = make_tone(temp_ / "a.wav", 0.1);
  // The input exists this time, so the zero minimum is the only reason left to refuse.
  EXPECT_EQ(pad_audio_to_min_duration(input, std::nullopt, 0, 100).error(),
            "The minimum duration must be greater than 0");
}

TEST_F(EnglishUi, TrimInPlaceAndIntoAnotherFile) {
  const auto input = make_tone(temp_ / "long.wav", 0.6);
  auto trimmed = trim_audio_to_duration(input, std::nullopt, 0.3);
  ASSERT_TRUE(trimmed) << trimmed.error();
  EXPECT_EQ(*trimmed, input);
  EXPECT_GE(duration_of(input), 0.29);  // stream copy cuts at packet bounds, within the 0.1 s tolerance
  EXPECT_LE(duration_of(input), 0.4);
  // One entry in the directory means that no working file stayed beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);

  // Short enough: in place nothing happens; into another file it is copied byte for byte.
  const std::string before = read_text(input);
  ASSERT_TRUE(trim_audio_to_duration(input, std::nullopt, 5));
  EXPECT_EQ(read_text(input), before);
  const auto copy = (temp_ / "sub" / "copy.wav").string();
  ASSERT_TRUE(trim_audio_to_duration(input, copy, 5));
  EXPECT_EQ(read_text(copy), before);
  // The same file under another name is not copied onto itself (that would empty it).
  fs::create_symlink(input, temp_ / "alias.wav");
  // Here an output that is the input under another name succeeds and changes nothing, whereas the
  // speed change refuses one.
  ASSERT_TRUE(trim_audio_to_duration(input, (temp_ / "alias.wav").string(), 5));
  EXPECT_EQ(read_text(input), before);
}

TEST_F(EnglishUi, TrimRefusals) {
  const auto input = make_tone(temp_ / "a.wav", 0.2);
  EXPECT_EQ(trim_audio_to_duration(input, std::nullopt, 0).error(),
            "The maximum audio duration must be greater than 0");
  write_text(temp_ / "bad.wav", "not audio");
  // The file exists but has no readable duration, which gets a message of its own.
  EXPECT_EQ(trim_audio_to_duration((temp_ / "bad.wav").string(), std::nullopt, 1).error(),
            "The audio file duration is invalid, so it cannot be trimmed");
}

TEST_F(EnglishUi, ExtractsTheAudioTrackAsMonoWav) {
  const auto video = make_color_clip(temp_ / "v.mp4", {"red"}, 0.3, true);
  const auto output = temp_ / "wav" / "voice.wav";
  // An older file already at the output path must be replaced, not cause a refusal.
  write_text(output, "old");
  auto extracted = extract_audio_track_to_wav(video, output.string());
  ASSERT_TRUE(extracted) << extracted.error();
  EXPECT_EQ(stream_types(output.string()), std::vector<std::string>{"audio"});
  auto metadata =
      run_ffprobe(std::vector<std::string>{"-v", "quiet", "-show_entries", "stream=channels,sample_rate,codec_name",
                                           "-of", "csv=p=0", "file:" + output.string()});
  ASSERT_TRUE(metadata);
  // ffprobe prints the fields in its own order, not in the order requested: codec, sample rate,
  // channels.
  EXPECT_EQ(*metadata, "pcm_s16le,24000,1\n");

  // A video without audio: FFmpeg fails and no file is left.
  const auto silent = make_color_clip(temp_ / "silent.mp4", {"red"}, 0.2, false);
  // The output path still holds the WAV of the first run, so a failed run removes an earlier
  // result too.
  EXPECT_FALSE(extract_audio_track_to_wav(silent, output.string()));
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace quorvel::media
