#pragma once
// Reading and writing files whole: the loops every reader and writer shares (a short write or an
// interrupted call goes on) and the temp-then-rename replacement, so a reader or a crash sees the
// old content or the new, never a part. Plain POSIX calls: a directory in a file's place is an
// error code (EISDIR), never an exception from a stream buffer.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel {

// The whole file as bytes (`out` is replaced).
std::error_code read_file_bytes(const std::filesystem::path& path, std::string& out);

// Writes every byte to the descriptor.
std::error_code write_all_fd(int fd, std::string_view bytes);

// Flushes the file to disk, then closes the descriptor (gone either way; close can report a
// deferred write error, which counts).
std::error_code sync_and_close(int fd);

struct ReplaceFailure {
  enum class Step { CreateTemp, WriteTemp, Rename };
  Step step;
  std::error_code error;
};

// Creates `temp` exclusively with `mode` (never writing into another writer's file), writes the
// bytes, flushes and closes it and renames it over `target`; a symbolic link at the target is
// replaced, never followed. On failure the temp file is removed. `temp` must lie beside the
// target, so the rename stays on one file system.
std::expected<void, ReplaceFailure> replace_file_via(const std::filesystem::path& temp,
                                                     const std::filesystem::path& target, std::string_view bytes,
                                                     mode_t mode = 0666);

}  // namespace quorvel
