// Rendering with burnt-in subtitles, and the video label, on real FFmpeg.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "media/clips.hpp"
#include "media/job_support.hpp"
#include "media/render.hpp"
#include "media/video_label.hpp"

namespace quorvel::media {
namespace {

using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using testing::duration_of;
using testing::make_color_clip;
using testing::read_frame_rgb;
using testing::stream_types;

class RenderTest : public quorvel::testing::EnglishUiTest {
 protected:
  TempDir temp_{"render"};
};

// Counts pixels whose three channel differences add up to more than 60, so slight shifts from
// encoding are ignored: 20 on each channel is not counted, 21, 20 and 20 is. Only the part both
// frames have is compared, and an empty frame therefore gives 0.
std::size_t changed_pixels(const std::vector<testing::Rgb>& a, const std::vector<testing::Rgb>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b) > 60) ++n;
  }
  return n;
}

TEST(RenderSize, FromTargetsAndProbe) {
  const VideoDimensions hd{1280, 720};
  struct Case {
    std::optional<VideoDimensions> probed;
    std::optional<std::uint32_t> w, h;
    std::optional<RenderSize> size;
  };
  // Sizes are rounded down to even numbers and never fall below 2: 1081 becomes 1080, and 0 and 1
  // both become 2. With no probe, a missing height is 720 and a missing width 1280. With neither
  // probe nor target there is no size at all. The last row shows that the largest 32-bit width is
  // rounded without wrapping.
  const Case cases[] = {
      {hd, 1081, std::nullopt, RenderSize{1080, 720}},
      {std::nullopt, 1081, std::nullopt, RenderSize{1080, 720}},
      {std::nullopt, std::nullopt, 501, RenderSize{1280, 500}},
      {hd, 0, 1, RenderSize{2, 2}},
      {VideoDimensions{1081, 1921}, std::nullopt, std::nullopt, RenderSize{1080, 1920}},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, 4294967295u, 8, RenderSize{4294967294u, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_render_size(c.probed, c.w, c.h), c.size);
}

TEST(SubtitleStyle, OrientationDefaultsAndMargins) {
  // A portrait frame gets the smaller font, the thinner outline and a bottom margin; the landscape
  // case below has none of these.
  EXPECT_EQ(subtitle_force_style(std::nullopt, std::nullopt, RenderSize{1080, 1920}),
            "FontSize=22,PrimaryColour=&HFFFFFF,OutlineColour=&H4D000000,Outline=1,Alignment=2,WrapStyle=0,MarginV=60");
  // A width ratio of 0.9 leaves 192 of 1920 pixels free, 96 on each side.
  EXPECT_EQ(subtitle_force_style(std::nullopt, 0.9, RenderSize{1920, 1080}),
            "FontSize=24,PrimaryColour=&HFFFFFF,OutlineColour=&H000000,Outline=2,Alignment=2,WrapStyle=0,MarginL=96,"
            "MarginR=96");
  // A given font size replaces only the default size: the portrait outline and bottom margin stay.
  // The side margins are 1080 * 0.2 / 2 = 108.
  EXPECT_EQ(subtitle_force_style(30, 0.8, RenderSize{1080, 1920}),
            "FontSize=30,PrimaryColour=&HFFFFFF,OutlineColour=&H4D000000,Outline=1,Alignment=2,WrapStyle=0,MarginL=108,"
            "MarginR=108,MarginV=60");
  // A font size of 0 is passed on as given. Without a frame size the landscape look applies, and
  // the ratio has no width to work on, so no side margins appear.
  EXPECT_EQ(subtitle_force_style(0, 0.5, std::nullopt),
            "FontSize=0,PrimaryColour=&HFFFFFF,OutlineColour=&H000000,Outline=2,Alignment=2,WrapStyle=0");
  // Only a ratio strictly between 0 and 1 can give side margins.
  for (double r : {1.0, 1.5, 0.0, -0.5}) {
    EXPECT_EQ(subtitle_force_style(24, r, RenderSize{100, 100}).find("MarginL"), std::string::npos) << r;
  }
  // Half of a 2 pixel width leaves 0.5 on each side, which becomes 1. In the next check 100 *
  // 0.001 / 2 = 0.05 becomes 0, and the margins are left out altogether.
  EXPECT_NE(subtitle_force_style(24, 0.5, RenderSize{2, 2}).find("MarginL=1,MarginR=1"), std::string::npos);
  EXPECT_EQ(subtitle_force_style(24, 0.999, RenderSize{100, 2}).find("MarginL"), std::string::npos);
}

TEST(FilterQuoting, SurvivesBothParsingLevels) {
  // FFmpeg unquotes the value twice, once for the filter graph and once for the filter's options.
  // The outer quotes serve the first pass, the backslashes the second.
  EXPECT_EQ(quote_filter_value("/p/a b.srt"), "'/p/a\\ b.srt'");
  EXPECT_EQ(quote_filter_value("C:\\x"), "'C\\:\\\\x'");
  // The first pass reads the quoted it\, then an escaped quote, then the quoted s, giving it\'s;
  // the second pass turns that into it's.
  EXPECT_EQ(quote_filter_value("it's"), "'it\\'\\''s'");
  // These characters separate filters and name links in the graph, so the quotes alone are enough
  // for them.
  EXPECT_EQ(quote_filter_value("a,b;[c]"), "'a,b;[c]'");
}

TEST_F(RenderTest, BurnsSubtitlesWithAwkwardPathIntoTheFrame) {
  const auto input = make_color_clip(temp_ / "in.mp4", {"black"}, 0.4, false);
  // Quotes, colons, commas, brackets, a semicolon, a percent and a backslash are all part of the name.
  const auto srt = temp_ / "sub's:dir, [x];%d" / "a\\b'c:d.srt";
  // The cue runs to 5 s, far past the 0.4 s clip, so the duration check below also shows that
  // subtitles don't stretch the output.
  write_text(srt, "1\n00:00:00,000 --> 00:00:05,000\n字幕 MMMM\n");
  // The test doesn't create the "out" directory; the merge has to.
  const auto output = (temp_ / "out" / "subbed.mp4").string();
  auto made = merge_video_with_subtitles(input, srt.string(), output, 40, std::nullopt);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, output);
  // A silent AAC track was added, and the output ends with the video.
  EXPECT_EQ(stream_types(output), (std::vector<std::string>{"video", "audio"}));
  EXPECT_NEAR(duration_of(output), 0.4, 0.1);
  // The input is plain black, so changed pixels in the middle of the clip can only come from the
  // drawn text.
  EXPECT_GT(changed_pixels(read_frame_rgb(input, 64, 48, 0.2), read_frame_rgb(output, 64, 48, 0.2)), 20u);
}

