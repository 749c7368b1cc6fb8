#include "context/app_config.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#ifndef QUORVEL_UPDATER_PUBKEY
#error "QUORVEL_UPDATER_PUBKEY comes from the build (CMake cache variable of the same name)"
#endif

namespace quorvel::context {

namespace {

constexpr std::string_view kProductName = "QuorVel Studio";
constexpr std::string_view kVersion = "3.3.2";
constexpr std::string_view kIdentifier = "cn.quorvel.client";

// Object storage of released packages and the update manifest.
constexpr std::string_view kReleaseHost = "https://download.quorvel.cn";

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto end = i + 1 < parts.size() ? text.find('.', pos) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const auto field = text.substr(pos, end - pos);
    if (field.empty() || (field.size() > 1 && field.front() == '0')) return std::nullopt;
    const auto* first = field.data();
    const auto* last = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(first, last, parts[i]);
    if (ec != std::errc{} || ptr != last) return std::nullopt;
    pos = end + 1;
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

std::string content_security_policy() {
  // style-src keeps 'unsafe-inline' on its own: a nonce or hash there would switch inline styles off.
  return "default-src 'self'; "
         "img-src 'self' data: https: http: asset: blob:; "
         "media-src 'self' data: https: http: asset: blob:; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "connect-src 'self' ipc: " +
         std::string(kIpcHttpOrigin) + " https: http: asset:";
}

WindowConfig main_window_config() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.create = true;
  w.visible = false;  // setup shows it, unless the user asked for a silent start
  w.title = "";       // setup sets the product name
  w.width = 800;
  w.height = 600;
  // Larger than the initial width on purpose: the window opens at the minimum, 900 x 600.
  w.min_width = 900;
  w.min_height = 600;
  return w;
}

Json plugin_config_blocks() {
  Json plugins = Json::object();
  plugins["deep-link"] = Json{{"desktop", Json{{"schemes", Json::array({"quorvel"})}}}};
  // Keys in byte order (upper case before lower case), as the publishing tools expect them.
  plugins["distribution"] = Json{
      {"authFile", "quorvel_auth.json"},
      {"channel", "cn"},
      {"dataNamespace", "QuorVel"},
      {"databaseFile", "QuorVel.db"},
      {"deepLinkScheme", "quorvel"},
      {"legacyAutoLaunchNames", Json::array({"QuorVel Studio"})},
      {"logFile", "QuorVel.log"},
      {"macOSBundleName", "QuorVel Studio"},
      {"ossAssetBaseUrl", std::string(kReleaseHost) + "/quorvel/history"},
      {"ossPackageTarget", "oss://quorvel-release/quorvel/history/"},
      {"ossUpdaterTarget", "oss://quorvel-release/quorvel/version-v3.json"},
      {"region", "CN"},
      {"regionStorageKey", "quorvel.region"},
      {"registerUrl", "https://quorvel.cn"},
      {"releaseNotesUrl", "https://www.quorvel.cn/"},
      {"themeStorageKey", "QuorVel-theme"},
      {"uiLanguage", "zh-CN"},
      {"uiLanguageStorageKey", "quorvel.uiLanguage"},
      {"updateDismissedKey", "QuorVel:update:dismissedVersion"},
  };
  plugins["updater"] = Json{
      {"endpoints", Json::array({std::string(kReleaseHost) + "/quorvel/version-v3.json"})},
      {"pubkey", std::string(updater_public_key())},
  };
  return plugins;
}

std::string_view updater_public_key() { return QUORVEL_UPDATER_PUBKEY; }

AppConfig build_app_config() {
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.main_binary_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  config.windows.push_back(main_window_config());
  // The asset scheme admits only these roots, never every path: a page that is tricked into
  // asking for ~/.ssh gets a refusal from the shell.
  config.security =
      SecurityConfig{content_security_policy(),
                     {AssetScopeRoot::project_storage_roots, AssetScopeRoot::config_assets, AssetScopeRoot::config_logs,
                      AssetScopeRoot::config_tools, AssetScopeRoot::user_picked_paths}};
  config.build = BuildLocations{"http://localhost:4000/", "../dist"};
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugins = plugin_config_blocks();
  return config;
}

AppPackageInfo build_package_info() {
  auto version = parse_semantic_version(kVersion);
  return AppPackageInfo{std::string(kProductName), version.value_or(SemanticVersion{}), "QuorVel Technology Co., Ltd.",
                        "QuorVel Studio desktop client", "quorvel"};
}

namespace {

// The icon: a rounded square with a diagonal indigo-to-teal gradient and a white ring with a
// tail, the same picture as the front end's application icon.
std::array<std::uint8_t, kWindowIconSide * kWindowIconSide * 4> draw_window_icon() {
  std::array<std::uint8_t, kWindowIconSide * kWindowIconSide * 4> px{};
  constexpr double side = static_cast<double>(kWindowIconSide);
  constexpr double radius = 48.0;
  for (std::size_t y = 0; y < kWindowIconSide; ++y) {
    for (std::size_t x = 0; x < kWindowIconSide; ++x) {
      const double fx = static_cast<double>(x) + 0.5;
      const double fy = static_cast<double>(y) + 0.5;
      // Distance outside the rounded square (0 inside).
      const double qx = std::max(std::abs(fx - side / 2) - (side / 2 - radius), 0.0);
      const double qy = std::max(std::abs(fy - side / 2) - (side / 2 - radius), 0.0);
      const double outside = std::sqrt(qx * qx + qy * qy) - radius;
      const double alpha = std::clamp(0.5 - outside, 0.0, 1.0);
      const double t = (fx + fy) / (2 * side);
      double r = 79 + (20 - 79) * t, g = 70 + (184 - 70) * t, b = 229 + (166 - 229) * t;
      const double d = std::hypot(fx - 128, fy - 122);
      const bool ring = d > 58 && d < 82;
      const bool tail = fx > 140 && fx < 200 && fy > 150 && fy < 210 && std::abs((fx - 140) - (fy - 150)) < 14;
      if (ring || tail) r = g = b = 255;
      auto* p = &px[(y * kWindowIconSide + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(r));
      p[1] = static_cast<std::uint8_t>(std::lround(g));
      p[2] = static_cast<std::uint8_t>(std::lround(b));
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return px;
}

}  // namespace

std::span<const std::uint8_t> default_window_icon_rgba() {
  static const auto icon = draw_window_icon();
  return icon;
}

}  // namespace quorvel::context
