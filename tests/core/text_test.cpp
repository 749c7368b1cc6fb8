#include "core/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.hpp"
#include "core/hex.hpp"

namespace quorvel {
namespace {

TEST(CoreText, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const std::vector<Case> cases{
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\u3000name\u3000", "name"},              // ideographic space
      {"\u00A0\u2007x\u202F\u205F", "x"},        // no-break spaces
      {"\u0085\u2028\u2029y\u1680\u200A", "y"},  // line and paragraph separators, Ogham space
      {"\u200Bz\u200B", "\u200Bz\u200B"},        // zero width space is not White_Space
      {"\uFEFFz", "\uFEFFz"},                    // nor is the byte order mark
      {" \xA0 ", "\xA0"},                        // a lone continuation byte is never trimmed
      {"\xC2 x", "\xC2 x"},                      // a truncated sequence stops the trim
      {" x\xE3\x80", "x\xE3\x80"},               // truncated U+3000 at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.input), c.expected) << c.input;
}

TEST(CoreAscii, FoldsAndTrimsAsciiOnlyAndLeavesOtherBytesAlone) {
  EXPECT_EQ(ascii_lower("HTTPS://Host/Ä\xC4"), "https://host/Ä\xC4");
  EXPECT_EQ(ascii_upper("cn-é\xE9"), "CN-é\xE9");
  EXPECT_TRUE(ascii_iequals("Location", "lOCATION"));
  EXPECT_FALSE(ascii_iequals("\xC4", "\xE4"));  // Latin-1 Ä and ä are not ASCII letters
  EXPECT_FALSE(ascii_iequals("tel", "tele"));
  EXPECT_TRUE(ascii_istarts_with("HTTP://x", "http://"));
  EXPECT_FALSE(ascii_istarts_with("http:", "http://"));
  EXPECT_EQ(trim_ascii_whitespace(" \t\r\nab c\r\n"), "ab c");
  EXPECT_EQ(trim_ascii_whitespace(" \t "), "");
  EXPECT_EQ(trim_ascii_whitespace("\vx\f"), "\vx\f");                  // only space, tab, CR and LF
  EXPECT_EQ(trim_ascii_whitespace("\u3000x\u3000"), "\u3000x\u3000");  // and never Unicode spaces
}

TEST(CoreAscii, ControlCharactersAreFoundAnywhere) {
  using namespace std::string_view_literals;
  for (auto text : {"Abs.png\0"sv, "\x01a"sv, "a\tb"sv, "a\nb"sv, "x\x7F"sv, "\x1F"sv}) {
    EXPECT_TRUE(contains_ascii_control(text)) << testing::PrintToString(text);
  }
  for (auto text : {""sv, "Abs.png"sv, "水墨 风格"sv, "\u3000x"sv, "~!@#$%^&*()"sv}) {
    EXPECT_FALSE(contains_ascii_control(text)) << text;
  }
}

TEST(CoreHex, LowerCaseDigitsAndTheUuidGrouping) {
  const std::array<unsigned char, 16> bytes{0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0x4e, 0xff,
                                            0x8a, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
  EXPECT_EQ(hex_lower(std::span<const unsigned char>(bytes.data(), 4)), "00017f80");
  EXPECT_EQ(hex_lower({}), "");
  EXPECT_EQ(uuid_text(bytes), "00017f80-abcd-4eff-8a10-203040506070");
}

TEST(CoreText, WhiteSpaceSetIsTheUnicodeProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'\0', U'\x08', U'\x0E', U'a', U'\u180E', U'\u200B', U'\uFEFF', U'\U0001F600'})
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
}

TEST(CoreText, LossyDecodingReplacesEachMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view input;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"plain \u00E9\u4E2D\U0001F600", "plain \u00E9\u4E2D\U0001F600"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE5\xAD", r},             // truncated sequence: one replacement
      {"a\xF0\x9F\x98", "a" + r},  // truncated four-byte sequence
      {"\xE5\xAD"
       "x",
       r + "x"},                            // the byte that breaks a sequence starts anew
      {"\xC0\x80", r + r},                  // overlong form
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80", r + r},                  // lead byte that never occurs
      {"\x80\x80", r + r},                  // lone continuation bytes
      {std::string_view("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.input), c.expected) << c.input;
}

TEST(CoreText, PathTextIsLossy) {
  EXPECT_EQ(path_text_lossy(std::filesystem::path("/tmp/\u00E9t\u00E9")), "/tmp/\u00E9t\u00E9");
  EXPECT_EQ(path_text_lossy(std::filesystem::path("/tmp/p\xC0")), "/tmp/p\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvel
