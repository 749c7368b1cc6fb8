/*
 * Drives the tray host against real GTK widgets: a TrayMenu model becomes a menu, the menu is
 * moved into a tray, and the host is then asked what it holds. Clicks come back through the
 * handler given to the host and collect in the fixture's clicks_. Each test writes icons to its
 * own temporary folder. Tests skip without a display, and the one that uses a worker must keep the
 * main loop turning until that worker is done.
 */
#include "platform/gtk/tray_appindicator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_dir.hpp"
#include "platform/gtk_test_support.hpp"

namespace quorvel::platform {

// Lets EXPECT_EQ compare whole entry lists. It sits in the namespace of TrayMenuEntry because
// argument-dependent lookup has to find it from inside the library templates.
bool operator==(const TrayMenuEntry& a, const TrayMenuEntry& b) {
  return a.kind == b.kind && a.id == b.id && a.label == b.label && a.enabled == b.enabled;
}
// GoogleTest picks this up by the same lookup and prints readable entries in failure messages
// instead of raw bytes.
void PrintTo(const TrayMenuEntry& e, std::ostream* os) {
  *os << (e.kind == TrayMenuEntry::Kind::Separator ? "separator" : "item") << "{" << e.id << ", " << e.label << ", "
      << (e.enabled ? "enabled" : "disabled") << "}";
}

namespace gtk {
namespace {

using Kind = TrayMenuEntry::Kind;
using quorvel::testing::TempDir;

// Three entries, with the separator at index 1 and "quit" at index 2; the tests rely on those
// positions and ids.
TrayMenu two_item_menu(std::string show_label, std::string quit_label) {
  return TrayMenu{{{Kind::Item, "show_main", std::move(show_label), true},
                   {Kind::Separator, "", "", true},
                   {Kind::Item, "quit", std::move(quit_label), true}}};
}

// 4 by 2 pixels, so eight RGBA quadruples or 32 bytes. Alpha climbs by 30 per pixel from 0 to 210,
// which gives the written PNG real transparency to keep.
RgbaImage small_icon() {
  RgbaImage icon{4, 2, {}};
  for (int i = 0; i < 8; ++i)
    icon.pixels.insert(icon.pixels.end(), {0x20, 0x80, 0xff, static_cast<std::uint8_t>(i * 30)});
  return icon;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip issued in SetUp also keeps the test body from running, so no body touches GTK
    // uninitialised.
    if (!quorvel::testing::init_gtk_for_test()) GTEST_SKIP() << "no display (DISPLAY unset)";
  }

  TempDir icons_{"qv-tray"};
  std::vector<std::string> clicks_;
  // The handler captures the fixture, which outlives the hosts because they are locals of the test
  // body. Clicks must arrive on the main thread, so clicks_ needs no lock.
  TrayMenuHandler record_clicks() {
    return [this](std::string_view id) {
      EXPECT_TRUE(is_main_thread());
      clicks_.emplace_back(id);
    };
  }
};

TEST_F(TrayTest, MenuWidgetsFollowTheEntriesAndClicksReportTheirId) {
  AppIndicatorTrayHost host(record_clicks(), std::nullopt, icons_.path());
  TrayMenu model = two_item_menu("打开主界面", "退出");
  // The underscore matters: GTK can read one in a label as a mnemonic marker, yet the label has to
  // read back unchanged. The entry also covers the disabled state.
  model.entries.push_back({Kind::Item, "later", "Not yet_available", false});
  auto menu = host.create_menu(model);
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(read_back_menu(**menu), model.entries);

  EXPECT_TRUE(activate_menu_item(**menu, "quit"));
  EXPECT_TRUE(activate_menu_item(**menu, "show_main"));
  // An unknown id reports false and must leave no trace in clicks_, which the next check confirms
  // along with the click order.
  EXPECT_FALSE(activate_menu_item(**menu, "missing"));
  EXPECT_EQ(clicks_, (std::vector<std::string>{"quit", "show_main"}));
}

TEST_F(TrayTest, AnItemWithoutIdFailsAtItsEntry) {
  AppIndicatorTrayHost host(record_clicks(), std::nullopt, icons_.path());
  TrayMenu model = two_item_menu("Open main window", "Quit");
  // Entry 2 is "quit"; the error must carry that same zero-based index, not a count of items that
  // leaves out the separator.
  model.entries[2].id.clear();
  auto menu = host.create_menu(model);
  ASSERT_FALSE(menu.has_value());
  EXPECT_EQ(menu.error().entry, std::optional<std::size_t>(2));
  EXPECT_FALSE(menu.error().text.empty());
}

TEST_F(TrayTest, TrayCarriesItsMenuAndIconWithoutAStatusNotifierHost) {
  AppIndicatorTrayHost host(record_clicks(), small_icon(), icons_.path());
  EXPECT_TRUE(host.has_default_window_icon());
  EXPECT_FALSE(host.has_tray("QuorVel Studio"));

  auto menu = host.create_menu(two_item_menu("Open main window", "Quit"));
  ASSERT_TRUE(menu.has_value());
  // The tray takes the menu over by move, so each create_tray or set_menu in these tests gets a
  // freshly built one.
  ASSERT_TRUE(host.create_tray({"QuorVel Studio", true}, std::move(*menu)).has_value());
  EXPECT_TRUE(host.has_tray("QuorVel Studio"));
  EXPECT_EQ(host.tray_menu_entries("QuorVel Studio"), two_item_menu("Open main window", "Quit").entries);

  // The icon is a real PNG of the image's size, in the folder given.
  auto icon = host.tray_icon_file("QuorVel Studio");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->parent_path(), icons_.path());
  GError* error = nullptr;
  // Reading the file back through GdkPixbuf proves it decodes. The returned reference belongs to
  // the test and is dropped below.
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(icon->c_str(), &error);
  ASSERT_NE(loaded, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(loaded), 4);
  EXPECT_EQ(gdk_pixbuf_get_height(loaded), 2);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(loaded));
  g_object_unref(loaded);

