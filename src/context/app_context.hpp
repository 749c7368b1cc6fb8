#pragma once
// The application context: the one record the shell needs before it starts. Built once per
// process from constants and the embedded asset table, on a thread of its own, then moved to the
// shell, which keeps it until the process ends.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "context/app_config.hpp"
#include "context/embedded_assets.hpp"
#include "context/permissions.hpp"

namespace quorvel::context {

struct AppContext {
  AppConfig config;
  std::unique_ptr<const EmbeddedAssetTable> assets;   // the table's spans; the blobs stay in constant data
  std::span<const std::uint8_t> default_window_icon;  // 256 x 256 RGBA; referenced, not copied
  AppPackageInfo package_info;
  std::unique_ptr<const PermissionAuthority> authority;
};

// Straight-line construction from constants. A parse error in the constants (package version,
// a window-label pattern) is a fault of the build and panics.
AppContext build_app_context(EmbeddedAssetTable assets);

// The stack the context thread gets, whatever the platform's default.
inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// Runs `build` on a thread with an 8 MiB stack and joins it. If the thread cannot be created
// the program stops (panic: "unable to create thread with 8MiB stack"); if `build` ends
// abnormally (throws), a line goes to standard error and the process exits with code 101.
AppContext build_on_context_thread(std::function<AppContext()> build);

// Start-up's entry: build_app_context(embedded_asset_table()) on the context thread.
AppContext create_app_context();

// The shell's check of one call from the program's own content in a window (see
// PermissionAuthority::check for the refusal texts).
std::expected<void, std::string> check_window_command(const AppContext& context, std::string_view window_label,
                                                      std::string_view command);

}  // namespace quorvel::context
