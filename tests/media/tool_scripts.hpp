#pragma once
// Small shell scripts that stand in for ffmpeg and ffprobe where a test needs a tool that
// misbehaves on purpose (fails, crashes, prints a given text).
#include <filesystem>
#include <string>
#include <string_view>

#include "fakes/temp_dir.hpp"

namespace quorvel::testing {

// Writes an executable /bin/sh script; `body` follows the shebang line.
inline std::filesystem::path write_tool_script(const std::filesystem::path& path, std::string_view body) {
  write_text(path, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  return path;
}

}  // namespace quorvel::testing
