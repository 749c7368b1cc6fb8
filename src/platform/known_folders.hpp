#pragma once
// The user's known folders. Profile is the home directory; RoamingAppData is the XDG config
// home ($XDG_CONFIG_HOME, else ~/.config). nullopt when a folder cannot be obtained.
#include <filesystem>
#include <optional>

namespace quorvel::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual std::optional<std::filesystem::path> profile() const = 0;
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
};

const KnownFolders& system_known_folders();

}  // namespace quorvel::platform
