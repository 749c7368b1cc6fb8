#pragma once
// The few facts about web addresses the HTTP clients decide on: the host of an address and
// whether plain http stays on this machine.
#include <string>
#include <string_view>

namespace quorvel {

// The host of "scheme://[userinfo@]host[:port]/..." given the part after "scheme://",
// lower-cased, brackets kept for IPv6; empty when an IPv6 bracket is not closed.
std::string url_host(std::string_view after_scheme);

// "localhost", "[::1]" or 127.0.0.0/8 written as four decimal parts.
bool is_loopback_host(std::string_view host);

// An http:// address whose host is a loopback host (the only plain http the program speaks).
bool is_loopback_http_url(std::string_view url);

// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) as %XX with upper-case hex: a path
// segment or query value that can never add a separator of its own.
std::string percent_encode(std::string_view text);

}  // namespace quorvel
