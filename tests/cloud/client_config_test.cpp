// Client configuration: decoding, the request, and the five-minute cache (hits, expiry, forced
// refresh, region mismatch).
#include "cloud/client_config.hpp"

#include <gtest/gtest.h>

#include "cloud/account_commands.hpp"
#include "cloud_fixture.hpp"

namespace quorvel::cloud {
namespace {

using quorvel::testing::envelope_text;

// Text is replaced by its parsed form when the whole of it, apart from outer spaces, is valid
// JSON. "[1] x" has trailing text and stays a string, and " hello " even keeps its spaces, but
// pure blanks shrink to "". The text "null" decodes to a null value, whereas a raw null is an
// error.
TEST(DecodeConfigValue, TextsThatHoldJsonAreParsed) {
  struct Case {
    Json raw;
    Json value;
  };
  const Case cases[] = {
      {Json("  {\"a\":1}  "), Json::parse(R"({"a":1})")},
      {Json("hello"), Json("hello")},
      {Json(" hello "), Json(" hello ")},
      {Json("   "), Json("")},
      {Json("null"), Json(nullptr)},
      {Json("[1] x"), Json("[1] x")},
      {Json(42), Json(42)},
      {Json::parse("[1,2]"), Json::parse("[1,2]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.dump());
    auto value = decode_config_value(c.raw);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
  }
  EXPECT_EQ(decode_config_value(Json(nullptr)).error().key(), "config.value_empty");
}

class ClientConfigTest : public quorvel::testing::CloudTest {
 protected:
  // Replaces the service built by the base class. The members below are initialised before this
  // body runs, so the address of timed_cache_ can be taken here.
  ClientConfigTest() {
    // A cache whose clock the test moves.
    cloud::CloudServiceOptions options;
    options.api.base_url = server_.base_url();
    options.api.region = "CN";
    options.api.config_cache = &timed_cache_;
    options.auth_file = dir_ / "config" / "quorvel_auth.json";
    options.edition = cloud::Edition{"CN", "cn"};
    options.assets_dir = dir_ / "config" / "assets";
    cloud_ = std::make_unique<CloudService>(std::move(options));
  }
  void SetUp() override { override_ui_language_for_testing(true); }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
  void reply(const char* value) {
    Json data = Json::object();
    data["configValue"] = value;
    server_.script_json("GET", "/client/config/theme", envelope_text(data));
  }
  std::size_t fetches() { return server_.requests_to("/client/config/theme").size(); }

  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  // Reads now_ through this at each call, so a test ages the entries by advancing now_ and does
  // not have to wait.
  ConfigCache timed_cache_{[this] { return now_; }};
};

// An entry is still valid at exactly 300 seconds and stale half a second later. The padded key "
// theme  " is trimmed, so it shares one entry with "theme".
TEST_F(ClientConfigTest, CachesForFiveMinutes) {
  reply("dark");
  EXPECT_EQ(fetch_client_config(*cloud_, "  theme  ", true, false).value(), Json("dark"));
  ASSERT_EQ(fetches(), 1u);
  EXPECT_FALSE(server_.requests()[0].header("authorization").has_value());
  reply("light");
  now_ += std::chrono::seconds(300);
  EXPECT_EQ(fetch_client_config(*cloud_, "theme", true, false).value(), Json("dark"));
  EXPECT_EQ(fetches(), 1u);
  now_ += std::chrono::milliseconds(500);
  EXPECT_EQ(fetch_client_config(*cloud_, "theme", true, false).value(), Json("light"));
  EXPECT_EQ(fetches(), 2u);

  // Forced refresh always asks and stores; use_cache false neither reads nor writes.
  reply("blue");
  EXPECT_EQ(quorvel_config_get(*cloud_, "theme", true, true).value(), Json("blue"));
  EXPECT_EQ(fetches(), 3u);
  reply("green");
  EXPECT_EQ(quorvel_config_get(*cloud_, "theme", false, {}).value(), Json("green"));
  // Leaving out both flags means cached and not forced. It returns "blue" without a fetch, which
  // proves that "green" was not stored.
  EXPECT_EQ(quorvel_config_get(*cloud_, "theme", {}, {}).value(), Json("blue"));
  EXPECT_EQ(fetches(), 4u);
}

// Failed forced refreshes report their error but do not evict the entry: "dark" is still served
// while the server has only a null value to offer.
TEST_F(ClientConfigTest, FailuresLeaveTheCacheAndMismatchEmptiesIt) {
  reply("dark");
  ASSERT_TRUE(fetch_client_config(*cloud_, "theme", true, false).has_value());
  server_.script_json("GET", "/client/config/theme", envelope_text(std::nullopt));
  EXPECT_EQ(quorvel_config_get(*cloud_, "theme", true, true).error(),
            "Failed to get configuration: response data is missing");
  server_.script_json("GET", "/client/config/theme", envelope_text(Json::parse(R"({"configValue":null})")));
  EXPECT_EQ(quorvel_config_get(*cloud_, "theme", true, true).error(),
            "Failed to get configuration: configValue is empty");
  EXPECT_EQ(fetch_client_config(*cloud_, "theme", true, false).value(), Json("dark"));

  // A region mismatch on any request empties the cache.
  server_.script_json("GET", "/member/analytics/balance", R"({"msg":"RegionMismatch"})", 409);
  store(quorvel::testing::cn_session(quorvel::testing::future_jwt()));
  EXPECT_FALSE(quorvel_member_get_balance(*cloud_).has_value());
  reply("after");
  // The clock has not moved since "dark" was stored, so getting "after" can come only from the
  // cache having been emptied.
  EXPECT_EQ(fetch_client_config(*cloud_, "theme", true, false).value(), Json("after"));
}

// Slash, space and question mark are percent-encoded, so the key can neither add a path level nor
// start a query.
TEST_F(ClientConfigTest, KeyIsOnePathSegment) {
  server_.script_json("GET", "/client/config/a/b ?", envelope_text(Json::parse(R"({"configValue":1})")));
  EXPECT_EQ(fetch_client_config(*cloud_, "a/b ?", false, false).value(), Json(1));
  EXPECT_EQ(server_.requests().at(0).target, "/client/config/a%2Fb%20%3F");
}

}  // namespace
}  // namespace quorvel::cloud
