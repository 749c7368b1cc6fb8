/*
 * Decides whether a requested path may be read and builds an HTTP-style answer from it.
 * respond_local_file asks find_local_file, which asks FileScope::resolve for the real path and
 * maps a refusal to 403 or 404; from then on that resolved path is used, not the requested one.
 * The scope is the root callback's current answer plus the picked paths, and just the picked list
 * needs mutex_. parse_byte_range then chooses between the whole file, one slice and a 416.
 * percent_decode is a separate helper that turns URL text into a path before any of this.
 */
#include "shell/local_files.hpp"

#include <charconv>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/log.hpp"
#include "shell/assets.hpp"

namespace quorvel::shell {

namespace {

constexpr std::string_view kTarget = "quorvel_lib::shell::files";

// Resolves what exists and keeps the rest lexical: a root or a picked path that does not exist
// (yet) still gets its parents' links followed. For roots, picked paths and the wording of a
// refusal; never for a path that is read.
std::optional<fs::path> resolve_path(const fs::path& path) {
  // A relative path would be resolved against the process's working directory, so it is turned
  // down first.
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  auto resolved = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved.lexically_normal();
}

}  // namespace

FileScope::FileScope(AllowedRoots roots) : roots_(std::move(roots)) {}

void FileScope::allow_picked(const fs::path& path) {
  auto resolved = resolve_path(path);
  // A pick that is relative or cannot be resolved is dropped without an error, and the scope stays
  // as it was.
  if (!resolved) return;
  std::scoped_lock lock(mutex_);
  picked_.push_back(std::move(*resolved));
}

// Compares whole path components, not characters: root /data/a admits /data/a/x.png but not
// /data/ab, which a plain string prefix test would let through. A path equal to the root counts as
// within it.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool FileScope::inside(const fs::path& resolved) const {
  // The callback runs before mutex_ is taken, so it may take locks of its own or call
  // allow_picked. With no callback set, the picked paths alone make up the scope.
  std::vector<fs::path> allowed = roots_ ? roots_() : std::vector<fs::path>{};
  {
    std::scoped_lock lock(mutex_);
    allowed.insert(allowed.end(), picked_.begin(), picked_.end());
  }
  for (const auto& root : allowed) {
    // The path being checked has its links followed, so each root must be too; a root that is
    // itself a link would otherwise never match. A root that cannot be resolved is skipped.
    auto resolved_root = resolve_path(root);
    if (resolved_root && is_within(resolved, *resolved_root)) return true;
  }
  return false;
}

std::expected<fs::path, ScopeRefusal> FileScope::resolve(const fs::path& requested) const {
  if (!requested.is_absolute()) return std::unexpected(ScopeRefusal::Outside);
  std::error_code ec;
  // The file system walks the path as the open will: links followed, ".." taken from where
  // the walk really is.
  auto real = fs::canonical(requested, ec);
  if (ec) {
    // The lexical form serves just to choose the refusal; it is never returned to the caller.
    auto lexical = resolve_path(requested);
    return std::unexpected(lexical && inside(*lexical) ? ScopeRefusal::Missing : ScopeRefusal::Outside);
  }
  if (!inside(real)) return std::unexpected(ScopeRefusal::Outside);
  return real;
}

std::vector<fs::path> config_dir_roots(const fs::path& config_dir) {
  return {config_dir / "assets", config_dir / "logs", config_dir / "tools"};
}

