#pragma once
// Script sources on the user's disk: plain text and Word documents read as text, the file
// picker offered for them, and the import of such a file straight into a project's episodes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.hpp"
#include "projects/messages.hpp"
#include "projects/project_paths.hpp"
#include "projects/script_split.hpp"

namespace quorvel::projects {

// At most this much is read from a script source: the bytes of a text file, or the unpacked
// main part of a Word document (a small archive can unpack to gigabytes). A novel is a few MiB.
inline constexpr std::uint64_t kScriptSourceMaxBytes = std::uint64_t{64} << 20;

// The text of a .docx (its main document part), or of any other file read as UTF-8 with
// invalid sequences replaced; a legacy .doc is refused, and so is a source beyond `max_bytes`.
TextResult<std::string> read_script_source_file(std::string_view path_text,
                                                std::uint64_t max_bytes = kScriptSourceMaxBytes);

// The text of an Office Open XML document's main part: paragraph ends become line feeds, tags
// are removed and the five predefined entities decoded, in one streaming pass. A main part that
// unpacks to more than `max_bytes` is refused before more of it is read.
TextResult<std::string> extract_word_document_text(const fs::path& path,
                                                   std::uint64_t max_bytes = kScriptSourceMaxBytes);

// The streaming transformation behind extract_word_document_text, for any XML text fed in pieces.
class WordXmlText {
 public:
  void feed(std::string_view chunk);
  // Flushes what is held back (an unclosed "<" stays as text) and returns the text.
  std::string finish();

 private:
  void on_stage_b(char c);  // tag removal
  void on_stage_c(char c);  // entity decoding
  std::string pending_a_;   // a possible "</w:p>" being matched
  bool in_tag_ = false;
  std::string tag_;        // an open tag's text, "<" included
  std::string pending_c_;  // a possible entity reference being matched
  std::string out_;
};

std::vector<std::string> normalize_dialog_extensions(const std::optional<std::vector<std::string>>& extensions);
std::string script_filter_label(std::string_view title, const std::optional<std::string>& filter_label);
// The open-file dialog with the script filters.
platform::PickFileRequest script_source_dialog_request(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& filter_label,
                                                       const std::optional<std::vector<std::string>>& extensions);
// The chosen path as text, or nullopt when cancelled.
TextResult<std::optional<std::string>> select_script_source_file(
    platform::Dialogs& dialogs, const std::optional<std::string>& title, const std::optional<std::string>& filter_label,
    const std::optional<std::vector<std::string>>& extensions);

// Reads the file before anything in the project changes, then saves it with the default budget.
TextResult<ScriptSaveResult> import_project_script_file(const StorageLocation& location, std::string_view project_id,
                                                        std::string_view source_file_path, bool append,
                                                        const std::optional<std::string>& ui_language);

}  // namespace quorvel::projects
