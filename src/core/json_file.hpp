#pragma once
// Every JSON file of the program is read and written through these. Writes replace the target
// whole: a reader sees the old content or the new, never a mix.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel {

// config.file_missing only when there is no such entry (a dangling link included); Io when the
// path's status cannot be read otherwise (a link loop, no access on the way), on a read failure
// or on text that is not UTF-8; Json when the text does not parse (duplicate keys refused unless
// asked otherwise).
Result<Json> read_json_file(const std::filesystem::path& path, DuplicateKeys duplicates = DuplicateKeys::Refuse);

// Pretty JSON (two-space indentation) through atomic_write_file; creates missing parents.
VoidResult write_json_file(const std::filesystem::path& path, const Json& value);

// Temp file beside the target, flushed to disk and closed, then renamed over the target.
VoidResult atomic_write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvel
