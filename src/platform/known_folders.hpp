#pragma once
// The user's known folders. Profile is the home directory; RoamingAppData is the XDG config
// home ($XDG_CONFIG_HOME, else ~/.config). nullopt when a folder cannot be obtained.
#include <filesystem>
#include <optional>

#include "platform/environment.hpp"

namespace quorvel::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual std::optional<std::filesystem::path> profile() const = 0;
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
};

const KnownFolders& system_known_folders();

// The per-user data directory, where user files belong: $XDG_DATA_HOME when it is absolute (a
// relative one is invalid and ignored, as the XDG rules say), else <profile>/.local/share.
// nullopt without either.
std::optional<std::filesystem::path> user_data_home(const Environment& env, const KnownFolders& folders);

}  // namespace quorvel::platform
