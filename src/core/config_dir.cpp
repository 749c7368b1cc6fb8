/*
 * Decides where the program keeps its configuration and logs, and moves data from older
 * directories to the current place. The resolver picks a base folder from the environment or the
 * known folders, appends the profile's namespace and, for one channel, looks for legacy data to
 * migrate. If the migration does not succeed, the legacy directory itself is used. app_config_dir
 * caches the outcome for the run, while an override set at runtime takes precedence. Log paths use
 * the separately recorded directory or work one out without migrating.
 */
#include "core/config_dir.hpp"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "core/log.hpp"
#include "platform/process_info.hpp"

namespace quorvel {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::config";

// Unicode White_Space, as trimmed from environment values. The input is valid UTF-8 (the
// Environment seam refuses anything else).
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Sequence length read from the lead byte alone: 0xE3 has the high bits 1110, so it starts three
// bytes. It relies on valid UTF-8, as a stray continuation byte would count as four.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0U) == 0xC0U) return 2;
  if ((lead & 0xF0U) == 0xE0U) return 3;
  return 4;
}

// The mask strips the length bits of the lead byte, and each continuation byte adds six bits. For
// E3 80 80 that is 3, then 192, then 12288, which is U+3000, the ideographic space.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t len) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (len == 1) return lead;
  const unsigned mask = len == 2 ? 0x1FU : (len == 3 ? 0x0FU : 0x07U);
  char32_t cp = lead & mask;
  for (std::size_t k = 1; k < len && pos + k < text.size(); ++k) {
    cp = (cp << 6U) | (static_cast<unsigned char>(text[pos + k]) & 0x3FU);
  }
  return cp;
}

// Trims whole code points from both ends. The backward pass steps over continuation bytes to the
// lead byte before decoding; testing single bytes would miss multi-byte spaces or cut a character
// in half. The result is a view into the argument.
std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = utf8_length(static_cast<unsigned char>(text[begin]));
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) --start;
    if (!is_unicode_space(decode_at(text, start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// The trimmed value of a variable that is set, valid text and not blank.
std::optional<std::string> non_blank_env(const platform::Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (!value) return std::nullopt;
  const auto trimmed = trim_unicode(*value);
  if (trimmed.empty()) return std::nullopt;
  // Copied into a string because the trimmed view points into the local value.
  return std::string(trimmed);
}

// Does not throw: a path whose status cannot be read counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

// A root has no parent (std::filesystem would call "/" its own parent).
std::optional<fs::path> parent_of(const fs::path& path) {
  if (path.relative_path().empty()) return std::nullopt;
  return path.parent_path();
}

// Path elements with repeated and trailing separators and inner "." dropped, so that "a//b/"
// and "a/./b" name the same directory as "a/b". Letter case and ".." are kept as they are.
std::vector<std::string> normal_components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& element : path) {
    const auto& text = element.native();
    if (text.empty()) continue;
    // Only an inner "." is dropped. A leading one is kept, so "./a" and "a" count as different.
    if (text == "." && !out.empty()) continue;
    out.push_back(text);
  }
  return out;
}

bool same_components(const fs::path& a, const fs::path& b) { return normal_components(a) == normal_components(b); }

// rename(2) first; across file systems a copy followed by removing the source.
std::error_code move_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  // Success and every error except a cross-device one end here; copying is tried only when the
  // rename fails because the two paths lie on different file systems.
  if (ec != std::errc::cross_device_link) return ec;

  std::error_code copy_ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copy_ec);
  if (copy_ec) {
    // The target did not exist before: whatever is there now is our partial copy.
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return copy_ec;
  }
  std::error_code remove_ec;
  fs::remove_all(from, remove_ec);
  if (remove_ec) {
    // The data is whole at the target; only a leftover of the source remains.
    log::warn(kLogTarget, "Copied {} to {} but could not remove the source: {}", from.string(), to.string(),
              remove_ec.message());
  }
  // Success even if the source could not be removed, because callers need to know whether the
  // target is complete. Reporting an error here would make them treat the move as undone.
  return {};
}

// Puts back entries moved out of the legacy directory, newest first.
void restore_moved_entries(const std::vector<std::pair<fs::path, fs::path>>& moved) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    const auto& [source, target] = *it;
    if (auto ec = move_path(target, source)) {
      log::warn(kLogTarget, "Failed to restore legacy app config entry from {} to {}: {}", target.string(),
                source.string(), ec.message());
    }
  }
}

