#pragma once
// Moving the projects when the storage directory changes. The move is a copy: the old projects
// stay where they were. Every check runs before anything is copied.
//
// Each project is copied into a staging folder inside the new root and renamed into place
// whole, so a project in the new root is complete or absent, never half there. A journal in
// the staging folder names the source and the projects of the move until the caller settles
// it: finish_projects_move once the new root is in force, discard_projects_move when it will
// not be. What an interrupted move left in the new root is cleared by the next attempt from the
// same source instead of blocking it.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.hpp"

namespace quorvel::settings {

// Hidden, so the project list and the next move never take it for a project.
inline constexpr std::string_view kMoveStagingDirName = ".quorvel-move";
inline constexpr std::string_view kMoveJournalName = "move.json";

// Called before each step that changes the new root ("create-root", "journal", "clear:<name>",
// "copy:<name>", "sync", "place:<name>"); an error stops the move there, as a failure of that
// step would. A test seam for interrupting a move between any two steps; empty in the program.
using MoveStepHook = std::function<VoidResult(std::string_view step)>;

// true when at least one project directory was copied, false when there was nothing to copy
// (also when both roots are the same directory). Refusals are Localized errors whose texts tell
// the user what to do; other failures are Io errors, after which the new root is put back as it
// was. After true the journal stays until finish_projects_move or discard_projects_move.
Result<bool> migrate_projects_dir(const std::filesystem::path& old_root, const std::filesystem::path& new_root,
                                  const MoveStepHook& hook = {});

// The new root is in force: its staging folder and journal go, and what the move placed there
// becomes ordinary projects. A failure is only logged; the next start tries again.
void finish_projects_move(const std::filesystem::path& new_root);

// The move from old_root will not take effect: the projects it placed in new_root and its
// staging folder go. Does nothing when new_root's journal names another source.
void discard_projects_move(const std::filesystem::path& old_root, const std::filesystem::path& new_root);

// Component-wise equality of the paths as written.
bool same_path_as_written(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quorvel::settings
