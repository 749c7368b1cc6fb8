#include "platform/gtk/dialogs_gtk.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/gtk/main_thread.hpp"

namespace quorvel::platform::gtk {
namespace {

using PathAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

template <class R>
using Reply = std::move_only_function<void(R)>;

// Shows a dialog that answers through a callback and waits for the answer. `start` runs on the
// main thread and must call the reply exactly once, later, from the dialog's response.
template <class R>
R run_modal(std::move_only_function<void(Reply<R>)> start) {
  if (is_main_thread()) {
    // Setup asks before the shell's loop runs, and its callers expect a blocking call: a nested
    // loop keeps events (and jobs queued by workers) flowing until the answer comes.
    std::optional<R> answer;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    start([&answer, loop](R value) {
      answer.emplace(std::move(value));
      g_main_loop_quit(loop);
    });
    if (!answer) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return std::move(*answer);
  }

  // From a worker: no nested loop at all, so several waiting workers answer in any order.
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<R> answer;  // guarded by mutex
  } waiter;
  post_to_main_thread([&waiter, start = std::move(start)]() mutable {
    start([&waiter](R value) {
      std::scoped_lock lock(waiter.mutex);
      waiter.answer.emplace(std::move(value));
      waiter.cv.notify_one();
    });
  });
  std::unique_lock lock(waiter.mutex);
  waiter.cv.wait(lock, [&] { return waiter.answer.has_value(); });
  return std::move(*waiter.answer);
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

struct MessageReply {
  Reply<MessageChoice> reply;
};

gint response_of(MessageChoice choice) {
  switch (choice) {
    case MessageChoice::Confirm:
      return GTK_RESPONSE_ACCEPT;
    case MessageChoice::Deny:
      return GTK_RESPONSE_NO;
    case MessageChoice::Cancel:
      break;
  }
  return GTK_RESPONSE_REJECT;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageReply> pending(static_cast<MessageReply*>(data));
  // Escape and the window's close button answer as the cancelling button does.
  const MessageChoice choice = response == GTK_RESPONSE_ACCEPT ? MessageChoice::Confirm
                               : response == GTK_RESPONSE_NO   ? MessageChoice::Deny
                                                               : MessageChoice::Cancel;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->reply(choice);
}

void start_message(const MessageBoxRequest& request, Reply<MessageChoice> reply) {
  // The text goes in as an argument of "%s": it is shown as it is, never read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(request.kind), GTK_BUTTONS_NONE,
                                             "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // No owner window: keep it where the user sees it.
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  for (const auto& button : message_buttons(request, system_button_words())) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), button.label.c_str(), response_of(button.choice));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // One handler call per dialog: it destroys the dialog, so no second response can follow.
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new MessageReply{std::move(reply)});
  gtk_window_present(GTK_WINDOW(dialog));
}

struct PickReply {
  Reply<PathsAnswer> reply;
};

// Every chosen entry as a local path, or the pick fails as a whole: a location of a virtual file
// system (a network share shown by URI) has no local path, and the page could not read it anyway.
PathsAnswer chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> failure;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* node = files; node != nullptr && !failure; node = node->next) {
    GFile* file = G_FILE(node->data);
    gchar* local = g_file_get_path(file);
    if (local != nullptr) {
      paths.emplace_back(local);
      g_free(local);
      continue;
    }
    gchar* uri = g_file_get_uri(file);
    failure = "not a local path: " + std::string(uri != nullptr ? uri : "");
    g_free(uri);
  }
  g_slist_free_full(files, g_object_unref);
  if (failure) return std::unexpected(std::move(*failure));
  if (paths.empty()) return std::unexpected("no path was chosen");
  return paths;
}

void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PickReply> pending(static_cast<PickReply*>(data));
  PathsAnswer answer = std::optional<std::vector<std::filesystem::path>>{};
  if (response == GTK_RESPONSE_ACCEPT) answer = chosen_paths(GTK_FILE_CHOOSER(dialog));
  // Released after this signal emission has finished with it.
  post_to_main_thread([dialog] { g_object_unref(dialog); });
  pending->reply(std::move(answer));
}

struct PickSetup {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool multiple = false;
};

