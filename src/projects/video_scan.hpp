#pragma once
// Every video file in a folder of the user's disk and its sub-folders, as sorted path texts.
#include <string>
#include <string_view>
#include <vector>

#include "projects/messages.hpp"

namespace quorvel::projects {

// mp4, mov, m4v, mkv, avi, webm, wmv, flv, mpeg, mpg in any ASCII letter case.
bool is_video_file_name(std::string_view name);

// Walks depth first, links followed; a folder link back into a folder being walked is skipped,
// so a cycle of links ends. Sorted by the case-insensitive name order.
TextResult<std::vector<std::string>> scan_video_folder(std::string_view folder);

// The command: an empty or blank text answers an empty list without touching the disk.
TextResult<std::vector<std::string>> scan_local_video_files(std::string_view directory_path);

}  // namespace quorvel::projects
