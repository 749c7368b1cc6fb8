// The page carries its own copy of the edition profile (frontend/src/services/edition/
// edition.json). It must agree with the native profile and the distribution block on every key
// they share, or the two sides of one program would disagree about its edition.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "context/app_config.hpp"
#include "core/json.hpp"
#include "core/profile.hpp"
#include "core/whole_file.hpp"

namespace quorvel::context {
namespace {

Json page_profile() {
  const auto path = std::filesystem::path(QUORVEL_TEST_SOURCE_DIR) / ".." / "frontend" / "src" / "services" /
                    "edition" / "edition.json";
  std::string text;
  const auto error = read_file_bytes(path, text);
  EXPECT_FALSE(error) << path << ": " << error.message();
  auto json = parse_json_text(text);
  EXPECT_TRUE(json.has_value()) << json.error();
  return json.value_or(Json::object());
}

TEST(FrontendEdition, FourteenTextKeys) {
  const auto page = page_profile();
  ASSERT_TRUE(page.is_object());
  EXPECT_EQ(page.size(), 14u);
  for (const auto& [key, value] : page.items()) EXPECT_TRUE(value.is_string()) << key;
}

TEST(FrontendEdition, AgreesWithTheNativeProfile) {
  const auto page = page_profile();
  const auto& native = distribution_profile();
  const std::pair<const char*, const std::string*> shared[] = {
      {"channel", &native.channel},
      {"productName", &native.productName},
      {"technicalName", &native.technicalName},
      {"identifier", &native.identifier},
      {"updaterEndpoint", &native.updaterEndpoint},
      {"region", &native.region},
      {"uiLanguage", &native.uiLanguage},
      {"deepLinkScheme", &native.deepLinkScheme},
  };
  for (const auto& [key, value] : shared) {
    ASSERT_TRUE(page.contains(key)) << key;
    EXPECT_EQ(page[key].get<std::string>(), *value) << key;
  }
}

TEST(FrontendEdition, AgreesWithTheDistributionAndUpdaterBlocks) {
  const auto page = page_profile();
  const auto blocks = plugin_config_blocks();
  const auto& distribution = blocks.at("distribution");
  std::size_t compared = 0;
  for (const auto& [key, value] : page.items()) {
    if (!distribution.contains(key)) continue;
    EXPECT_EQ(value, distribution.at(key)) << key;
    ++compared;
  }
  // channel, deepLinkScheme, region, regionStorageKey, registerUrl, releaseNotesUrl,
  // themeStorageKey, uiLanguage, uiLanguageStorageKey, updateDismissedKey.
  EXPECT_EQ(compared, 10u);
  EXPECT_EQ(page.at("updaterEndpoint"), blocks.at("updater").at("endpoints").at(0));
}

}  // namespace
}  // namespace quorvel::context
