// Image merging, single frames and the reference video, on real FFmpeg.
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "media/clips.hpp"
#include "media/frames.hpp"
#include "media/image_merge.hpp"

namespace quorvel::media {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using testing::duration_of;
using testing::is_bluish;
using testing::is_reddish;
using testing::make_color_clip;
using testing::make_image;
using testing::make_tone;
using testing::read_frame_rgb;
using testing::stream_types;

// gtest builds a new fixture object for each test, so the tests start with their own temporary
// directory and can reuse names such as l.png without meeting files from another test.
class MediaJobTest : public quorvel::testing::EnglishUiTest {
 protected:
  TempDir temp_{"image-frames"};
};

// The sheet is 3840x2160 with 16 pixels around each cell. Across, 16 + 1888 + 16 = 1920 is half
// the width, so the second column starts at 1920 + 16 = 1936. Down, the contact sheet uses 16 +
// 1048 + 16 = 1080 and its second row starts at 1096. A change to the cell size or the gap must
// keep these sums.
TEST(ImageMergeGraphs, AreTheFixedLayouts) {
  EXPECT_EQ(
      side_by_side_filter(),
      "[0:v]scale=1888:1062:force_original_aspect_ratio=decrease,pad=1888:1062:(ow-iw)/2:(oh-ih)/2:color=0x181818,"
      "setsar=1[left];[1:v]scale=1888:1062:force_original_aspect_ratio=decrease,pad=1888:1062:(ow-iw)/2:(oh-ih)/"
      "2:color=0x181818,setsar=1[right];color=c=0x181818:s=3840x2160[canvas];[canvas][left]overlay=x=16:y=(H-h)/"
      "2[first];[first][right]overlay=x=1936:y=(H-h)/2,format=rgb24[out]");
  // The overlays form a chain in which one output label feeds the next overlay. The last one has
  // no placed label: it converts to rgb24 and ends in [out].
  const std::string four = contact_sheet_filter(4);
  EXPECT_TRUE(
      four.ends_with(";color=c=0x181818:s=3840x2160[canvas];[canvas][cell0]overlay=x=16:y=16[placed0];[placed0]"
                     "[cell1]overlay=x=1936:y=16[placed1];[placed1][cell2]overlay=x=16:y=1096[placed2];[placed2]"
                     "[cell3]overlay=x=1936:y=1096,format=rgb24[out]"))
      << four;
  EXPECT_TRUE(four.starts_with("[0:v]scale=1888:1048:force_original_aspect_ratio=decrease,pad=1888:1048:"));
  // With three images the chain stops one step earlier, so the third overlay now carries the rgb24
  // conversion and the [out] label. A leftover cell3 would name an input that is not there.
  const std::string three = contact_sheet_filter(3);
  EXPECT_EQ(three.find("cell3"), std::string::npos);
  EXPECT_TRUE(three.ends_with("[placed1][cell2]overlay=x=16:y=1096,format=rgb24[out]")) << three;
}

TEST_F(MediaJobTest, SideBySidePutsLeftAndRightOnTheSheet) {
  const auto left = make_image(temp_ / "l.png", "red", 32, 18);
  const auto right = make_image(temp_ / "r.png", "blue", 32, 18);
  // A "%d" in the name is a plain character of the one file written.
  const auto output = (temp_ / "out" / "sheet-%d.PNG").string();
  auto merged = merge_images_side_by_side(left, right, output);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(*merged, output);
  ASSERT_TRUE(fs::exists(output));
  // A count of one shows both that "%d" was not expanded into a numbered name and that no working
  // file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "out"), fs::directory_iterator()), 1);
  fs::copy_file(output, temp_ / "plain.png");  // the reader would take "%d" as a pattern
  // At 384x216 the sheet is read at a tenth of its size. Row 108 is the middle, and columns 96 and
  // 288 stand for x = 960 and x = 2880, the centres of the two halves.
  const auto pixels = read_frame_rgb(temp_ / "plain.png", 384, 216);
  ASSERT_EQ(pixels.size(), 384u * 216u);
  EXPECT_TRUE(is_reddish(pixels[108 * 384 + 96]));
  EXPECT_TRUE(is_bluish(pixels[108 * 384 + 288]));
  EXPECT_EQ(pixels[0].r, 0x18);  // background
}

TEST_F(MediaJobTest, MergeRefusals) {
  const auto left = make_image(temp_ / "l.png", "red", 16, 16);
  const auto right = make_image(temp_ / "r.png", "blue", 16, 16);
  const std::string before = read_text(left);
  struct Case {
    std::string output;
    std::string_view text;
  };
  // The first three outputs fail on the extension; ".png" alone is a dot file, which
  // std::filesystem treats as having no extension. The last two name an input through "//" or
  // "/./", so comparing the path strings as written would not catch them.
  const Case cases[] = {
      {(temp_ / "x.jpg").string(), "合并图片的输出文件必须使用 .png 扩展名"},
      {(temp_ / "x.png.tmp").string(), "合并图片的输出文件必须使用 .png 扩展名"},
      {(temp_ / ".png").string(), "合并图片的输出文件必须使用 .png 扩展名"},
      {temp_.path().string() + "//l.png", "合并图片的输出路径不能覆盖输入图片"},
      {(temp_ / "." / "r.png").string(), "合并图片的输出路径不能覆盖输入图片"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto merged = merge_images_side_by_side(left, right, c.output);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), c.text);
  }
  // The refused merges must not have touched the input that one of the outputs pointed at.
  EXPECT_EQ(read_text(left), before);
  // Both the right input and the output extension are wrong here. The missing input is the one
  // reported, which fixes the order of the checks.
  EXPECT_EQ(merge_images_side_by_side(left, (temp_ / "none.png").string(), (temp_ / "o.jpg").string()).error(),
            "右侧输入图片 does not exist: " + (temp_ / "none.png").string());
  // None of the listed images exists, yet the error is about the count, so the count is checked
  // before the files. 1 and 5 are the values just outside the allowed 2 to 4.
  for (std::size_t n : {0u, 1u, 5u}) {
    std::vector<std::string> images(n, (temp_ / "missing.png").string());
    EXPECT_EQ(merge_images_contact_sheet(images, (temp_ / "o.png").string()).error(), "道具参考板仅支持 2 到 4 张图片");
  }
}

