/*
 * Finds the user's home, configuration and data folders. An absolute path in the matching XDG
 * variable wins; otherwise a fixed subfolder is appended to the profile folder, which comes from
 * HOME or, failing that, the passwd entry. When no source gives a folder the result is nullopt,
 * and a returned folder need not exist.
 */
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/environment.hpp"
#include "platform/known_folders.hpp"

namespace quorvel::platform {
namespace {

std::optional<std::filesystem::path> home_from_passwd() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no size to suggest.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry yields 0 with found left null, so both are tested. The entry's strings
  // live in buffer, so the path must be copied out before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

class XdgKnownFolders final : public KnownFolders {
 public:
  std::optional<std::filesystem::path> profile() const override {
    auto home = system_environment().get("HOME");
    if (home && !home->empty() && home->front() == '/') return std::filesystem::path(*home);
    return home_from_passwd();
  }
  std::optional<std::filesystem::path> roaming_app_data() const override {
    // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
    auto xdg = system_environment().get("XDG_CONFIG_HOME");
    if (xdg && !xdg->empty() && xdg->front() == '/') return std::filesystem::path(*xdg);
    auto home = profile();
    if (!home) return std::nullopt;
    return *home / ".config";
  }
};

}  // namespace

const KnownFolders& system_known_folders() {
  static const XdgKnownFolders folders;
  return folders;
}

std::optional<std::filesystem::path> user_data_home(const Environment& env, const KnownFolders& folders) {
  // With profile /home/u and XDG_DATA_HOME set to "data", which is relative, the result is
  // /home/u/.local/share.
  if (auto xdg = env.get("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  auto home = folders.profile();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

}  // namespace quorvel::platform
