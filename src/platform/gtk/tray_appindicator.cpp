/*
 * Turns menu models into GTK menus and hangs them on AppIndicator icons, one per tray id. A caller
 * first gets a menu from create_menu, then hands it over through create_tray or set_menu, which
 * accept only menus built here. All widget work and each access to trays_ goes through
 * run_on_main_thread, so the map needs no lock. A click travels from the widget's "activate"
 * signal through its ItemActivation to the handler shared by all menus of the host. Reading back
 * and activating go by the id stored on each widget, not by the model.
 */
#include "platform/gtk/tray_appindicator.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <system_error>
#include <utility>

#include "core/json_file.hpp"
#include "core/log.hpp"
#include "platform/gtk/main_thread.hpp"

namespace quorvel::platform::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "quorvel_lib::tray";
// Ties a widget to its entry: build_menu stores the id under this key, read_back_widgets and
// activate_menu_item look it up. Separators carry none.
constexpr const char* kItemIdKey = "quorvel-tray-item-id";

// Owns one reference to a GtkMenu. Dropping it may happen on any thread (a command that built a
// menu and then found no tray drops it on its worker); the widget is released on the main thread.
class GtkNativeMenu final : public NativeMenu {
 public:
  // Takes over the caller's reference without adding one. The menu must not be null, since the
  // destructor releases it without a check.
  explicit GtkNativeMenu(GtkWidget* menu) : menu_(menu) {}
  ~GtkNativeMenu() override {
    GtkWidget* menu = std::exchange(menu_, nullptr);
    // Captures the pointer by value, because a posted job runs after this object is gone.
    auto release = [menu] {
      // Destroying takes the menu apart along with its items, which also frees their
      // ItemActivation data; the unref then gives up the reference taken in build_menu.
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    };
    if (is_main_thread()) {
      release();
    } else {
      post_to_main_thread(release);
    }
  }
  // A copy would release the same reference a second time.
  GtkNativeMenu(const GtkNativeMenu&) = delete;
  GtkNativeMenu& operator=(const GtkNativeMenu&) = delete;

  // Borrowed: valid only while this object lives, and for use on the main thread.
  GtkWidget* widget() const { return menu_; }

 private:
  GtkWidget* menu_;
};

// Data of one item's signal connection. It is allocated in build_menu and deleted by
// free_item_activation when the connection goes away with its widget.
struct ItemActivation {
  // Shared with the host, so a menu that outlives the host still has a handler object to look at.
  std::shared_ptr<const TrayMenuHandler> handler;
  std::string id;
};

void on_item_activate(GtkMenuItem* /*item*/, gpointer data) {
  const auto* activation = static_cast<const ItemActivation*>(data);
  // The handler may be an empty std::function, and calling that would throw into GTK's signal
  // code.
  if (*activation->handler) (*activation->handler)(activation->id);
}

void free_item_activation(gpointer data, GClosure* /*closure*/) { delete static_cast<ItemActivation*>(data); }

// Main thread. Builds a floating-free menu (one reference, ours) or names the entry it failed on.
std::expected<GtkWidget*, TrayMenuFailure> build_menu(const TrayMenu& model,
                                                      const std::shared_ptr<const TrayMenuHandler>& handler) {
  GtkWidget* menu = gtk_menu_new();
  // A new widget's reference is floating. Unless it is claimed here, the first other code to sink
  // it would own it, and the unref in ~GtkNativeMenu would drop a reference that is not ours.
  g_object_ref_sink(menu);
  for (std::size_t index = 0; index < model.entries.size(); ++index) {
    const auto& entry = model.entries[index];
    GtkWidget* item = nullptr;
    if (entry.kind == TrayMenuEntry::Kind::Separator) {
      item = gtk_separator_menu_item_new();
    } else {
      // Checked before this entry's widget is created, so on failure only the menu and the items
      // already appended to it need releasing.
      if (entry.id.empty()) {
        // The click could not be routed anywhere.
        gtk_widget_destroy(menu);
        g_object_unref(menu);
        // The index counts separators too: an item, a separator and then an item without an id
        // give index 2.
        return std::unexpected(TrayMenuFailure{index, "a menu item needs an id"});
      }
      // Plain label: an underscore in a label is text, not a mnemonic.
      item = gtk_menu_item_new_with_label(entry.label.c_str());
      // The widget keeps its own copy of the id, as the model may be gone long before the menu;
      // g_free runs when the item is finalized.
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
      gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
      // The connection owns the new ItemActivation from here on and calls free_item_activation
      // once it is dropped.
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemActivation{handler, entry.id},
                            free_item_activation, GConnectFlags{});
    }
    gtk_widget_show(item);
    // The menu takes the item's floating reference, so the item needs no unref here.
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return menu;
}

