// The browser bridge over real loopback HTTP: what it serves to a page that holds the token, and
// what it refuses (wrong token, wrong Host, foreign Origin, files outside the scope).
#include "shell/bridge.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/web_address.hpp"
#include "shell/shell_fixture.hpp"

namespace quorvel::shell {
namespace {

using quorvel::testing::ShellHarness;
using quorvel::testing::write_text;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.core.attach_front_door(&server_);
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(h_.core.create_window(WindowOptions{.label = "main", .url = "index.html", .title = "", .min_width = {}, .min_height = {}}));
    main_ = server_.window_path("main").value();
    write_text(h_.temp / "projects" / "Pilot" / "clip.mp4", "0123456789");
    write_text(h_.temp / "secret.txt", "secret");
  }
  void TearDown() override { server_.stop(); }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    return c;
  }
  httplib::Headers with_cookie(httplib::Headers extra = {}) {
    extra.emplace("Cookie", "quorvel_bridge=" + server_.token());
    return extra;
  }
  httplib::Headers same_origin() {
    return with_cookie({{"Origin", "http://127.0.0.1:" + std::to_string(server_.port())}});
  }
  std::string asset_url(const std::filesystem::path& p) { return "/asset/" + percent_encode(p.string()); }

  ShellHarness h_;
  BridgeServer server_{h_.core, BridgeOptions{.token = "", .on_ready = {}}};
  std::string main_;
};

TEST_F(BridgeTest, TheTokenOpensThePageAndBecomesAStrictHttpOnlyCookie) {
  auto c = client();
  auto page = c.Get((main_ + "index.html?token=" + server_.token()).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const auto cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_NE(page->body.find(R"(<script src="./__quorvel/page-api.js"></script>)"), std::string::npos);

  auto api = c.Get((main_ + "__quorvel/page-api.js").c_str(), with_cookie());
  ASSERT_TRUE(api);
  EXPECT_NE(api->body.find(R"("label":"main")"), std::string::npos);

  auto invoke = c.Post((main_ + "ipc/plugin%3Aapp%7Cversion").c_str(), same_origin(), "{}", "application/json");
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->status, 200);
  EXPECT_EQ(invoke->body, "\"3.3.2\"");
  EXPECT_FALSE(invoke->has_header("Access-Control-Allow-Origin"));

  auto failed = c.Post((main_ + "ipc/no_such_command").c_str(), same_origin(), "{}", "application/json");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 400);
  EXPECT_EQ(failed->body, "\"Command no_such_command not found\"");
}

TEST_F(BridgeTest, RefusesWrongTokenWrongHostAndForeignOrigin) {
  auto c = client();
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    httplib::Headers headers;
  };
  const std::string port = std::to_string(server_.port());
  const std::vector<Case> cases = {
      {"no token", "GET", main_ + "index.html", {}},
      {"wrong token", "GET", main_ + "index.html?token=" + std::string(64, 'a'), {}},
      {"wrong cookie", "GET", main_ + "index.html", {{"Cookie", "quorvel_bridge=nope"}}},
      {"foreign host", "GET", main_ + "index.html", with_cookie({{"Host", "evil.example:" + port}})},
      {"rebinding host", "GET", main_ + "index.html", with_cookie({{"Host", "127.0.0.1.nip.io:" + port}})},
      {"foreign origin", "POST", main_ + "ipc/plugin%3Aapp%7Cversion", with_cookie({{"Origin", "http://evil.example"}})},
      {"no origin", "POST", main_ + "ipc/plugin%3Aapp%7Cversion", with_cookie()},
  };
  for (const auto& kase : cases) {
    SCOPED_TRACE(kase.name);
    auto r = kase.method == "GET" ? c.Get(kase.path.c_str(), kase.headers)
                                  : c.Post(kase.path.c_str(), kase.headers, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body.find("3.3.2"), std::string::npos);
  }
  // An unknown window key is no window at all.
  auto r = c.Get("/w/0123abcd/index.html", with_cookie());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

TEST_F(BridgeTest, LocalFilesOnlyInsideTheScopeWithRanges) {
  auto c = client();
  const auto clip = h_.temp / "projects" / "Pilot" / "clip.mp4";
  auto whole = c.Get(asset_url(clip).c_str(), with_cookie());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");

  auto part = c.Get(asset_url(clip).c_str(), with_cookie({{"Range", "bytes=2-4"}}));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "234");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 2-4/10");

  auto past = c.Get(asset_url(clip).c_str(), with_cookie({{"Range", "bytes=20-"}}));
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 416);

  std::error_code ec;
  std::filesystem::create_symlink(h_.temp / "secret.txt", h_.temp / "projects" / "link.txt", ec);
  ASSERT_FALSE(ec);
  for (const auto& outside : {h_.temp / "secret.txt", h_.temp / "projects" / ".." / "secret.txt",
                              h_.temp / "projects" / "link.txt", std::filesystem::path("/etc/passwd")}) {
    SCOPED_TRACE(outside.string());
    auto r = c.Get(asset_url(outside).c_str(), with_cookie());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body.find("secret"), std::string::npos);
  }
}

TEST(ByteRanges, ParsesSingleRangesAgainstTheFileSize) {
  struct Case {
    std::string_view header;
    std::uint64_t size;
    bool satisfiable;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  };
  const Case cases[] = {
      {"", 10, true, std::nullopt},
      {"bytes=0-", 10, true, std::pair<std::uint64_t, std::uint64_t>{0, 9}},
      {"bytes=3-100", 10, true, std::pair<std::uint64_t, std::uint64_t>{3, 9}},
      {"bytes=-4", 10, true, std::pair<std::uint64_t, std::uint64_t>{6, 9}},
      {"bytes=-40", 10, true, std::pair<std::uint64_t, std::uint64_t>{0, 9}},
      {"bytes=10-", 10, false, std::nullopt},
      {"bytes=5-2", 10, true, std::nullopt},
      {"bytes=0-1,4-5", 10, true, std::nullopt},
      {"items=0-1", 10, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto r = parse_byte_range(c.header, c.size);
    ASSERT_EQ(r.has_value(), c.satisfiable);
    if (!r) continue;
    ASSERT_EQ(r->has_value(), c.range.has_value());
    if (*r) {
      EXPECT_EQ((*r)->first, c.range->first);
      EXPECT_EQ((*r)->last, c.range->second);
    }
  }
}

}  // namespace
}  // namespace quorvel::shell
