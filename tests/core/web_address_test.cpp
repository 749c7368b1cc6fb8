/*
 * Pins how the URL helpers find a host, recognise plain HTTP to this machine, and percent-encode
 * text, with tables of accepted and refused inputs.
 */
#include "core/web_address.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quorvel {
namespace {

TEST(WebAddress, HostDropsUserinfoPortAndPathAndKeepsIpv6Brackets) {
  struct Case {
    std::string_view after_scheme;
    std::string_view host;
  };
  const std::vector<Case> cases{
      {"Example.COM/path", "example.com"},
      {"user:pw@host:8080/x?q#f", "host"},
      {"[::1]:9000/", "[::1]"},
      {"[::1/", ""},  // an unclosed bracket is no host
      {"a@b@evil.net/", "evil.net"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_host(c.after_scheme), c.host) << c.after_scheme;
}

TEST(WebAddress, OnlyHttpToThisMachineIsLoopback) {
  for (std::string_view url :
       {"http://127.0.0.1:8080/x", "HTTP://LOCALHOST/", "http://[::1]:1/", "http://127.255.0.9", "http://u@127.0.0.1/"})
    EXPECT_TRUE(is_loopback_http_url(url)) << url;
  for (std::string_view url : {"https://127.0.0.1/", "http://127.0.0.1.example.net/", "http://128.0.0.1/",
                               "http://127.0.0/", "http://127.0.0.256/", "http://127.0.0.1@evil.net/",
                               "http://localhost.evil.net/", "http://[::2]/", "http://[::1/"})
    EXPECT_FALSE(is_loopback_http_url(url)) << url;
}

TEST(WebAddress, PercentEncodesAllButTheUnreservedSet) {
  EXPECT_EQ(percent_encode("zh-CN"), "zh-CN");
  EXPECT_EQ(percent_encode("A1_b.c~d"), "A1_b.c~d");
  EXPECT_EQ(percent_encode("a b&c"), "a%20b%26c");
  EXPECT_EQ(percent_encode("/?+"), "%2F%3F%2B");
  // Encoding works on UTF-8 bytes, so one character of three bytes becomes three escapes.
  EXPECT_EQ(percent_encode("中"), "%E4%B8%AD");
  EXPECT_EQ(percent_encode(""), "");
}

}  // namespace
}  // namespace quorvel