// Main thread.
std::vector<TrayMenuEntry> read_back_widgets(GtkWidget* menu) {
  std::vector<TrayMenuEntry> entries;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* node = children; node != nullptr; node = node->next) {
    auto* widget = static_cast<GtkWidget*>(node->data);
    TrayMenuEntry entry;
    // The separator test comes first because GtkSeparatorMenuItem derives from GtkMenuItem and
    // would pass the other test as well.
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
      entry.kind = TrayMenuEntry::Kind::Separator;
    } else if (GTK_IS_MENU_ITEM(widget)) {
      const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kItemIdKey));
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
      entry.id = id != nullptr ? id : "";
      entry.label = label != nullptr ? label : "";
      // Reads the item's own flag, the one build_menu set, regardless of whether a parent is
      // insensitive.
      entry.enabled = gtk_widget_get_sensitive(widget) != FALSE;
    } else {
      continue;
    }
    entries.push_back(std::move(entry));
  }
  // Only the list is ours; the widgets in it still belong to the menu.
  g_list_free(children);
  return entries;
}

// Gives null for a menu of another NativeMenu implementation. It touches no widget, so it may run
// on any thread.
const GtkNativeMenu* as_gtk_menu(const NativeMenu& menu) { return dynamic_cast<const GtkNativeMenu*>(&menu); }

// Keeps only characters every icon host accepts in an icon name.
std::string icon_file_stem(std::string_view tray_id) {
  std::string stem;
  for (char c : tray_id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    // Works byte by byte: "main.icon" gives "main_icon-tray", and a two-byte UTF-8 letter becomes
    // two underscores.
    stem.push_back(plain ? c : '_');
  }
  return stem + "-tray";
}

// Main thread (GdkPixbuf is not thread-safe with the toolkit's caches).
std::expected<fs::path, std::string> write_icon_png(const RgbaImage& image, const fs::path& dir,
                                                    std::string_view stem) {
  // Widened before multiplying, so the product is not computed in int. A 32x32 icon needs 4096
  // bytes. A negative side gives a meaningless size here, but the next test rejects it.
  const auto expected_size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4U;
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != expected_size) {
    return std::unexpected(fmt::format("the icon is not {}x{} RGBA pixels", image.width, image.height));
  }
  // The pixbuf borrows the pixels instead of copying them, so the image must stay alive until the
  // unref below. Rows are width * 4 bytes apart, without padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                               image.height, image.width * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (encoded == FALSE) {
    // The message is copied first, because g_error_free releases its text.
    std::string reason = error != nullptr ? error->message : "PNG encoding failed";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(reason);
  }
  // Built with an explicit size, since PNG data contains zero bytes.
  const std::string bytes(buffer, size);
  g_free(buffer);

  std::error_code ec;
  // A directory that already exists is not an error.
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
  const fs::path file = dir / (std::string(stem) + ".png");
  // Whole or not at all: the indicator host may read the file while it is being replaced.
  if (auto written = atomic_write_file(file, bytes); !written) return std::unexpected(written.error().display_text());
  return file;
}

}  // namespace

