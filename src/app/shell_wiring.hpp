#pragma once
// What the shell takes from the application context and the settings: the embedded front end as
// its asset source, the window grants as its permission check, the directories the local-file
// scheme may serve, and the main window as the configuration describes it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "shell/assets.hpp"
#include "shell/local_files.hpp"
#include "shell/shell_core.hpp"

namespace quorvel::app {

// Serves the context's asset table; HTML documents get the policy with their script hashes.
// The table must outlive the source (the context lives until the process ends).
class ContextAssetSource final : public shell::AssetSource {
 public:
  explicit ContextAssetSource(const context::EmbeddedAssetTable& table) : table_(table) {}
  std::optional<std::string> find(std::string_view path) const override;
  std::string content_security_policy(std::string_view path) const override;

 private:
  const context::EmbeddedAssetTable& table_;
};

// The context's grant table as the shell asks it. The context must outlive the check.
shell::PermissionCheck permission_check(const context::AppContext& context);

// The project storage roots (the chosen directory and the default one) and the configuration
// directory's assets/, logs/ and tools/, read afresh on every request so a changed storage
// directory or configuration directory applies at once.
shell::AllowedRoots studio_file_roots();

// The configuration's `main` window (hidden until setup shows it).
shell::WindowOptions main_window_options(const context::AppConfig& config);

shell::ShellInfo shell_info(const context::AppConfig& config);

}  // namespace quorvel::app