  // A second tray with the same id is refused rather than stacking a second icon.
  auto again = host.create_menu(two_item_menu("a", "b"));
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(host.create_tray({"QuorVel Studio", true}, std::move(*again)).has_value());
}

TEST_F(TrayTest, WithoutAnIconTheTrayStillComes) {
  AppIndicatorTrayHost host(record_clicks(), std::nullopt, icons_.path());
  EXPECT_FALSE(host.has_default_window_icon());
  auto menu = host.create_menu(two_item_menu("Open main window", "Quit"));
  ASSERT_TRUE(menu.has_value());
  ASSERT_TRUE(host.create_tray({"plain", true}, std::move(*menu)).has_value());
  EXPECT_TRUE(host.has_tray("plain"));
  EXPECT_EQ(host.tray_icon_file("plain"), std::nullopt);
}

TEST_F(TrayTest, AnUnwritableIconFolderCostsOnlyTheIcon) {
  // A regular file stands where a parent directory is needed, so creating the folder fails even
  // for root, which a permission bit would not ensure.
  quorvel::testing::write_text(icons_ / "not-a-dir", "a file where the folder should be");
  AppIndicatorTrayHost host(record_clicks(), small_icon(), icons_ / "not-a-dir" / "icons");
  auto menu = host.create_menu(two_item_menu("Open main window", "Quit"));
  ASSERT_TRUE(menu.has_value());
  ASSERT_TRUE(host.create_tray({"no-icon", true}, std::move(*menu)).has_value());
  EXPECT_EQ(host.tray_icon_file("no-icon"), std::nullopt);
}

// As update_tray_menu does it: a worker builds a menu and swaps it in while the loop turns.
TEST_F(TrayTest, MenusAreBuiltAndReplacedFromWorkers) {
  // Declared before the worker, so the host still exists while the worker is running and being
  // joined.
  AppIndicatorTrayHost host(record_clicks(), std::nullopt, icons_.path());
  auto first = host.create_menu(two_item_menu("Open main window", "Quit"));
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(host.create_tray({"tray", true}, std::move(*first)).has_value());

  std::atomic<bool> done{false};
  bool replaced = false;
  bool unknown_refused = false;
  std::jthread worker([&] {
    auto next = host.create_menu(two_item_menu("打开主界面", "退出"));
    // The plain bools are written by the worker and read after the join. The && keeps a failed
    // build from being dereferenced.
    replaced = next.has_value() && host.set_menu("tray", std::move(*next)).has_value();
    auto orphan = host.create_menu(two_item_menu("x", "y"));
    unknown_refused = orphan.has_value() && !host.set_menu("other", std::move(*orphan)).has_value();
    // A menu dropped on the worker is released on the main thread.
    auto dropped = host.create_menu(two_item_menu("x", "y"));
    // Set while dropped is still in scope: the menu is destroyed when the lambda ends, possibly
    // after pumping has stopped. That is why the loop is turned a few more times after the join.
    done = true;
  });
  ASSERT_TRUE(quorvel::testing::pump_main_loop_until([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(unknown_refused);
  EXPECT_EQ(host.tray_menu_entries("tray"), two_item_menu("打开主界面", "退出").entries);
  // Let the posted releases run.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace
}  // namespace gtk
}  // namespace quorvel::platform
