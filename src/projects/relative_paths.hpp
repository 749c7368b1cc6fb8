#pragma once
// Paths that the front end names relative to a project directory, the listings of project
// folders, and the case-insensitive name order of every listing.
#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/messages.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {

// Trims the text, refuses empty, rooted, drive-lettered, ".." and control-character texts,
// ensures the project's folder tree, finishes an interrupted multi-file change of the folder
// it names, and joins the text to the project directory ("\" read as "/"). Nothing is required
// of the target; reads and listings use this.
TextResult<fs::path> resolve_project_path(const Project& project, std::string_view relative);

// resolve_project_path, and the target, with every symbolic link on the way resolved, must lie
// inside the project directory. Every write, move, copy, delete and download uses this.
TextResult<fs::path> resolve_project_write_path(const Project& project, std::string_view relative);

// Whether `path`, with every link resolved (a missing tail taken as written), lies inside `dir`.
bool resolves_inside(const fs::path& dir, const fs::path& path);

// The text after the last "." of a file name; none when there is no "." or the only one leads.
std::optional<std::string_view> file_extension(std::string_view name);

// The Unicode default lower-case mapping (full, with the final-sigma rule) of UTF-8 text.
std::string unicode_lower(std::string_view text);

// Lower-case forms compared byte by byte; the shorter prefix first.
std::strong_ordering compare_names_ignoring_case(std::string_view a, std::string_view b);
// Stable: names whose lower-case forms are equal keep their order.
void sort_names_ignoring_case(std::vector<std::string>& names);

// The names of the regular files (links followed) in a project folder, with an optional
// extension filter; a folder that does not exist gives an empty list.
TextResult<std::vector<std::string>> list_dir_files(const Project& project, std::string_view relative_dir,
                                                    const std::optional<std::string>& extension);
// The names of the sub-folders (links followed), hidden ones included.
TextResult<std::vector<std::string>> list_dir_directories(const Project& project, std::string_view relative_dir);

TextResult<std::vector<std::string>> list_project_files_by_id(const StorageLocation& location,
                                                              std::string_view project_id,
                                                              std::string_view relative_dir,
                                                              const std::optional<std::string>& extension);
TextResult<std::vector<std::string>> list_project_directories(const StorageLocation& location,
                                                              std::string_view project_id,
                                                              std::string_view relative_dir);

}  // namespace quorvel::projects
