/*
 * Pins down the application configuration: the content security policy strings, the asset scope
 * roots and the JSON plugin blocks. Policies are cut into directives so that a test can check one
 * by its position, and plugin values are compared with the distribution profile and the updater
 * key, so a change to one side alone fails here.
 */
#include <gtest/gtest.h>

#include "context/app_config.hpp"
#include "context/embedded_assets.hpp"
#include "core/profile.hpp"

namespace quorvel::context {
namespace {

// Cuts at each "; " and pushes whatever is left, so the result has at least one element, even for
// an empty string. For "a; b" the separator is found at 1, "a" is pushed, pos becomes 3 and the
// rest, "b", follows.
std::vector<std::string> split_directives(const std::string& csp) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (auto next = csp.find("; "); next != std::string::npos; next = csp.find("; ", pos)) {
    out.push_back(csp.substr(pos, next - pos));
    pos = next + 2;
  }
  out.push_back(csp.substr(pos));
  return out;
}

TEST(SecurityPolicy, SixDirectivesInOrder) {
  const auto directives = split_directives(content_security_policy());
  const std::vector<std::string> expected = {
      "default-src 'self'",
      "img-src 'self' data: https: http: asset: blob:",
      "media-src 'self' data: https: http: asset: blob:",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "connect-src 'self' ipc: http://ipc.localhost https: http: asset:",
  };
  EXPECT_EQ(directives, expected);
}

TEST(SecurityPolicy, DocumentPolicyAddsScriptHashesButNeverTouchesStyles) {
  const auto policy = content_security_policy_for("/index.html");
  const auto directives = split_directives(policy);
  // The checks below index elements 3 and 4, so a wrong count has to end the test here.
  ASSERT_EQ(directives.size(), 6u);
  EXPECT_TRUE(directives[3].starts_with("script-src 'self' 'sha256-")) << directives[3];
  EXPECT_EQ(directives[4], "style-src 'self' 'unsafe-inline'");
  // The prefix above already demands one hash; this asks that each hash listed for the page is in
  // the script directive.
  for (const auto& h : csp_hashes(embedded_asset_table(), "/index.html")) {
    EXPECT_NE(directives[3].find(h.value), std::string::npos);
  }
}

TEST(SecurityPolicy, AssetSchemeScopeIsLimitedToKnownRoots) {
  const auto config = build_app_config();
  EXPECT_EQ(config.security.csp, content_security_policy());
  EXPECT_EQ(config.security.asset_scope,
            (std::vector<AssetScopeRoot>{AssetScopeRoot::project_storage_roots, AssetScopeRoot::config_assets,
                                         AssetScopeRoot::config_logs, AssetScopeRoot::config_tools,
                                         AssetScopeRoot::user_picked_paths}));
}

TEST(PluginBlocks, ThreeBlocksInKeyOrder) {
  const auto plugins = plugin_config_blocks();
  std::vector<std::string> keys;
  for (const auto& [key, value] : plugins.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"deep-link", "distribution", "updater"}));
  EXPECT_EQ(dump_json_compact(plugins["deep-link"]), R"({"desktop":{"schemes":["quorvel"]}})");
}

TEST(PluginBlocks, DistributionBlockAgreesWithTheProfile) {
  const auto block = plugin_config_blocks()["distribution"];
  // Fixes the number of keys, so a new one fails here even though the lines below compare only
  // some of them.
  ASSERT_EQ(block.size(), 19u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : block.items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));  // byte order: "dataNamespace" < "databaseFile"
  const auto& profile = distribution_profile();
  EXPECT_EQ(block["authFile"], profile.authFile);
  EXPECT_EQ(block["channel"], profile.channel);
  EXPECT_EQ(block["dataNamespace"], profile.dataNamespace);
  EXPECT_EQ(block["databaseFile"], profile.databaseFile);
  EXPECT_EQ(block["deepLinkScheme"], profile.deepLinkScheme);
  // Wrapped in Json so that the list is compared as a JSON array, element by element.
  EXPECT_EQ(block["legacyAutoLaunchNames"], Json(profile.legacyAutoLaunchNames));
  EXPECT_EQ(block["logFile"], profile.logFile);
  EXPECT_EQ(block["region"], profile.region);
  EXPECT_EQ(block["uiLanguage"], profile.uiLanguage);
  EXPECT_TRUE(block["ossAssetBaseUrl"].get<std::string>().ends_with("/quorvel/history"));
  EXPECT_TRUE(block["ossPackageTarget"].get<std::string>().ends_with("quorvel/history/"));
}

TEST(PluginBlocks, UpdaterUsesHttpsAndTheBuildKey) {
  const auto updater = plugin_config_blocks()["updater"];
  ASSERT_EQ(updater.size(), 2u);
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const auto endpoint = updater["endpoints"][0].get<std::string>();
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/quorvel/version-v3.json"));
  EXPECT_EQ(endpoint, distribution_profile().updaterEndpoint);
  EXPECT_EQ(updater["pubkey"].get<std::string>(), updater_public_key());
  // Two equally empty or shortened keys would pass the comparison above, hence the fixed length.
  EXPECT_EQ(updater_public_key().size(), 152u);
}

}  // namespace
}  // namespace quorvel::context
