// Turns the front end's build output into a C++ source: every file Brotli-compressed (22-bit
// window), the table of entries by absolute path, and the SHA-256 hashes of the scripts that the
// security policy admits. Usage: qv_asset_gen <dist directory> <output .cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/index.html", "/assets/..."
  std::vector<std::uint8_t> stored;
};

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& data, std::vector<std::uint8_t>& out) {
  out.resize(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  const auto* input = reinterpret_cast<const std::uint8_t*>(data.data());
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(), input, &size, out.data()) !=
      BROTLI_TRUE) {
    return false;
  }
  out.resize(size);
  return true;
}

std::string sha256_csp(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char b64[128];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// Contents of every inline <script> (one without a src attribute) of an HTML document.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    const auto tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    const auto tag = html.substr(pos, tag_end - pos);
    const auto close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find("src=") == std::string::npos) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <dist directory> <output .cpp>\n", argv[0]);
    return 2;
  }
  const fs::path dist = argv[1];
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "asset_gen: no files under %s\n", dist.c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  std::vector<Entry> entries;
  std::vector<std::string> global_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> documents;
  for (const auto& file : files) {
    std::string data;
    if (!read_file(file, data)) {
      std::fprintf(stderr, "asset_gen: cannot read %s\n", file.c_str());
      return 1;
    }
    Entry entry;
    entry.path = "/" + fs::relative(file, dist).generic_string();
    if (!compress(data, entry.stored)) {
      std::fprintf(stderr, "asset_gen: cannot compress %s\n", file.c_str());
      return 1;
    }
    // Every script of the build is admitted by hash besides 'self'.
    if (entry.path.ends_with(".js")) global_hashes.push_back(sha256_csp(data));
    if (entry.path.ends_with(".html")) {
      std::vector<std::string> hashes;
      for (const auto& script : inline_scripts(data)) hashes.push_back(sha256_csp(script));
      documents.emplace_back(entry.path, std::move(hashes));
    }
    entries.push_back(std::move(entry));
  }

  std::ostringstream out;
  out << "// Generated from the front end's build output by tools/asset_gen. Do not edit.\n"
      << "#include \"context/embedded_assets.hpp\"\n\nnamespace quorvel::context {\nnamespace {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "constexpr std::uint8_t kStored" << i << "[] = {";
    for (std::size_t j = 0; j < entries[i].stored.size(); ++j) {
      if (j % 24 == 0) out << "\n";
      out << static_cast<unsigned>(entries[i].stored[j]) << ",";
    }
    out << "\n};\n";
  }
  out << "constexpr EmbeddedAsset kEntries[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "    {" << cpp_string(entries[i].path) << ", kStored" << i << "},\n";
  }
  out << "};\nconstexpr CspHash kGlobalHashes[] = {\n";
  for (const auto& h : global_hashes) out << "    {CspHashKind::script, " << cpp_string(h) << "},\n";
  if (global_hashes.empty()) out << "    {CspHashKind::script, \"\"},\n";
  out << "};\n";
  for (std::size_t i = 0; i < documents.size(); ++i) {
    out << "constexpr CspHash kDocumentHashes" << i << "[] = {";
    for (const auto& h : documents[i].second) out << "{CspHashKind::script, " << cpp_string(h) << "},";
    if (documents[i].second.empty()) out << "{CspHashKind::script, \"\"}";
    out << "};\n";
  }
  out << "constexpr DocumentCspHashes kDocuments[] = {\n";
  for (std::size_t i = 0; i < documents.size(); ++i) {
    out << "    {" << cpp_string(documents[i].first) << ", std::span<const CspHash>(kDocumentHashes" << i << ", "
        << documents[i].second.size() << ")},\n";
  }
  if (documents.empty()) out << "    {\"\", {}},\n";
  out << "};\n}  // namespace\n\n"
      << "const EmbeddedAssetTable& embedded_asset_table() {\n"
      << "  static const EmbeddedAssetTable table{kEntries, std::span<const CspHash>(kGlobalHashes, "
      << global_hashes.size() << "), std::span<const DocumentCspHashes>(kDocuments, " << documents.size()
      << ")};\n  return table;\n}\n\n}  // namespace quorvel::context\n";

  // Write only when the text changed, so an unchanged front end recompiles nothing.
  const fs::path target = argv[2];
  std::string previous;
  if (fs::exists(target, ec) && read_file(target, previous) && previous == out.str()) return 0;
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file << out.str();
  return file ? 0 : 1;
}
