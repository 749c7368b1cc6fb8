/*
 * Reads and writes JSON text and reports failures as message strings instead of exceptions.
 * Parsing first scans the raw text for excessive nesting, then runs the library's parser with a
 * callback that watches member names. Both writers share dump_json and differ only in the indent
 * they pass.
 */
#include "core/json.hpp"

#include <fmt/format.h>
#include <optional>
#include <set>
#include <vector>

namespace quorvel {

// Finds the first bracket that opens a level beyond kMaxJsonDepth, before the parser builds
// anything. Brackets inside strings do not count; every other fault of the text is left to the
// parser, which words its own error.
std::optional<std::string> json_nesting_error(std::string_view text) {
  std::size_t depth = 0;
  std::size_t line = 1;
  std::size_t column = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      // Columns count bytes from 1, so a multi-byte character advances the column more than once.
      ++column;
    }
    if (in_string) {
      // The character after a backslash is skipped, whatever it is, so the quote in "a\"[" does
      // not end the string and the bracket stays uncounted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // Depth 512 still passes; the 513th bracket open at once is refused.
        if (++depth > kMaxJsonDepth) {
          return fmt::format("parse error at line {}, column {}: nesting deeper than {} levels", line, column,
                             kMaxJsonDepth);
        }
        break;
      case ']':
      case '}':
        // A stray closing bracket must not take the unsigned depth below zero, where it would wrap
        // to a huge value and the next opening bracket would be refused as too deep.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::expected<Json, std::string> parse_json_text(std::string_view text, DuplicateKeys duplicates) {
  if (auto too_deep = json_nesting_error(text)) return std::unexpected(std::move(*too_deep));
  // Per-object key sets, innermost last; the callback sees every key as it is read.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  // {"a":{"a":1}} passes because the inner object has its own set, while {"a":1,"a":2} is refused.
  // Arrays open no set, since names belong to the innermost object.
  Json::parser_callback_t callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (duplicates == DuplicateKeys::Refuse && !open_objects.empty() && parsed.is_string()) {
          const auto& key = parsed.get_ref<const std::string&>();
          // Only the first repeated name is kept and parsing goes on, so a syntax error later in
          // the text is reported instead of the duplicate.
          if (!open_objects.back().insert(key).second && duplicate.empty()) duplicate = key;
        }
        break;
      default:
        break;
    }
    // True keeps the value; false would make the parser drop it from the result.
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!duplicate.empty()) return std::unexpected(fmt::format("duplicate field `{}`", duplicate));
  return value;
}

namespace {
std::expected<std::string, std::string> dump_json(const Json& value, int indent) {
  try {
    // The strict handler throws on invalid UTF-8 rather than replacing or skipping bytes, and the
    // catch turns that into the error text.
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}
}  // namespace

std::expected<std::string, std::string> dump_json_pretty(const Json& value) { return dump_json(value, 2); }
std::expected<std::string, std::string> dump_json_compact(const Json& value) { return dump_json(value, -1); }

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      // Read as unsigned so that values above the signed 64-bit maximum print correctly.
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      // dump() supplies the quotes and escapes.
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace quorvel
