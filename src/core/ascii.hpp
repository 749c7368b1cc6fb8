#pragma once
// ASCII-only case folding and blank trimming for protocol texts: schemes, header names, file
// extensions, hex digests. Bytes outside A-Z and a-z never change, whatever the process locale
// (GTK sets the user's), so UTF-8 passes through untouched.
#include <string>
#include <string_view>

namespace quorvel {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Equal when ASCII letters are compared without case.
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// Without spaces, tabs, CR and LF at either end.
std::string_view trim_ascii_whitespace(std::string_view text);

// True when the text holds NUL or another ASCII control character (0x00-0x1F, 0x7F). Names and
// paths from the page with one are refused: the system cuts a path at NUL, so what is written
// would not be what the answer names.
bool contains_ascii_control(std::string_view text);

}  // namespace quorvel
