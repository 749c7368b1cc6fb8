/*
 * Sets text through the GTK clipboard and reads it back, from the same display connection and from
 * a second one. Most calls go through a worker thread while the test thread turns the main loop;
 * one is made directly on the main thread. Tests skip themselves when there is no display.
 */
#include "platform/gtk/clipboard_gtk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk_test_support.hpp"

namespace quorvel::platform::gtk {
namespace {

std::optional<std::string> read_clipboard() {
  // Turns the main loop until the selection's owner replies, and gives null when there is no text.
  // The string belongs to the caller, so it is copied and then freed.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  g_free(text);
  return copy;
}

// As the command runs it: on a worker, while the main loop turns.
std::expected<void, std::string> set_from_worker(ClipboardGtk& clipboard, std::string text) {
  // A plain variable is enough: the worker writes it before setting done, and it is read after the
  // join.
  std::optional<std::expected<void, std::string>> result;
  std::atomic<bool> done{false};
  std::jthread worker([&] {
    result = clipboard.set_text(text);
    done = true;
  });
  EXPECT_TRUE(quorvel::testing::pump_main_loop_until([&] { return done.load(); }));
  worker.join();
  return *result;
}

TEST(GtkClipboard, TextSetFromAWorkerReadsBackUnchanged) {
  QV_REQUIRE_DISPLAY();
  ClipboardGtk clipboard;
  const std::string text = "剧本 第一集 ✓\nsecond line\twith tab";
  ASSERT_TRUE(set_from_worker(clipboard, text).has_value());
  EXPECT_EQ(read_clipboard(), text);
}

TEST(GtkClipboard, ANewTextReplacesTheOldOne) {
  QV_REQUIRE_DISPLAY();
  ClipboardGtk clipboard;
  ASSERT_TRUE(set_from_worker(clipboard, "first").has_value());
  ASSERT_TRUE(set_from_worker(clipboard, "second").has_value());
  EXPECT_EQ(read_clipboard(), "second");
  // Also from the main thread itself (a direct call).
  ASSERT_TRUE(clipboard.set_text("third").has_value());
  EXPECT_EQ(read_clipboard(), "third");
}

TEST(GtkClipboard, OtherProgramsSeeTheText) {
  QV_REQUIRE_DISPLAY();
  ClipboardGtk clipboard;
  ASSERT_TRUE(set_from_worker(clipboard, "shared with xclip-like readers").has_value());
  // A second connection to the display stands in for another program.
  GdkDisplay* other = gdk_display_open(std::getenv("DISPLAY"));
  ASSERT_NE(other, nullptr);
  // This process owns the selection, so the loop run inside the wait also has to serve the request
  // on the first connection.
  gchar* seen = gtk_clipboard_wait_for_text(gtk_clipboard_get_for_display(other, GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(seen, "shared with xclip-like readers");
  g_free(seen);
  gdk_display_close(other);
}

}  // namespace
}  // namespace quorvel::platform::gtk
