#pragma once
// Message boxes and file/folder pickers drawn by GTK. Each call blocks its caller until the user
// answers; from a worker the dialog runs on the main thread while the worker waits, and on the
// main thread itself (setup) a nested loop keeps the program responsive meanwhile.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.hpp"

namespace quorvel::platform::gtk {

// A button of a message box, in display order (left to right). label is in GTK's mnemonic form.
struct MessageButton {
  std::string label;
  MessageChoice choice = MessageChoice::Cancel;
};

// The system's words for buttons a request leaves unlabelled, in mnemonic form (the toolkit's
// translations of "_OK", "_Cancel", "_Yes", "_No").
struct ButtonWords {
  std::string ok = "_OK";
  std::string cancel = "_Cancel";
  std::string yes = "_Yes";
  std::string no = "_No";
};
ButtonWords system_button_words();

// The buttons for a request: the cancelling one (when there is one), the denying one (when there
// is one), then the confirming one.
std::vector<MessageButton> message_buttons(const MessageBoxRequest& request, const ButtonWords& words);

// A literal label in mnemonic form: underscores are text, not access keys.
std::string escape_mnemonic(std::string_view label);

// A glob matching "*.<extension>" in any letter case ("docx" -> "*.[dD][oO][cC][xX]"); glob
// characters in the extension match only themselves.
std::string extension_glob(std::string_view extension);

struct FilterPatterns {
  std::string name;
  std::vector<std::string> globs;
};
// The pickers' filters in order; a filter without extensions would show nothing and is left out.
std::vector<FilterPatterns> filter_patterns(const std::vector<FileFilter>& filters);

class DialogsGtk final : public Dialogs {
 public:
  std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(
      const PickFolderRequest& request) override;
  std::expected<std::optional<std::filesystem::path>, std::string> pick_file(const PickFileRequest& request) override;
  PathsAnswer pick_files(const PickFileRequest& request) override;
  bool show_message(const MessageBoxRequest& request) override;
  MessageChoice choose_message(const MessageBoxRequest& request) override;
};

}  // namespace quorvel::platform::gtk
