// Media processing commands. The four computations run inline on the dispatching thread; the
// others run FFmpeg or ffprobe, so the table puts their bodies on the blocking pool.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "media/subtitles.hpp"

namespace quorvel::commands {
namespace {

using Text = std::string;
using Texts = std::vector<std::string>;

std::vector<std::string> handle_split_subtitle_text(std::string text, Count max_chars) {
  return media::split_subtitle_text(text, max_chars.value);
}

std::optional<std::uint32_t> handle_calculate_frame_count(std::optional<double> duration_seconds,
                                                          std::optional<std::uint32_t> fps) {
  return media::calculate_frame_count(duration_seconds, fps);
}

std::optional<double> handle_get_audio_duration_from_filename(std::string audio_filename) {
  return media::parse_duration_from_audio_filename(audio_filename);
}

Json handle_generate_srt_entries(std::vector<std::string> segments, double total_duration,
                                 std::optional<std::uint32_t> start_index, std::optional<double> start_offset) {
  return media::generate_srt_entries(segments, total_duration, start_index.value_or(1), start_offset.value_or(0.0));
}

}  // namespace

void register_media_commands(CommandRegistry& reg) {
  // Inline computations.
  reg.add("media_split_subtitle_text", handle_split_subtitle_text, Key<Text>{"text"}, Key<Count>{"maxChars"});
  reg.add("media_calculate_frame_count", handle_calculate_frame_count, Opt<double>{"durationSeconds"},
          Opt<std::uint32_t>{"fps"});
  reg.add("media_get_audio_duration_from_filename", handle_get_audio_duration_from_filename,
          Key<Text>{"audioFilename"});
  reg.add("media_generate_srt_entries", handle_generate_srt_entries, Key<Texts>{"segments"},
          Key<double>{"totalDuration"}, Opt<std::uint32_t>{"startIndex"}, Opt<double>{"startOffset"});

  // Probing.
  reg.add("media_get_tool_paths", not_built);
  reg.add("media_get_duration", not_built, Key<Text>{"path"});
  reg.add("media_get_audio_duration", not_built, Key<Text>{"audioFile"});
  reg.add("media_get_video_dimensions", not_built, Key<Text>{"videoFile"});
  reg.add("media_get_video_metadata", not_built, Key<Text>{"videoFile"});
  reg.add("media_get_file_modified_time_ms", not_built, Key<Text>{"path"});
  reg.add("media_has_audio_stream", not_built, Key<Text>{"videoFile"});

  // Audio.
  reg.add("media_change_audio_speed", not_built, Key<Text>{"inputAudio"}, Key<Text>{"outputAudio"},
          Key<double>{"speedFactor"});
  reg.add("media_pad_audio_to_min_duration", not_built, Key<Text>{"audioFile"}, Opt<Text>{"outputAudio"},
          Key<double>{"minDuration"}, Opt<std::uint64_t>{"fadeOutDuration"});
  reg.add("media_trim_audio_to_duration", not_built, Key<Text>{"audioFile"}, Opt<Text>{"outputAudio"},
          Key<double>{"maxDuration"});
  reg.add("media_extract_audio_track_to_wav", not_built, Key<Text>{"videoFile"}, Key<Text>{"outputAudio"});

  // Images and frames.
  reg.add("media_merge_images_side_by_side", not_built, Key<Text>{"leftImage"}, Key<Text>{"rightImage"},
          Key<Text>{"outputImage"});
  reg.add("media_merge_images_contact_sheet", not_built, Key<Texts>{"imageFiles"}, Key<Text>{"outputImage"});
  reg.add("media_extract_first_frame", not_built, Key<Text>{"videoFile"}, Opt<Text>{"outputImage"});
  reg.add("media_extract_last_frame", not_built, Key<Text>{"videoFile"}, Opt<Text>{"outputImage"});
  reg.add("media_create_reference_video_from_image_and_audio", not_built, Key<Text>{"imageFile"},
          Key<Text>{"audioFile"}, Key<Text>{"outputVideo"}, Opt<double>{"maxDurationSeconds"});

  // Rendering, labels, segments, concatenation.
  reg.add("media_merge_video_with_subtitles", not_built, Key<Text>{"inputVideo"}, Key<Text>{"srtFile"},
          Key<Text>{"outputVideo"}, Opt<std::uint32_t>{"fontSize"}, Opt<double>{"subtitleMaxWidthRatio"});
  reg.add("media_preprocess_video_for_concat", not_built, Key<Text>{"inputVideo"}, Key<Text>{"outputVideo"},
          Opt<Text>{"srtFile"}, Opt<std::uint32_t>{"fontSize"}, Opt<double>{"subtitleMaxWidthRatio"},
          Opt<std::uint32_t>{"targetWidth"}, Opt<std::uint32_t>{"targetHeight"});
  reg.add("media_apply_video_label", not_built, Key<Text>{"inputVideo"}, Key<Text>{"outputVideo"}, Key<Text>{"text"},
          Key<std::uint32_t>{"fontSize"});
  reg.add("media_preprocess_video_segments", not_built, Key<Text>{"inputVideo"}, Key<Text>{"outputDir"},
          Key<Text>{"outputFileStem"}, Key<std::uint32_t>{"segmentSeconds"}, Opt<std::uint32_t>{"minSegmentSeconds"},
          Opt<std::uint32_t>{"targetWidth"}, Opt<std::uint32_t>{"targetHeight"});
  reg.add("media_concat_videos", not_built, Key<Texts>{"videoFiles"}, Key<Text>{"outputFile"});
  reg.add("media_pad_video_to_duration", not_built, Key<Text>{"videoFile"}, Key<double>{"targetDuration"},
          Key<double>{"minDuration"});
  reg.add("media_trim_video_by_audio_duration", not_built, Key<Text>{"videoFile"}, Key<Text>{"audioFile"});
}

}  // namespace quorvel::commands
