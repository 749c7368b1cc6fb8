#pragma once
// JSON helpers over nlohmann-json. We write ordered JSON (member order kept), pretty output is
// indented by two spaces, and integers stay apart from floats (nlohmann keeps
// number_integer / number_unsigned / number_float distinct).
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

using Json = nlohmann::ordered_json;

enum class DuplicateKeys { Refuse, LastWins };

// Arrays and objects nested deeper than this are refused. Copying, comparing and writing a value
// recurse once per level, so a deeper document from outside could exhaust a thread's stack;
// no document of ours comes near it.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The refusal of a text nested deeper than kMaxJsonDepth, for readers that parse on their own.
std::optional<std::string> json_nesting_error(std::string_view text);

// Parses a whole text. With DuplicateKeys::Refuse a member name that occurs twice in one object
// fails with "duplicate field `{}`"; nesting deeper than kMaxJsonDepth fails with "parse error at
// line {}, column {}: nesting deeper than 512 levels". The error is the reader's message.
std::expected<Json, std::string> parse_json_text(std::string_view text,
                                                 DuplicateKeys duplicates = DuplicateKeys::Refuse);

// Pretty form: two spaces per level, one member or element per line, no final newline.
// Fails (with the writer's message) on a text that is not valid UTF-8.
std::expected<std::string, std::string> dump_json_pretty(const Json& value);
std::expected<std::string, std::string> dump_json_compact(const Json& value);

// A short description of a value's kind in the reader's wording ("a string", "integer `5`"...),
// for "invalid type: {}, expected {}" messages.
std::string describe_json_value(const Json& value);

}  // namespace quorvel
