#include "core/json_file.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/whole_file.hpp"
#include "platform/environment.hpp"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

// A path split the way a user reads it: repeated and trailing separators and inner "." do not
// count. Only an empty path and a root have no parent; a bare file name's parent is the empty
// path (the current directory); a path ending in ".." or "." has a parent but no file name.
struct PathParts {
  std::optional<fs::path> parent;
  std::optional<fs::path> file_name;
};

PathParts split_path(const fs::path& path) {
  std::vector<fs::path> elements;
  for (const auto& element : path) {
    if (element.empty()) continue;
    if (element == "." && !elements.empty()) continue;
    elements.push_back(element);
  }
  PathParts parts;
  if (elements.empty()) return parts;
  const auto& last = elements.back();
  if (last.has_root_directory() || last.has_root_name()) return parts;
  fs::path parent;
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) parent /= elements[i];
  parts.parent = std::move(parent);
  if (last != ".." && last != ".") parts.file_name = last;
  return parts;
}

std::uint64_t nanos_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
}

// Beside the target so the rename stays on one file system. The clock alone does not tell two
// writers apart (same instant, coarse clock, two processes), so the process id and a counter
// follow it.
fs::path temp_path_for(const fs::path& parent, const fs::path& file_name) {
  static std::atomic<std::uint64_t> counter{0};
  const auto name = fmt::format("{}.tmp.{}.{}.{}", file_name.native(), nanos_since_epoch(), ::getpid(),
                                counter.fetch_add(1, std::memory_order_relaxed));
  return parent / name;
}

}  // namespace

Result<Json> read_json_file(const fs::path& path, DuplicateKeys duplicates) {
  // Only "no such entry" is a missing file. Anything else that keeps the status from being read
  // (no access on the way, a link loop) is an I/O failure for the path: a caller that reads a
  // missing file as a default must never take such a file for one.
  std::error_code status_ec;
  const auto status = fs::status(path, status_ec);
  if (status.type() == fs::file_type::not_found) {
    return std::unexpected(localized_error_owned("config.file_missing", fmt::format("文件不存在: {}", path.string()),
                                                 fmt::format("File does not exist: {}", path.string())));
  }
  if (status_ec) return std::unexpected(io_error(path, status_ec));

  std::string text;
  if (auto ec = read_file_bytes(path, text)) return std::unexpected(io_error(path, ec));
  if (!platform::is_valid_utf8(text)) {
    return std::unexpected(io_error(path, std::make_error_code(std::errc::illegal_byte_sequence)));
  }

  auto parsed = parse_json_text(text, duplicates);
  if (!parsed) return std::unexpected(json_error(path, std::move(parsed).error()));
  return std::move(parsed).value();
}

VoidResult write_json_file(const fs::path& path, const Json& value) {
  const auto parts = split_path(path);
  if (parts.parent && !parts.parent->empty()) {
    std::error_code ec;
    fs::create_directories(*parts.parent, ec);
    if (ec) return std::unexpected(io_error(*parts.parent, ec));
  }
  auto text = dump_json_pretty(value);
  if (!text) return std::unexpected(CoreError(CoreError::JsonSerialize{std::move(text).error()}));
  return atomic_write_file(path, *text);
}

VoidResult atomic_write_file(const fs::path& path, std::string_view bytes) {
  const auto parts = split_path(path);
  if (!parts.parent) return std::unexpected(localized_error("config.invalid_path", "无效的路径", "Invalid path"));
  if (!parts.parent->empty()) {
    std::error_code ec;
    fs::create_directories(*parts.parent, ec);
    if (ec) return std::unexpected(io_error(*parts.parent, ec));
  }
  if (!parts.file_name) {
    return std::unexpected(localized_error("config.invalid_file_name", "无效的文件名", "Invalid file name"));
  }

  const auto temp = temp_path_for(*parts.parent, *parts.file_name);
  auto replaced = replace_file_via(temp, path, bytes);
  if (replaced) return {};
  if (replaced.error().step != ReplaceFailure::Step::Rename)
    return std::unexpected(io_error(temp, replaced.error().error));
  return std::unexpected(CoreError(CoreError::IoContext{
      fmt::format("原子替换失败: {} -> {}", temp.string(), path.string()), replaced.error().error}));
}

}  // namespace quorvel
