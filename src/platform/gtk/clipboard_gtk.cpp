#include "platform/gtk/clipboard_gtk.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "platform/gtk/main_thread.hpp"

namespace quorvel::platform::gtk {
namespace {

constexpr int kAttempts = 6;
constexpr auto kRetryGap = std::chrono::milliseconds(5);

enum class Attempt { Stored, Held, NoClipboard };

// The owned copy of the text lives until another owner takes the selection over; GTK then
// calls release_text.
void provide_text(::GtkClipboard* /*clipboard*/, GtkSelectionData* data, guint /*info*/, gpointer owner) {
  const auto* text = static_cast<const std::string*>(owner);
  gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
}

void release_text(::GtkClipboard* /*clipboard*/, gpointer owner) { delete static_cast<std::string*>(owner); }

// Main thread only.
Attempt try_store(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return Attempt::NoClipboard;
  ::GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return Attempt::NoClipboard;

  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  auto* owned = new std::string(text);
  // Fails when the display would not give us the selection: someone else holds it.
  const gboolean taken =
      gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide_text, release_text, owned);
  gtk_target_table_free(targets, count);
  if (taken == FALSE) {
    delete owned;  // GTK took no ownership
    return Attempt::Held;
  }
  // Hand the text to a clipboard manager (when one runs), so it outlives this process.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  gtk_clipboard_store(clipboard);
  return Attempt::Stored;
}

}  // namespace

std::expected<void, std::string> ClipboardGtk::set_text(std::string_view text) {
  const std::string copy(text);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    switch (run_on_main_thread([&] { return try_store(copy); })) {
      case Attempt::Stored:
        return {};
      case Attempt::NoClipboard:
        return std::unexpected(std::string(
            "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard"));
      case Attempt::Held:
        break;
    }
    if (attempt < kAttempts) std::this_thread::sleep_for(kRetryGap);
  }
  return std::unexpected(std::string("The native clipboard is not accessible due to being held by another party."));
}

}  // namespace quorvel::platform::gtk
