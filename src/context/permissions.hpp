#pragma once
// Which window may call which shell or plugin command. The manifests name every permission the
// shell and its plugins know; the resolved table says, per command key, which window-label
// patterns are granted it. Both are built once with the application context and only read after.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace quorvel::context {

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<Json>> scope_allow;
  std::optional<std::vector<Json>> scope_deny;
};

struct PermissionSet {
  std::string identifier;  // always "default" here
  std::string description;
  std::vector<std::string> permissions;
};

struct Manifest {
  PermissionSet default_set;
  std::vector<Permission> permissions;  // ordered by identifier: every allow-, then every deny-
  const Permission* find(std::string_view identifier) const;
};

// Manifest key -> manifest, in key order ("core", "core:app", ... "updater").
using PermissionManifests = std::vector<std::pair<std::string, Manifest>>;

PermissionManifests build_permission_manifests();

// A window-label glob: '*' matches any run of characters, every other character itself.
class LabelPattern {
 public:
  static std::optional<LabelPattern> compile(std::string_view glob);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct Grant {
  bool local_only = true;             // the program's own content, never a remote page
  std::vector<LabelPattern> windows;  // exactly one pattern per grant here
  std::vector<LabelPattern> webviews;
};

struct GlobalScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct ResolvedPermissions {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;  // "plugin:<plugin>|<command>"
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<std::string, GlobalScope, std::less<>> global_scopes;  // plugin name -> scope
  bool has_app_manifest = false;
};

// The six window patterns that hold grants; `customer-service` matches none of them.
inline constexpr std::string_view kWindowPatterns[] = {
    "main", "credits-detail", "recharge", "image-preview-*", "project-workspace-*", "video-player-*"};

// A pattern that does not compile is a fault of the build: it stops the program (panic).
ResolvedPermissions build_resolved_permissions();

// Who may call what: the manifests (to tell an unknown command from a refused one) and the table.
class PermissionAuthority {
 public:
  PermissionAuthority(PermissionManifests manifests, ResolvedPermissions resolved);

  // One invocation from the program's own content in window `window_label`. The program's own
  // commands (no "plugin:" prefix) are open to every window; plugin commands need a grant.
  // Failure texts: "Command {} not allowed by ACL", "Command {} not found".
  std::expected<void, std::string> check(std::string_view window_label, std::string_view command,
                                         bool from_local_content = true) const;

  // The scope a plugin checks its arguments against (the opener's URL patterns), if any.
  const GlobalScope* global_scope(std::string_view plugin) const;

  const PermissionManifests& manifests() const { return manifests_; }
  const ResolvedPermissions& resolved() const { return resolved_; }

 private:
  bool is_known_command(std::string_view key) const;
  PermissionManifests manifests_;
  ResolvedPermissions resolved_;
};

}  // namespace quorvel::context
