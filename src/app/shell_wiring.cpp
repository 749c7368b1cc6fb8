/*
 * Adapts the application context and the settings to the types the shell asks for. Assets and
 * permissions are looked up in the context on each request through a reference or pointer, file
 * roots are computed anew on each call, and the window options and shell info are copied out once
 * per call.
 */
#include "app/shell_wiring.hpp"

#include <cmath>

#include "core/config_dir.hpp"
#include "settings/app_settings.hpp"

namespace quorvel::app {

namespace {

// Rounds to the nearest pixel, halves away from zero: 800.5 becomes 801, where a plain cast would
// give 800.
int whole_pixels(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

std::optional<std::string> ContextAssetSource::find(std::string_view path) const {
  auto bytes = context::get_asset(table_, path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string ContextAssetSource::content_security_policy(std::string_view path) const {
  return context::content_security_policy_for(path);
}

shell::PermissionCheck permission_check(const context::AppContext& context) {
  const context::PermissionAuthority* authority = context.authority.get();
  return [authority](std::string_view window_label, std::string_view command_key) {
    // Without an authority the check refuses every command; otherwise a command passes only when
    // the authority returns a grant for this window.
    return authority && authority->check(window_label, command_key).has_value();
  };
}

shell::AllowedRoots studio_file_roots() {
  return [] {
    auto& service = settings::app_settings();
    std::vector<std::filesystem::path> roots{service.configured_storage_dir(), service.places().default_storage_dir};
    for (auto& dir : shell::config_dir_roots(app_config_dir())) roots.push_back(std::move(dir));
    return roots;
  };
}

shell::WindowOptions main_window_options(const context::AppConfig& config) {
  shell::WindowOptions options;
  for (const auto& w : config.windows) {
    if (w.label != "main") continue;
    options.label = w.label;
    options.url = w.url;
    options.title = w.title;
    options.width = whole_pixels(w.width);
    options.height = whole_pixels(w.height);
    if (w.min_width) options.min_width = whole_pixels(*w.min_width);
    if (w.min_height) options.min_height = whole_pixels(*w.min_height);
    options.visible = w.visible;
    options.center = w.center;
    options.resizable = w.resizable;
    options.decorations = w.decorations;
    options.focus = w.focus;
    return options;
  }
  // Reached when no configured window is labelled main. The label lets setup still find the
  // window, and it stays hidden until setup shows it.
  options.label = "main";
  options.visible = false;
  return options;
}

shell::ShellInfo shell_info(const context::AppConfig& config) {
  return shell::ShellInfo{.name = config.product_name, .version = config.version, .identifier = config.identifier};
}

}  // namespace quorvel::app
