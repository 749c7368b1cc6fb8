/*
 * Feeds literal JSON and text to the helpers around cloud replies and checks the answers: which
 * reply codes mean success, which can serve as an HTTP status, which ids become text, and how text
 * is trimmed and decoded. The last test drives the config cache with a clock variable it moves by
 * hand, so expiry is checked without waiting.
 */
#include "cloud/envelope.hpp"

#include <gtest/gtest.h>

#include "cloud/config_cache.hpp"
#include "cloud/text.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

std::optional<Json> code(const char* json) { return Json::parse(json); }

TEST(CloudEnvelope, SuccessCodes) {
  for (const char* ok : {"200", R"("200")", R"(" 200 ")"}) EXPECT_TRUE(cloud::is_api_success_code(code(ok))) << ok;
  // The integer 200 or its bare digits as text pass. 200.0 fails although it equals 200 as a
  // number, and "+200" fails although api_code_as_status accepts a plus sign.
  for (const char* bad : {"200.5", "200.0", R"("+200")", "true", "201", "null", "[200]"})
    EXPECT_FALSE(cloud::is_api_success_code(code(bad))) << bad;
  EXPECT_FALSE(cloud::is_api_success_code(std::nullopt));
  // Built in code rather than parsed: a signed 200 counts too.
  EXPECT_TRUE(cloud::is_api_success_code(Json(std::int64_t{200})));
}

TEST(CloudEnvelope, CodeAsStatus) {
  struct Case {
    const char* json;
    std::optional<std::uint16_t> status;
  };
  // The bound is the uint16_t range, not the range of real HTTP statuses, so 0 and 65535 pass and
  // 65536 is refused instead of wrapping to 0.
  const Case cases[] = {{"401", 401},
                        {R"(" +403 ")", 403},
                        {R"("0")", 0},
                        {"65535", 65535},
                        {"65536", std::nullopt},
                        {"-1", std::nullopt},
                        {R"("-1")", std::nullopt},
                        {"401.0", std::nullopt},
                        {R"("4 01")", std::nullopt},
                        {R"("")", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(cloud::api_code_as_status(code(c.json)), c.status);
  }
}

TEST(CloudEnvelope, Ids) {
  EXPECT_EQ(cloud::json_id_to_string(Json::parse("42")), "42");
  EXPECT_EQ(cloud::json_id_to_string(Json::parse("-7")), "-7");
  // Text is refused even when it holds digits; only integers convert.
  for (const char* none : {"4.2", R"("42")", "true", "null"})
    EXPECT_EQ(cloud::json_id_to_string(Json::parse(none)), std::nullopt) << none;
}

TEST(CloudText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(cloud::trim_unicode("\u3000 a b\t\n\u00A0"), "a b");
  EXPECT_EQ(cloud::trim_unicode("\u2003"), "");
  EXPECT_EQ(cloud::trim_unicode("中文"), "中文");
  // Trimming leaves invalid bytes alone. Replacing them is left to decode_utf8_lossy, which turns
  // the cut-off E4 BD into a single U+FFFD.
  EXPECT_EQ(cloud::trim_unicode(" \xFF "), "\xFF");
  EXPECT_EQ(cloud::decode_utf8_lossy("a\xE4\xBD"), "a\xEF\xBF\xBD");
  EXPECT_EQ(cloud::decode_utf8_lossy("\xE4\xBD\xA0"), "你");
  EXPECT_EQ(cloud::status_with_reason(401), "401 Unauthorized");
  EXPECT_EQ(cloud::status_with_reason(599), "599");
}

TEST(CloudConfigCache, FreshForFiveMinutes) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  cloud::ConfigCache cache([&] { return now; });
  ASSERT_TRUE(cache.put("select_style", Json{{"a", 1}}));
  ASSERT_TRUE(cache.put("nothing", Json(nullptr)));
  ASSERT_TRUE(cache.put("Select_Style", Json(2)));
  now += 300s;
  EXPECT_EQ(cache.get("select_style").value(), (Json{{"a", 1}}));
  EXPECT_EQ(cache.get("nothing").value(), Json(nullptr));  // a stored null is a value
  EXPECT_EQ(cache.get("Select_Style").value(), Json(2));
  // The age is now 300.5 s. Counting whole seconds would still see 300 and call the entry fresh.
  now += 500ms;
  EXPECT_EQ(cache.get("select_style").value(), std::nullopt);
  ASSERT_TRUE(cache.put("select_style", Json(3)));
  EXPECT_EQ(cache.get("select_style").value(), Json(3));
  cache.clear();
  EXPECT_EQ(cache.get("select_style").value(), std::nullopt);
  EXPECT_EQ(cache.get("missing").value(), std::nullopt);
}

}  // namespace
}  // namespace quorvel::testing