TEST_F(RenderTest, PreprocessFitsTheTargetSize) {
  const auto input = make_color_clip(temp_ / "in.mp4", {"red"}, 0.3, true);
  const auto output = (temp_ / "pre.mp4").string();
  // With no subtitle file in the request this is a plain resize; the odd width 97 comes out as 96.
  auto made = render_video_with_subtitles(
      RenderRequest{.input_video = input, .output_video = output, .target_width = 97, .target_height = 64});
  ASSERT_TRUE(made) << made.error();
  auto dims = probe_video_dimensions(output);
  ASSERT_TRUE(dims);
  EXPECT_EQ(dims->width, 96u);
  EXPECT_EQ(dims->height, 64u);
  EXPECT_EQ(stream_types(output), (std::vector<std::string>{"video", "audio"}));
}

TEST_F(RenderTest, RenderRefusals) {
  const auto input = make_color_clip(temp_ / "in.mp4", {"red"}, 0.2, false);
  EXPECT_EQ(render_video_with_subtitles({.input_video = input, .output_video = input}).error(),
            "The output file cannot overwrite the input file: " + input);
  // The input exists here, so the message must name the subtitle file as the one that is absent.
  EXPECT_EQ(
      merge_video_with_subtitles(input, (temp_ / "none.srt").string(), (temp_ / "o.mp4").string(), {}, {}).error(),
      "Subtitle file does not exist: " + (temp_ / "none.srt").string());
  EXPECT_EQ(render_video_with_subtitles({.input_video = (temp_ / "no.mp4").string(), .output_video = "x.mp4"}).error(),
            "Input video file does not exist: " + (temp_ / "no.mp4").string());
}

