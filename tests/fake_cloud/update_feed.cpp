/*
 * Builds a complete signed update for tests: a package, its minisign signature and public key
 * files, and the JSON manifest that points to them. make_update_feed runs first and makes a new
 * key pair on each call; update_manifest then only formats its result for a given server address.
 * The private key is gone once make_update_feed returns, so a package changed afterwards no longer
 * matches its signature.
 */
#include "fake_cloud/update_feed.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace quorvel::testing {
namespace {

constexpr std::size_t kPackageBytes = 192 * 1024;  // a few progress steps of a download

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Ed25519 hashes internally, so the digest argument stays null and the whole message goes through
// one EVP_DigestSign call instead of update steps. A signature is exactly 64 bytes.
std::string ed25519_sign(EVP_PKEY* key, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::array<unsigned char, 64> signature{};
  std::size_t size = signature.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      size != signature.size())
    throw std::runtime_error("cannot sign the update package");
  return std::string(reinterpret_cast<const char*>(signature.data()), size);
}

std::string package_bytes(const std::string& version) {
  std::string bytes = fmt::format("QuorVel Studio {} (fake update package)\n", version);
  bytes.reserve(kPackageBytes);
  // The filler depends only on the position, so a version gives the same bytes on every run. At i
  // = 100, 100 * 131 + 7 = 13107 = 0x3333, which leaves 0x33.
  for (std::size_t i = bytes.size(); i < kPackageBytes; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  return bytes;
}

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned char casts, a byte from 0x80 up could be sign-extended and spoil the
    // other bits of n.
    const auto n = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                   (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(n >> shift) & 0x3F]);
  }
  // One or two leftover bytes still give four characters, padded with '='. "Ed" makes n =
  // 0x456400, whose top sextets are 17, 22 and 16: "RWQ=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(n >> 18) & 0x3F]);
    out.push_back(kAlphabet[(n >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

UpdateFeed make_update_feed() {
  UpdateFeed feed;
  feed.version = "3.4.0";
  feed.package_name = "quorvel_" + feed.version + ".AppImage";
  feed.package = package_bytes(feed.version);

  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> keygen(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     &EVP_PKEY_CTX_free);
  if (!keygen || EVP_PKEY_keygen_init(keygen.get()) != 1 || EVP_PKEY_keygen(keygen.get(), &raw) != 1)
    throw std::runtime_error("cannot make the update signing key");
  Pkey key(raw);
  std::array<unsigned char, 32> public_key{};
  std::size_t public_size = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &public_size) != 1)
    throw std::runtime_error("cannot read the update signing key");

  // The key id is stored little-endian; the key file's comment shows it as a number.
  std::array<unsigned char, 8> key_id{};
  if (RAND_bytes(key_id.data(), static_cast<int>(key_id.size())) != 1)
    throw std::runtime_error("cannot make the update key id");
  const std::string id_bytes(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  // Walking backwards turns the little-endian bytes into a readable number: 01 02 … 08 prints as
  // 0807060504030201.
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) feed.key_id += fmt::format("{:02X}", *it);

  const std::string signature = ed25519_sign(key.get(), feed.package);
  const std::string trusted = fmt::format("timestamp:1764576000\tfile:{}", feed.package_name);
  // The second signature covers the raw 64 signature bytes followed by the comment text, without
  // its "trusted comment: " label. The same string must therefore appear in the file below.
  const std::string global = ed25519_sign(key.get(), signature + trusted);
  // "Ed" marks a signature over the file itself rather than over its hash. Tag, key id and
  // signature are 2 + 8 + 64 = 74 bytes, or 100 base64 characters.
  feed.signature_file =
      fmt::format("untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n",
                  base64("Ed" + id_bytes + signature), trusted, base64(global));
  // The key id here must equal the one in the signature file, since minisign compares them before
  // verifying.
  feed.public_key_file = fmt::format(
      "untrusted comment: minisign public key {}\n{}\n", feed.key_id,
      base64("Ed" + id_bytes + std::string(reinterpret_cast<const char*>(public_key.data()), public_key.size())));
  return feed;
}

// The signature field holds the whole signature file encoded once more, so its line breaks survive
// as one string. base_url must come without a trailing slash, as "/update/" is appended to it.
Json update_manifest(const UpdateFeed& feed, const std::string& base_url) {
  return Json{{"version", feed.version},
              {"notes", "[zh]修复[/zh][en]Fixes[/en]"},
              {"pub_date", "2026-12-01T08:00:00Z"},
              {"platforms", Json{{"linux-x86_64", Json{{"url", base_url + "/update/" + feed.package_name},
                                                       {"signature", base64(feed.signature_file)}}}}}};
}

}  // namespace quorvel::testing
