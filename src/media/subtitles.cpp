/*
 * Turns narration text into subtitle material and derives numbers from it. Text is decoded from
 * UTF-8 into code points first, so limits, lengths and cuts work on characters, and lines are
 * encoded again only when stored. The splitter picks a limit from the share of ASCII characters,
 * then cuts lines off the front and cleans them. The SRT writer is independent of the splitter: it
 * takes finished segments and shares a duration among them by character count. The functions keep
 * no state between calls except one compiled pattern, so they can be called in any order.
 */
#include "media/subtitles.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <re2/re2.h>

namespace quorvel::media {
namespace {

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Arguments arrive as valid UTF-8 (the JSON reader checks); a stray invalid byte still counts
// as one character (U+FFFD) rather than failing.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    // The lead byte gives the sequence length and the first payload bits. C0, C1 and F5 to FF
    // match no branch, as no valid UTF-8 starts with them; neither do continuation bytes. For all
    // of these len stays 0, which marks the byte as invalid.
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07u;
    }
    bool valid = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0u) != 0x80u) valid = false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Well-formed continuation bytes are not enough: values that would fit a shorter sequence,
    // surrogates and values above U+10FFFF are rejected too. Two-byte sequences need no test
    // because their lead byte starts at C2.
    if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                  (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      valid = false;
    }
    // Only one byte is skipped, so decoding picks up again at the very next one. The bytes E4 BD
    // 41 give U+FFFD, U+FFFD and then "A": the broken sequence does not swallow the letter after
    // it.
    if (!valid) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Expects a Unicode scalar value and checks nothing. The text encoded here comes from decode_utf8,
// which yields only such values.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

