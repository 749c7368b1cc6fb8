#include "media/job_support.hpp"

#include <charconv>
#include <fmt/format.h>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "media/paths.hpp"

namespace quorvel::media {

std::string format_shortest_decimal(double value) {
  // to_chars with the fixed format and no precision gives the shortest round-trip digits,
  // written positionally.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  if (ec != std::errc{}) return fmt::format("{}", value);
  return std::string(buffer, end);
}

bool is_job_duration_in_range(double seconds) { return seconds > 0.0 && seconds <= kMaxJobSeconds; }

std::string job_duration_range_text(std::string_view subject_zh, std::string_view subject_en, double seconds) {
  const std::string limit = format_shortest_decimal(kMaxJobSeconds);
  return localized_detail_message(
      fmt::format("{}必须在 (0, {}] 秒范围内，当前值", subject_zh, limit),
      fmt::format("{} must be in the range (0, {}] seconds. Current value", subject_en, limit),
      format_shortest_decimal(seconds));
}

namespace {

std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> out;
  bool first = true;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty() || (!first && text == ".")) {
      first = false;
      continue;
    }
    first = false;
    out.push_back(text);
  }
  return out;
}

}  // namespace

bool is_same_path_lexically(const fs::path& a, const fs::path& b) { return path_components(a) == path_components(b); }

bool is_same_path_or_file(const fs::path& a, const fs::path& b) {
  if (is_same_path_lexically(a, b)) return true;
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

std::string output_overwrites_input_text(const fs::path& output) {
  return localized_detail_message("输出文件不能覆盖输入文件", "The output file cannot overwrite the input file",
                                  path_to_display_text(output));
}

bool has_extension_ignoring_case(const fs::path& path, std::string_view wanted) {
  const std::string ext = path.extension().native();
  if (ext.size() != wanted.size() + 1) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    char c = ext[i + 1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

std::string quote_filter_value(std::string_view text) {
  // The option level reads backslash escapes and single quotes and drops blanks at the ends of
  // a value; escaping those characters (and every blank) keeps the text whole there.
  std::string option_level;
  option_level.reserve(text.size() * 2);
  for (const char c : text) {
    if (c == '\\' || c == '\'' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      option_level.push_back('\\');
    }
    option_level.push_back(c);
  }
  // The graph level reads the same syntax; inside single quotes only a quote is special, so
  // each one closes the span, stands escaped, and reopens it.
  std::string out = "'";
  for (const char c : option_level) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::expected<void, std::string> replace_file_by_rename(const fs::path& from, const fs::path& to,
                                                        std::string_view message_zh, std::string_view message_en) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) {
    return std::unexpected(localized_detail_message(message_zh, message_en,
                                                    fmt::format("{}: {}", path_to_display_text(to), ec.message())));
  }
  return {};
}

}  // namespace quorvel::media
