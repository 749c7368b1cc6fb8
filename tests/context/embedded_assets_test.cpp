#include "context/embedded_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace quorvel::context {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> brotli(std::string_view data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  EXPECT_EQ(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, data.size(),
                                  reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()),
            BROTLI_TRUE);
  out.resize(size);
  return out;
}

// The build output has the shape the shell and the security policy count on: one document, one
// entry script, one lazily loaded script, one style sheet and three pictures, all under assets/.
TEST(EmbeddedAssets, BuildShape) {
  const auto& table = embedded_asset_table();
  ASSERT_EQ(table.entries.size(), 7u);
  std::vector<std::string> scripts, styles, images;
  bool has_document = false;
  for (const auto& e : table.entries) {
    const std::string path(e.path);
    if (path == "/index.html") {
      has_document = true;
      continue;
    }
    ASSERT_TRUE(path.starts_with("/assets/")) << path;
    ASSERT_EQ(path.find('/', 8), std::string::npos) << path;
    if (path.ends_with(".js")) scripts.push_back(path);
    else if (path.ends_with(".css")) styles.push_back(path);
    else if (path.ends_with(".png")) images.push_back(path);
    else ADD_FAILURE() << "unexpected file " << path;
  }
  EXPECT_TRUE(has_document);
  ASSERT_EQ(scripts.size(), 2u);
  ASSERT_EQ(styles.size(), 1u);
  ASSERT_EQ(images.size(), 3u);

  const auto html = text_of(*get_asset(table, "/index.html"));
  EXPECT_NE(html.find("lang=\"zh-CN\""), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(html.find("href=\"." + styles[0] + "\""), std::string::npos);
  // Exactly one script element, external and relative: no inline script, relative base.
  const std::regex script_tag("<script[^>]*>");
  std::vector<std::string> tags(std::sregex_token_iterator(html.begin(), html.end(), script_tag), {});
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_NE(tags[0].find("type=\"module\""), std::string::npos);
  const auto entry = tags[0].find("src=\"./assets/") != std::string::npos;
  EXPECT_TRUE(entry) << tags[0];
  EXPECT_EQ(html.find("src=\"/"), std::string::npos);
  EXPECT_EQ(html.find("href=\"/"), std::string::npos);
  EXPECT_EQ(html.find("@font-face"), std::string::npos);

  // The entry loads the other script on demand and names the three pictures.
  const auto entry_path = scripts[0].substr(1) == tags[0].substr(tags[0].find("./") + 2, scripts[0].size() - 1)
                              ? scripts[0]
                              : scripts[1];
  const auto lazy_path = entry_path == scripts[0] ? scripts[1] : scripts[0];
  const auto bundle = text_of(*get_asset(table, entry_path));
  EXPECT_NE(bundle.find(lazy_path.substr(8)), std::string::npos) << "the entry does not load " << lazy_path;
  for (const auto& image : images) EXPECT_NE(bundle.find(image.substr(8)), std::string::npos) << image;
  const auto css = text_of(*get_asset(table, styles[0]));
  EXPECT_EQ(css.find("@font-face"), std::string::npos);
  EXPECT_EQ(css.find("url(http"), std::string::npos);
}

TEST(EmbeddedAssets, EveryEntryDecompressesAndIsServedWithItsType) {
  for (const auto& e : embedded_asset_table().entries) {
    SCOPED_TRACE(e.path);
    auto response = find_embedded_asset(e.path);
    ASSERT_TRUE(response.has_value());
    EXPECT_FALSE(response->bytes.empty());
    EXPECT_EQ(response->mime_type, mime_type_for_path(e.path));
    if (e.path.ends_with(".png")) {
      EXPECT_EQ(text_of(response->bytes).substr(1, 3), "PNG");
    }
  }
  EXPECT_EQ(find_embedded_asset("/index.html")->mime_type, "text/html");
  EXPECT_EQ(find_embedded_asset("/")->bytes, find_embedded_asset("/index.html")->bytes);
  EXPECT_EQ(find_embedded_asset("/index.html?view=video-player#x")->bytes, find_embedded_asset("/")->bytes);
}

TEST(EmbeddedAssets, UnknownPathsAreNotFound) {
  for (auto path : {"index.html", "/index.htm", "/assets/", "/assets/missing.js", "/../index.html", "",
                    "/INDEX.HTML"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(get_asset(embedded_asset_table(), path).has_value());
  }
  EXPECT_FALSE(find_embedded_asset("/assets/missing.js").has_value());
}

TEST(EmbeddedAssets, DamagedStreamsGiveNothing) {
  const std::string original(5000, 'q');
  const auto good = brotli(original + "tail");
  auto flipped = good;
  flipped[flipped.size() / 2] ^= 0x5a;
  const auto truncated = std::vector<std::uint8_t>(good.begin(), good.end() - 3);
  auto trailing = good;
  trailing.push_back(0);
  const EmbeddedAsset entries[] = {{"/good", good}, {"/flipped", flipped}, {"/truncated", truncated},
                                   {"/trailing", trailing}};
  const EmbeddedAssetTable table{entries, {}, {}};
  ASSERT_TRUE(get_asset(table, "/good").has_value());
  EXPECT_EQ(text_of(*get_asset(table, "/good")), original + "tail");
  EXPECT_FALSE(get_asset(table, "/truncated").has_value());
  EXPECT_FALSE(get_asset(table, "/trailing").has_value());
  // A flipped byte either breaks the stream or changes the output; it must never come back short.
  if (auto bytes = get_asset(table, "/flipped")) {
    EXPECT_NE(text_of(*bytes), original + "tail");
  }
}

TEST(EmbeddedAssets, ScriptHashesForEveryDocument) {
  const auto& table = embedded_asset_table();
  const auto for_document = csp_hashes(table, "/index.html");
  const auto for_other = csp_hashes(table, "/assets/other.html");
  ASSERT_EQ(for_document.size(), 2u);
  ASSERT_EQ(for_other.size(), 2u);
  for (const auto& h : for_document) {
    EXPECT_EQ(h.kind, CspHashKind::script);
    EXPECT_EQ(h.value.size(), 53u);
    EXPECT_TRUE(h.value.starts_with("'sha256-") && h.value.ends_with("'"));
  }
}

}  // namespace
}  // namespace quorvel::context
