#include "context/embedded_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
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

// The scripts another script names: every relative reference ("./name.js" in an import, or in
// the list of what a lazily loaded chunk needs), or only the ones it imports statically, which
// load and run with it.
std::set<std::string> script_refs(const std::string& code, bool static_only) {
  static const std::regex any(R"re(["']\./([\w.-]+\.js)["'])re");
  static const std::regex statically(R"re((?:from|import)\s*["']\./([\w.-]+\.js)["'])re");
  std::set<std::string> out;
  const auto& pattern = static_only ? statically : any;
  for (std::sregex_iterator it(code.begin(), code.end(), pattern), end; it != end; ++it)
    out.insert("/assets/" + (*it)[1].str());
  return out;
}

std::set<std::string> dynamic_imports(const std::string& code) {
  static const std::regex pattern(R"re(import\(\s*["']\./([\w.-]+\.js)["']\s*\))re");
  std::set<std::string> out;
  for (std::sregex_iterator it(code.begin(), code.end(), pattern), end; it != end; ++it)
    out.insert("/assets/" + (*it)[1].str());
  return out;
}

// The built scripts by path, decompressed.
using Scripts = std::map<std::string, std::string>;

// What runs when `start` runs: it and every script it imports statically, transitively.
std::set<std::string> static_closure(const Scripts& scripts, const std::string& start) {
  std::set<std::string> seen{start};
  std::vector<std::string> queue{start};
  while (!queue.empty()) {
    const auto path = queue.back();
    queue.pop_back();
    const auto found = scripts.find(path);
    if (found == scripts.end()) continue;
    for (const auto& ref : script_refs(found->second, true)) {
      if (seen.insert(ref).second) queue.push_back(ref);
    }
  }
  return seen;
}

// The one chunk whose name (before the content hash of eight characters) is `name`.
std::string chunk_named(const Scripts& scripts, const std::string& name) {
  const std::regex pattern("/assets/" + name + R"re(-[\w-]{8}\.js)re");
  std::string found;
  for (const auto& [path, code] : scripts) {
    if (!std::regex_match(path, pattern)) continue;
    EXPECT_TRUE(found.empty()) << "two chunks named " << name;
    found = path;
  }
  EXPECT_FALSE(found.empty()) << "no chunk named " << name;
  return found;
}

// The build output has the shape the shell and the security policy count on: one document that
// loads one entry script and one style sheet, the scripts loaded on demand, and three pictures,
// all under assets/. Every window kind and every workspace section is a chunk of its own, so a
// window runs only the code of what it shows.
TEST(EmbeddedAssets, BuildShape) {
  const auto& table = embedded_asset_table();
  Scripts scripts;
  std::map<std::string, std::size_t> stored_size;
  std::vector<std::string> styles, images;
  bool has_document = false;
  for (const auto& e : table.entries) {
    const std::string path(e.path);
    if (path == "/index.html") {
      has_document = true;
      continue;
    }
    ASSERT_TRUE(path.starts_with("/assets/")) << path;
    ASSERT_EQ(path.find('/', 8), std::string::npos) << path;
    if (path.ends_with(".js")) {
      scripts[path] = text_of(*get_asset(table, path));
      stored_size[path] = e.stored.size();
    } else if (path.ends_with(".css")) {
      styles.push_back(path);
    } else if (path.ends_with(".png")) {
      images.push_back(path);
    } else {
      ADD_FAILURE() << "unexpected file " << path;
    }
  }
  EXPECT_TRUE(has_document);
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
  std::smatch src;
  ASSERT_TRUE(std::regex_search(tags[0], src, std::regex(R"re(src="\.(/assets/[\w.-]+\.js)")re"))) << tags[0];
  const auto entry = src[1].str();
  ASSERT_TRUE(scripts.contains(entry)) << entry;
  EXPECT_EQ(html.find("src=\"/"), std::string::npos);
  EXPECT_EQ(html.find("href=\"/"), std::string::npos);
  EXPECT_EQ(html.find("@font-face"), std::string::npos);

  // Every script is reached from the entry, and every script a script names is in the table.
  std::set<std::string> reached{entry};
  std::vector<std::string> queue{entry};
  while (!queue.empty()) {
    const auto path = queue.back();
    queue.pop_back();
    for (const auto& ref : script_refs(scripts.at(path), false)) {
      ASSERT_TRUE(scripts.contains(ref)) << path << " names " << ref << ", which is not in the table";
      if (reached.insert(ref).second) queue.push_back(ref);
    }
  }
  for (const auto& [path, code] : scripts) EXPECT_TRUE(reached.contains(path)) << path << " is never loaded";
  std::string all_scripts;
  for (const auto& [path, code] : scripts) all_scripts += code;
  for (const auto& image : images) EXPECT_NE(all_scripts.find(image.substr(8)), std::string::npos) << image;

  // The entry runs alone; each window kind's screen and the update client load on demand.
  const auto at_start = static_closure(scripts, entry);
  const auto entry_loads = dynamic_imports(scripts.at(entry));
  for (const auto* name : {"MainWindow", "WorkspaceWindow", "viewers", "billing", "updateClient"}) {
    const auto chunk = chunk_named(scripts, name);
    EXPECT_TRUE(entry_loads.contains(chunk)) << "the entry does not load " << chunk;
    EXPECT_FALSE(at_start.contains(chunk)) << chunk << " runs with the entry";
  }
  // The workspace window loads each section's screen when it is chosen; neither it nor the main
  // window runs a section's code.
  const auto workspace = chunk_named(scripts, "WorkspaceWindow");
  const auto workspace_loads = dynamic_imports(scripts.at(workspace));
  auto windows_run = static_closure(scripts, workspace);
  windows_run.merge(static_closure(scripts, chunk_named(scripts, "MainWindow")));
  windows_run.merge(std::set(at_start));
  for (const auto* name : {"script", "assets", "composition", "free-generation", "overview", "storyboard", "clips"}) {
    const auto chunk = chunk_named(scripts, name);
    EXPECT_TRUE(workspace_loads.contains(chunk)) << "the workspace does not load " << chunk;
    EXPECT_FALSE(windows_run.contains(chunk)) << chunk << " runs with a window";
  }
  // What runs at start stays small: under 140,000 bytes as stored (Brotli, as a browser would fetch
  // it). Texts, screens and notices that only some windows show load with their chunks.
  std::size_t start_bytes = 0;
  for (const auto& path : at_start) start_bytes += stored_size.at(path);
  EXPECT_LT(start_bytes, 140'000u);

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
  for (auto path :
       {"index.html", "/index.htm", "/assets/", "/assets/missing.js", "/../index.html", "", "/INDEX.HTML"}) {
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
  const EmbeddedAsset entries[] = {
      {"/good", good}, {"/flipped", flipped}, {"/truncated", truncated}, {"/trailing", trailing}};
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
  // One hash for every script of the build; the document has no inline script of its own.
  const auto scripts = std::ranges::count_if(table.entries, [](const auto& e) { return e.path.ends_with(".js"); });
  const auto for_document = csp_hashes(table, "/index.html");
  const auto for_other = csp_hashes(table, "/assets/other.html");
  ASSERT_EQ(for_document.size(), static_cast<std::size_t>(scripts));
  ASSERT_EQ(for_other.size(), static_cast<std::size_t>(scripts));
  for (const auto& h : for_document) {
    EXPECT_EQ(h.kind, CspHashKind::script);
    EXPECT_EQ(h.value.size(), 53u);
    EXPECT_TRUE(h.value.starts_with("'sha256-") && h.value.ends_with("'"));
  }
}

}  // namespace
}  // namespace quorvel::context
