#pragma once
// The front end inside the program: every built file Brotli-compressed at build time into a
// generated table, plus the script hashes the security policy admits. Nothing is read from disk
// to show the interface.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::context {

struct EmbeddedAsset {
  std::string_view path;                 // absolute, "/index.html", "/assets/index-<hash>.js", ...
  std::span<const std::uint8_t> stored;  // a Brotli stream
};

enum class CspHashKind : std::uint8_t { script = 0 };

struct CspHash {
  CspHashKind kind = CspHashKind::script;
  std::string_view value;  // "'sha256-<Base64 of the digest>'"
};

struct DocumentCspHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> entries;  // in generation order
  std::span<const CspHash> global_hashes;
  std::span<const DocumentCspHashes> documents;
};

// This build's table (generated from the front end's build output).
const EmbeddedAssetTable& embedded_asset_table();

// The decompressed file; nothing for a path that is not in the table (exact match, leading "/"
// included) and nothing for a stream that does not decompress whole: never partial data.
std::optional<std::vector<std::uint8_t>> get_asset(const EmbeddedAssetTable& table, std::string_view path);

// The global hashes, then those listed for the document (none when it has no entry).
std::vector<CspHash> csp_hashes(const EmbeddedAssetTable& table, std::string_view document_path);

// Decompresses one whole Brotli stream; nothing when it is damaged, truncated or followed by junk.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

// The MIME type the shell serves a path with, chosen by its extension.
std::string_view mime_type_for_path(std::string_view path);

struct AssetResponse {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

// What the shell serves for a request path of the embedded front end. A query or fragment is
// not part of the path; "/" is the document itself.
std::optional<AssetResponse> find_embedded_asset(std::string_view path);

// The security policy for a served document: script-src gains the document's script hashes.
// style-src never gains a hash or nonce, so inline styles keep working.
std::string content_security_policy_for(std::string_view document_path);

}  // namespace quorvel::context
