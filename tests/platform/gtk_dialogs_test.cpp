/*
 * Tests the GTK dialogs at two levels. The pure helpers that choose button labels, answers and
 * file globs are checked as plain tables, without a display. The live tests open real dialogs from
 * a worker thread, or in one case from the main thread, then find the window among the toplevels,
 * inspect it and answer it as a user would. In the worker tests the main loop has to be turned
 * until the worker reports that it is done, and the join comes after that.
 */
#include "platform/gtk/dialogs_gtk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_dir.hpp"
#include "platform/gtk_test_support.hpp"

namespace quorvel::platform::gtk {
namespace {

using quorvel::testing::init_gtk_for_test;
using quorvel::testing::pump_main_loop_until;

// For both labels, nullopt and an empty string differ: nullopt means no label was asked for, while
// an empty one asks for the system's word. The deny label and the wording keep their defaults.
MessageBoxRequest request_with(std::optional<std::string> confirm, std::optional<std::string> cancel) {
  return MessageBoxRequest{MessageKind::Error, "Title", "Text", std::move(confirm), std::move(cancel)};
}

MessageBoxRequest three_way(std::optional<std::string> yes, std::optional<std::string> no,
                            std::optional<std::string> cancel) {
  auto request = request_with(std::move(yes), std::move(cancel));
  request.deny_label = std::move(no);
  request.wording = MessageWording::YesNo;
  return request;
}

// There is no deny button here: the "No" is the cancel button, worded by YesNo, and so answers
// Cancel. In the three-way box "No" answers Deny.
MessageBoxRequest yes_no() {
  auto request = request_with(std::nullopt, "");
  request.wording = MessageWording::YesNo;
  return request;
}

TEST(GtkDialogsButtons, CancelComesFirstAndEachButtonAnswersItsChoice) {
  using enum MessageChoice;
  struct Case {
    const char* name;
    MessageBoxRequest request;
    std::vector<std::pair<std::string, MessageChoice>> expected;  // label, answer
  };
  // Without a cancel label that button is left out, but a confirm button is present in every case,
  // "_OK" if it has no label. GTK reads a single underscore as a mnemonic mark, so underscores in
  // custom labels are doubled: "__x" becomes "____x".
  const Case cases[] = {
      {"system default", request_with(std::nullopt, std::nullopt), {{"_OK", Confirm}}},
      {"retry/exit", request_with("Retry", "Exit"), {{"Exit", Cancel}, {"Retry", Confirm}}},
      {"chinese", request_with("重试", "退出"), {{"退出", Cancel}, {"重试", Confirm}}},
      {"confirm only", request_with("Continue", std::nullopt), {{"Continue", Confirm}}},
      {"cancel only", request_with(std::nullopt, "Close"), {{"Close", Cancel}, {"_OK", Confirm}}},
      {"underscores are text", request_with("Save_as", "__x"), {{"____x", Cancel}, {"Save__as", Confirm}}},
      // Empty labels are the system's words.
      {"ok/cancel", request_with("", ""), {{"_Cancel", Cancel}, {"_OK", Confirm}}},
      {"yes/no", yes_no(), {{"_No", Cancel}, {"_Yes", Confirm}}},
      {"yes/no/cancel", three_way("", "", ""), {{"_Cancel", Cancel}, {"_No", Deny}, {"_Yes", Confirm}}},
      {"custom yes/no/cancel",
       three_way("保存", "不保存", "取消"),
       {{"取消", Cancel}, {"不保存", Deny}, {"保存", Confirm}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, MessageChoice>> got;
    for (const auto& button : message_buttons(c.request, ButtonWords{})) got.emplace_back(button.label, button.choice);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(GtkDialogsFilters, ExtensionsMatchInAnyLetterCase) {
  // A letter turns into a bracket pair of both cases, while a digit stays as it is: "Mp4" gives
  // [mM][pP]4.
  EXPECT_EQ(extension_glob("txt"), "*.[tT][xX][tT]");
  EXPECT_EQ(extension_glob("Mp4"), "*.[mM][pP]4");
  // Characters with a meaning in globs are put in brackets of their own, so that they match
  // themselves.
  EXPECT_EQ(extension_glob("a*b?[c\\"), "*.[aA][*][bB][?][[][cC][\\]");

  const std::vector<FileFilter> filters = {
      {"Script files (*.txt *.doc *.docx)", {"txt", "doc", "docx"}},
      {"nothing", {}},
      {"", {"md", ""}},
  };
  // Three filters go in and two come out: the one without extensions is dropped. An empty
  // extension is skipped, but an empty filter name does not remove its filter.
  const auto patterns = filter_patterns(filters);
  ASSERT_EQ(patterns.size(), 2U);
  EXPECT_EQ(patterns[0].name, "Script files (*.txt *.doc *.docx)");
  EXPECT_EQ(patterns[0].globs, (std::vector<std::string>{"*.[tT][xX][tT]", "*.[dD][oO][cC]", "*.[dD][oO][cC][xX]"}));
  EXPECT_EQ(patterns[1].name, "");
  EXPECT_EQ(patterns[1].globs, (std::vector<std::string>{"*.[mM][dD]"}));
}

TEST(GtkDialogsFilters, GtkAppliesTheGlobsCaseInsensitively) {
  if (!init_gtk_for_test()) GTEST_SKIP() << "no display (DISPLAY unset)";
  GtkFileFilter* filter = gtk_file_filter_new();
  // A new filter starts with a floating reference; sinking it makes the test the owner, and the
  // unref at the end releases it.
  g_object_ref_sink(filter);
  gtk_file_filter_add_pattern(filter, extension_glob("docx").c_str());
  for (const char* name : {"Story.DOCX", "story.Docx", "story.docx", "story.doc", "docx", "story.docx.txt"}) {
    SCOPED_TRACE(name);
    GtkFileFilterInfo info{};
    // Tells GTK which fields of the struct are filled in; a pattern rule needs the display name.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    // True for the three spellings of story.docx. The other three fail on a shorter extension, a
    // missing dot and a further extension.
    const bool expected = std::string_view(name).starts_with("Story.DOCX") || std::string_view(name) == "story.Docx" ||
                          std::string_view(name) == "story.docx";
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, expected);
  }
  g_object_unref(filter);
}

// Live dialogs under the virtual display: the test plays the user through the widgets.
class LiveDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running.
    if (!init_gtk_for_test()) GTEST_SKIP() << "no display (DISPLAY unset)";
  }

  // Gives a visible toplevel of the type, or null if there is none yet, which makes it usable as a
  // polling condition. The loop does not stop at a match, so with several the last in the list is
  // returned. The list is the caller's to free, the widgets in it are not.
  template <class T>
  static T* find_toplevel(GType type) {
    T* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* node = windows; node != nullptr; node = node->next) {
      if (G_TYPE_CHECK_INSTANCE_TYPE(node->data, type) && gtk_widget_get_visible(GTK_WIDGET(node->data))) {
        found = static_cast<T*>(node->data);
      }
    }
    g_list_free(windows);
    return found;
  }

  // The first widget of the type inside `root`, internal children included.
  template <class T>
  static T* find_child(GtkWidget* root, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return reinterpret_cast<T*>(root);
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    // The callback is a plain C function pointer and cannot capture, so the wanted type and the
    // result travel through this struct.
    struct Search {
      GType type;
      GtkWidget* found = nullptr;
    } search{type};
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget* child, gpointer data) {
          auto* s = static_cast<Search*>(data);
          // The walk over the children cannot be cut short. Once something is found, the remaining
          // children are passed over, which keeps the first match in depth-first order.
          if (s->found == nullptr) s->found = reinterpret_cast<GtkWidget*>(find_child<GtkWidget>(child, s->type));
        },
        &search);
    return reinterpret_cast<T*>(search.found);
  }

