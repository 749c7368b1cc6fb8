#pragma once
// The local-file responder behind the asset scheme: which files a page may read, and the
// answer (whole file or an HTTP byte range, for video seeking).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

namespace fs = std::filesystem;

// The directories whose files pages may read: the project storage roots and the configuration
// directory's assets/, logs/ and tools/. Asked on every request, so a storage root the user
// changes takes effect at once.
using AllowedRoots = std::function<std::vector<fs::path>()>;

// Why a path is not served: it lies outside the scope (403), or something on the way to it does
// not exist (404).
enum class ScopeRefusal { Outside, Missing };

class FileScope {
 public:
  explicit FileScope(AllowedRoots roots);
  // A path the user picked through a dialog in this run (a file, or a folder and everything in it).
  void allow_picked(const fs::path& path);
  // The real path of an existing file or folder when it lies inside the scope. The real path has
  // every link followed and every "." and ".." applied by the file system, in order, before the
  // check; a path with a missing component is never resolved lexically (a ".." after a missing
  // folder would otherwise step over a link that leads out of a root). Missing is answered only
  // for paths that would lie inside the scope, so a page learns nothing of files elsewhere.
  std::expected<fs::path, ScopeRefusal> resolve(const fs::path& requested) const;

 private:
  bool inside(const fs::path& resolved) const;
  AllowedRoots roots_;
  mutable std::mutex mutex_;
  std::vector<fs::path> picked_;  // guarded by mutex_, resolved
};

// The standard roots under a configuration directory: assets/, logs/ and tools/.
std::vector<fs::path> config_dir_roots(const fs::path& config_dir);

// True when `path` is `root` or lies below it (both already resolved).
bool is_within(const fs::path& path, const fs::path& root);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
// One range of a "Range: bytes=..." header against a file of `size` bytes. nullopt when the
// header is not a single byte range we understand (then the whole file is sent); an error when
// the range cannot be satisfied (416).
std::expected<std::optional<ByteRange>, std::monostate> parse_byte_range(std::string_view header, std::uint64_t size);

struct FileResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Range, Accept-Ranges
};

// The real path of a regular file under the scope, or the HTTP status to answer (403 outside,
// 404 missing). For front doors that stream the file themselves.
std::expected<fs::path, int> find_local_file(const FileScope& scope, const fs::path& requested);

// Reads the file (or the asked range) under the scope. 403 outside the scope, 404 missing, 416
// for an unsatisfiable range.
FileResponse respond_local_file(const FileScope& scope, const fs::path& requested, std::string_view range_header);

// The path inside an asset-scheme URL path: percent-decoded, leading "/" kept.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace quorvel::shell
