#pragma once
// Facts about the running process.
#include <filesystem>
#include <optional>

namespace quorvel::platform {

// The running executable's absolute path (/proc/self/exe), nullopt when it cannot be read.
std::optional<std::filesystem::path> executable_path();

// The current working directory, nullopt when it cannot be obtained.
std::optional<std::filesystem::path> current_directory();

}  // namespace quorvel::platform