  static std::string button_label(GtkDialog* dialog, gint response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    return button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "<none>";
  }
};

TEST_F(LiveDialogTest, RetryExitBoxFromAWorker) {
  DialogsGtk dialogs;
  for (const bool press_retry : {true, false}) {
    SCOPED_TRACE(press_retry ? "retry" : "exit");
    std::atomic<bool> done{false};
    // Starts as the opposite of what is expected, so a call that never delivered its answer would
    // fail the check.
    bool answer = !press_retry;
    std::jthread worker([&] {
      answer = dialogs.show_message(
          {MessageKind::Error, "Database Initialization Failed", "line 1\n%s %n line 2", "Retry", "Exit"});
      done = true;
    });
    GtkMessageDialog* box = nullptr;
    // The assignment inside the condition is intended: each poll stores the pointer, and a
    // non-null one ends the wait.
    ASSERT_TRUE(pump_main_loop_until([&] { return (box = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)); }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Database Initialization Failed");
    gchar* text = nullptr;
    // The property comes back as a newly allocated copy, which is why it is freed below.
    g_object_get(box, "text", &text, nullptr);
    EXPECT_STREQ(text, "line 1\n%s %n line 2");  // shown as is, not read as a format
    g_free(text);
    EXPECT_EQ(button_label(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT), "Retry");
    EXPECT_EQ(button_label(GTK_DIALOG(box), GTK_RESPONSE_REJECT), "Exit");
    // Clicks the actual button instead of sending the response, so the link between button and
    // response is tested too.
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(box), press_retry ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_REJECT)));
    // The join must wait for this: the worker is still inside show_message until the loop has
    // handled the click.
    ASSERT_TRUE(pump_main_loop_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, press_retry);
  }
}

