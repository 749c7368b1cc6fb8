#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"

namespace quorvel {
namespace {

TEST(JsonText, DuplicateKeysRefusedAtAnyDepthUnlessAllowed) {
  EXPECT_EQ(parse_json_text(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_EQ(parse_json_text(R"({"o":{"b":1,"b":2}})").error(), "duplicate field `b`");
  // The same key in sibling objects is no duplicate.
  EXPECT_TRUE(parse_json_text(R"([{"a":1},{"a":2}])").has_value());
  auto last = parse_json_text(R"({"a":1,"a":2})", DuplicateKeys::LastWins);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ((*last)["a"], 2);
  EXPECT_FALSE(parse_json_text("{").has_value());
}

TEST(JsonText, PrettyKeepsOrderAndNumberKinds) {
  auto parsed = parse_json_text(R"({"z":1,"a":1.0,"m":-3,"big":18446744073709551615})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE((*parsed)["z"].is_number_integer());
  EXPECT_TRUE((*parsed)["a"].is_number_float());
  EXPECT_TRUE((*parsed)["big"].is_number_unsigned());
  EXPECT_EQ(*dump_json_pretty(*parsed),
            "{\n  \"z\": 1,\n  \"a\": 1.0,\n  \"m\": -3,\n  \"big\": 18446744073709551615\n}");
  EXPECT_EQ(*dump_json_compact(*parsed), R"({"z":1,"a":1.0,"m":-3,"big":18446744073709551615})");
}

std::string nested_arrays(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Values are copied, compared and written recursively, so nesting is bounded where text comes in.
TEST(JsonText, NestingIsBoundedWhereTheTextIsRead) {
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  };
  const std::vector<Case> cases = {
      {nested_arrays(kMaxJsonDepth), ""},
      {nested_arrays(kMaxJsonDepth + 1), "parse error at line 1, column 513: nesting deeper than 512 levels"},
      {nested_arrays(100'000), "parse error at line 1, column 513: nesting deeper than 512 levels"},
      // Objects count as levels, and keys after the deep value change nothing.
      {"{\"a\":" + nested_arrays(600) + ",\"b\":1}",
       "parse error at line 1, column 517: nesting deeper than 512 levels"},
      // Brackets inside strings are text, escaped quotes included.
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", ""},
      // The position counts lines.
      {"{\n\"k\":\n" + nested_arrays(513), "parse error at line 3, column 512: nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto parsed = parse_json_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error();
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  // The deepest value allowed survives a copy and a round trip through the writer.
  auto deepest = parse_json_text(nested_arrays(kMaxJsonDepth));
  ASSERT_TRUE(deepest.has_value());
  const Json copy = *deepest;
  EXPECT_EQ(*dump_json_compact(copy), nested_arrays(kMaxJsonDepth));
}

TEST(JsonText, WriterRefusesInvalidUtf8) {
  Json bad = std::string("\xff\xfe");
  EXPECT_FALSE(dump_json_pretty(bad).has_value());
}

}  // namespace
}  // namespace quorvel
