#pragma once
// The notification-area icon over AppIndicator (StatusNotifierItem; where no host shows those,
// the library falls back to a legacy status icon). Menus are GTK menus; a click on an item is
// reported by its id to the handler given at construction.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.hpp"

namespace quorvel::platform::gtk {

// 8-bit RGBA pixels, row by row without padding: width * height * 4 bytes.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Called on the main thread with the clicked item's id.
using TrayMenuHandler = std::function<void(std::string_view item_id)>;

// Where the icon file for the indicator goes: a folder named after the application in the
// user's runtime directory (private to the user; the cache directory when there is none).
std::filesystem::path default_tray_icon_dir(std::string_view app_name);

class AppIndicatorTrayHost final : public TrayHost {
 public:
  // The icon, when given, is written as a PNG file into icon_dir when a tray is created: the
  // indicator protocol passes icons by name and theme path, not by pixels.
  AppIndicatorTrayHost(TrayMenuHandler on_menu_item, std::optional<RgbaImage> default_icon,
                       std::filesystem::path icon_dir);
  // Removes the icons. Destroy it on the main thread, or from another while the loop still runs.
  ~AppIndicatorTrayHost() override;
  AppIndicatorTrayHost(const AppIndicatorTrayHost&) = delete;
  AppIndicatorTrayHost& operator=(const AppIndicatorTrayHost&) = delete;

  // All of these may be called from any thread; the toolkit work runs on the main thread.
  std::expected<NativeMenuPtr, TrayMenuFailure> create_menu(const TrayMenu& menu) override;
  bool has_tray(std::string_view tray_id) const override;
  std::expected<void, std::string> set_menu(std::string_view tray_id, NativeMenuPtr menu) override;
  bool has_default_window_icon() const override;
  std::expected<void, std::string> create_tray(const TrayIconRequest& request, NativeMenuPtr menu) override;

  // The menu the tray shows now, read back from its widgets; nullopt when there is no such tray.
  std::optional<std::vector<TrayMenuEntry>> tray_menu_entries(std::string_view tray_id) const;
  // The icon file the tray shows; nullopt without a tray or without an icon.
  std::optional<std::filesystem::path> tray_icon_file(std::string_view tray_id) const;

 private:
  struct Tray;
  std::shared_ptr<const TrayMenuHandler> on_menu_item_;
  std::optional<RgbaImage> default_icon_;
  std::filesystem::path icon_dir_;
  std::map<std::string, std::unique_ptr<Tray>, std::less<>> trays_;  // main thread only
};

// A menu's items as its widgets hold them (ids, labels, enabled state, separators).
std::vector<TrayMenuEntry> read_back_menu(const NativeMenu& menu);
// Activates the item with that id as a click would; false when the menu has none. Main thread.
bool activate_menu_item(const NativeMenu& menu, std::string_view item_id);

}  // namespace quorvel::platform::gtk