TEST_F(LiveDialogTest, ClosingTheBoxOnTheMainThreadAnswersNo) {
  // Setup's case: the main thread asks before its loop runs; the answer comes from within.
  DialogsGtk dialogs;
  // The call below blocks this thread, so the answer has to come from a timer that fires in the
  // loop the dialog itself runs. It tries again every 50 ms until the box is visible, then removes
  // itself.
  g_timeout_add(
      50,
      [](gpointer) -> gboolean {
        auto* box = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
        if (box == nullptr) return G_SOURCE_CONTINUE;
        // This is the response GTK gives when the window is closed without pressing a button.
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  EXPECT_FALSE(dialogs.show_message({MessageKind::Error, "QuorVel Studio", "not yours", std::nullopt, std::nullopt}));
}

TEST_F(LiveDialogTest, AYesNoCancelBoxAnswersEachButtonApart) {
  DialogsGtk dialogs;
  // Maps each button's GTK response to the answer expected from it. Deny has a response of its
  // own, so "don't save" cannot be mistaken for cancel.
  const std::pair<gint, MessageChoice> presses[] = {
      {GTK_RESPONSE_ACCEPT, MessageChoice::Confirm},
      {GTK_RESPONSE_NO, MessageChoice::Deny},
      {GTK_RESPONSE_REJECT, MessageChoice::Cancel},
  };
  for (const auto& [response, expected] : presses) {
    SCOPED_TRACE(response);
    std::atomic<bool> done{false};
    MessageChoice answer = MessageChoice::Cancel;
    std::jthread worker([&] {
      answer = dialogs.choose_message(three_way("保存", "不保存", "取消"));
      done = true;
    });
    GtkMessageDialog* box = nullptr;
    ASSERT_TRUE(pump_main_loop_until([&] { return (box = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)); }));
    EXPECT_EQ(button_label(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT), "保存");
    EXPECT_EQ(button_label(GTK_DIALOG(box), GTK_RESPONSE_NO), "不保存");
    EXPECT_EQ(button_label(GTK_DIALOG(box), GTK_RESPONSE_REJECT), "取消");
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response)));
    ASSERT_TRUE(pump_main_loop_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, expected);
  }
}

