#pragma once
// Opens links and paths through GIO with the desktop's default handler. The address or file URI
// is handed to the handler as one argument; no shell is involved, and nothing local is ever
// executed: an executable file or a launcher (.desktop) file is shown in its folder instead.
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/opener.hpp"

namespace quorvel::platform::gtk {

// Links: only web (http, https), mail (mailto) and phone (tel) addresses leave the program.
// Returns the address to launch (unchanged) or the reason for refusing it.
std::expected<std::string, std::string> check_web_url(std::string_view url);

// What is known about a local path when it is about to be opened (links followed).
struct PathFacts {
  enum class Kind { Directory, RegularFile, Other };
  Kind kind = Kind::RegularFile;
  bool executable = false;        // any execute bit set
  bool runnable_content = false;  // its content type is one a handler may run (is_runnable_content_type)
};

enum class PathOpening {
  OpenItself,            // folders and ordinary documents go to their default handler
  ShowContainingFolder,  // the handler would run it (program, script, launcher) or block on it
};

// The decision for an existing path; file_names are its last component and, for a link, the
// last component of what it points to.
PathOpening decide_path_opening(const PathFacts& facts, std::initializer_list<std::string_view> file_names);

// Content types whose default handler may run the file instead of showing it: launchers,
// native and Windows programs, installers, shell scripts, AppImages. Deliberately narrower
// than "can be executable", which takes in every text file.
bool is_runnable_content_type(std::string_view content_type);

class GioOpener final : public Opener {
 public:
  // Both block only until the desktop has accepted the request; callable from any thread.
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
};

}  // namespace quorvel::platform::gtk
