/*
 * Checks the layer that turns media results into JSON, picks the text for a failed job, and
 * answers commands for real files. The record and failure-text tests need no media, while the
 * fixture tests share one short clip that ffmpeg makes once for the suite. The start gap has to be
 * in the environment before the first tool runs, because the limiter reads its settings once. The
 * interface language is process-wide state too, so tests that override it also clear the override.
 */
#include "media/media_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "core/error.hpp"
#include "fakes/temp_dir.hpp"
#include "media/process_runner.hpp"

namespace quorvel::media {
namespace {

using testing::TempDir;
using testing::write_text;

// The commands use the process-wide limiter, which reads its settings once; without a gap the
// real ffprobe runs below need not wait half a second each.
const int kNoStartGap = ::setenv("QUORVEL_MEDIA_PROCESS_START_GAP_MS", "0", 1);

// The comparisons are on whole strings, so the order of the keys counts as well as the values.
// JSON has no NaN or infinity, hence the null.
TEST(MediaRecords, SerialiseInTheirMemberOrderWithNullForNonFiniteNumbers) {
  EXPECT_EQ(media_duration_json(12.5).dump(), R"({"duration":12.5})");
  EXPECT_EQ(media_duration_json(std::numeric_limits<double>::quiet_NaN()).dump(), R"({"duration":null})");
  EXPECT_EQ(media_duration_json(-std::numeric_limits<double>::infinity()).dump(), R"({"duration":null})");
  // 0.1 + 0.2 is not exactly 0.3 as a double, and the output keeps enough digits to read the same
  // double back.
  EXPECT_EQ(media_duration_json(0.1 + 0.2).dump(), R"({"duration":0.30000000000000004})");
  EXPECT_EQ(video_dimensions_json({1080, 1920}).dump(), R"({"width":1080,"height":1920})");
  // The largest 64-bit size must keep every digit. Passing it through a double would round it to
  // 18446744073709551616.
  EXPECT_EQ(video_metadata_json({18446744073709551615ULL, 3.5, 4294967295U, 2, std::nullopt}).dump(),
            R"({"fileSizeBytes":18446744073709551615,"duration":3.5,"width":4294967295,"height":2,"frameRate":null})");
  // A duration of zero stays a floating-point "0.0", and an absent frame rate, as above, is null
  // rather than a missing key.
  EXPECT_EQ(video_metadata_json({10, 0.0, 4, 2, 30000.0 / 1001.0}).dump(),
            R"({"fileSizeBytes":10,"duration":0.0,"width":4,"height":2,"frameRate":29.97002997002997})");
  EXPECT_EQ(media_tool_paths_json({"/usr/bin/ffmpeg", "/usr/bin/ffprobe"}).dump(),
            R"({"ffmpeg":"/usr/bin/ffmpeg","ffprobe":"/usr/bin/ffprobe"})");
}

// With English chosen, the first two commands answer in English but the next two still answer in
// Chinese. A command without a background job has no failure text at all.
TEST(MediaJobFailureText, FollowsTheLanguageExceptForTheChineseOnlyCommands) {
  override_ui_language_for_testing(true);
  EXPECT_EQ(media_job_failure_text("media_get_duration"), "Failed to query media duration");
  EXPECT_EQ(media_job_failure_text("media_get_tool_paths"), "Failed to run the media tool path query task");
  EXPECT_EQ(media_job_failure_text("media_get_file_modified_time_ms"), "文件修改时间查询任务执行失败");
  EXPECT_EQ(media_job_failure_text("media_merge_images_side_by_side"), "图片合并任务执行失败");
  EXPECT_EQ(media_job_failure_text("media_split_subtitle_text"), std::nullopt);  // runs inline
  override_ui_language_for_testing(false);
  EXPECT_EQ(media_job_failure_text("media_has_audio_stream"), "音轨查询任务执行失败");
  override_ui_language_for_testing(std::nullopt);
}

// The clip lives in static members because gtest creates a new fixture object for each test, and
// running ffmpeg again for each would be slow.
class MediaCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // setenv returns 0 on success. Checking the constant stops the suite setup if the gap could
    // not be set.
    ASSERT_EQ(kNoStartGap, 0);
    // The directory must exist before clip() is called in the arguments below, since clip()
    // dereferences dir_.
    dir_ = new TempDir("qv-media-commands");
    auto made = run_ffmpeg(std::vector<std::string>{
        "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x16:rate=10:duration=0.3", "-f", "lavfi", "-i",
        "sine=sample_rate=8000:duration=0.3", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "file:" + clip()});
    ASSERT_TRUE(made) << made.error();
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string clip() { return (dir_->path() / "clip.mp4").string(); }
  static inline TempDir* dir_ = nullptr;
};

TEST_F(MediaCommandsTest, ProbingCommandsAnswerTheirJson) {
  auto dimensions = media_get_video_dimensions(clip());
  ASSERT_TRUE(dimensions) << dimensions.error();
  EXPECT_EQ(dimensions->dump(), R"({"width":32,"height":16})");

  auto has_audio = media_has_audio_stream(clip());
  ASSERT_TRUE(has_audio) << has_audio.error();
  EXPECT_EQ(*has_audio, Json(true));

  auto metadata = media_get_video_metadata(clip());
  ASSERT_TRUE(metadata) << metadata.error();
  // The size is compared with the file system, as the encoder's output size is not fixed.
  EXPECT_EQ((*metadata)["fileSizeBytes"], std::filesystem::file_size(clip()));
  EXPECT_EQ((*metadata)["frameRate"], Json(10.0));
  EXPECT_EQ((*metadata)["width"], Json(32));

  auto duration = media_get_duration(clip());
  ASSERT_TRUE(duration) << duration.error();
  // Encoded audio and video come in whole frames, so the length can differ slightly from the 0.3 s
  // asked for.
  EXPECT_NEAR((*duration)["duration"].get<double>(), 0.3, 0.05);

  auto tools = media_get_tool_paths();
  ASSERT_TRUE(tools) << tools.error();
  EXPECT_TRUE((*tools)["ffprobe"].get<std::string>().ends_with("/ffprobe"));
}

// The same missing path gives an error, a duration of zero or a JSON null, depending on the
// command. A directory counts as a missing media file.
TEST_F(MediaCommandsTest, MissingFilesFailOrAnswerZeroAsEachCommandSays) {
  override_ui_language_for_testing(true);
  const std::string missing = (dir_->path() / "missing.mp4").string();
  EXPECT_EQ(media_get_duration(missing).error(), "Media file does not exist: " + missing);
  EXPECT_EQ(media_get_duration(dir_->path().string()).error(), "Media file does not exist: " + dir_->path().string());
  EXPECT_EQ(media_get_audio_duration(missing)->dump(), R"({"duration":0.0})");
  EXPECT_EQ(media_has_audio_stream(missing).error(), "Input video file does not exist: " + missing);
  EXPECT_EQ(media_get_file_modified_time_ms(missing)->dump(), "null");
  override_ui_language_for_testing(std::nullopt);

  // This file exists but cannot be probed, and the audio duration still answers zero instead of an
  // error.
  write_text(dir_->path() / "notes.txt", "not media");
  EXPECT_EQ(media_get_audio_duration((dir_->path() / "notes.txt").string())->dump(), R"({"duration":0.0})");
}

TEST_F(MediaCommandsTest, ModifiedTimeIsAnInteger) {
  using namespace std::chrono;
  // 1'234'567 ms is 1234.567 s after the epoch, so a result cut to whole seconds would fail. The
  // file system takes file_clock times, hence the conversion.
  const auto when = system_clock::time_point(milliseconds(1'234'567));
  std::filesystem::last_write_time(clip(), file_clock::from_sys(when));
  // The blanks around the path must be trimmed before the file is looked up.
  auto ms = media_get_file_modified_time_ms(" " + clip() + " ");
  ASSERT_TRUE(ms) << ms.error();
  EXPECT_EQ(ms->dump(), "1234567");
}

}  // namespace
}  // namespace quorvel::media
