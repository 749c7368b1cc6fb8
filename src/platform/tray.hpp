#pragma once
// The notification-area icon and its menu. Library code describes the menu; the shell turns the
// description into native items (on the main thread) and routes clicks back by item id.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

struct TrayMenuEntry {
  enum class Kind { Item, Separator };
  Kind kind = Kind::Item;
  std::string id;     // empty for a separator
  std::string label;  // empty for a separator
  bool enabled = true;
};

struct TrayMenu {
  std::vector<TrayMenuEntry> entries;  // top to bottom
};

// Why the shell could not make a menu: the entry it failed on (index into entries), or nullopt
// when making the menu itself failed; the text is the shell's.
struct TrayMenuFailure {
  std::optional<std::size_t> entry;
  std::string text;
};

// A menu the shell has built; dropping it releases its native items.
class NativeMenu {
 public:
  virtual ~NativeMenu() = default;
};
using NativeMenuPtr = std::unique_ptr<NativeMenu>;

struct TrayIconRequest {
  std::string id;
  bool menu_on_left_click = true;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Builds the native items in order; items made before a failure are released.
  virtual std::expected<NativeMenuPtr, TrayMenuFailure> create_menu(const TrayMenu& menu) = 0;
  virtual bool has_tray(std::string_view tray_id) const = 0;
  // Replaces the tray's whole menu.
  virtual std::expected<void, std::string> set_menu(std::string_view tray_id, NativeMenuPtr menu) = 0;
  // Whether the shell has a default window icon to show in the tray.
  virtual bool has_default_window_icon() const = 0;
  // Creates the icon (with the default window icon when there is one) carrying the menu; the
  // shell routes menu clicks to the handler it was given at start-up.
  virtual std::expected<void, std::string> create_tray(const TrayIconRequest& request, NativeMenuPtr menu) = 0;
};

}  // namespace quorvel::platform
