/*
 * Checks the distribution profile built into the program and the parser that reads it. The first
 * two tests pin the values of the built-in record and the exact form of its text. The validation
 * test starts from that same text, edits it through profile_with, and compares the parser's full
 * error messages; the last test expects the process to end on a text that does not parse.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/profile.hpp"

namespace quorvel {
namespace {

TEST(DistributionProfile, BuiltInIsTheChinaEdition) {
  const auto& p = distribution_profile();
  EXPECT_EQ(&p, &distribution_profile());  // one record for the run
  EXPECT_EQ(p.channel, "cn");
  EXPECT_EQ(p.productName, "QuorVel Studio");
  EXPECT_EQ(p.technicalName, "QuorVel Studio");
  EXPECT_EQ(p.identifier, "cn.quorvel.client");
  EXPECT_TRUE(p.updaterEndpoint.ends_with("/quorvel/version-v3.json"));
  EXPECT_EQ(p.region, "CN");
  EXPECT_EQ(p.uiLanguage, "zh-CN");
  EXPECT_EQ(p.dataNamespace, "QuorVel");
  EXPECT_EQ(p.databaseFile, "QuorVel.db");
  EXPECT_EQ(p.authFile, "quorvel_auth.json");
  EXPECT_EQ(p.logFile, "QuorVel.log");
  EXPECT_EQ(p.deepLinkScheme, "quorvel");
  EXPECT_EQ(p.legacyAutoLaunchNames, std::vector<std::string>{"QuorVel Studio"});
}

TEST(DistributionProfile, BuiltInTextIsCompactWithSortedKeys) {
  auto json = parse_json_text(builtin_distribution_profile_text());
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->size(), 13U);
  std::string previous;
  for (const auto& [key, value] : json->items()) {
    EXPECT_LT(previous, key);
    previous = key;
  }
  // dump() without an indent writes no spaces, so equality fails on a stray blank or on a key out
  // of the order in which Json writes them.
  EXPECT_EQ(json->dump(), builtin_distribution_profile_text());
}

// Replaces or removes one key of the built-in text.
std::string profile_with(std::string_view key, const Json* value) {
  auto json = *parse_json_text(builtin_distribution_profile_text());
  // A null pointer means removal. With a value, operator[] replaces the key, or adds it when it is
  // new, as with somethingElse.
  if (value) {
    json[std::string(key)] = *value;
  } else {
    json.erase(std::string(key));
  }
  return json.dump();
}

TEST(DistributionProfile, Validation) {
  const Json extra = "ignored";
  const Json number = 5;
  const Json names_not_list = "QuorVel Studio";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: parses
  };
  std::string duplicated(builtin_distribution_profile_text());
  // Position 1 is just past the opening brace, so channel now comes twice, "global" before "cn".
  // The raw text is edited because a Json object cannot hold the same key twice.
  duplicated.insert(1, R"("channel":"global",)");
  const Case cases[] = {
      {"extra key", profile_with("somethingElse", &extra), ""},
      {"missing list", profile_with("legacyAutoLaunchNames", nullptr), "missing field `legacyAutoLaunchNames`"},
      {"missing channel", profile_with("channel", nullptr), "missing field `channel`"},
      {"duplicate channel", duplicated, "duplicate field `channel`"},
      {"wrong type", profile_with("region", &number), "invalid type: integer `5`, expected a string"},
      {"list wrong type", profile_with("legacyAutoLaunchNames", &names_not_list),
       R"(invalid type: string "QuorVel Studio", expected a sequence)"},
      {"not an object", "42", "invalid type: integer `42`, expected struct DistributionProfile"},
      {"short array", R"(["cn","QuorVel Studio"])",
       "invalid length 2, expected struct DistributionProfile with 13 elements"},
      {"array", R"(["cn","P","T","id","https://u","CN","en-US","NS","db","auth","log","scheme",["old"]])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_distribution_profile(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error();
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  // Index 8 is the last case, "array"; a case put before it shifts the index. Elements map to
  // fields by position: the seventh is uiLanguage, the thirteenth the list.
  auto array = parse_distribution_profile(cases[8].text);
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->uiLanguage, "en-US");
  EXPECT_EQ(array->legacyAutoLaunchNames, std::vector<std::string>{"old"});
}

TEST(DistributionProfileDeathTest, InvalidCompiledProfileEndsTheProcess) {
  // EXPECT_DEATH runs the statement in a child process and matches the text against its stderr, so
  // the test run itself goes on.
  EXPECT_DEATH(parse_distribution_profile_or_panic(R"({"channel":"cn"})"),
               "compiled distribution profile must be valid");
}

}  // namespace
}  // namespace quorvel
