#include "core/damaged_file.hpp"

#include <chrono>
#include <ctime>
#include <fmt/format.h>
#include <optional>
#include <string>

#include "core/whole_file.hpp"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

// The name the copies of `path` share before their time ("settings.damaged-").
std::string damaged_copy_prefix(const fs::path& path) { return path.stem().native() + ".damaged-"; }

std::string local_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// A copy made earlier that holds exactly these bytes.
std::optional<fs::path> earlier_copy_of(const fs::path& path, const std::string& bytes) {
  const std::string prefix = damaged_copy_prefix(path);
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with(prefix)) continue;
    std::string kept;
    if (!read_file_bytes(it->path(), kept) && kept == bytes) return it->path();
  }
  return std::nullopt;
}

fs::path free_name(const fs::path& path) {
  const std::string base = damaged_copy_prefix(path) + local_stamp();
  const std::string ext = path.extension().native();
  fs::path candidate = path.parent_path() / (base + ext);
  std::error_code ec;
  for (int n = 2; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++n) {
    candidate = path.parent_path() / fmt::format("{}-{}{}", base, n, ext);
  }
  return candidate;
}

}  // namespace

std::expected<KeptFile, std::error_code> keep_damaged_file(const fs::path& path) {
  std::string bytes;
  const std::error_code read_error = read_file_bytes(path, bytes);
  if (!read_error) {
    if (auto earlier = earlier_copy_of(path, bytes)) return KeptFile{*earlier, false};
    const fs::path target = free_name(path);
    const fs::path temp = target.parent_path() / ("." + target.filename().native() + ".tmp");
    auto copied = replace_file_via(temp, target, bytes);
    if (!copied) return std::unexpected(copied.error().error);
    return KeptFile{target, true};
  }
  // A file whose bytes cannot be read (no access, a link that leads nowhere readable) is moved
  // aside whole, as it is. Anything else in its place (a folder) is no damaged file: nothing is
  // kept and nothing may write there.
  std::error_code ec;
  const auto type = fs::symlink_status(path, ec).type();
  if (type != fs::file_type::regular && type != fs::file_type::symlink) {
    return std::unexpected(ec ? ec : read_error);
  }
  const fs::path target = free_name(path);
  fs::rename(path, target, ec);
  if (ec) return std::unexpected(ec);
  return KeptFile{target, true};
}

}  // namespace quorvel
