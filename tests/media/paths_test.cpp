/*
 * Checks the helpers that validate and build paths, prepare arguments for ffmpeg, and clean or
 * parse the text that tools print. The file tests work in temporary directories of their own, and
 * the rest compare plain values, mostly through tables of cases. Tests that switch the interface
 * language use a fixture that puts it back afterwards. No media tool is started.
 */
#include "media/paths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "core/error.hpp"
#include "fakes/temp_dir.hpp"
#include "media/media_text.hpp"

namespace quorvel::media {
namespace {

using testing::TempDir;
using testing::write_text;

class LanguageTest : public ::testing::Test {
 protected:
  // gtest runs TearDown even when a failed ASSERT has ended the test body early, so the override
  // cannot leak into the next test.
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
};

// The role is passed in Chinese and doubles as the key for its English form. A role without one is
// printed as it stands, as the two image roles show.
TEST_F(LanguageTest, RequireExistingFileNamesTheRoleInTheInterfaceLanguage) {
  TempDir dir("qv-paths");
  write_text(dir / "a.mp4", "x");
  std::filesystem::create_directories(dir / "folder");
  override_ui_language_for_testing(false);
  EXPECT_TRUE(require_existing_file(dir / "a.mp4", "媒体文件"));
  // The folder exists but is not a regular file, so it is reported as missing.
  EXPECT_EQ(require_existing_file(dir / "folder", "媒体文件").error(), "媒体文件不存在: " + (dir / "folder").string());

  struct Case {
    std::string_view role;
    std::string_view english;
  };
  const Case cases[] = {{"媒体文件", "Media file"},           {"字幕文件", "Subtitle file"},
                        {"输入视频文件", "Input video file"}, {"输入音频文件", "Input audio file"},
                        {"左侧输入图片", "左侧输入图片"},     {"输入图片", "输入图片"}};
  override_ui_language_for_testing(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(require_existing_file("D:\\l.png", c.role).error(),
              std::string(c.english) + " does not exist: D:\\l.png");
  }
}

TEST_F(LanguageTest, EnsureOutputParentDirCreatesMissingLevels) {
  TempDir dir("qv-paths");
  EXPECT_TRUE(ensure_output_parent_dir(dir / "a/b/c/out.mp4"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  // A second call finds the directories already there, which counts as success.
  EXPECT_TRUE(ensure_output_parent_dir(dir / "a/b/c/out.mp4"));
  EXPECT_TRUE(ensure_output_parent_dir("out.mp4"));  // no parent: nothing to do

  // A regular file stands where a directory is needed, so creating "file/sub" must fail. The
  // message names the parent directory, not the output file, and the system's own text follows it.
  write_text(dir / "file", "x");
  override_ui_language_for_testing(true);
  auto failed = ensure_output_parent_dir(dir / "file/sub/out.mp4");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(
      failed.error().starts_with("Failed to create the output directory: " + (dir / "file/sub").string() + ": "))
      << failed.error();
}

// Staying in the same directory lets a finished file be renamed into place, and the kept extension
// lets ffmpeg choose the container from the name.
TEST(MediaPaths, SiblingTempPathKeepsDirectoryAndExtension) {
  // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const auto with_ext = sibling_temp_path("/videos/out.final.MP4");
  EXPECT_EQ(with_ext.parent_path(), "/videos");
  EXPECT_EQ(with_ext.extension(), ".MP4");
  // The whole stem "out.final" gives way to the UUID; only the last extension, with its case,
  // survives.
  EXPECT_TRUE(std::regex_match(with_ext.stem().string(), uuid)) << with_ext;

  const auto bare = sibling_temp_path("/videos/out");
  EXPECT_EQ(bare.parent_path(), "/videos");
  EXPECT_TRUE(std::regex_match(bare.filename().string(), uuid)) << bare;
  // Two calls for the same output must differ, or parallel jobs would write to one file.
  EXPECT_NE(sibling_temp_path("/videos/out"), bare);
}

TEST(MediaPaths, RemoveFileIfExistsIgnoresEverythingElse) {
  TempDir dir("qv-paths");
  write_text(dir / "f", "x");
  remove_file_if_exists(dir / "f");
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  remove_file_if_exists(dir / "f");  // already gone: no error to report
  std::filesystem::create_directories(dir / "d/inner");
  remove_file_if_exists(dir / "d");  // not empty: removal fails quietly
  EXPECT_TRUE(std::filesystem::exists(dir / "d/inner"));
}

TEST(MediaPaths, FormatsSecondsForFfmpeg) {
  struct Case {
    double seconds;
    std::string_view text;
  };
  // Values are rounded to three decimals and then lose trailing zeros: 59.9996 becomes 60.000 and
  // then "60", and 0.0001 becomes "0". Zeros before the decimal point stay, so 10.0 is "10" and
  // not "1".
  const Case cases[] = {{2.5, "2.5"},      {3.0, "3"},     {0.0, "0"},      {1.23456, "1.235"},
                        {0.0005, "0.001"}, {0.0001, "0"},  {59.9996, "60"}, {120.25, "120.25"},
                        {10.0, "10"},      {-1.5, "-1.5"}, {100.1, "100.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(format_seconds_for_ffmpeg(c.seconds), c.text);
  }
}

// The "file:" prefix and the absolute path keep a leading dash from being read as an option and
// "http:" from being read as a protocol.
TEST(MediaPaths, FfmpegFileArgIsAbsoluteBehindTheFileProtocol) {
  EXPECT_EQ(ffmpeg_file_arg("/a/b c.mp4"), "file:/a/b c.mp4");
  EXPECT_EQ(ffmpeg_file_arg("-i.mp4"), "file:" + (std::filesystem::current_path() / "-i.mp4").string());
  EXPECT_EQ(ffmpeg_file_arg("http://x/y.mp4"), "file:" + (std::filesystem::current_path() / "http://x/y.mp4").string());
}

TEST(MediaText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(trim_unicode_whitespace("\u3000\u00A0字幕\u2003\u0085"), "字幕");
  EXPECT_EQ(trim_unicode_whitespace("\u200Bx"), "\u200Bx");  // zero-width space is no white space
  // A byte that is not valid UTF-8 is no white space: it ends the trimming and is kept unchanged.
  EXPECT_EQ(trim_unicode_whitespace("  \xFF "), "\xFF");
  EXPECT_EQ(trim_unicode_whitespace(" \u3000 "), "");
}

TEST(MediaText, DecodesUtf8Lossily) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // Some literals are split because "b" is a hex digit and would be taken into the \xFF escape. A
  // cut-off but well-begun sequence gives one U+FFFD, while bytes that cannot continue a sequence
  // give one each: C0 never starts one, and ED must not be followed by A0.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE5\xAD\x97", "\xE5\xAD\x97"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE5\xAD", "\xEF\xBF\xBD"},                              // truncated sequence: one replacement
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
}

TEST(MediaText, ParsesDoublesStrictly) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  // The whole text has to be a number, so blanks, hex and an unfinished exponent are refused.
  // Numbers out of range are not errors: 1e400 becomes infinity and 1e-400 becomes zero.
  const Case cases[] = {
      {"12.345", 12.345},
      {"+1", 1.0},
      {"-0.5", -0.5},
      {"1e3", 1000.0},
      {"2.5E-1", 0.25},
      {".5", 0.5},
      {"5.", 5.0},
      {"inf", inf},
      {"-Infinity", -inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"N/A", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"+-1", std::nullopt},
      {"nan(1)", std::nullopt},
      {"infin", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_double_strict(c.text), c.value);
  }
  // NaN is not equal to itself, so it cannot stand in the table. value_or(0.0) makes a refused
  // parse fail the check too.
  EXPECT_TRUE(std::isnan(parse_double_strict("NaN").value_or(0.0)));
}

}  // namespace
}  // namespace quorvel::media
