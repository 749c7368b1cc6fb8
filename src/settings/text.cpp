/*
 * Trims Unicode white space from both ends of UTF-8 text and turns arbitrary bytes into valid
 * UTF-8. Both jobs rest on one strict decoder: the trim walks forward with it, then backward by
 * trying sequence lengths, and the lossy copy steps over what it rejects. Nothing here keeps
 * state. The trim returns a view into the caller's text, so that text must outlive the result.
 */
#include "settings/text.hpp"

#include <cstdint>
#include <optional>

namespace quorvel::settings {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct Decoded {
  char32_t code;
  std::size_t length;
};

// Decodes the sequence that starts at `pos`; nullopt for an invalid one.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  // Reads without a bounds check, so `pos` must lie below text.size(); the callers' loops see to
  // that.
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2, code = lead & 0x1FU, min = 0x80;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3, code = lead & 0x0FU, min = 0x800;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4, code = lead & 0x07U, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is invalid; checking first keeps the loop below
  // inside the view.
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if ((byte & 0xC0U) != 0x80U) return std::nullopt;
    code = (code << 6) | (byte & 0x3FU);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must
  // reach. Surrogates are no code points of their own in UTF-8.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

// Where the code point that ends at `end` starts, when it is valid.
std::optional<Decoded> decode_before(std::string_view text, std::size_t end) {
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    auto decoded = decode_at(text, end - length);
    // The length must match exactly: for 'A' followed by a stray 0x80, trying two bytes decodes
    // just the 'A' with length 1, which does not end at `end`.
    if (decoded && decoded->length == length) return decoded;
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->code)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto decoded = decode_before(text, end);
    if (!decoded || !is_white_space(decoded->code)) break;
    end -= decoded->length;
  }
  return text.substr(begin, end - begin);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (auto decoded = decode_at(bytes, pos)) {
      out.append(bytes.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      out += "\xEF\xBF\xBD";
      // Advancing a single byte lets decoding resume at the next valid lead; a truncated E2 82
      // therefore yields two replacement characters.
      ++pos;
    }
  }
  return out;
}

std::string lossy_path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace quorvel::settings
