/*
 * Checks the permission tables and the decisions made from them. The manifests say which
 * permissions exist and which commands each one names; the resolved table maps a command to the
 * window patterns that may call it. The first tests read both tables directly, the later ones go
 * through check() with a window label and a command. A refusal carries one of two texts, depending
 * on whether the command is known at all. The last test covers the label patterns alone.
 */
#include "context/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorvel::context {
namespace {

// The test framework creates a new fixture for each test, so the authority is rebuilt every time
// and no test sees another's state.
class PermissionsTest : public ::testing::Test {
 protected:
  PermissionAuthority authority_{build_permission_manifests(), build_resolved_permissions()};
  // The reference points into authority_, so it must not outlive the fixture.
  const Manifest& manifest(std::string_view key) {
    for (const auto& [k, m] : authority_.manifests()) {
      if (k == key) return m;
    }
    // A reference has no null to return, so an unknown key throws, which the framework reports as
    // a failure of that test.
    throw std::logic_error("no manifest");
  }
};

TEST_F(PermissionsTest, ManifestKeysAndCounts) {
  std::vector<std::string> keys;
  std::size_t total = 0;
  for (const auto& [key, m] : authority_.manifests()) {
    keys.push_back(key);
    total += m.permissions.size();
  }
  // Comparing whole vectors checks the order as well as the names: the manifests iterate
  // alphabetically.
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window", "deep-link",
                                            "dialog", "log", "opener", "process", "store", "updater"}));
  // The sum of the counts listed below, so a permission added to one manifest means changing both
  // places.
  EXPECT_EQ(total, 393u);
  const std::pair<std::string_view, std::size_t> counts[] = {
      {"core", 0},       {"core:app", 30},      {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},
      {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36}, {"core:window", 156},
      {"deep-link", 8},  {"dialog", 10},        {"log", 2},        {"opener", 7},        {"process", 4},
      {"store", 28},     {"updater", 8}};
  for (const auto& [key, count] : counts) {
    SCOPED_TRACE(key);
    EXPECT_EQ(manifest(key).permissions.size(), count);
    EXPECT_EQ(manifest(key).default_set.identifier, "default");
  }
  // The default set is stored apart from the permissions: "core" has none of its own, yet its
  // default set lists nine.
  EXPECT_EQ(manifest("core").default_set.permissions.size(), 9u);
}

TEST_F(PermissionsTest, IdentifierRuleAndItsExceptions) {
  const auto* title_bar = manifest("core:window").find("allow-set-title-bar-style");
  ASSERT_NE(title_bar, nullptr);
  // The rule: drop the allow- or deny- prefix and turn dashes into underscores to get the command.
  EXPECT_EQ(title_bar->commands_allow, std::vector<std::string>{"set_title_bar_style"});
  EXPECT_TRUE(title_bar->commands_deny.empty());
  EXPECT_FALSE(title_bar->scope_allow.has_value());

  const auto* deny_confirm = manifest("dialog").find("deny-confirm");
  ASSERT_NE(deny_confirm, nullptr);
  // An exception to the rule: by its name this would deny "confirm", but the command it lists is
  // "message".
  EXPECT_EQ(deny_confirm->commands_deny, std::vector<std::string>{"message"});
  EXPECT_TRUE(deny_confirm->commands_allow.empty());

  const auto* urls = manifest("opener").find("allow-default-urls");
  ASSERT_NE(urls, nullptr);
  // This permission names no command and carries only a scope, the list of URL patterns that may
  // be opened. It has no deny- twin either, which leaves the opener manifest with an odd count.
  EXPECT_TRUE(urls->commands_allow.empty() && urls->commands_deny.empty());
  ASSERT_TRUE(urls->scope_allow.has_value());
  ASSERT_EQ(urls->scope_allow->size(), 4u);
  EXPECT_EQ(urls->scope_allow->front(), (Json{{"url", "mailto:*"}}));
  EXPECT_EQ(manifest("opener").find("deny-default-urls"), nullptr);

  // Ordered: every allow- alphabetically, then every deny-.
  const auto& perms = manifest("core:menu").permissions;
  EXPECT_EQ(perms.front().identifier, "allow-append");
  // The 44 permissions are 22 allow- followed by 22 deny-, so index 22 is the first deny-.
  EXPECT_EQ(perms[22].identifier, "deny-append");
  EXPECT_EQ(manifest("core:app").default_set.permissions.size(), 8u);
}

