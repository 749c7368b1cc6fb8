#pragma once
// Subtitle lines, SRT entries, frame counts and durations carried in audio file names: pure
// computations on their arguments, cheap enough to run on the dispatching thread. Lengths are
// counted in characters (Unicode scalar values), never bytes; trims remove Unicode White_Space.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace quorvel::media {

// ! , . : ; ? and the full-width ！ ， ： ； ？ and 。 end a subtitle line; nothing else does.
bool is_subtitle_break_char(char32_t c);

// Trims, then drops break characters from the end (only those: a blank before them stays).
std::string clean_subtitle_line(std::string_view text);

// Display lines of at most max_chars characters (twice that, breaking between words, when more
// than 80 % of the characters are ASCII), preferring breaks after punctuation. Never fails.
std::vector<std::string> split_subtitle_text(std::string_view text, std::uint64_t max_chars);

struct SrtEntriesResult {
  std::string content;
  std::uint32_t next_index = 0;
};
void to_json(Json& json, const SrtEntriesResult& result);  // {"content", "nextIndex"}

// Numbered entries sharing total_duration in proportion to the segments' lengths, starting at
// start_offset; indices wrap modulo 2^32.
SrtEntriesResult generate_srt_entries(std::span<const std::string> segments, double total_duration,
                                      std::uint32_t start_index, double start_offset);

// "HH:MM:SS,mmm"; hours may grow past two digits; negative and NaN print as zero.
std::string format_srt_timestamp(double seconds);

// The seconds in a name ending "_<digits>.<digits>s.wav", else nullopt.
std::optional<double> parse_duration_from_audio_filename(std::string_view name);

// Frames for a duration at fps (24 when absent), always odd; nullopt when the duration is absent
// or negative or fps is 0.
std::optional<std::uint32_t> calculate_frame_count(std::optional<double> duration_seconds,
                                                   std::optional<std::uint32_t> fps);

}  // namespace quorvel::media
