/*
 * Serves the embedded front end from memory and builds the matching security policy. A request
 * goes through find_embedded_asset, which tidies the path, has get_asset find and decompress the
 * entry, and adds a MIME type. content_security_policy_for separately collects the script hashes
 * for a document and inserts them into the base policy. The table is only read, and each lookup
 * decompresses again, since no result is cached.
 */
#include "context/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "context/app_config.hpp"

namespace quorvel::context {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // Sized first by the stored length and grown as needed.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stored.size(), 64));
  // Total bytes written so far; it survives a resize of the buffer, while a pointer into the
  // buffer might not.
  std::size_t produced = 0;
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  // The decoder advances next_in and avail_in itself, so each round resumes where the last
  // stopped. The output pointer is recomputed because growing may move the buffer: 10 stored bytes
  // start with 64 bytes of room, then 128, then 256.
  for (;;) {
    std::uint8_t* next_out = out.data() + produced;
    std::size_t avail_out = out.size() - produced;
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream: damaged
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      // The first call already had the whole input, so a request for more can never be met.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> get_asset(const EmbeddedAssetTable& table, std::string_view path) {
  for (const auto& entry : table.entries) {
    if (entry.path == path) return brotli_decompress(entry.stored);
  }
  return std::nullopt;
}

std::vector<CspHash> csp_hashes(const EmbeddedAssetTable& table, std::string_view document_path) {
  std::vector<CspHash> out(table.global_hashes.begin(), table.global_hashes.end());
  // There is no early exit: if a path is listed more than once, the hashes of every match are
  // appended in table order.
  for (const auto& doc : table.documents) {
    if (doc.path == document_path) out.insert(out.end(), doc.hashes.begin(), doc.hashes.end());
  }
  return out;
}

std::string_view mime_type_for_path(std::string_view path) {
  struct Kind {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},  {".js", "text/javascript"}, {".mjs", "text/javascript"},   {".css", "text/css"},
      {".png", "image/png"},   {".svg", "image/svg+xml"},  {".json", "application/json"}, {".ico", "image/x-icon"},
      {".webp", "image/webp"}, {".jpg", "image/jpeg"},     {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  // The match is case-sensitive and includes the dot, so "/a.json" does not match ".js", and
  // "/A.PNG" gets the fallback type.
  for (const auto& k : kinds) {
    if (path.ends_with(k.extension)) return k.mime;
  }
  return "application/octet-stream";
}

std::optional<AssetResponse> find_embedded_asset(std::string_view path) {
  // The cut comes before the root test, so "/?x=1" becomes "/" and then "/index.html". Without a
  // "?" or "#", find_first_of gives npos and substr keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  auto bytes = get_asset(embedded_asset_table(), path);
  if (!bytes) return std::nullopt;
  return AssetResponse{std::move(*bytes), std::string(mime_type_for_path(path))};
}

std::string content_security_policy_for(std::string_view document_path) {
  std::string hashes;
  for (const auto& h : csp_hashes(embedded_asset_table(), document_path)) {
    // Each hash brings its own leading space, so the joined text fits straight after 'self' and
    // before the semicolon. With no hashes the policy stays unchanged.
    if (h.kind == CspHashKind::script) (hashes += ' ') += h.value;
  }
  auto policy = content_security_policy();
  constexpr std::string_view script_src = "script-src 'self'";
  // The search text must match the directive in content_security_policy() exactly; otherwise the
  // policy is returned without the hashes.
  if (auto at = policy.find(script_src); at != std::string::npos) policy.insert(at + script_src.size(), hashes);
  return policy;
}

}  // namespace quorvel::context

#ifdef QUORVEL_NO_EMBEDDED_FRONTEND
// A build configured without the front end serves an empty table: every path is "not found".
namespace quorvel::context {
const EmbeddedAssetTable& embedded_asset_table() {
  static const EmbeddedAssetTable empty{};
  return empty;
}
}  // namespace quorvel::context
#endif
