#pragma once
// Reading and writing ordinary files inside a project: texts, bundles of listings and texts,
// moves, copies in from the machine, deletions. Every path goes through the project-relative
// path rules; every write, move, copy and delete stays inside the project directory.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "projects/messages.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {

struct ProjectFileBundle {
  std::map<std::string, std::vector<std::string>> filesByDirectory;
  std::map<std::string, std::string> textByPath;
};

Json serialize_project_file_bundle(const ProjectFileBundle& bundle);

// What a text write does with a ".json" file (any case) that is there and does not parse.
enum class DamagedJson {
  Refuse,          // the write fails naming the file; nothing is written
  KeepAndReplace,  // its bytes are kept beside it ("<stem>.damaged-<time>.json"), then it is written
};

TextResult<std::string> read_project_text(const Project& project, std::string_view relative_path);
// Creates missing parent folders and replaces the file atomically. A ".json" target that is there
// but is not JSON (blank counts as JSON, a leading byte-order mark is fine) is handled as
// `damaged` says; one that cannot be read is refused, naming it. Answers the project-relative
// path of the kept copy when one was made or found, else nothing.
TextResult<std::optional<std::string>> write_project_text(const Project& project, std::string_view relative_path,
                                                          std::string_view content,
                                                          DamagedJson damaged = DamagedJson::Refuse);
TextResult<ProjectFileBundle> read_file_bundle(const Project& project, const std::vector<std::string>& relative_dirs,
                                               const std::vector<std::string>& relative_paths);
// false when there is no source file; never replaces an existing target.
TextResult<bool> move_file_in_project(const Project& project, std::string_view source_relative,
                                      std::string_view target_relative);
// The new file's path as text.
TextResult<std::string> copy_local_file_into_project(const Project& project, std::string_view source_file_path,
                                                     std::string_view relative_path);
// The number of files deleted; missing ones are skipped.
TextResult<std::uint64_t> delete_files_in_project(const Project& project,
                                                  const std::vector<std::string>& relative_paths);

// The same, each after loading the projects and finding the one with the id.
TextResult<std::string> read_project_text_file(const StorageLocation& location, std::string_view project_id,
                                               std::string_view relative_path);
TextResult<std::optional<std::string>> write_project_text_file(const StorageLocation& location,
                                                               std::string_view project_id,
                                                               std::string_view relative_path, std::string_view content,
                                                               DamagedJson damaged = DamagedJson::Refuse);
TextResult<ProjectFileBundle> read_project_file_bundle(const StorageLocation& location, std::string_view project_id,
                                                       const std::vector<std::string>& relative_dirs,
                                                       const std::vector<std::string>& relative_paths);
TextResult<bool> move_project_file(const StorageLocation& location, std::string_view project_id,
                                   std::string_view source_relative, std::string_view target_relative);
TextResult<std::string> copy_local_file_to_project(const StorageLocation& location, std::string_view project_id,
                                                   std::string_view source_file_path, std::string_view relative_path);
TextResult<std::uint64_t> delete_project_files(const StorageLocation& location, std::string_view project_id,
                                               const std::vector<std::string>& relative_paths);

}  // namespace quorvel::projects
