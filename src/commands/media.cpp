// Media processing commands. The four computations run inline on the dispatching thread; the
// others run FFmpeg or ffprobe, so the table puts their bodies on the blocking pool.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "media/audio_ops.hpp"
#include "media/concat.hpp"
#include "media/frames.hpp"
#include "media/image_merge.hpp"
#include "media/media_commands.hpp"
#include "media/render.hpp"
#include "media/segments.hpp"
#include "media/subtitles.hpp"
#include "media/video_label.hpp"

namespace quorvel::commands {
namespace {

using Text = std::string;
using Texts = std::vector<std::string>;

// Count is the decoded form of the number; the library takes the plain value inside it, so the
// unwrapping happens here.
std::vector<std::string> handle_split_subtitle_text(std::string text, Count max_chars) {
  return media::split_subtitle_text(text, max_chars.value);
}

// Both inputs stay optional all the way to the library, so a missing duration or frame rate
// remains distinct from one sent as zero. The result is optional too: having no frame count is an
// ordinary answer, not a failure text.
std::optional<std::uint32_t> handle_calculate_frame_count(std::optional<double> duration_seconds,
                                                          std::optional<std::uint32_t> fps) {
  return media::calculate_frame_count(duration_seconds, fps);
}

// An empty result is a success without a duration; this command has no error path of its own.
std::optional<double> handle_get_audio_duration_from_filename(std::string audio_filename) {
  return media::parse_duration_from_audio_filename(audio_filename);
}

Json handle_generate_srt_entries(std::vector<std::string> segments, double total_duration,
                                 std::optional<std::uint32_t> start_index, std::optional<double> start_offset) {
  // Only missing values get the defaults: numbering then starts at 1 and the offset is 0.0
  // seconds. A start index sent as 0 stays 0, and one sent as 5 stays 5, which lets a caller
  // continue the numbering of an earlier batch.
  return media::generate_srt_entries(segments, total_duration, start_index.value_or(1), start_offset.value_or(0.0));
}

using PathAnswer = std::expected<std::string, std::string>;

PathAnswer handle_pad_audio_to_min_duration(Text audio_file, std::optional<Text> output_audio, double min_duration,
                                            std::optional<std::uint64_t> fade_out_ms) {
  // A fade of 0 sent by the page is kept as 0, since value_or replaces just an absent value. The
  // output path is passed on still optional, so the library decides what a missing one means.
  return media::pad_audio_to_min_duration(audio_file, output_audio, min_duration,
                                          fade_out_ms.value_or(media::kDefaultFadeOutMs));
}

PathAnswer handle_create_reference_video(Text image_file, Text audio_file, Text output_video,
                                         std::optional<double> max_duration_seconds) {
  // The default length applies when the page sends none. The adapter exists for this default; the
  // three paths go through unchanged and in the same order.
  return media::create_reference_video_from_image_and_audio(
      image_file, audio_file, output_video, max_duration_seconds.value_or(media::kDefaultReferenceVideoSeconds));
}

PathAnswer handle_preprocess_video_for_concat(Text input_video, Text output_video, std::optional<Text> srt_file,
                                              std::optional<std::uint32_t> font_size,
                                              std::optional<double> subtitle_max_width_ratio,
                                              std::optional<std::uint32_t> target_width,
                                              std::optional<std::uint32_t> target_height) {
  // The fields are named because the optional numbers share types: in a positional call, a swapped
  // width and height would still compile. Designated initializers must follow the declaration
  // order of RenderRequest. The strings are the handler's own copies, so they can be moved; the
  // absent options stay absent for the library to settle.
  return media::render_video_with_subtitles(media::RenderRequest{.input_video = std::move(input_video),
                                                                 .output_video = std::move(output_video),
                                                                 .srt_file = std::move(srt_file),
                                                                 .font_size = font_size,
                                                                 .subtitle_max_width_ratio = subtitle_max_width_ratio,
                                                                 .target_width = target_width,
                                                                 .target_height = target_height});
}

std::expected<Texts, std::string> handle_preprocess_video_segments(Text input_video, Text output_dir, Text stem,
                                                                   std::uint32_t segment_seconds,
                                                                   std::optional<std::uint32_t> min_segment_seconds,
                                                                   std::optional<std::uint32_t> target_width,
                                                                   std::optional<std::uint32_t> target_height) {
  // The answer is a list of texts, not a single path as with the other preprocessing command.
  // Segment length is a plain number while the minimum length stays optional, so a missing minimum
  // reaches the library as missing instead of as 0.
  return media::preprocess_video_segments(media::SegmentRequest{.input_video = std::move(input_video),
                                                                .output_dir = std::move(output_dir),
                                                                .output_file_stem = std::move(stem),
                                                                .segment_seconds = segment_seconds,
                                                                .min_segment_seconds = min_segment_seconds,
                                                                .target_width = target_width,
                                                                .target_height = target_height});
}

std::expected<bool, std::string> handle_concat_videos(Texts video_files, Text output_file) {
  // Success carries no path back: the page named the output file itself and gets just true. A
  // failure passes the library's text on unchanged.
  if (auto done = media::concat_videos(video_files, output_file); !done) return std::unexpected(done.error());
  return true;
}

}  // namespace

// Each add ties a command name to a handler, followed by one descriptor per handler parameter in
// the same order. The quoted keys are what the page sends, so renaming one breaks its callers,
// whereas a C++ parameter can be renamed freely. Opt descriptors stand beside std::optional
// parameters. Where neighbouring parameters share a type, the compiler can't notice swapped keys,
// so compare the order with the handler when editing.
void register_media_commands(CommandRegistry& reg) {
  // Inline computations.
  reg.add("media_split_subtitle_text", handle_split_subtitle_text, Key<Text>{"text"}, Key<Count>{"maxChars"});
  // Both arguments are Opt to match the handler, which passes absence on to the calculation.
  reg.add("media_calculate_frame_count", handle_calculate_frame_count, Opt<double>{"durationSeconds"},
          Opt<std::uint32_t>{"fps"});
  reg.add("media_get_audio_duration_from_filename", handle_get_audio_duration_from_filename,
          Key<Text>{"audioFilename"});
  // The two optional keys may be left out independently; the handler fills in 1 and 0.0.
  reg.add("media_generate_srt_entries", handle_generate_srt_entries, Key<Texts>{"segments"},
          Key<double>{"totalDuration"}, Opt<std::uint32_t>{"startIndex"}, Opt<double>{"startOffset"});

  // Probing.
  reg.add("media_get_tool_paths", media::media_get_tool_paths);
  // This command reads its file from "path", while the audio and video probes below use
  // "audioFile" and "videoFile". The keys are not interchangeable.
  reg.add("media_get_duration", media::media_get_duration, Key<Text>{"path"});
  reg.add("media_get_audio_duration", media::media_get_audio_duration, Key<Text>{"audioFile"});
  reg.add("media_get_video_dimensions", media::media_get_video_dimensions, Key<Text>{"videoFile"});
  reg.add("media_get_video_metadata", media::media_get_video_metadata, Key<Text>{"videoFile"});
  reg.add("media_get_file_modified_time_ms", media::media_get_file_modified_time_ms, Key<Text>{"path"});
  reg.add("media_has_audio_stream", media::media_has_audio_stream, Key<Text>{"videoFile"});

  // Audio.
  reg.add("media_change_audio_speed", media::change_audio_speed, Key<Text>{"inputAudio"}, Key<Text>{"outputAudio"},
          Key<double>{"speedFactor"});
  // The key is "fadeOutDuration", yet the handler treats the number as milliseconds: 500 means
  // half a second. "minDuration" beside it is a floating-point value, so the two should not be
  // assumed to share a unit.
  reg.add("media_pad_audio_to_min_duration", handle_pad_audio_to_min_duration, Key<Text>{"audioFile"},
          Opt<Text>{"outputAudio"}, Key<double>{"minDuration"}, Opt<std::uint64_t>{"fadeOutDuration"});
  // Registered without an adapter: the library function takes the optional output path itself and
  // there is no default to fill in.
  reg.add("media_trim_audio_to_duration", media::trim_audio_to_duration, Key<Text>{"audioFile"},
          Opt<Text>{"outputAudio"}, Key<double>{"maxDuration"});
  reg.add("media_extract_audio_track_to_wav", media::extract_audio_track_to_wav, Key<Text>{"videoFile"},
          Key<Text>{"outputAudio"});

  // Images and frames.
  reg.add("media_merge_images_side_by_side", media::merge_images_side_by_side, Key<Text>{"leftImage"},
          Key<Text>{"rightImage"}, Key<Text>{"outputImage"});
  // The inputs come as one list, unlike the side-by-side merge above, where left and right have
  // separate keys and their order decides the layout.
  reg.add("media_merge_images_contact_sheet", media::merge_images_contact_sheet, Key<Texts>{"imageFiles"},
          Key<Text>{"outputImage"});
  reg.add("media_extract_first_frame", media::extract_first_frame, Key<Text>{"videoFile"}, Opt<Text>{"outputImage"});
  reg.add("media_extract_last_frame", media::extract_last_frame, Key<Text>{"videoFile"}, Opt<Text>{"outputImage"});
  // Image, audio and output are three texts in a row; their order here must stay that of the
  // handler, or the files trade places without a compile error.
  reg.add("media_create_reference_video_from_image_and_audio", handle_create_reference_video, Key<Text>{"imageFile"},
          Key<Text>{"audioFile"}, Key<Text>{"outputVideo"}, Opt<double>{"maxDurationSeconds"});

  // Rendering, labels, segments, concatenation.
  reg.add("media_merge_video_with_subtitles", media::merge_video_with_subtitles, Key<Text>{"inputVideo"},
          Key<Text>{"srtFile"}, Key<Text>{"outputVideo"}, Opt<std::uint32_t>{"fontSize"},
          Opt<double>{"subtitleMaxWidthRatio"});
  // "srtFile" is optional here but not in media_merge_video_with_subtitles above, so this command
  // can also be used for a video without subtitles. It also accepts a target width and height.
  reg.add("media_preprocess_video_for_concat", handle_preprocess_video_for_concat, Key<Text>{"inputVideo"},
          Key<Text>{"outputVideo"}, Opt<Text>{"srtFile"}, Opt<std::uint32_t>{"fontSize"},
          Opt<double>{"subtitleMaxWidthRatio"}, Opt<std::uint32_t>{"targetWidth"}, Opt<std::uint32_t>{"targetHeight"});
  // "fontSize" is a plain Key here, with no default in this table, whereas the two subtitle
  // commands above take it as an option.
  reg.add("media_apply_video_label", media::apply_video_label, Key<Text>{"inputVideo"}, Key<Text>{"outputVideo"},
          Key<Text>{"text"}, Key<std::uint32_t>{"fontSize"});
  // "outputFileStem" fills the handler's stem parameter and goes on to SegmentRequest as
  // output_file_stem. Directory and stem are both texts, so their order matters.
  reg.add("media_preprocess_video_segments", handle_preprocess_video_segments, Key<Text>{"inputVideo"},
          Key<Text>{"outputDir"}, Key<Text>{"outputFileStem"}, Key<std::uint32_t>{"segmentSeconds"},
          Opt<std::uint32_t>{"minSegmentSeconds"}, Opt<std::uint32_t>{"targetWidth"},
          Opt<std::uint32_t>{"targetHeight"});
  reg.add("media_concat_videos", handle_concat_videos, Key<Texts>{"videoFiles"}, Key<Text>{"outputFile"});
  // Target comes before minimum, and both are doubles: swapping them would compile and quietly
  // change the result.
  reg.add("media_pad_video_to_duration", media::pad_video_to_duration, Key<Text>{"videoFile"},
          Key<double>{"targetDuration"}, Key<double>{"minDuration"});
  // The video comes first, then the audio; as both are texts, the position alone tells them apart.
  reg.add("media_trim_video_by_audio_duration", media::trim_video_by_audio_duration, Key<Text>{"videoFile"},
          Key<Text>{"audioFile"});
}

}  // namespace quorvel::commands