TEST_F(MediaJobTest, ContactSheetOfThreeLeavesTheLastCellEmpty) {
  const auto a = make_image(temp_ / "a.png", "red", 16, 9);
  const auto b = make_image(temp_ / "b.png", "blue", 16, 9);
  const auto c = make_image(temp_ / "c.png", "red", 16, 9);
  const auto output = (temp_ / "board.png").string();
  ASSERT_TRUE(merge_images_contact_sheet({a, b, c}, output));
  // At a tenth of the size, row 54 is y = 540, the middle of the top cells (16 to 1064), and row
  // 162 is y = 1620, the middle of the bottom ones (1096 to 2144).
  const auto pixels = read_frame_rgb(output, 384, 216);
  EXPECT_TRUE(is_reddish(pixels[54 * 384 + 96]));
  EXPECT_TRUE(is_bluish(pixels[54 * 384 + 288]));
  EXPECT_TRUE(is_reddish(pixels[162 * 384 + 96]));
  // The fourth cell shows the bare canvas, whose colour 0x181818 gives 0x18 in the red channel.
  EXPECT_EQ(pixels[162 * 384 + 288].r, 0x18);
}

TEST_F(MediaJobTest, FirstAndLastFrameOfATwoColourClip) {
  const auto video = make_color_clip(temp_ / "scene.01.mp4", {"red", "blue"}, 0.2, false);
  auto first = extract_first_frame(video, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  // Only the last extension is dropped, so "scene.01.mp4" keeps its ".01".
  EXPECT_EQ(*first, (temp_ / "scene.01_first_frame.jpg").string());
  auto last = extract_last_frame(video, std::nullopt);
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(*last, (temp_ / "scene.01_last_frame.jpg").string());
  // Index 27 is row 3, column 3 of the 8x8 picture, close to its centre.
  EXPECT_TRUE(is_reddish(read_frame_rgb(*first, 8, 8)[27]));
  EXPECT_TRUE(is_bluish(read_frame_rgb(*last, 8, 8)[27]));

  // The pattern-like "%03d" must stay literal in the file name, and the missing "frames" directory
  // must be created.
  const auto named = (temp_ / "frames" / "f%03d.png").string();
  ASSERT_TRUE(extract_last_frame(video, named));
  EXPECT_TRUE(fs::exists(named));
  // Writing the frame onto its own source is refused.
  EXPECT_FALSE(extract_first_frame(video, video));
  EXPECT_TRUE(duration_of(video) > 0.3);  // the video is still whole
}

// A leading dot does not start an extension, so ".hidden" is kept whole. ".." offers no file name
// to build on, and "video" takes its place.
TEST(FrameNames, DefaultBesideTheVideo) {
  EXPECT_EQ(default_frame_image_path("/c/scene.01.mp4", "_first_frame.jpg"), fs::path("/c/scene.01_first_frame.jpg"));
  EXPECT_EQ(default_frame_image_path("/c/.hidden", "_last_frame.jpg"), fs::path("/c/.hidden_last_frame.jpg"));
  EXPECT_EQ(default_frame_image_path("/c/..", "_last_frame.jpg"), fs::path("/c/../video_last_frame.jpg"));
}

TEST_F(MediaJobTest, ReferenceVideoLastsAsLongAsTheVoiceUpToTheMaximum) {
  const auto image = make_image(temp_ / "face.png", "red", 40, 30);
  const auto voice = make_tone(temp_ / "voice.wav", 0.5);
  const auto output = (temp_ / "ref" / "ref.MP4").string();
  // The old text is no media file, so the duration read below can only come from a new video that
  // replaced it.
  write_text(output, "earlier");
  // The voice lasts 0.5 s and the maximum is 0.3 s, so the shorter maximum sets the length.
  auto made = create_reference_video_from_image_and_audio(image, voice, output, 0.3);
  ASSERT_TRUE(made) << made.error();
  EXPECT_NEAR(duration_of(output), 0.3, 0.06);
  EXPECT_EQ(stream_types(output), (std::vector<std::string>{"video", "audio"}));
  // No temporary file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "ref"), fs::directory_iterator()), 1);

  // The maximum of -1 is invalid as well, but the extension error comes first.
  EXPECT_EQ(create_reference_video_from_image_and_audio(image, voice, (temp_ / "r.mov").string(), -1).error(),
            "The locally synthesized reference video must use the .mp4 extension");
  EXPECT_EQ(create_reference_video_from_image_and_audio(image, voice, output, 0).error(),
            "The reference video maximum duration must be greater than 0");
  write_text(temp_ / "bad.wav", "x");
  EXPECT_EQ(create_reference_video_from_image_and_audio(image, (temp_ / "bad.wav").string(),
                                                        (temp_ / "n" / "o.mp4").string(), 4)
                .error(),
            "The voice file duration is invalid, so the reference video cannot be synthesized");
  // The voice is checked before the output directory is made, so a refusal leaves no empty "n"
  // behind.
  EXPECT_FALSE(fs::exists(temp_ / "n"));
}

}  // namespace
}  // namespace quorvel::media