TEST_F(LiveDialogTest, FilePickerCarriesFiltersAndAnswersCancelWithNothing) {
  quorvel::testing::TempDir start{"qv-dialog"};
  DialogsGtk dialogs;
  std::atomic<bool> done{false};
  // Three layers: the outer optional shows that the worker stored something, the expected carries
  // a failure, and the inner optional is empty when the user cancels.
  std::optional<std::expected<std::optional<std::filesystem::path>, std::string>> answer;
  std::jthread worker([&] {
    answer = dialogs.pick_file(
        {"Select script file",
         start.path(),
         {{"Script files (*.txt *.doc *.docx)", {"txt", "doc", "docx"}}, {"Text files (*.txt)", {"txt"}}}});
    done = true;
  });
  GtkFileChooserDialog* chooser = nullptr;
  ASSERT_TRUE(pump_main_loop_until(
      [&] { return (chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Select script file");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  std::vector<std::string> names;
  for (GSList* node = filters; node != nullptr; node = node->next) {
    names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(node->data)));
  }
  // Frees the list cells alone; the filters still belong to the chooser.
  g_slist_free(filters);
  EXPECT_EQ(names, (std::vector<std::string>{"Script files (*.txt *.doc *.docx)", "Text files (*.txt)"}));
  gchar* folder = nullptr;
  // The folder may not be known right after the dialog appears, so this polls until the chooser
  // names one. A null result allocates nothing, so just the last string needs freeing.
  pump_main_loop_until([&] { return (folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser))); });
  EXPECT_STREQ(folder, start.path().c_str());
  g_free(folder);

  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_main_loop_until([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value());
  // Cancelling is a success without a path, not an error.
  EXPECT_FALSE(answer->value().has_value());
}

TEST_F(LiveDialogTest, FilesPickerAnswersEveryChosenFile) {
  quorvel::testing::TempDir start{"qv-dialog"};
  // Also the order after sorting: paths compare by bytes, and the first byte of the Chinese name
  // is above any ASCII letter.
  const std::vector<std::filesystem::path> shown = {start / "clip.mp4", start / "参考 1.png"};  // in order
  for (const auto& file : shown) quorvel::testing::write_text(file, "data");
  quorvel::testing::write_text(start / "notes.txt", "data");  // hidden by the filter
  DialogsGtk dialogs;
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accept" : "cancel");
    std::atomic<bool> done{false};
    std::optional<PathsAnswer> answer;
    std::jthread worker([&] {
      answer = dialogs.pick_files({"Select references", start.path(), {{"Reference Media", {"png", "mp4"}}}});
      done = true;
    });
    GtkFileChooserDialog* chooser = nullptr;
    ASSERT_TRUE(pump_main_loop_until(
        [&] { return (chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
    auto* files = GTK_FILE_CHOOSER(chooser);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Select references");
    EXPECT_EQ(gtk_file_chooser_get_action(files), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(files));
    // The user selects every file the list shows (Ctrl+A), once the folder has been read.
    GtkTreeView* list = find_child<GtkTreeView>(GTK_WIDGET(chooser), GTK_TYPE_TREE_VIEW);
    ASSERT_NE(list, nullptr);
    // The folder is read in the background, so the selection is repeated on every poll until it
    // holds two files. If the filter let notes.txt through, the count would reach three and the
    // final comparison could not succeed.
    ASSERT_TRUE(pump_main_loop_until([&] {
      gtk_tree_selection_select_all(gtk_tree_view_get_selection(list));
      GSList* names = gtk_file_chooser_get_filenames(files);
      const auto count = g_slist_length(names);
      // Here the names are owned as well as the list, so both are freed.
      g_slist_free_full(names, g_free);
      return count == shown.size();
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_main_loop_until([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    if (!accept) {
      EXPECT_FALSE(answer->value().has_value());
      continue;
    }
    ASSERT_TRUE(answer->value().has_value());
    auto paths = *answer->value();
    // The order in which the chooser reports a selection is not part of what is tested.
    std::ranges::sort(paths);
    EXPECT_EQ(paths, shown);
  }
}

TEST_F(LiveDialogTest, FolderPickerAnswersTheChosenFolder) {
  quorvel::testing::TempDir start{"qv-dialog"};
  // The name has a space and non-ASCII characters, so the path must survive the trip through GTK
  // unchanged.
  std::filesystem::create_directories(start / "目标 folder");
  DialogsGtk dialogs;
  std::atomic<bool> done{false};
  std::optional<std::expected<std::optional<std::filesystem::path>, std::string>> answer;
  std::jthread worker([&] {
    answer = dialogs.pick_folder({"Select directory", start / "目标 folder"});
    done = true;
  });
  GtkFileChooserDialog* chooser = nullptr;
  ASSERT_TRUE(pump_main_loop_until(
      [&] { return (chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gchar* folder = nullptr;
  // Waits until the dialog has a current folder, because the response below relies on it.
  pump_main_loop_until([&] { return (folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser))); });
  ASSERT_NE(folder, nullptr);
  g_free(folder);
  // Accepting with nothing selected chooses the folder the dialog shows: the start folder.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_main_loop_until([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value()) << answer->error();
  // Compares the full path, so an answer naming the parent directory would fail.
  EXPECT_EQ(answer->value(), std::optional<std::filesystem::path>(start / "目标 folder"));
}

}  // namespace
}  // namespace quorvel::platform::gtk