TEST(LabelFont, SearchOrder) {
  TempDir temp("fonts");
  const auto dir1 = temp / "one";
  const auto dir2 = temp / "two";
  // The font files are empty: the choice rests on names and on what exists, not on contents.
  write_text(dir1 / "Arial.ttf", "");
  write_text(dir1 / "zzz-noto.ttf", "");
  write_text(dir2 / "B.TTF", "");
  write_text(dir2 / "a.otf", "");
  write_text(temp / "env font.bin", "");
  LabelFontSources sources{.env_font = std::nullopt, .font_dirs = {temp / "missing", dir1, dir2}, .fallback_files = {}};
  // The missing directory is passed over, and within the first real one the name with "noto" beats
  // Arial although it sorts later.
  EXPECT_EQ(choose_label_font(sources), dir1 / "zzz-noto.ttf");
  // The environment value comes before the directories. Blanks around it are trimmed, the one
  // inside the name is kept, and its extension need not be that of a font.
  sources.env_font = "  " + (temp / "env font.bin").string() + " ";
  EXPECT_EQ(choose_label_font(sources), temp / "env font.bin");
  sources.env_font = temp.path().string();  // a directory: ignored
  sources.font_dirs = {dir2};
  // Alphabetical order that ignored case would have picked a.otf.
  EXPECT_EQ(choose_label_font(sources), dir2 / "B.TTF");
  sources.font_dirs = {};
  // Fallback files are tried in order once the directories give nothing, and one that doesn't
  // exist is skipped.
  sources.fallback_files = {temp / "nope.ttc", dir2 / "a.otf"};
  EXPECT_EQ(choose_label_font(sources), dir2 / "a.otf");
  sources.fallback_files = {};
  EXPECT_EQ(choose_label_font(sources), std::nullopt);

  // A name that is only ".ttf" is a hidden file without an extension, so it doesn't count as a
  // font.
  EXPECT_FALSE(is_label_font_file("/f/.ttf"));
  EXPECT_TRUE(is_label_font_file("/f/x.TtF"));
  EXPECT_FALSE(is_label_font_file("/f/x.woff"));
}

TEST(LabelFilter, TextIsOneLiteralValue) {
  // Turning expansion off keeps percent sequences in a label as plain text. The fontfile option
  // appears only when a font was found, as the second check shows.
  EXPECT_EQ(drawtext_filter("第1集", 36, fs::path("/app/assets/fonts/Noto Sans.otf")),
            "drawtext=text='第1集':expansion=none:fontsize=36:fontcolor=white:x=10:y=10:shadowcolor=black:shadowx=1:"
            "shadowy=1:fontfile='/app/assets/fonts/Noto\\ Sans.otf'");
  // Without the backslash the colon would end the text, and fontsize=99 would be read as an option
  // of its own.
  EXPECT_EQ(drawtext_filter("a:fontsize=99", 12, std::nullopt),
            "drawtext=text='a\\:fontsize=99':expansion=none:fontsize=12:fontcolor=white:x=10:y=10:shadowcolor=black:"
            "shadowx=1:shadowy=1");
}

TEST_F(RenderTest, LabelIsDrawnLiterallyInTheCorner) {
  const auto input = make_color_clip(temp_ / "in.mp4", {"black"}, 0.3, false);
  const auto output = (temp_ / "labelled.mp4").string();
  auto made = apply_video_label(input, output, "  a:fontsize=99 %{pts} 第1集 ", 16);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(stream_types(output), std::vector<std::string>{"video"});  // no audio in, none out
  const auto before = read_frame_rgb(input, 64, 48, 0.1);
  const auto after = read_frame_rgb(output, 64, 48, 0.1);
  // The label sits in the top-left corner at size 16; a size of 99 would cover the lower half too.
  std::size_t top = 0;
  std::size_t bottom = 0;
  for (std::size_t y = 0; y < 48; ++y) {
    for (std::size_t x = 0; x < 64; ++x) {
      const auto i = y * 64 + x;
      // Red and green are enough to tell white text or its edges from a black frame. Rows 0 to 29
      // count as top, the rest as bottom.
      const bool changed = std::abs(before[i].r - after[i].r) + std::abs(before[i].g - after[i].g) > 60;
      (y < 30 ? top : bottom) += changed ? 1 : 0;
    }
  }
  EXPECT_GT(top, 10u);
  EXPECT_EQ(bottom, 0u);
  // The text is trimmed before the check, so blanks alone count as empty.
  EXPECT_EQ(apply_video_label(input, output, " \t ", 16).error(), "The label text cannot be empty");
  EXPECT_FALSE(apply_video_label(input, input, "x", 16));
}

}  // namespace
}  // namespace quorvel::media
