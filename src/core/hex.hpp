#pragma once
// Bytes as lower-case hexadecimal text: digests, tokens and UUIDs.
#include <span>
#include <string>

namespace quorvel {

std::string hex_lower(std::span<const unsigned char> bytes);

// The 8-4-4-4-12 form of a UUID's sixteen bytes.
std::string uuid_text(std::span<const unsigned char, 16> bytes);

}  // namespace quorvel
