#pragma once
// What a killed change can leave behind: hidden temp files beside their targets, a hidden
// half-built project folder in the projects root, a multi-file change with its journal. Temp
// files younger than a day may belong to a write still running, so only older ones are swept.
#include <chrono>
#include <filesystem>

namespace quorvel::projects {

inline constexpr std::chrono::hours kStaleTempAge{24};

// Finishes every interrupted multi-file change in the project's tree and removes the store's
// temp files older than kStaleTempAge. Links are not followed. Run when a project is opened.
void sweep_project_leftovers(const std::filesystem::path& project_dir);

// Removes temp files and half-built project folders (hidden temp names) older than
// kStaleTempAge from the projects root itself.
void sweep_projects_root_leftovers(const std::filesystem::path& root);

}  // namespace quorvel::projects
