#pragma once
// Native dialogs: message boxes and file/folder pickers. The shell's implementation draws them;
// library code only says what to ask and reads the answer.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::platform {

struct PickFolderRequest {
  std::string title;
  // Where the dialog opens; nullopt leaves it to the system.
  std::optional<std::filesystem::path> start_dir;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct PickFileRequest {
  std::string title;
  std::optional<std::filesystem::path> start_dir;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

// What buttons left to the system say: OK and Cancel, or Yes and No.
enum class MessageWording { OkCancel, YesNo };

struct MessageBoxRequest {
  MessageKind kind = MessageKind::Info;
  std::string title;
  std::string text;
  // Labels of the confirming and cancelling buttons; nullopt gives the system's default
  // single button (no cancel button at all when cancel_label is nullopt too). An empty label
  // is the system's own word for that button.
  std::optional<std::string> confirm_label;
  std::optional<std::string> cancel_label;
  // A third button between the two that answers "no" (a yes/no/cancel box).
  std::optional<std::string> deny_label = std::nullopt;
  MessageWording wording = MessageWording::OkCancel;
};

// The button a box was closed with; closing it any other way is Cancel.
enum class MessageChoice { Confirm, Deny, Cancel };

// Several paths at once; nullopt: the user cancelled. A pick that answers never holds an empty list.
using PathsAnswer = std::expected<std::optional<std::vector<std::filesystem::path>>, std::string>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Blocks until the dialog closes. nullopt: the user cancelled, which is an answer, not an
  // error. The error text says why the chosen entry could not be turned into a path.
  virtual std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(
      const PickFolderRequest& request) = 0;
  virtual std::expected<std::optional<std::filesystem::path>, std::string> pick_file(
      const PickFileRequest& request) = 0;
  // A file picker in which the user may choose several files. A seam without one asks through
  // pick_file, so the answer holds the one file chosen. An error means one of the chosen entries
  // could not be turned into a path: the whole pick fails, never a part of it silently.
  virtual PathsAnswer pick_files(const PickFileRequest& request) {
    auto picked = pick_file(request);
    if (!picked) return std::unexpected(std::move(picked).error());
    if (!*picked) return std::optional<std::vector<std::filesystem::path>>();
    return std::optional<std::vector<std::filesystem::path>>(std::vector{std::move(**picked)});
  }
  // Blocks until the box closes; true only when the confirming button was pressed.
  virtual bool show_message(const MessageBoxRequest& request) = 0;
  // The same for a box that may have a deny button. A seam that draws no third button answers
  // through show_message, with Confirm or Cancel.
  virtual MessageChoice choose_message(const MessageBoxRequest& request) {
    return show_message(request) ? MessageChoice::Confirm : MessageChoice::Cancel;
  }
};

}  // namespace quorvel::platform