TEST_F(PermissionsTest, ResolvedTableCountsAndPatterns) {
  const auto& allowed = authority_.resolved().allowed;
  EXPECT_EQ(allowed.size(), 117u);
  std::set<std::string> patterns;
  std::size_t common = 0;
  for (const auto& [key, grants] : allowed) {
    // A set, because one command may list the same pattern more than once; counting grants instead
    // would overstate the windows.
    std::set<std::string> per_key;
    for (const auto& g : grants) {
      ASSERT_EQ(g.windows.size(), 1u);
      EXPECT_TRUE(g.webviews.empty());
      patterns.insert(g.windows[0].text());
      per_key.insert(g.windows[0].text());
    }
    // Six distinct patterns are all there are, so this counts the commands that every listed
    // window kind may call.
    if (per_key.size() == 6) ++common;
  }
  EXPECT_EQ(patterns, (std::set<std::string>{"main", "credits-detail", "recharge", "image-preview-*",
                                             "project-workspace-*", "video-player-*"}));
  EXPECT_EQ(common, 95u);
  EXPECT_TRUE(authority_.resolved().denied.empty());
  // Nine grants but six distinct patterns, so this command still counts as common above.
  EXPECT_EQ(allowed.at("plugin:window|is_maximized").size(), 9u);  // three patterns listed twice
  const auto* opener = authority_.global_scope("opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->allow.size(), 8u);
  EXPECT_TRUE(opener->deny.empty());
}

TEST_F(PermissionsTest, OneAllowedAndOneRefusedCommandPerWindowKind) {
  struct Case {
    std::string_view label;
    std::string_view allowed;
    std::string_view refused;
  };
  // Each refused command exists, so the refusal is about the window. For example, set_title is
  // granted to "credits-detail" and refused to "recharge".
  const Case cases[] = {
      {"main", "plugin:window|set_skip_taskbar", "plugin:window|destroy"},
      {"project-workspace-3f2a", "plugin:dialog|open", "plugin:window|set_decorations"},
      {"video-player-17", "plugin:window|minimize", "plugin:webview|create_webview_window"},
      {"image-preview-x", "plugin:window|set_size", "plugin:dialog|message"},
      {"credits-detail", "plugin:window|set_title", "plugin:updater|check"},
      {"recharge", "plugin:event|listen", "plugin:window|set_title"},
      // The main window names its screen in its own title.
      {"main", "plugin:window|set_title", "plugin:window|destroy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(authority_.check(c.label, c.allowed).has_value());
    const auto refused = authority_.check(c.label, c.refused);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Command " + std::string(c.refused) + " not allowed by ACL");
  }
}

TEST_F(PermissionsTest, CustomerServiceGetsNoPluginCommandButEveryOwnCommand) {
  // This label matches none of the six patterns. The commands are known, so the answer is "not
  // allowed" and not "not found".
  for (auto command : {"plugin:event|listen", "plugin:app|version", "plugin:window|close"}) {
    SCOPED_TRACE(command);
    const auto refused = authority_.check("customer-service", command);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Command " + std::string(command) + " not allowed by ACL");
  }
  EXPECT_TRUE(authority_.check("customer-service", "copy_text_to_clipboard").has_value());
  // Commands without the plugin: prefix are not tied to a window pattern; even a made-up label may
  // call this one.
  EXPECT_TRUE(authority_.check("any-window", "get_init_error").has_value());
}

TEST_F(PermissionsTest, RefusalsForEveryWindowAndUnknownCommands) {
  for (auto label :
       {"main", "project-workspace-1", "video-player-1", "image-preview-1", "credits-detail", "recharge"}) {
    SCOPED_TRACE(label);
    for (auto command : {"plugin:window|set_min_size", "plugin:process|exit", "plugin:store|load", "plugin:window|hide",
                         "plugin:opener|open_path"}) {
      EXPECT_FALSE(authority_.check(label, command).has_value()) << command;
    }
    // The counter-check: this command passes for each label, so the refusals above come from the
    // commands and not from a label that matches no pattern.
    EXPECT_TRUE(authority_.check(label, "plugin:app|version").has_value());
  }
  // A label that only starts like a pattern, without its dash, matches nothing.
  EXPECT_FALSE(authority_.check("project-workspace", "plugin:dialog|open").has_value());
  // "main" has no star, so it must match the whole label and "main2" gets nothing.
  EXPECT_FALSE(authority_.check("main2", "plugin:dialog|open").has_value());

  // In turn: an unknown command of a known plugin, an unknown plugin, no command part, and an
  // empty plugin name. All four get the same "not found" text.
  for (auto command : {"plugin:window|fly", "plugin:nosuch|open", "plugin:window", "plugin:|x"}) {
    const auto refused = authority_.check("main", command);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Command " + std::string(command) + " not found");
  }
  // Remote content never gets a grant.
  EXPECT_FALSE(authority_.check("main", "plugin:app|version", /*from_local_content=*/false).has_value());
}

TEST(LabelPattern, GlobMatching) {
  struct Case {
    std::string_view pattern, label;
    bool matches;
  };
  // A star matches any run of characters, also an empty one, as in "video-player-". In "a*b*c" the
  // stars take "XX" and "YY"; without the final "c" the label fails. Text before the first star
  // must start the label, hence the "xvideo-player-1" row.
  constexpr Case cases[] = {{"main", "main", true},
                            {"main", "main-2", false},
                            {"video-player-*", "video-player-", true},
                            {"video-player-*", "video-player-a-b", true},
                            {"video-player-*", "xvideo-player-1", false},
                            {"*-detail", "credits-detail", true},
                            {"a*b*c", "aXXbYYc", true},
                            {"a*b*c", "aXXbYY", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.label));
    auto p = LabelPattern::compile(c.pattern);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->matches(c.label), c.matches);
  }
  EXPECT_FALSE(LabelPattern::compile("").has_value());
  // Brackets are refused at compile time and not taken as literal text, so such a pattern cannot
  // sit in the table and silently match nothing.
  EXPECT_FALSE(LabelPattern::compile("win[0-9]").has_value());
}

}  // namespace
}  // namespace quorvel::context
