#pragma once
// How long one file or folder name may be: a matter of the file system that would hold it.
#include <filesystem>

namespace quorvel::platform {

// Whether `name` (one component, no separator) is short enough to be a name inside the folder
// `dir`, as the file system holding `dir` counts: Linux counts the bytes of the name (NAME_MAX of
// that file system, 255 on ext4), Windows its UTF-16 code units (255). When the system cannot
// tell (`dir` is not there yet), the platform's usual limit applies.
bool is_file_name_length_allowed(const std::filesystem::path& dir, const std::filesystem::path& name);

}  // namespace quorvel::platform
