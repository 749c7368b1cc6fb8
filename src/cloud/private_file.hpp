#pragma once
// Whole-file writes for files that hold secrets: readable and writable by the owner alone from
// the moment they exist, and replaced atomically like every other file of the program.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace quorvel::cloud {

// Creates missing parents, writes a 0600 temporary file beside the target, flushes it to disk,
// then renames it over the target. On failure the previous file stays whole.
VoidResult write_private_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvel::cloud