struct AppIndicatorTrayHost::Tray {
  AppIndicator* indicator = nullptr;  // one reference, ours
  NativeMenuPtr menu;                 // the menu the indicator shows
  std::optional<fs::path> icon_file;

  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  // The body runs before the members are destroyed, so the indicator is hidden and our reference
  // dropped while its menu still exists. The indicator is null when create_tray gave up early.
  ~Tray() {
    if (indicator != nullptr) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
  }
};

fs::path default_tray_icon_dir(std::string_view app_name) {
  // g_get_user_runtime_dir falls back to the user's cache directory when XDG_RUNTIME_DIR is unset.
  return fs::path(g_get_user_runtime_dir()) / std::string(app_name);
}

// The handler is wrapped once in a shared_ptr, and each menu item built later holds a share of it.
AppIndicatorTrayHost::AppIndicatorTrayHost(TrayMenuHandler on_menu_item, std::optional<RgbaImage> default_icon,
                                           fs::path icon_dir)
    : on_menu_item_(std::make_shared<const TrayMenuHandler>(std::move(on_menu_item))),
      default_icon_(std::move(default_icon)),
      icon_dir_(std::move(icon_dir)) {}

// Blocks until the map is empty, so the members destroyed afterwards hold no toolkit objects,
// whichever thread this runs on.
AppIndicatorTrayHost::~AppIndicatorTrayHost() {
  // The indicators and their menus are toolkit objects: released on the main thread.
  run_on_main_thread([this] { trays_.clear(); });
}

std::expected<NativeMenuPtr, TrayMenuFailure> AppIndicatorTrayHost::create_menu(const TrayMenu& menu) {
  return run_on_main_thread([&]() -> std::expected<NativeMenuPtr, TrayMenuFailure> {
    auto built = build_menu(menu, on_menu_item_);
    if (!built) return std::unexpected(std::move(built).error());
    // Adopts the single reference build_menu returned; from here the menu is released by its
    // owner's destructor.
    return std::make_unique<GtkNativeMenu>(*built);
  });
}

bool AppIndicatorTrayHost::has_tray(std::string_view tray_id) const {
  return run_on_main_thread([&] { return trays_.find(tray_id) != trays_.end(); });
}

std::expected<void, std::string> AppIndicatorTrayHost::set_menu(std::string_view tray_id, NativeMenuPtr menu) {
  return run_on_main_thread([&]() -> std::expected<void, std::string> {
    // A null pointer and a menu of a foreign type end in the same refusal. On any refusal the tray
    // keeps its present menu, and the one passed in is destroyed with the parameter.
    const auto* gtk_menu = menu ? as_gtk_menu(*menu) : nullptr;
    if (gtk_menu == nullptr) return std::unexpected(std::string("the menu was not built by this tray"));
    auto found = trays_.find(tray_id);
    if (found == trays_.end()) return std::unexpected(fmt::format("no tray icon with the id {}", tray_id));
    app_indicator_set_menu(found->second->indicator, GTK_MENU(gtk_menu->widget()));
    // The old menu goes only now, after the indicator has let go of it.
    found->second->menu = std::move(menu);
    return {};
  });
}

// Needs no hop to the main thread: default_icon_ is set in the constructor and not changed
// afterwards.
bool AppIndicatorTrayHost::has_default_window_icon() const { return default_icon_.has_value(); }