std::shared_mutex g_override_mutex;
std::optional<fs::path> g_override;  // guarded by g_override_mutex

std::mutex g_resolved_mutex;
std::optional<fs::path> g_resolved;  // guarded by g_resolved_mutex; set once

}  // namespace

// The test home wins over the real profile, and the current directory is the last resort, so a
// path always comes back.
fs::path resolve_home_dir(const platform::Environment& env, const platform::KnownFolders& folders) {
  if (auto test_home = non_blank_env(env, "QUORVEL_TEST_HOME")) return fs::path(*test_home);
  if (auto profile = folders.profile()) return *profile;
  log::warn(kLogTarget, "无法获取用户主目录，回退到当前目录");
  return fs::path(".");
}

// One of the four names is enough. A directory that exists but holds none of them does not count
// as having data, so it does not stop a migration.
bool config_dir_has_app_data(const fs::path& dir, const DistributionProfile& profile) {
  for (std::string_view name : {std::string_view(profile.databaseFile), std::string_view(profile.authFile),
                                std::string_view("settings.json"), std::string_view("assets")}) {
    if (path_exists(dir / name)) return true;
  }
  return false;
}

bool config_dir_has_app_data(const fs::path& dir) { return config_dir_has_app_data(dir, distribution_profile()); }

std::optional<fs::path> find_legacy_config_dir(std::span<const fs::path> candidates, const fs::path& target,
                                               const DistributionProfile& profile) {
  for (const auto& candidate : candidates) {
    // A candidate that is the target itself must be skipped, or the migration would try to move a
    // directory onto itself. The comparison is on path text and does not follow links.
    if (same_components(candidate, target)) continue;
    if (config_dir_has_app_data(candidate, profile)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_legacy_config_dir(std::span<const fs::path> candidates, const fs::path& target) {
  return find_legacy_config_dir(candidates, target, distribution_profile());
}

// Returns true only when something was moved; on false the caller keeps using the legacy
// directory. A missing target lets the whole directory move in one step. An existing target is
// merged entry by entry, and entries already there are never overwritten.
bool migrate_legacy_config_dir(const fs::path& legacy, const fs::path& target) {
  if (!path_exists(legacy)) return false;

  if (!path_exists(target)) {
    const auto parent = target.parent_path();
    std::error_code ec;
    // A rename does not create missing parent directories, so they have to exist before the move.
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
      log::warn(kLogTarget, "Failed to create config parent directory {}: {}", parent.string(), ec.message());
      return false;
    }
    if (auto move_ec = move_path(legacy, target)) {
      log::warn(kLogTarget, "Failed to migrate legacy app config directory from {} to {}: {}", legacy.string(),
                target.string(), move_ec.message());
      return false;
    }
    log::info(kLogTarget, "Migrated legacy app config directory from {} to {}", legacy.string(), target.string());
    return true;
  }

  std::error_code ec;
  fs::directory_iterator it(legacy, ec);
  if (ec) {
    log::warn(kLogTarget, "Failed to read legacy app config directory {}: {}", legacy.string(), ec.message());
    return false;
  }
  // Listed first, moved after: renaming while iterating could make the listing skip entries.
  std::vector<fs::path> entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());

  std::vector<std::pair<fs::path, fs::path>> moved;
  for (const auto& entry : entries) {
    const auto destination = target / entry.filename();
    if (path_exists(destination)) {
      log::warn(kLogTarget, "Skipping legacy app config entry because target exists: {}", destination.string());
      continue;
    }
    if (auto move_ec = move_path(entry, destination)) {
      log::warn(kLogTarget, "Failed to migrate legacy app config entry from {} to {}: {}", entry.string(),
                destination.string(), move_ec.message());
      // Half the data here and half there would leave neither directory usable.
      restore_moved_entries(moved);
      return false;
    }
    // Recorded only after its move succeeded, so a rollback touches nothing but entries that
    // really changed place.
    moved.emplace_back(entry, destination);
  }
  // Nothing moved, either because the legacy directory had no entries or because each one already
  // existed at the target.
  if (moved.empty()) return false;

  std::error_code remove_ec;
  fs::remove(legacy, remove_ec);  // only succeeds when nothing was left behind
  if (remove_ec) {
    log::warn(kLogTarget, "Failed to remove empty legacy app config directory {}: {}", legacy.string(),
              remove_ec.message());
  }
  return true;
}

// The base is the test home's ".config", else the roaming folder, else the home's ".config"; the
// profile's namespace is appended to it. May move files on disk, so it is more than a lookup.
fs::path resolve_app_config_dir(const platform::Environment& env, const platform::KnownFolders& folders,
                                const DistributionProfile& profile) {
  fs::path base;
  if (non_blank_env(env, "QUORVEL_TEST_HOME")) {
    base = resolve_home_dir(env, folders) / ".config";
  } else if (auto roaming = folders.roaming_app_data()) {
    base = *roaming;
  } else {
    base = resolve_home_dir(env, folders) / ".config";
  }
  const fs::path target = base / profile.dataNamespace;

  if (profile.channel != "cn") return target;
  // Data at the target settles the matter: legacy directories are then not examined, which makes
  // later runs skip the migration.
  if (config_dir_has_app_data(target, profile)) return target;

  // Order matters, as the first candidate with app data is chosen and the other is left alone.
  std::vector<fs::path> candidates{resolve_home_dir(env, folders) / ".config" / "QuorVel"};
  if (auto home = non_blank_env(env, "HOME")) candidates.push_back(fs::path(*home) / ".quorvel");

  auto legacy = find_legacy_config_dir(candidates, target, profile);
  if (!legacy) return target;
  if (migrate_legacy_config_dir(*legacy, target)) return target;
  log::warn(kLogTarget, "Detected legacy app data at {}, but migration to {} failed; using legacy path",
            legacy->string(), target.string());
  return *legacy;
}

fs::path resolve_app_config_dir(const platform::Environment& env, const platform::KnownFolders& folders) {
  return resolve_app_config_dir(env, folders, distribution_profile());
}

fs::path app_config_dir() {
  // Checked on every call and ahead of the cached value, so an override works even after the first
  // resolution, and clearing it brings the cached directory back. While one is set, no resolution
  // or migration is started from here.
  if (auto dir = config_dir_override()) return *dir;
  // Resolved once: the legacy check and any move of a legacy directory happen at most once per
  // run, and concurrent first callers wait for that one resolution.
  static const fs::path resolved =
      resolve_app_config_dir(platform::system_environment(), platform::system_known_folders());
  return resolved;
}

void set_config_dir_override(std::optional<fs::path> dir) {
  std::unique_lock lock(g_override_mutex);
  g_override = std::move(dir);
}

std::optional<fs::path> config_dir_override() {
  std::shared_lock lock(g_override_mutex);
  // Returns a copy made under the lock, so the caller can use it while another thread sets a new
  // override.
  return g_override;
}

void set_resolved_config_dir(const fs::path& dir) {
  std::scoped_lock lock(g_resolved_mutex);
  // The first directory recorded stays for the whole run; later calls are ignored, so log paths do
  // not change midway.
  if (!g_resolved) g_resolved = dir;
}

// Until a directory has been recorded, this works out the same default location as the resolver
// but without the legacy check, so asking for a log path never moves files. The runtime override
// is not consulted.
fs::path log_base_dir(const platform::Environment& env, const platform::KnownFolders& folders) {
  {
    std::scoped_lock lock(g_resolved_mutex);
    if (g_resolved) return *g_resolved;
  }
  const auto& ns = distribution_profile().dataNamespace;
  if (auto test_home = non_blank_env(env, "QUORVEL_TEST_HOME")) return fs::path(*test_home) / ".config" / ns;
  if (auto roaming = folders.roaming_app_data()) return *roaming / ns;
  return folders.profile().value_or(fs::path(".")) / ".config" / ns;
}

fs::path logs_dir() { return log_base_dir() / "logs"; }

fs::path crash_log_path() { return log_base_dir() / "crash.log"; }

// Listed in order: the config directory, the executable's directory, the one above it and the
// current directory. For "/opt/app/bin/x" the middle two are "/opt/app/bin" and "/opt/app". Places
// that cannot be determined are left out, and repeated ones are not merged.
std::vector<fs::path> resource_search_dirs() {
  std::vector<fs::path> dirs{app_config_dir()};
  if (auto exe = platform::executable_path()) {
    if (auto exe_dir = parent_of(*exe)) {
      dirs.push_back(*exe_dir);
      if (auto above = parent_of(*exe_dir)) dirs.push_back(*above);
    }
  }
  if (auto cwd = platform::current_directory()) dirs.push_back(*cwd);
  return dirs;
}

}  // namespace quorvel
