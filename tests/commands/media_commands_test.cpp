// The media commands through the dispatcher: argument decoding and one answer per family.
// The jobs themselves are tested in tests/media/.
#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "commands/invoke_capture.hpp"
#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "media/clips.hpp"

namespace quorvel::commands {
namespace {

using quorvel::testing::answer_of;
using quorvel::testing::make_invoke;

// Fixture that sends commands through the full registry and a real dispatcher, so a test sees the
// exact JSON text a caller would get. Each call becomes an invoke, is dispatched on a runtime with
// two workers and is waited for before the test goes on, which lets later steps use files written
// by earlier ones.
class MediaCommandsTest : public quorvel::testing::EnglishUiTest {
 protected:
  // The empty sink is only a placeholder: answer_of puts its own capture in its place before
  // dispatching.
  InvokeAnswer call(std::string command, Json body) {
    return answer_of(dispatcher_, make_invoke(command, InvokeBody(std::move(body)), {}));
  }

  quorvel::testing::TempDir temp_{"media-commands"};
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "mc"}};
  // Declared after runtime_ because it is constructed from it; members are destroyed in reverse
  // order, so the dispatcher goes first.
  Dispatcher dispatcher_{build_command_registry(), runtime_};
};

TEST(MediaCommandTable, EveryMediaCommandIsWired) {
  const auto registry = build_command_registry();
  std::size_t media = 0;
  for (const auto name : registry.names()) media += name.starts_with("media_") ? 1 : 0;
  // An exact count, so adding or removing a `media_` command means changing this number too.
  EXPECT_EQ(media, 27u);
  for (const auto name : registry.placeholder_names()) EXPECT_FALSE(name.starts_with("media_")) << name;
}

TEST_F(MediaCommandsTest, MissingAndMistypedArguments) {
  // The failure text is itself answered as a JSON string, hence json_string_text around the
  // expected message.
  EXPECT_EQ(call("media_change_audio_speed", Json{{"inputAudio", "a"}, {"outputAudio", "b"}}).json,
            json_string_text("invalid args `speedFactor` for command `media_change_audio_speed`: command "
                             "media_change_audio_speed missing required key speedFactor"));
  // Every key is present here, so the refusal comes from the value -1 and has to name
  // `segmentSeconds`.
  const auto mistyped =
      call("media_preprocess_video_segments",
           Json{{"inputVideo", "a"}, {"outputDir", "d"}, {"outputFileStem", "s"}, {"segmentSeconds", -1}});
  EXPECT_FALSE(mistyped.ok);
  EXPECT_NE(mistyped.json.find("invalid args `segmentSeconds`"), std::string::npos) << mistyped.json;
}

TEST_F(MediaCommandsTest, AnswersOfEachFamily) {
  const auto video = media::testing::make_color_clip(temp_ / "v.mp4", {"red"}, 0.3, true);
  const auto wav = (temp_ / "v.wav").string();

  auto duration = call("media_get_duration", Json{{"path", video}});
  ASSERT_TRUE(duration.ok) << duration.json;
  // Only the start is compared: the clip is asked for at 0.3 s, and the measured length may differ
  // slightly.
  EXPECT_TRUE(duration.json.starts_with("{\"duration\":0.")) << duration.json;

  // Writes the wav that the padding step below reads, so this call has to come first.
  auto extracted = call("media_extract_audio_track_to_wav", Json{{"videoFile", video}, {"outputAudio", wav}});
  EXPECT_EQ(extracted.json, Json(wav).dump());
  EXPECT_TRUE(extracted.ok);

  // Optional arguments: absent and null both take the defaults.
  auto padded =
      call("media_pad_audio_to_min_duration", Json{{"audioFile", wav}, {"outputAudio", nullptr}, {"minDuration", 0.1}});
  // With `outputAudio` null the answer is the input's own path.
  EXPECT_EQ(padded.json, Json(wav).dump());

  EXPECT_EQ(
      call("media_pad_video_to_duration", Json{{"videoFile", video}, {"targetDuration", 1}, {"minDuration", 0.1}}).json,
      "null");
  EXPECT_EQ(call("media_concat_videos",
                 Json{{"videoFiles", Json::array({video})}, {"outputFile", (temp_ / "c.mp4").string()}})
                .json,
            "true");
  // Segments of 10 s are longer than the 0.3 s clip, so exactly one part comes out, numbered from
  // 001.
  auto segments = call("media_preprocess_video_segments", Json{{"inputVideo", video},
                                                               {"outputDir", (temp_ / "s").string()},
                                                               {"outputFileStem", "s"},
                                                               {"segmentSeconds", 10}});
  EXPECT_EQ(segments.json, Json::array({(temp_ / "s" / "s_part001.mp4").string()}).dump());

  // An empty array decodes well, so this refusal comes from the limit on the number of images, not
  // from argument decoding.
  const auto refused =
      call("media_merge_images_contact_sheet", Json{{"imageFiles", Json::array()}, {"outputImage", "x.png"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, json_string_text("道具参考板仅支持 2 到 4 张图片"));
}

}  // namespace
}  // namespace quorvel::commands
