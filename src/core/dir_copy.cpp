/*
 * Copies a directory tree by recursion and stops at the first error, leaving what was already
 * copied in place.
 */
#include "core/dir_copy.hpp"

namespace quorvel {

namespace fs = std::filesystem;

std::error_code copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return ec;
  fs::directory_iterator it(source, ec);
  if (ec) return ec;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return ec;
    const auto& entry = *it;
    const auto destination = target / entry.path().filename();
    const auto own = entry.symlink_status(ec);
    if (ec) return ec;
    if (own.type() == fs::file_type::directory) {
      if (auto failed = copy_dir_recursive(entry.path(), destination)) return failed;
      continue;
    }
    if (own.type() == fs::file_type::symlink) {
      const auto pointed = fs::status(entry.path(), ec);
      if (ec || pointed.type() != fs::file_type::regular) {
        ec.clear();
        // copy_symlink fails when its destination exists, so an old entry goes first; a failed
        // removal is dropped here because the copy then fails itself.
        fs::remove(destination, ec);
        ec.clear();
        fs::copy_symlink(entry.path(), destination, ec);
        if (ec) return ec;
        continue;
      }
    }
    fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing, ec);
    if (ec) return ec;
  }
  // A failed increment makes the iterator equal to end, so the loop stops and its error is
  // returned here.
  return ec;
}

}  // namespace quorvel
