#pragma once
// Renaming a project writes its configuration with the new name and then moves its folder; a
// kill between the two would leave a folder whose name and configuration disagree. So the
// rename is journaled first: a small file in the projects root names the project's id, the
// folder it leaves and the name it takes, and goes once the folder has moved. The next listing
// or open finishes a journaled rename that can still be finished exactly as written, and drops
// any other journal. Nothing that was not journaled here is ever moved: a folder the user named
// otherwise than its configuration (a copy, a backup) stays as it is.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "projects/messages.hpp"

namespace quorvel::projects {

// Hidden, and a file: the listing never takes it for a project, and a storage move leaves it.
inline constexpr std::string_view kRenameJournalName = ".pending_project_rename.json";

struct ProjectRename {
  std::string id;              // the project's id, as its configuration gives it
  std::filesystem::path from;  // the project folder before the rename
  std::string to;              // the folder name it takes, inside the root that holds the journal
};

// Written whole in one atomic step into `root` (the target's projects root), before the
// configuration takes the new name. One rename at a time: a pending one is finished first.
TextVoid write_rename_journal(const std::filesystem::path& root, const ProjectRename& rename);

// After the folder moved, or when the rename was given up and the configuration put back.
void remove_rename_journal(const std::filesystem::path& root);

bool has_pending_rename(const std::filesystem::path& root);

// Finishes the rename journaled in `root`, if any, when it still stands as written: the source
// is a plain folder directly inside one of `source_roots`, its configuration carries the
// journaled id and the new name, and nothing is at the target. Otherwise (a journal torn or not
// ours included) the journal is dropped and nothing moves. A rename that fails for another
// reason keeps its journal for the next try. A journal whose bytes cannot be read (no access, a
// link loop, a folder in its place) is kept and is the error, naming it, until it can be read.
// The caller runs renames one at a time.
TextVoid finish_pending_rename(const std::filesystem::path& root, std::span<const std::filesystem::path> source_roots);

}  // namespace quorvel::projects
