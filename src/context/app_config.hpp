#pragma once
// The build-time configuration the shell runs under: identity, the one window the shell creates
// itself, build locations, packaging icons, package information, the security policy and the
// plugin configuration blocks. Every value is fixed when the program is built.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace quorvel::context {

// A window as the shell receives it. An unset optional means "absent": the platform decides.
struct WindowConfig {
  std::string label;
  std::string url;  // relative to the embedded document root
  bool create = true;
  bool visible = true;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool focus = true;
  bool focusable = true;
  bool drag_drop_enabled = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  bool devtools = false;
  std::optional<std::string> theme;  // unset: follows the system
};

struct BuildLocations {
  std::string dev_url;        // development builds only; a shipped build serves the embedded assets
  std::string frontend_dist;  // where the embedded assets were taken from, relative to the configuration
};

// Local files the page may read through the asset scheme. The shell resolves a requested path
// (no "..", no symlink escape) and serves it only under one of these roots.
enum class AssetScopeRoot : std::uint8_t {
  project_storage_roots,  // the project storage directory (and the default one)
  config_assets,          // <configuration directory>/assets
  config_logs,            // <configuration directory>/logs
  config_tools,           // <configuration directory>/tools
  user_picked_paths,      // files and folders the user picked through a dialog in this run
};

struct SecurityConfig {
  std::string csp;  // the six directives joined by "; "
  std::vector<AssetScopeRoot> asset_scope;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};
// "MAJOR.MINOR.PATCH" with decimal numbers and no leading zeros; nothing else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct AppPackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the short name
};

struct AppConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildLocations build;
  std::vector<std::string> bundle_icons;
  Json plugins;  // object: "deep-link", "distribution", "updater", in that order
};

// The origin of the shell's plain-HTTP IPC endpoint, admitted by connect-src beside "ipc:".
inline constexpr std::string_view kIpcHttpOrigin = "http://ipc.localhost";

std::string content_security_policy();
WindowConfig main_window_config();
Json plugin_config_blocks();
AppConfig build_app_config();
AppPackageInfo build_package_info();

// The updater's public key (minisign, Base64 of the two-line key file). A build setting.
std::string_view updater_public_key();

// The default window icon: 256 x 256 RGBA, rows top to bottom, 262,144 bytes, built once.
inline constexpr std::size_t kWindowIconSide = 256;
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace quorvel::context
