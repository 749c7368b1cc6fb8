#pragma once
// The directories on disk are the list of projects: load_projects finds every project
// directory, reads it, keeps ids unique and returns the records in a fixed order.
#include <vector>

#include "projects/messages.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {

// The roots scanned, in order: the projects root; the "projects" folder inside a storage
// directory that is itself named projects; the "projects" folder beside the program when the
// settings name no storage directory. Roots that do not exist are left out.
std::vector<fs::path> project_roots(const StorageLocation& location);

// Reads every project of every root. A folder reached twice (a link, a second root) is listed
// once; a second folder carrying an id that another folder gave first (a copy made by hand) is
// listed too, with a new code written into its configuration. Does not create the projects root.
TextResult<std::vector<Project>> load_projects(const StorageLocation& location);

// Stable: createdAt descending, then projectName, then id ascending, all byte by byte.
void sort_projects(std::vector<Project>& projects);

}  // namespace quorvel::projects
