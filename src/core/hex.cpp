/*
 * Writes bytes as hexadecimal text, two digits per byte with the high half first, so 0x3F becomes
 * "3f".
 */
#include "core/hex.hpp"

#include <cstddef>

namespace quorvel {
namespace {

void append_hex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xF]);
}

}  // namespace

std::string hex_lower(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) append_hex(out, b);
  return out;
}

std::string uuid_text(std::span<const unsigned char, 16> bytes) {
  std::string out;
  // Sixteen bytes give 32 digits, and four dashes make 36 characters.
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The dash goes in before bytes 4, 6, 8 and 10, so never at either end.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex(out, bytes[i]);
  }
  return out;
}

}  // namespace quorvel
