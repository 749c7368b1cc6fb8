#include <gtest/gtest.h>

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
  EXPECT_EQ(*dump_json_pretty(*parsed), "{\n  \"z\": 1,\n  \"a\": 1.0,\n  \"m\": -3,\n  \"big\": 18446744073709551615\n}");
  EXPECT_EQ(*dump_json_compact(*parsed), R"({"z":1,"a":1.0,"m":-3,"big":18446744073709551615})");
}

TEST(JsonText, WriterRefusesInvalidUtf8) {
  Json bad = std::string("\xff\xfe");
  EXPECT_FALSE(dump_json_pretty(bad).has_value());
}

}  // namespace
}  // namespace quorvel
