/*
 * Checks the text and number work behind subtitles, with no media files or processes involved.
 * Text is split into display lines, and those lines then share a stretch of time in proportion to
 * their length to form numbered SRT entries. An entry block also reports the next free index, so
 * that blocks can follow one another. Two further helpers read a duration out of an audio file
 * name and turn a duration into a frame count.
 */
#include "media/subtitles.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quorvel::media {
namespace {

using Lines = std::vector<std::string>;

TEST(SplitSubtitleText, BreaksAfterPunctuationBetweenWordsOrEvenly) {
  struct Case {
    std::string_view text;
    std::uint64_t max_chars;
    Lines lines;
  };
  const std::string cjk25 = "一二三四五六七八九十一二三四五六七八九十一二三四五";
  // In the first row the limit of 10 becomes 20, and each of the first two lines is 19 characters
  // long because the next word would not fit. In the last row the 12 characters after the comma
  // exceed 10 and are divided 6 and 6.
  const Case cases[] = {
      // Mostly ASCII: limit doubled, word mode.
      {"The quick brown fox jumps over the lazy dog", 10, {"The quick brown fox", "jumps over the lazy", "dog"}},
      // Full-width comma and 。 end lines and are dropped.
      {"今天天气很好，我们去公园散步吧。然后回家", 10, {"今天天气很好", "我们去公园散步吧", "然后回家"}},
      // No break characters, not Latin: nearly equal pieces (9, 8, 8).
      {cjk25, 10, {"一二三四五六七八九", "十一二三四五六七", "八九十一二三四五"}},
      // Fits: one cleaned line.
      {"  你好！  ", 10, {"你好"}},
      // Break characters inside a line stay; only the ones at its end go.
      {"a,b.c", 10, {"a,b.c"}},
      // The blank before trailing break characters stays.
      {"你好 ！", 10, {"你好 "}},
      // Nothing to show.
      {"", 10, {}},
      {"   \u3000 ", 10, {}},
      {"！。，", 10, {}},
      {"Hello", 0, {}},
      // An early break character wins, however short the line.
      {"是，一二三四五六七八九十一二", 10, {"是", "一二三四五六", "七八九十一二"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_subtitle_text(c.text, c.max_chars), c.lines);
  }
}

// The ten characters of the first text need three pieces at a limit of 4, so they are cut 4, 3 and
// 3, straight through words. In the second text the doubled limit of 8 forces a break at the
// blank, which leaves 3 and 6 characters.
TEST(SplitSubtitleText, EightyPercentAsciiIsNotMostlyLatin) {
  // 8 ASCII of 10 characters: exactly 80 %, limit stays 4 and no word mode.
  EXPECT_EQ(split_subtitle_text("ab cd ef你好", 4), (Lines{"ab c", "d e", "f你好"}));
  // 9 of 10: above 80 %, limit 8 and word mode.
  EXPECT_EQ(split_subtitle_text("abc defgh你", 4), (Lines{"abc", "defgh你"}));
}

TEST(SplitSubtitleText, NoLineExceedsTheLimitAndHugeLimitsDoNotOverflow) {
  std::string long_text;
  // The text begins with a comma and has one at every seventh place, so the splitter also meets a
  // break character with nothing before it, which must not yield an empty line.
  for (int i = 0; i < 2000; ++i) long_text += (i % 7 == 0) ? "，" : "字";
  for (const auto& line : split_subtitle_text(long_text, 9)) {
    // Three bytes per character here.
    EXPECT_LE(line.size() / 3, 9u);
    EXPECT_FALSE(line.empty());
  }
  // Latin text has its limit doubled, and twice this value doesn't fit in 64 bits.
  EXPECT_EQ(split_subtitle_text("plain words", std::numeric_limits<std::uint64_t>::max()), (Lines{"plain words"}));
}

TEST(CleanSubtitleLine, TrimsThenDropsTrailingBreaks) {
  EXPECT_EQ(clean_subtitle_line("  hi!?  "), "hi");
  EXPECT_EQ(clean_subtitle_line("hi 、"), "hi 、");  // the enumeration comma is no break character
  // The no-break space and the ideographic space are trimmed like ordinary blanks, and the whole
  // run of dots goes.
  EXPECT_EQ(clean_subtitle_line("\u00a0wait...\u3000"), "wait");
}

TEST(SrtTimestamp, FormatsAndClamps) {
  struct Case {
    double seconds;
    std::string_view text;
  };
  // Milliseconds are cut off, not rounded: 59.9999 stays within its second, and 1.001, stored as a
  // double just below that value, shows 000. Negative and NaN times become zero, and hours may
  // take more than two digits.
  const Case cases[] = {
      {0, "00:00:00,000"},      {3661.5, "01:01:01,500"},  {-3, "00:00:00,000"},           {1.001, "00:00:01,000"},
      {12.345, "00:00:12,345"}, {360000, "100:00:00,000"}, {std::nan(""), "00:00:00,000"}, {59.9999, "00:00:59,999"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(format_srt_timestamp(c.seconds), c.text);
  }
}

TEST(GenerateSrtEntries, SharesTimeByLength) {
  const std::vector<std::string> two{"你好", "世界"};
  // The arguments after the lines are the duration, the first index and the start offset. Each
  // line has 2 of the 4 characters and so gets 2 of the 4 seconds.
  auto r = generate_srt_entries(two, 4, 1, 0);
  EXPECT_EQ(r.content,
            "1\n00:00:00,000 --> 00:00:02,000\n你好\n\n"
            "2\n00:00:02,000 --> 00:00:04,000\n世界\n\n");
  EXPECT_EQ(r.next_index, 3u);

  r = generate_srt_entries(two, 4, 5, 10);
  EXPECT_EQ(r.content,
            "5\n00:00:10,000 --> 00:00:12,000\n你好\n\n"
            "6\n00:00:12,000 --> 00:00:14,000\n世界\n\n");
  EXPECT_EQ(r.next_index, 7u);

  // Lengths count characters: "a" gets a quarter of "abcd" + "a"... 1 of 5 characters.
  r = generate_srt_entries(std::vector<std::string>{"a", "bcd你"}, 10, 0, 0);
  EXPECT_EQ(r.content,
            "0\n00:00:00,000 --> 00:00:02,000\na\n\n"
            "1\n00:00:02,000 --> 00:00:10,000\nbcd你\n\n");
}

TEST(GenerateSrtEntries, EmptyAndDegenerateInputs) {
  auto r = generate_srt_entries({}, 4, 9, 0);
  EXPECT_EQ(r.content, "");
  EXPECT_EQ(r.next_index, 9u);

  // With no characters at all there is no proportion to share by, so each entry covers the whole
  // span from 2 to 5 s.
  r = generate_srt_entries(std::vector<std::string>{"", ""}, 3, 1, 2);
  EXPECT_EQ(r.content,
            "1\n00:00:02,000 --> 00:00:05,000\n\n\n"
            "2\n00:00:02,000 --> 00:00:05,000\n\n\n");

  // Indices wrap modulo 2^32.
  r = generate_srt_entries(std::vector<std::string>{"x", "y"}, 2, 4294967295u, 0);
  EXPECT_EQ(r.content.substr(0, 11), "4294967295\n");
  EXPECT_NE(r.content.find("\n\n0\n"), std::string::npos);
  // The entries took 4294967295 and 0, so the next free index is 1.
  EXPECT_EQ(r.next_index, 1u);

  Json json = r;
  EXPECT_EQ(json.dump().substr(0, 11), "{\"content\":");
  EXPECT_EQ(json["nextIndex"], 1);
}

TEST(ParseDurationFromAudioFilename, ReadsOnlyTheExactPattern) {
  struct Case {
    std::string_view name;
    std::optional<double> seconds;
  };
  // A match needs an underscore, ASCII digits on both sides of a point, and a lower-case "s.wav"
  // at the very end. Earlier underscores and directories don't matter.
  const Case cases[] = {
      {"line_12.50s.wav", 12.5},       {"C:\\audio\\ep1_003_0.75s.wav", 0.75},
      {"/tmp/a_b_3.0s.wav", 3.0},      {"line_12s.wav", std::nullopt},
      {"line_1.5s.WAV", std::nullopt}, {"line_1.5s.wav.bak", std::nullopt},
      {"line1.5s.wav", std::nullopt},  {"line_.5s.wav", std::nullopt},
      {"line_١.٥s.wav", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_duration_from_audio_filename(c.name), c.seconds);
  }
  // Four hundred digits match the pattern but exceed the range of a double, so the result is
  // infinity and not an empty value.
  EXPECT_EQ(parse_duration_from_audio_filename("x_" + std::string(400, '9') + ".5s.wav"),
            std::numeric_limits<double>::infinity());
}

TEST(CalculateFrameCount, AlwaysOddAndClamped) {
  struct Case {
    std::optional<double> duration;
    std::optional<std::uint32_t> fps;
    std::optional<std::uint32_t> frames;
  };
  // The rate defaults to 24, and an even product goes up to the next odd number: 24 gives 25 and
  // 48 gives 49, while 2.5 * 30 = 75 stays. Huge products stop at the 32-bit maximum, which is odd
  // itself. A missing or negative duration or a zero rate gives no count, but a duration of zero
  // gives one frame.
  const Case cases[] = {
      {1.0, std::nullopt, 25u},
      {2.0, std::nullopt, 49u},
      {2.5, 30u, 75u},
      {0.0, std::nullopt, 1u},
      {3600.0, 24u, 86401u},
      {1e12, 24u, 4294967295u},
      {-0.5, std::nullopt, std::nullopt},
      {1.0, 0u, std::nullopt},
      {std::nullopt, 24u, std::nullopt},
      {0.01, 24u, 1u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration.value_or(-1));
    EXPECT_EQ(calculate_frame_count(c.duration, c.fps), c.frames);
  }
}

}  // namespace
}  // namespace quorvel::media
