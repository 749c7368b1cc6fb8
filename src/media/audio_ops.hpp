#pragma once
// Narration audio for the video pipeline: tempo changes, padding with silence behind a short
// fade-out, trimming to a maximum length, and the audio track of a video as a mono WAV.
// Each returns the output path as given, or the failure text the command fails with.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorvel::media {

using PathResult = std::expected<std::string, std::string>;

// One "atempo=" stage per factor; every stage but the last is 2 or 0.5, the last in [0.5, 2].
// Fails for a factor outside [0.01, 100] (NaN and the infinities included).
std::expected<std::string, std::string> build_atempo_filter(double speed_factor);

// "afade=t=out:st={}:d={},apad=pad_dur={}" for padding audio of `duration` seconds to
// `min_duration`, the fade ending with the input audio.
std::string pad_audio_filter(double duration, double min_duration, std::uint64_t fade_ms);

inline constexpr std::uint64_t kDefaultFadeOutMs = 100;

// For all four jobs the output path (outputAudio, or the input when it stands in for one) must
// be absolute and free of control characters; padding's minDuration may not exceed 24 hours.
PathResult change_audio_speed(const std::string& input_audio, const std::string& output_audio, double speed_factor);
// Without an output (or with one that names the input) the padded audio replaces the input
// through a temporary sibling, so a failed run never harms it.
PathResult pad_audio_to_min_duration(const std::string& audio_file, const std::optional<std::string>& output_audio,
                                     double min_duration, std::uint64_t fade_ms);
PathResult trim_audio_to_duration(const std::string& audio_file, const std::optional<std::string>& output_audio,
                                  double max_duration);
PathResult extract_audio_track_to_wav(const std::string& video_file, const std::string& output_audio);

}  // namespace quorvel::media