std::expected<void, std::string> AppIndicatorTrayHost::create_tray(const TrayIconRequest& request, NativeMenuPtr menu) {
  return run_on_main_thread([&]() -> std::expected<void, std::string> {
    const auto* gtk_menu = menu ? as_gtk_menu(*menu) : nullptr;
    // All checks come before the icon file is written, so a refused request leaves nothing on
    // disk.
    if (gtk_menu == nullptr) return std::unexpected(std::string("the menu was not built by this tray"));
    if (request.id.empty()) return std::unexpected(std::string("a tray icon needs an id"));
    if (trays_.contains(request.id))
      return std::unexpected(fmt::format("a tray icon with the id {} exists", request.id));

    auto tray = std::make_unique<Tray>();
    if (default_icon_) {
      auto written = write_icon_png(*default_icon_, icon_dir_, icon_file_stem(request.id));
      if (written) {
        tray->icon_file = *written;
      } else {
        // The icon is a nicety; the menu (and with it "quit") must still be reachable.
        log::warn(kLogTarget, "托盘图标文件写入失败，托盘将不显示图标: {}", written.error());
      }
    }
    // The indicator wants name and folder apart: "main_icon-tray.png" in icon_dir_ becomes the
    // name "main_icon-tray" plus that folder as theme path. The stem holds no dot of its own, so
    // only the extension is cut off.
    const std::string icon_name = tray->icon_file ? tray->icon_file->stem().string() : std::string();
    const std::string theme_path = tray->icon_file ? tray->icon_file->parent_path().string() : std::string();
    tray->indicator =
        app_indicator_new_with_path(request.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                    theme_path.empty() ? nullptr : theme_path.c_str());
    if (tray->indicator == nullptr) return std::unexpected(std::string("the tray icon could not be created"));
    // Indicator hosts open the menu on a left click as well as a right one; there is no
    // separate activation to switch off, so menu_on_left_click needs no further step.
    app_indicator_set_menu(tray->indicator, GTK_MENU(gtk_menu->widget()));
    // Set active only after the menu is attached, so the icon does not appear without one.
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    // Moved last: until here a failure leaves the menu with the parameter. Moving the pointer does
    // not move the widget the indicator was given.
    tray->menu = std::move(menu);
    trays_.emplace(request.id, std::move(tray));
    return {};
  });
}

std::optional<std::vector<TrayMenuEntry>> AppIndicatorTrayHost::tray_menu_entries(std::string_view tray_id) const {
  return run_on_main_thread([&]() -> std::optional<std::vector<TrayMenuEntry>> {
    auto found = trays_.find(tray_id);
    if (found == trays_.end()) return std::nullopt;
    GtkMenu* shown = app_indicator_get_menu(found->second->indicator);
    // A tray without a menu gives an empty list, which callers can tell from the nullopt of an
    // unknown id.
    if (shown == nullptr) return std::vector<TrayMenuEntry>{};
    return read_back_widgets(GTK_WIDGET(shown));
  });
}

std::optional<fs::path> AppIndicatorTrayHost::tray_icon_file(std::string_view tray_id) const {
  return run_on_main_thread([&]() -> std::optional<fs::path> {
    auto found = trays_.find(tray_id);
    if (found == trays_.end()) return std::nullopt;
    return found->second->icon_file;
  });
}

std::vector<TrayMenuEntry> read_back_menu(const NativeMenu& menu) {
  const auto* gtk_menu = as_gtk_menu(menu);
  // A menu of another implementation reads as empty, just like a menu without entries.
  if (gtk_menu == nullptr) return {};
  return run_on_main_thread([&] { return read_back_widgets(gtk_menu->widget()); });
}

bool activate_menu_item(const NativeMenu& menu, std::string_view item_id) {
  const auto* gtk_menu = as_gtk_menu(menu);
  if (gtk_menu == nullptr) return false;
  return run_on_main_thread([&] {
    bool found = false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_menu->widget()));
    // Stops at the first match, so with duplicate ids only the first item is activated.
    for (GList* node = children; node != nullptr && !found; node = node->next) {
      auto* widget = static_cast<GtkWidget*>(node->data);
      const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kItemIdKey));
      if (id != nullptr && item_id == id) {
        // Emits "activate", so the handler has already run when this returns.
        gtk_menu_item_activate(GTK_MENU_ITEM(widget));
        found = true;
      }
    }
    g_list_free(children);
    return found;
  });
}

}  // namespace quorvel::platform::gtk
