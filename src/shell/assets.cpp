/*
 * Answers asset requests from a path-to-bytes source and supplies a small built-in source with one
 * page and its script. A request path is first normalized to an absolute one, then looked up, then
 * given a MIME type by extension; that type decides whether a charset and a security policy are
 * added. The built-in table is filled on construction and can be changed through put, which takes
 * no lock, so changes must not overlap with lookups.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quorvel::shell {

namespace {

// The bridge looks for the literal head tag and inserts its page interface script right after it.
// That classic script runs before the module script here, which is deferred and reads the
// internals object. The script path is relative, so it resolves below the window's own prefix.
constexpr std::string_view kBuiltinIndex = R"(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title></title>
<script type="module" src="./assets/builtin.js"></script>
</head>
<body><div id="root"><p id="status">QuorVel Studio</p></div></body>
</html>
)";

// Shows which window this is; everything else is up to whoever drives the page.
constexpr std::string_view kBuiltinScript = R"(const internals = window.__QUORVEL_INTERNALS__;
const status = document.getElementById('status');
if (internals && status) {
  status.textContent = 'QuorVel Studio: ' + internals.metadata.currentWindow.label;
}
document.documentElement.dataset.ready = '1';
)";

}  // namespace

BuiltinAssetSource::BuiltinAssetSource() {
  // Keys start with a slash because respond_asset looks up paths in that form; a file put without
  // one would not be found through it.
  files_.emplace("/index.html", std::string(kBuiltinIndex));
  files_.emplace("/assets/builtin.js", std::string(kBuiltinScript));
}

std::optional<std::string> BuiltinAssetSource::find(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  // Returns a copy, so respond_asset can move the bytes into its answer and the bridge can edit
  // them without touching the table.
  return it->second;
}

std::string BuiltinAssetSource::content_security_policy(std::string_view /*path*/) const {
  return default_content_security_policy("http://ipc.localhost");
}

void BuiltinAssetSource::put(std::string path, std::string bytes) {
  files_.insert_or_assign(std::move(path), std::move(bytes));
}

std::string default_content_security_policy(std::string_view ipc_origin) {
  std::string csp =
      "default-src 'self'; img-src 'self' data: https: http: asset: blob:; "
      "media-src 'self' data: https: http: asset: blob:; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "connect-src 'self' ipc: ";
  // Inserted as is between two spaces, as one more connect-src entry; a semicolon in it would end
  // the directive.
  csp += ipc_origin;
  csp += " https: http: asset:";
  return csp;
}

std::string_view mime_type_for(std::string_view path) {
  // The size must equal the number of rows: spare rows would be empty pairs, and a path ending in
  // a dot would match one and get an empty type. The returned views point to string literals, so
  // they stay valid.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"html", "text/html"},   {"htm", "text/html"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"css", "text/css"},     {"json", "application/json"}, {"png", "image/png"},      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},  {"gif", "image/gif"},         {"webp", "image/webp"},    {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"}, {"mp4", "video/mp4"},         {"webm", "video/webm"},    {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},   {"wav", "audio/wav"},         {"m4a", "audio/mp4"},      {"txt", "text/plain"},
      {"srt", "text/plain"},   {"woff2", "font/woff2"},
  }};
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: in "/a.b/file" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which non-ASCII bytes could become.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

AssetResponse respond_asset(const AssetSource& source, std::string_view request_path) {
  std::string path(request_path);
  // Handles the empty path before front() is called below, which needs at least one character.
  if (path.empty() || path == "/") path = "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  auto bytes = source.find(path);
  if (!bytes) return AssetResponse{.status = 404, .mime = "text/plain", .body = "Not Found", .csp = std::nullopt};
  AssetResponse response{
      .status = 200, .mime = std::string(mime_type_for(path)), .body = std::move(*bytes), .csp = std::nullopt};
  // Compares the bare type, so the charset is added only afterwards. The policy is asked for with
  // the normalized path, "/index.html" for a request of "/".
  if (response.mime == "text/html") {
    response.mime = "text/html; charset=utf-8";
    response.csp = source.content_security_policy(path);
  } else if (response.mime == "text/javascript" || response.mime == "text/css") {
    response.mime += "; charset=utf-8";
  }
  return response;
}

}  // namespace quorvel::shell