std::expected<std::optional<ByteRange>, std::monostate> parse_byte_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return std::optional<ByteRange>();
  auto spec = header.substr(kPrefix.size());
  if (spec.find(',') != std::string_view::npos) return std::optional<ByteRange>();  // multi-range: whole file
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::optional<ByteRange>();
  auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: an empty string, "12x" or a value too large for 64 bits gives
    // nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  };
  const auto first_text = spec.substr(0, dash);
  const auto last_text = spec.substr(dash + 1);
  if (first_text.empty()) {  // suffix: the last N bytes
    auto count = number(last_text);
    if (!count) return std::optional<ByteRange>();
    if (*count == 0 || size == 0) return std::unexpected(std::monostate{});
    // For a 2000-byte file, "bytes=-500" gives 1500 to 1999, and "bytes=-5000" is capped to 0 to
    // 1999.
    const auto n = std::min(*count, size);
    return std::optional<ByteRange>(ByteRange{size - n, size - 1});
  }
  auto first = number(first_text);
  if (!first) return std::optional<ByteRange>();
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto parsed = number(last_text);
    // A backwards range such as "bytes=5-2" counts as not understood, so the whole file is sent
    // rather than a 416.
    if (!parsed || *parsed < *first) return std::optional<ByteRange>();
    // An end past the file is cut to the last byte: "bytes=900-5000" of 1000 bytes gives 900 to
    // 999.
    last = std::min(*parsed, last);
  }
  // This also catches the empty file, where even "bytes=0-" has no byte to give. It also means the
  // returned last is never below first.
  if (*first >= size) return std::unexpected(std::monostate{});
  return std::optional<ByteRange>(ByteRange{*first, last});
}

std::expected<fs::path, int> find_local_file(const FileScope& scope, const fs::path& requested) {
  auto path = scope.resolve(requested);
  if (!path && path.error() == ScopeRefusal::Missing) return std::unexpected(404);
  if (!path) {
    log::warn(kTarget, "refused local file outside the scope: {}", requested.string());
    return std::unexpected(403);
  }
  std::error_code ec;
  // A folder can lie inside the scope but has no body to send, so it gets 404, as does a failed
  // status query.
  if (!fs::is_regular_file(*path, ec)) return std::unexpected(404);
  return *path;
}

FileResponse respond_local_file(const FileScope& scope, const fs::path& requested, std::string_view range_header) {
  auto path = find_local_file(scope, requested);
  if (!path && path.error() == 403)
    return FileResponse{.status = 403, .mime = "text/plain", .body = "Forbidden", .headers = {}};
  if (!path) return FileResponse{.status = 404, .mime = "text/plain", .body = "Not Found", .headers = {}};
  std::error_code ec;
  const auto size = fs::file_size(*path, ec);
  if (ec) return FileResponse{.status = 404, .mime = "text/plain", .body = "Not Found", .headers = {}};
  FileResponse response{.status = 200, .mime = std::string(mime_type_for(path->string())), .body = {}, .headers = {}};
  response.headers.emplace_back("Accept-Ranges", "bytes");
  auto range = parse_byte_range(range_header, size);
  // The outer expected is the 416 case; the inner optional, tested further down, tells a slice
  // from the whole file.
  if (!range) {
    response.status = 416;
    response.mime = "text/plain";
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return response;
  }
  std::uint64_t first = 0;
  std::uint64_t count = size;
  if (*range) {
    first = (*range)->first;
    // Both ends are inclusive, hence the 1: bytes 100 to 199 are 100 bytes.
    count = (*range)->last - first + 1;
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                       std::to_string((*range)->last) + "/" + std::to_string(size));
  }
  std::ifstream in(*path, std::ios::binary);
  if (!in) return FileResponse{.status = 404, .mime = "text/plain", .body = "Not Found", .headers = {}};
  in.seekg(static_cast<std::streamoff>(first));
  response.body.resize(static_cast<std::size_t>(count));
  in.read(response.body.data(), static_cast<std::streamsize>(count));
  // Cuts the body to what was actually read, so no zero filler from the first resize is sent.
  response.body.resize(static_cast<std::size_t>(in.gcount()));
  return response;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%4" at the end of the text fails the whole decode.
    if (i + 2 >= text.size()) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    // The end check catches "%4G", where from_chars succeeds but stops after one digit. "%2F"
    // passes and yields "/".
    if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out.push_back(static_cast<char>(value));
    // Steps over the two digits; the loop's own increment steps over the "%".
    i += 2;
  }
  return out;
}

}  // namespace quorvel::shell
