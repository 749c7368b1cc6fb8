#pragma once
// Pieces the FFmpeg jobs share beyond paths.hpp: number forms for FFmpeg arguments, path
// identity, quoting of values inside a filter graph, and replacing a file in one step.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::media {

namespace fs = std::filesystem;

// The longest duration an argument may ask a job to produce or hold: 24 hours. Larger values
// only ever come from a fault, and FFmpeg would encode (or wait) for that long.
inline constexpr double kMaxJobSeconds = 86400.0;

// True for a finite duration above 0 and at most kMaxJobSeconds.
bool is_job_duration_in_range(double seconds);

// "{subject}必须在 (0, 86400] 秒范围内，当前值: {seconds}" /
// "{Subject} must be in the range (0, 86400] seconds. Current value: {seconds}".
std::string job_duration_range_text(std::string_view subject_zh, std::string_view subject_en, double seconds);

// The shortest decimal digits that read back as the same double, positional (never an
// exponent), without a fractional part for a whole number: 3.0 -> "3", 0.1 -> "0.1".
std::string format_shortest_decimal(double value);

// Component-wise equality: repeated separators, a trailing separator and "." components after
// the first are ignored; "..", links and letter case are left as they are.
bool is_same_path_lexically(const fs::path& a, const fs::path& b);

// Lexically the same path, or two names of one existing file (a link, "..", another spelling).
bool is_same_path_or_file(const fs::path& a, const fs::path& b);

// "输出文件不能覆盖输入文件: {path}" / "The output file cannot overwrite the input file: {path}".
std::string output_overwrites_input_text(const fs::path& output);

// True when the extension (text after the last '.' of a file name that is not only a leading
// dot) equals `wanted` ignoring ASCII case.
bool has_extension_ignoring_case(const fs::path& path, std::string_view wanted);

// A text made into one option value of a filter in a filter graph: it survives both parsing
// levels (the graph description, then the filter's options) unchanged, whatever it holds, so
// no character of it can end the value, start another option or another filter.
std::string quote_filter_value(std::string_view text);

// Moves `from` over `to` with one rename, so `to` is always either the old or the new file.
std::expected<void, std::string> replace_file_by_rename(const fs::path& from, const fs::path& to,
                                                        std::string_view message_zh, std::string_view message_en);

}  // namespace quorvel::media
