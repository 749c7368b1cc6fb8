/*
 * Extracts a URL's host, tests it for loopback, and percent-encodes text byte by byte.
 * is_loopback_http_url passes url_host's lower-cased result to is_loopback_host, which compares
 * case-sensitively.
 */
#include "core/web_address.hpp"

#include <charconv>
#include <system_error>

#include "core/ascii.hpp"

namespace quorvel {

std::string url_host(std::string_view after_scheme) {
  auto authority = after_scheme.substr(0, after_scheme.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    // The brackets stay, matching the "[::1]" in is_loopback_host.
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return ascii_lower(host);
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  int parts = 0;
  bool first_is_127 = false;
  std::size_t pos = 0;
  while (true) {
    auto dot = host.find('.', pos);
    auto part = host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The end check rejects "1x", which from_chars alone would accept as 1.
    if (part.empty() || part.size() > 3 || ec != std::errc() || end != part.data() + part.size() || value > 255) {
      return false;
    }
    if (parts == 0) first_is_127 = value == 127;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4 && first_is_127;
}

bool is_loopback_http_url(std::string_view url) {
  // The prefix test runs first, so substr(7) cannot start past the end and throw.
  return ascii_istarts_with(url, "http://") && is_loopback_host(url_host(url.substr(7)));
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte above 0x7F would otherwise give a negative index into kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace quorvel