void start_pick(PickSetup setup, const std::string& title, const std::optional<std::filesystem::path>& start_dir,
                const std::vector<FileFilter>& filters, Reply<PathsAnswer> reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), nullptr, setup.action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, setup.multiple ? TRUE : FALSE);
  // A start folder that does not exist leaves the choice to the toolkit, as no start folder does.
  if (start_dir) (void)gtk_file_chooser_set_current_folder(chooser, start_dir->c_str());
  for (const auto& patterns : filter_patterns(filters)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, patterns.name.c_str());
    for (const auto& glob : patterns.globs) gtk_file_filter_add_pattern(filter, glob.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_pick_response), new PickReply{std::move(reply)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// A single pick's answer: its one path (the chooser allowed no more).
PathAnswer single_path(PathsAnswer picked) {
  if (!picked) return std::unexpected(std::move(picked).error());
  if (!*picked) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(std::move((*picked)->front()));
}

}  // namespace

std::string escape_mnemonic(std::string_view label) {
  std::string escaped;
  for (char c : label) {
    if (c == '_') escaped.push_back('_');
    escaped.push_back(c);
  }
  return escaped;
}

ButtonWords system_button_words() {
  return ButtonWords{.ok = g_dgettext("gtk30", "_OK"),
                     .cancel = g_dgettext("gtk30", "_Cancel"),
                     .yes = g_dgettext("gtk30", "_Yes"),
                     .no = g_dgettext("gtk30", "_No")};
}

std::vector<MessageButton> message_buttons(const MessageBoxRequest& request, const ButtonWords& words) {
  const bool yes_no = request.wording == MessageWording::YesNo;
  auto label = [](const std::optional<std::string>& given, const std::string& system) {
    return given && !given->empty() ? escape_mnemonic(*given) : system;
  };
  std::vector<MessageButton> buttons;
  // In a yes/no box without a third button, "no" is the cancelling one.
  if (request.cancel_label) {
    buttons.push_back(
        {label(request.cancel_label, yes_no && !request.deny_label ? words.no : words.cancel), MessageChoice::Cancel});
  }
  if (request.deny_label) buttons.push_back({label(request.deny_label, words.no), MessageChoice::Deny});
  buttons.push_back({label(request.confirm_label, yes_no ? words.yes : words.ok), MessageChoice::Confirm});
  return buttons;
}

std::string extension_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    if (c >= 'a' && c <= 'z') {
      glob += {'[', c, static_cast<char>(c - 'a' + 'A'), ']'};
    } else if (c >= 'A' && c <= 'Z') {
      glob += {'[', static_cast<char>(c - 'A' + 'a'), c, ']'};
    } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
      glob += {'[', c, ']'};
    } else {
      glob.push_back(c);
    }
  }
  return glob;
}

std::vector<FilterPatterns> filter_patterns(const std::vector<FileFilter>& filters) {
  std::vector<FilterPatterns> result;
  for (const auto& filter : filters) {
    FilterPatterns patterns{filter.name, {}};
    for (const auto& extension : filter.extensions) {
      if (!extension.empty()) patterns.globs.push_back(extension_glob(extension));
    }
    if (!patterns.globs.empty()) result.push_back(std::move(patterns));
  }
  return result;
}

std::expected<std::optional<std::filesystem::path>, std::string> DialogsGtk::pick_folder(
    const PickFolderRequest& request) {
  return single_path(run_modal<PathsAnswer>([&request](Reply<PathsAnswer> reply) {
    start_pick({.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER}, request.title, request.start_dir, {},
               std::move(reply));
  }));
}

std::expected<std::optional<std::filesystem::path>, std::string> DialogsGtk::pick_file(const PickFileRequest& request) {
  return single_path(run_modal<PathsAnswer>([&request](Reply<PathsAnswer> reply) {
    start_pick({.action = GTK_FILE_CHOOSER_ACTION_OPEN}, request.title, request.start_dir, request.filters,
               std::move(reply));
  }));
}

PathsAnswer DialogsGtk::pick_files(const PickFileRequest& request) {
  return run_modal<PathsAnswer>([&request](Reply<PathsAnswer> reply) {
    start_pick({.action = GTK_FILE_CHOOSER_ACTION_OPEN, .multiple = true}, request.title, request.start_dir,
               request.filters, std::move(reply));
  });
}

bool DialogsGtk::show_message(const MessageBoxRequest& request) {
  return choose_message(request) == MessageChoice::Confirm;
}

MessageChoice DialogsGtk::choose_message(const MessageBoxRequest& request) {
  return run_modal<MessageChoice>([&request](Reply<MessageChoice> reply) { start_message(request, std::move(reply)); });
}

}  // namespace quorvel::platform::gtk
