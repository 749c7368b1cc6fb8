#pragma once
// The bytes of a file that could not be read as what it should hold (a hand edit, a torn copy),
// kept beside it under a name that says so before anything writes over it.
#include <expected>
#include <filesystem>
#include <system_error>

namespace quorvel {

struct KeptFile {
  std::filesystem::path path;  // where the bytes are now kept
  bool made_now = false;       // false: an earlier copy already held these very bytes
};

// "<stem>.damaged-<YYYYmmdd-HHMMSS>[-N]<ext>" beside the file. When a copy made before holds the
// same bytes, that one is answered and nothing is made. The bytes are copied (temp file, then
// rename, so a copy is never torn) and the file stays as it is; a regular file whose bytes cannot
// be read is moved aside whole instead. Fails when neither could be done (a folder in the file's
// place included): then nothing may write over the file.
std::expected<KeptFile, std::error_code> keep_damaged_file(const std::filesystem::path& path);

}  // namespace quorvel
