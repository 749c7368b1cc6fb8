/*
 * Builds the tables that say which window may call which plugin command, then answers calls
 * against them. A static source list is expanded into one manifest per module, with an allow and a
 * deny permission for each command. The core default sets are resolved back to commands and,
 * together with the hand-written grant lists, fill a table keyed by "plugin:<plugin>|<command>".
 * PermissionAuthority owns both results, and its check asks the manifests first, then the denials,
 * then the grants. A command granted in the table but absent from the manifests is therefore still
 * refused as not found.
 */
#include "context/permissions.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include "core/panic.hpp"

namespace quorvel::context {

namespace {

using Names = std::initializer_list<std::string_view>;

// The shell's query of its own version; its permissions follow the naming rule like any other.
constexpr std::string_view kShellVersionCommand = "shell_version";

// The views and lists here own nothing. They stay valid because the entries are initialised from
// literals at namespace scope, so the backing arrays live as long as the program. Assigning a
// temporary list to one of these members later would leave it dangling.
struct ManifestSource {
  std::string_view key;
  // Written with underscores, exactly as they appear after the '|' in a command key; kebab turns
  // them into permission names.
  Names commands;
  // For the core modules each entry must name a permission that build_manifest creates, because
  // build_resolved_permissions looks it up and uses the result directly: a misspelt name would
  // mean a null dereference at startup. The "core" entry is different, since its members name
  // other manifests followed by ":default".
  Names default_members;  // in the manifest's own order, not alphabetical
};

// Every module and plugin the program links, with its commands and its default set. The
// allow-/deny- pairs are derived from the commands; the exceptions are added in build_manifest.
const ManifestSource kManifestSources[] = {
    {"core",
     {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
      "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
      "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
      "supports_multiple_windows", "version", kShellVersionCommand},
     {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
      "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
    {"core:event",
     {"emit", "emit_to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {"allow-new",
      "allow-append",
      "allow-prepend",
      "allow-insert",
      "allow-remove",
      "allow-remove-at",
      "allow-items",
      "allow-get",
      "allow-popup",
      "allow-create-default",
      "allow-set-as-app-menu",
      "allow-set-as-window-menu",
      "allow-text",
      "allow-set-text",
      "allow-is-enabled",
      "allow-set-enabled",
      "allow-set-accelerator",
      "allow-set-as-windows-menu-for-nsapp",
      "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked",
      "allow-set-checked",
      "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
      "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, {"allow-close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
      "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
      "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
    {"core:window",
     {"activity_name",
      "available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     {"allow-get-all-windows",    "allow-scale-factor",
      "allow-inner-position",     "allow-outer-position",
      "allow-inner-size",         "allow-outer-size",
      "allow-is-fullscreen",      "allow-is-minimized",
      "allow-is-maximized",       "allow-is-focused",
      "allow-is-decorated",       "allow-is-resizable",
      "allow-is-maximizable",     "allow-is-minimizable",
      "allow-is-closable",        "allow-is-visible",
      "allow-is-enabled",         "allow-title",
      "allow-current-monitor",    "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position",    "allow-theme",
      "allow-is-always-on-top",   "allow-activity-name",
      "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
    {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"allow-get-current"}},
    {"dialog", {"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"}},
    {"log", {"log"}, {"allow-log"}},
    {"opener",
     {"open_path", "open_url", "reveal_item_in_dir"},
     {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
    {"process", {"exit", "restart"}, {"allow-exit", "allow-restart"}},
    {"store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
      "set", "values"},
     {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has", "allow-delete", "allow-clear",
      "allow-reset", "allow-keys", "allow-values", "allow-entries", "allow-length", "allow-reload", "allow-save"}},
    {"updater",
     {"check", "download", "download_and_install", "install"},
     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
};

// Permission identifiers use dashes where commands use underscores: "get_all_windows" becomes
// "get-all-windows". The command itself keeps its spelling in the permission's command list, and
// that spelling is what calls are compared with.
std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Returns a fresh vector on each call, so callers may move the elements out. Both the opener's
// "allow-default-urls" permission and its global scope come from here, which keeps the two lists
// the same.
std::vector<Json> default_url_patterns() {
  std::vector<Json> out;
  for (const auto* url : {"mailto:*", "tel:*", "http://*", "https://*"}) out.push_back(Json{{"url", url}});
  return out;
}

// Turns one table row into a manifest. Allow and deny permissions are gathered in separate lists,
// extended with the dialog and opener exceptions, sorted, and joined with the allows in front. The
// default set is copied in the order of the row and is not sorted.
Manifest build_manifest(const ManifestSource& source) {
  Manifest manifest;
  manifest.default_set.identifier = "default";
  for (auto member : source.default_members) manifest.default_set.permissions.emplace_back(member);

  std::vector<Permission> allows;
  std::vector<Permission> denies;
  for (auto command : source.commands) {
    const auto id = kebab(command);
    // For "set_icon" this gives "allow-set-icon" with the command in its allow list, and the next
    // line gives "deny-set-icon" with it in the deny list. Neither carries a scope.
    allows.push_back(Permission{"allow-" + id, {std::string(command)}, {}, std::nullopt, std::nullopt});
    denies.push_back(Permission{"deny-" + id, {}, {std::string(command)}, std::nullopt, std::nullopt});
  }
  if (source.key == "dialog") {
    // ask and confirm are message boxes with other buttons: their permissions govern `message`.
    for (auto alias : {"ask", "confirm"}) {
      // The dialog manifest ends up with five allow and five deny permissions for its three
      // commands. No command called "ask" or "confirm" comes into being, so a call to
      // "plugin:dialog|ask" is answered as not found.
      allows.push_back(Permission{std::string("allow-") + alias, {"message"}, {}, std::nullopt, std::nullopt});
      denies.push_back(Permission{std::string("deny-") + alias, {}, {"message"}, std::nullopt, std::nullopt});
    }
  }
  if (source.key == "opener") {
    // This permission carries only a URL scope and no command, so resolving it to commands yields
    // nothing. It has no deny counterpart: the opener has four allow permissions and three deny
    // permissions.
    allows.push_back(Permission{"allow-default-urls", {}, {}, default_url_patterns(), std::nullopt});
  }
  // Sorting must come after the exceptions are added, or they would stay at the end: "allow-ask"
  // belongs before "allow-message", and "allow-default-urls" before "allow-open-path". Identifiers
  // are unique within a list, so the unstable sort still gives one fixed order.
  const auto by_id = [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; };
  std::sort(allows.begin(), allows.end(), by_id);
  std::sort(denies.begin(), denies.end(), by_id);
  manifest.permissions = std::move(allows);
  // Appending the denies after the allows keeps the whole list ordered by identifier, because
  // "allow-" sorts before "deny-".
  std::move(denies.begin(), denies.end(), std::back_inserter(manifest.permissions));
  return manifest;
}

// Plugin name in a command key -> manifest key ("window" -> "core:window").
std::string manifest_key_for_plugin(std::string_view plugin) {
  // These names must match the "core:" rows of kManifestSources. A core module missing here would
  // be looked up under its bare name, no manifest would be found, and its commands would be
  // reported as not found.
  static constexpr std::string_view core_plugins[] = {"app",       "event", "image",   "menu",  "path",
                                                      "resources", "tray",  "webview", "window"};
  if (std::find(std::begin(core_plugins), std::end(core_plugins), plugin) != std::end(core_plugins)) {
    return "core:" + std::string(plugin);
  }
  return std::string(plugin);
}

// Splits "plugin:<plugin>|<command>"; nullopt for anything else.
std::optional<std::pair<std::string_view, std::string_view>> split_plugin_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  // "plugin:window|close" gives "window" and "close". The returned views point into the caller's
  // key, so they must not outlive its text.
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const auto bar = key.find('|');
  // Both halves must be non-empty: "plugin:|close" and "plugin:window|" are rejected. Only the
  // first bar splits, so a further one would stay part of the command.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return std::nullopt;
  return std::pair{key.substr(0, bar), key.substr(bar + 1)};
}

// Commands granted to some windows only: command key and the patterns granted it.
struct SpecificGrant {
  // Full key in the form used by the resolved table, underscores included; it is copied there as
  // it stands, without a check against the manifests.
  std::string_view key;
  Names patterns;
};
// These grants add to the common set and never narrow it. "plugin:window|minimize" is in neither
// the window defaults nor the common extras, so its three patterns here are all it gets, and a
// "recharge" window is refused.
const SpecificGrant kSpecificGrants[] = {
    {"plugin:dialog|message", {"main", "project-workspace-*"}},
    {"plugin:dialog|open", {"main", "project-workspace-*"}},
    {"plugin:dialog|save", {"main", "project-workspace-*"}},
    {"plugin:opener|open_url", {"main", "project-workspace-*"}},
    {"plugin:opener|reveal_item_in_dir", {"main", "project-workspace-*"}},
    {"plugin:process|restart", {"main", "project-workspace-*"}},
    {"plugin:updater|check", {"main", "project-workspace-*"}},
    {"plugin:updater|download", {"main", "project-workspace-*"}},
    {"plugin:updater|download_and_install", {"main", "project-workspace-*"}},
    {"plugin:updater|install", {"main", "project-workspace-*"}},
    {"plugin:webview|create_webview_window", {"main", "project-workspace-*"}},
    {"plugin:window|set_always_on_top", {"main", "project-workspace-*"}},
    {"plugin:window|start_dragging", {"main", "project-workspace-*"}},
    {"plugin:window|unminimize", {"main", "project-workspace-*"}},
    {"plugin:window|minimize", {"main", "project-workspace-*", "video-player-*"}},
    {"plugin:window|toggle_maximize", {"main", "project-workspace-*", "video-player-*"}},
    {"plugin:window|set_decorations", {"main"}},
    {"plugin:window|set_skip_taskbar", {"main"}},
    {"plugin:window|destroy", {"project-workspace-*", "image-preview-*"}},
    {"plugin:window|set_title", {"main", "project-workspace-*", "video-player-*", "image-preview-*", "credits-detail"}},
    {"plugin:window|center", {"image-preview-*"}},
    {"plugin:window|set_size", {"image-preview-*"}},
};

// Window commands every window gets beyond the window module's default set.
constexpr std::string_view kCommonWindowExtras[] = {"close", "set_focus", "show"};

// Grants that the shipped table lists twice for a pattern; a second grant means the same as one.
const SpecificGrant kDuplicateGrants[] = {
    {"plugin:window|get_all_windows", {"project-workspace-*"}},
    {"plugin:window|is_maximized", {"main", "project-workspace-*", "video-player-*"}},
};

// Patterns are constants of the program, so one that fails to compile stops it at startup instead
// of leaving a grant that silently matches nothing.
LabelPattern compile_or_panic(std::string_view glob) {
  auto pattern = LabelPattern::compile(glob);
  if (!pattern) panic(fmt::format("window label pattern `{}` does not compile", glob));
  return *std::move(pattern);
}

// Each grant holds one pattern, applies to local content only and names no webviews. A command
// open to several patterns therefore has several grants, and check accepts a call when one of them
// matches.
Grant grant_for(std::string_view pattern) { return Grant{true, {compile_or_panic(pattern)}, {}}; }

}  // namespace

// Linear search by exact identifier, null when there is none. The pointer refers to an element of
// the permissions vector and becomes invalid when that vector changes or the manifest is
// destroyed.
const Permission* Manifest::find(std::string_view identifier) const {
  for (const auto& p : permissions) {
    if (p.identifier == identifier) return &p;
  }
  return nullptr;
}

// Keeps the order of kManifestSources and does not sort, so a new row has to be placed in key
// order for the result to stay in key order.
PermissionManifests build_permission_manifests() {
  PermissionManifests out;
  for (const auto& source : kManifestSources) out.emplace_back(std::string(source.key), build_manifest(source));
  return out;
}

std::optional<LabelPattern> LabelPattern::compile(std::string_view glob) {
  // Labels are plain identifiers; a pattern with other glob syntax would not mean what it says.
  if (glob.empty() || glob.find_first_of("?[]{}\\") != std::string_view::npos) return std::nullopt;
  LabelPattern p;
  p.text_ = std::string(glob);
  return p;
}

// The whole label must match. "image-preview-*" accepts "image-preview-3" and also
// "image-preview-", since '*' may stand for nothing, while "main" does not accept "main2".
// Comparison is by byte and respects case.
bool LabelPattern::matches(std::string_view label) const {
  // Classic wildcard match with backtracking to the last '*'.
  std::string_view pat = text_;
  std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
  while (s < label.size()) {
    if (p < pat.size() && pat[p] == '*') {
      // Remembers where the star is and where its run starts in the label, trying an empty run
      // first.
      star = p++;
      mark = s;
    } else if (p < pat.size() && pat[p] == label[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes just after it.
      // With "a*b" and "abxb", the first 'b' fits but leaves "xb" over; the star then grows to "b"
      // and to "bx", and the final 'b' completes the match.
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// Fills the allowed table in layers: the core defaults, the common window extras, the specific
// grants and the repeated ones. Layers only append, so their order affects the order of grants
// under a key but not the outcome of a check. The denied table is left empty.
ResolvedPermissions build_resolved_permissions() {
  ResolvedPermissions resolved;
  const auto add = [&](const std::string& key, std::string_view pattern) {
    // The index operator creates the key's list on first use, so a key exists in the table only
    // when it has at least one grant.
    resolved.allowed[key].push_back(grant_for(pattern));
  };

  // The common set: the core default set's members, resolved to their commands, for all six patterns.
  const auto manifests = build_permission_manifests();
  // The pointers returned here refer to elements of the local manifests vector, which stays
  // unchanged until the function ends.
  const auto manifest_of = [&](std::string_view key) -> const Manifest* {
    for (const auto& [k, m] : manifests) {
      if (k == key) return &m;
    }
    return nullptr;
  };
  // Undoes manifest_key_for_plugin: "core:window" becomes "window", the name used in command keys,
  // and a key without the prefix stays as it is.
  const auto plugin_of = [](std::string_view manifest_key) {
    return manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
  };
  for (const auto& member : manifest_of("core")->default_set.permissions) {
    // Cuts the eight characters of ":default", so "core:path:default" leads to the manifest
    // "core:path" and its commands to keys such as "plugin:path|join". A member without that
    // ending would lose the end of its name and find no manifest.
    const auto manifest_key = std::string_view(member).substr(0, member.size() - std::string_view(":default").size());
    const auto* manifest = manifest_of(manifest_key);
    for (const auto& id : manifest->default_set.permissions) {
      for (const auto& command : manifest->find(id)->commands_allow) {
        const auto key = fmt::format("plugin:{}|{}", plugin_of(manifest_key), command);
        for (auto pattern : kWindowPatterns) add(key, pattern);
      }
    }
  }
  for (auto command : kCommonWindowExtras) {
    for (auto pattern : kWindowPatterns) add(fmt::format("plugin:window|{}", command), pattern);
  }
  for (const auto& grant : kSpecificGrants) {
    for (auto pattern : grant.patterns) add(std::string(grant.key), pattern);
  }
  for (const auto& grant : kDuplicateGrants) {
    // Appends a second grant under a key that already has one for the pattern.
    // "plugin:window|get_all_windows" has six from the defaults and ends with seven;
    // "plugin:window|is_maximized" ends with nine. The answers of check stay the same.
    for (auto pattern : grant.patterns) add(std::string(grant.key), pattern);
  }

  // The opener checks every URL it is asked to open against these; listed twice in the shipped table.
  auto& opener = resolved.global_scopes["opener"];
  for (int copy = 0; copy < 2; ++copy) {
    // Four URL patterns added twice make eight entries in the opener's allow scope.
    for (auto& url : default_url_patterns()) opener.allow.push_back(std::move(url));
  }
  resolved.has_app_manifest = false;
  return resolved;
}

// Both tables are taken by value and moved in, so the authority does not depend on objects of the
// caller.
PermissionAuthority::PermissionAuthority(PermissionManifests manifests, ResolvedPermissions resolved)
    : manifests_(std::move(manifests)), resolved_(std::move(resolved)) {}

// Tells whether the manifests name the command at all, whoever may call it. A mention in either an
// allow or a deny list is enough, so a command that exists but is granted to nobody is reported as
// not allowed instead of not found.
bool PermissionAuthority::is_known_command(std::string_view key) const {
  const auto parts = split_plugin_key(key);
  if (!parts) return false;
  const auto manifest_key = manifest_key_for_plugin(parts->first);
  for (const auto& [k, manifest] : manifests_) {
    if (k != manifest_key) continue;
    for (const auto& p : manifest.permissions) {
      const auto& cmds = p.commands_allow;
      if (std::find(cmds.begin(), cmds.end(), parts->second) != cmds.end()) return true;
      const auto& denied = p.commands_deny;
      if (std::find(denied.begin(), denied.end(), parts->second) != denied.end()) return true;
    }
  }
  return false;
}

std::expected<void, std::string> PermissionAuthority::check(std::string_view window_label, std::string_view command,
                                                            bool from_local_content) const {
  // No application manifest exists, so the program's own commands need no table lookup.
  if (!command.starts_with("plugin:") && !resolved_.has_app_manifest) return {};
  // Existence is tested before any grant, so an unknown plugin, an unknown command and a malformed
  // key all get the same answer, whichever window asks.
  if (!is_known_command(command)) return std::unexpected(fmt::format("Command {} not found", command));

  const auto matches = [&](const Grant& grant) {
    // A local-only grant is passed over for remote content, whatever the label.
    if (grant.local_only && !from_local_content) return false;
    return std::any_of(grant.windows.begin(), grant.windows.end(),
                       [&](const LabelPattern& p) { return p.matches(window_label); });
  };
  // Denials are read before grants, so a matching denial wins over any number of matching allows.
  // The map's transparent comparison lets the string_view be looked up without building a string.
  if (auto it = resolved_.denied.find(command); it != resolved_.denied.end()) {
    if (std::any_of(it->second.begin(), it->second.end(), matches)) {
      return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
    }
  }
  if (auto it = resolved_.allowed.find(command); it != resolved_.allowed.end()) {
    if (std::any_of(it->second.begin(), it->second.end(), matches)) return {};
  }
  // Reached when the command is known but no grant fits, including when its key has no entry:
  // without a grant the answer is no.
  return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
}

// Null means that the plugin has no scope entry. The pointer refers into this object and is valid
// only while it lives. check does not consult scopes, so a plugin has to apply its own to the
// arguments.
const GlobalScope* PermissionAuthority::global_scope(std::string_view plugin) const {
  auto it = resolved_.global_scopes.find(plugin);
  return it == resolved_.global_scopes.end() ? nullptr : &it->second;
}

}  // namespace quorvel::context
