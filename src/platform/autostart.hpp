#pragma once
// Start at login for the current user. An entry is a name and the program it starts. Beside the
// entry the desktop keeps an approval mark that the user can turn off in the system's start-up
// settings; an entry whose mark is off does not start.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/known_folders.hpp"

namespace quorvel::platform {

struct AutostartState {
  bool registered = false;  // an entry of that name exists
  bool turned_off = false;  // its approval mark says it must not start
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Writes the entry so that the program starts at login; an existing entry of that name is
  // replaced, its approval mark kept.
  virtual std::expected<void, std::error_code> write_entry(std::string_view name,
                                                           const std::filesystem::path& program) = 0;
  // Marks the entry as approved. false when the desktop has nowhere to keep the mark.
  virtual std::expected<bool, std::error_code> approve_entry(std::string_view name) = 0;
  // false when there was no entry to remove.
  virtual std::expected<bool, std::error_code> remove_entry(std::string_view name) = 0;
  virtual std::expected<AutostartState, std::error_code> read_entry(std::string_view name) = 0;
};

// XDG autostart: $XDG_CONFIG_HOME/autostart/<name>.desktop, with X-GNOME-Autostart-enabled as
// the approval mark. The config home comes from KnownFolders::roaming_app_data().
std::unique_ptr<Autostart> make_xdg_autostart(const KnownFolders& folders);

}  // namespace quorvel::platform