// Returns a view into the caller's buffer, so the decoded string must outlive the result.
std::u32string_view trim(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// Blanks go first, because a trailing one would hide the punctuation before it. There is no second
// trim: "Hi ,." loses "." and "," and ends as "Hi " with its blank.
std::u32string_view clean_line(std::u32string_view text) {
  text = trim(text);
  while (!text.empty() && is_subtitle_break_char(text.back())) text.remove_suffix(1);
  return text;
}

// A piece made up only of blanks and break characters cleans to nothing and is dropped, so no
// empty line reaches the result.
void push_clean(std::vector<std::string>& lines, std::u32string_view text) {
  const auto cleaned = clean_line(text);
  if (!cleaned.empty()) lines.push_back(encode_utf8(cleaned));
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Cuts the text into lines; each step takes one line off the front and goes on with the rest
// (a loop rather than recursion, so a long text cannot exhaust the stack).
void split_recursive(std::u32string_view text, std::uint64_t limit, bool word_mode, std::vector<std::string>& lines) {
  // Needs limit to be at least 1. Each pass that goes on removes at least one character: a cut
  // after a break character is 1 or more, a space cannot be at position 0 because t is trimmed,
  // and the even size is at least 1. That is what ends the loop.
  for (;;) {
    const auto t = trim(text);
    if (t.empty()) return;
    const std::uint64_t n = t.size();
    if (n <= limit) {
      push_clean(lines, t);
      return;
    }
    const auto prefix = t.substr(0, static_cast<std::size_t>(limit));
    std::size_t cut = 0;
    const auto break_at = std::find_if(prefix.rbegin(), prefix.rend(), is_subtitle_break_char);
    if (break_at != prefix.rend()) {
      // The distance from the reverse iterator to rend is the index plus one. With limit 5, "Hi,
      // bob" has the prefix "Hi, b" and its comma at index 2, so cut is 3; the line is stored as
      // "Hi" and " bob" goes on.
      cut = static_cast<std::size_t>(prefix.rend() - break_at);  // just after the break character
    } else if (const auto space = prefix.rfind(U' '); word_mode && space != std::u32string_view::npos) {
      cut = space;  // just before the space
    } else {
      // With no break point the text is cut evenly instead of leaving a short tail. For 25
      // characters and limit 10 there are 3 parts, so 9 are taken; the remaining 16 need 2 parts,
      // giving 8 and 8.
      const std::uint64_t parts = ceil_div(n, limit);
      const std::uint64_t size = ceil_div(n, parts);
      cut = static_cast<std::size_t>(std::min(limit, size));
    }
    push_clean(lines, t.substr(0, cut));
    text = t.substr(cut);
  }
}

// Converting a double outside the target range to an integer is undefined, so the bounds are
// tested before the cast. The negated comparison also sends NaN to 0.
std::uint32_t saturate_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_subtitle_break_char(char32_t c) {
  switch (c) {
    case U'!':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'?':
    case U'\uFF01':
    case U'\uFF0C':
    case U'\uFF1A':
    case U'\uFF1B':
    case U'\uFF1F':
    case U'\u3002':
      return true;
    default:
      return false;
  }
}

std::string clean_subtitle_line(std::string_view text) {
  const auto decoded = decode_utf8(text);
  return encode_utf8(clean_line(decoded));
}

std::vector<std::string> split_subtitle_text(std::string_view text, std::uint64_t max_chars) {
  std::vector<std::string> lines;
  const auto decoded = decode_utf8(text);
  const auto t = trim(decoded);
  if (max_chars == 0 || t.empty()) return lines;

  // Spaces, digits and punctuation count as ASCII too. The comparison is strict: 8 of 10
  // characters keep the plain limit, 9 of 10 double it. The early return above rules out a
  // division by zero.
  const auto ascii = static_cast<double>(std::count_if(t.begin(), t.end(), [](char32_t c) { return c < 0x80; }));
  const bool mostly_latin = ascii / static_cast<double>(t.size()) > 0.8;
  std::uint64_t limit = max_chars;
  if (mostly_latin) {
    // Doubling saturates: a limit that large keeps every text on one line anyway.
    limit = max_chars > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max()
                                                                      : max_chars * 2;
  }
  split_recursive(t, limit, mostly_latin, lines);
  return lines;
}

void to_json(Json& json, const SrtEntriesResult& result) {
  json = Json::object();
  json["content"] = result.content;
  json["nextIndex"] = result.next_index;
}

// Every field is cut down, not rounded, so 3661.5 prints as "01:01:01,500" and 0.9999 stays at 999
// ms without a carry into the seconds.
std::string format_srt_timestamp(double seconds) {
  const double x = seconds > 0 ? seconds : 0.0;  // NaN compares false: zero
  const auto hours = saturate_u32(std::floor(x / 3600.0));
  const auto minutes = saturate_u32(std::floor(std::fmod(x, 3600.0) / 60.0));
  const auto secs = saturate_u32(std::floor(std::fmod(x, 60.0)));
  const auto millis = saturate_u32(std::floor(std::fmod(x, 1.0) * 1000.0));
  return fmt::format("{:02}:{:02}:{:02},{:03}", hours, minutes, secs, millis);
}

// Two passes: the first counts the characters of all segments, the second gives out the time.
// Lengths 2 and 6 over 10 seconds from offset 1 give 1 to 3.5 and 3.5 to 11.
SrtEntriesResult generate_srt_entries(std::span<const std::string> segments, double total_duration,
                                      std::uint32_t start_index, double start_offset) {
  SrtEntriesResult result;
  const std::size_t m = segments.size();
  std::vector<std::uint64_t> lengths;
  lengths.reserve(m);
  std::uint64_t total_chars = 0;
  for (const auto& segment : segments) {
    lengths.push_back(decode_utf8(segment).size());
    total_chars += lengths.back();
  }
  const double end_of_all = start_offset + total_duration;
  double start = start_offset;
  for (std::size_t i = 0; i < m; ++i) {
    // Indices are unsigned 32-bit and wrap.
    const auto index = static_cast<std::uint32_t>(start_index + static_cast<std::uint32_t>(i));
    // The last entry keeps this end instead of a computed one, so rounding in the shares cannot
    // move the end of the whole track.
    double end = end_of_all;
    std::string_view text;
    if (total_chars > 0) {
      if (i + 1 < m) {
        end = static_cast<double>(lengths[i]) / static_cast<double>(total_chars) * total_duration + start;
      }
      text = segments[i];
    } else {
      start = start_offset;  // every segment is empty: each entry spans the whole time
    }
    fmt::format_to(std::back_inserter(result.content), "{}\n{} --> {}\n{}\n\n", index, format_srt_timestamp(start),
                   format_srt_timestamp(end), text);
    // The next entry starts exactly where this one ended, which leaves no gap or overlap.
    if (total_chars > 0) start = end;
  }
  result.next_index = static_cast<std::uint32_t>(start_index + static_cast<std::uint32_t>(m));
  return result;
}

// The name must end in the pattern, but anything may come before the underscore: "voice_3.25s.wav"
// gives 3.25, while "voice_3s.wav" has no decimal part and gives nullopt. The captured piece
// points into name, so nothing is copied before parsing.
std::optional<double> parse_duration_from_audio_filename(std::string_view name) {
  static const RE2 pattern(R"(_(\d+\.\d+)s\.wav$)");
  re2::StringPiece captured;
  if (!RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), pattern, &captured)) return std::nullopt;
  double value = 0;
  const char* first = captured.data();
  const char* last = first + captured.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // from_chars leaves value untouched in this case, so the answer has to come from the digits
  // themselves.
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: infinity for a huge number, zero for a tiny one.
    const bool has_nonzero_integer_digit =
        std::any_of(first, std::find(first, last, '.'), [](char c) { return c >= '1' && c <= '9'; });
    return has_nonzero_integer_digit ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> calculate_frame_count(std::optional<double> duration_seconds,
                                                   std::optional<std::uint32_t> fps) {
  const std::uint32_t rate = fps.value_or(24);
  if (!duration_seconds || *duration_seconds < 0 || rate == 0) return std::nullopt;
  const double frames = std::ceil(*duration_seconds * static_cast<double>(rate));
  // Setting the lowest bit makes an even count odd by adding one and leaves an odd one alone: 2
  // seconds at 24 fps are 48 frames and become 49, and 0 seconds become 1. The saturated maximum
  // is already odd, so this cannot overflow.
  return saturate_u32(frames) | 1u;
}

}  // namespace quorvel::media
