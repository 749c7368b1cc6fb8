// The manifest and version-file readers, the platform selection and the update decision.
#include "resources/manifest.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::resources {
namespace {

using quorvel::testing::TempDir;
using quorvel::testing::write_text;

// Adds nothing to its base. The alias below gives the same fixture a second suite name, and
// NeedsUpdate builds on it.
class EnglishUi : public quorvel::testing::EnglishUiTest {};

using ManifestParse = EnglishUi;

// Unknown keys are skipped with their whole value, nested or not. urlWin is unknown inside a tool
// because the key is url_win, so its number 5 does not count as a type fault.
TEST_F(ManifestParse, ReadsObjectAndArrayFormsAndSkipsUnknownKeys) {
  auto m = parse_resource_manifest(R"({"version":"2","extra":[1,{"a":null}],
      "tools":{"ffmpeg":{"url_win":"https://x/w.zip","version_win":"7.1","checksum":{"x":1},"urlWin":5}}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "2");
  ASSERT_EQ(m->tools.count("ffmpeg"), 1u);
  EXPECT_EQ(m->tools["ffmpeg"].url_win, "https://x/w.zip");
  EXPECT_EQ(m->tools["ffmpeg"].version_win, "7.1");

  // In the array form values go by position: the version, then the tools, and within a tool the
  // third value is the Intel Mac version and the sixth the Windows address. The list may stop
  // before the last field of the struct.
  auto array_form = parse_resource_manifest(R"(["1", {"ffmpeg": ["m","um","mi","umi","w","uw"]}])");
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(array_form->tools["ffmpeg"].url_win, "uw");
  EXPECT_EQ(array_form->tools["ffmpeg"].version_mac_intel, "mi");

  // Missing keys leave empty values, and blanks after the closing brace are accepted.
  auto empty = parse_resource_manifest("{}  \n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->tools.empty());
  EXPECT_EQ(empty->version, "");
}

// Repeats are judged by level: a repeated tool name replaces the earlier entry and a repeated
// unknown key is ignored, but a repeated known field is an error.
TEST_F(ManifestParse, DuplicatesAndTypeFaults) {
  // A tool named twice: the later entry wins.
  auto twice = parse_resource_manifest(R"({"tools":{"ffmpeg":{"url_win":"a"},"ffmpeg":{"url_win":"b"}}})");
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->tools["ffmpeg"].url_win, "b");
  // Unknown keys may repeat.
  EXPECT_TRUE(parse_resource_manifest(R"({"x":1,"x":2})"));

  // The brackets are balanced, so the depth is the one thing that can get this text refused.
  const std::string deep_tools = R"({"tools":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  struct Case {
    std::string_view text;
    std::string_view fragment;
  };
  // Columns count from 1: {"version":"1"} takes 15 characters and the blank is the 16th, so the
  // stray x is reported at column 17. The three-value array fails because the manifest struct has
  // just two fields.
  const Case cases[] = {
      {R"({"version":"1","version":"2"})", "duplicate field `version`"},
      {R"({"tools":{"ffmpeg":{"url_win":"a","url_win":"b"}}})", "duplicate field `url_win`"},
      {R"({"tools":{"ffmpeg":{"version_win":null}}})", "invalid type: null, expected a string"},
      {R"({"version":5})", "invalid type: integer `5`, expected a string"},
      {R"({"tools":[]})", "expected a map"},
      {R"("text")", "expected struct ResourceManifest"},
      {R"({"tools":{"ffmpeg":3}})", "expected struct ToolManifest"},
      {R"(["1",{},"extra"])", "invalid length 3"},
      {R"({"version":"1"} x)", "line 1, column 17"},
      {"", "line 1, column 1"},
      // A manifest comes from the network: nesting past the reader's bound is refused unread.
      {deep_tools, "nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse_resource_manifest(c.text);
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().starts_with("Failed to parse the resource manifest: ")) << m.error();
    // The fragment is searched for and not compared whole, so the rest of the message may change
    // without breaking the table.
    EXPECT_NE(m.error().find(c.fragment), std::string::npos) << m.error();
  }
}

TEST_F(EnglishUi, PlatformSelectionFollowsTheTable) {
  ToolManifest m;
  m.url_mac = "mac-url";
  m.version_mac = "mac-v";
  // The blanks around the address must come back untouched: trimming serves to decide whether a
  // value is blank, not to change it.
  m.url_win = " win-url ";
  m.version_win = "win-v";
  m.url_linux = "linux-url";
  m.version_linux = "linux-v";
  struct Case {
    std::string_view platform;
    std::string_view url;
  };
  // "Windows" with a capital and the empty key match no named platform and take the "other key"
  // row, which tries the Windows entry first.
  const Case cases[] = {
      {"win", " win-url "},         {"windows", " win-url "}, {"mac", "mac-url"},    {"darwin", "mac-url"},
      {"darwin_x86_64", "mac-url"},  // blank intel -> mac
      {"Windows", " win-url "},     {"", " win-url "},        {"linux", "linux-url"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    auto url = tool_url_for_platform(m, c.platform);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, c.url);
  }
  // The "other key" row falls back to the Mac entry when the Windows one is blank.
  ToolManifest mac_only;
  mac_only.url_mac = "m";
  mac_only.url_win = "\u3000";  // ideographic space: blank
  EXPECT_EQ(*tool_url_for_platform(mac_only, "Windows"), "m");
  // The same manifest fails for the exact key "win", which has no fallback to the Mac entry,
  // unlike "Windows" above.
  auto none = tool_url_for_platform(mac_only, "win");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No tool download URL was found for platform win");
  ToolManifest win_only;
  win_only.url_win = "w";
  win_only.version_win = "1";
  EXPECT_EQ(tool_version_for_platform(win_only, "mac").error(), "No tool version was found for platform mac");
  // The same failure again with the interface language switched to Chinese; the platform name is
  // still appended as given.
  override_ui_language_for_testing(false);
  EXPECT_EQ(tool_version_for_platform(win_only, "mac").error(), "未找到适合以下平台的工具版本号: mac");
}

// The hash has to belong to the file that will be downloaded. The Intel address is blank here, so
// the Mac one is used, and its hash "aa" must come with it. For win there is no hash to give, so
// the answer is empty and not an error.
TEST(ToolSha256, FollowsTheChosenAddress) {
  ToolManifest m;
  m.url_mac = "m";
  m.sha256_mac = "aa";
  m.url_linux = "l";
  m.sha256_linux = "bb";
  EXPECT_EQ(tool_sha256_for_platform(m, "linux"), "bb");
  EXPECT_EQ(tool_sha256_for_platform(m, "mac_intel"), "aa");
  EXPECT_EQ(tool_sha256_for_platform(m, "win"), std::nullopt);
}

TEST(ToolVersionFileWriter, WritesOneLinePerFieldWithoutFinalNewline) {
  ToolVersionFile record;
  record.platform = "win";
  // Holds a quote, a backslash and a newline, which must be escaped, and a non-ASCII letter, which
  // must stay as plain UTF-8.
  record.url = "https://x/a\"b\\c/\u00e9\n";
  const std::string text = serialize_tool_version_file(record);
  EXPECT_TRUE(text.starts_with("{\n  \"version\": \"\",\n  \"platform\": \"win\",\n"));
  EXPECT_NE(text.find(R"("url": "https://x/a\"b\\c/)"
                      "\u00e9"
                      R"(\n",)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\"\n}"));
  // Thirteen field lines plus the two brace lines make 15 lines, and with no newline after the
  // last one that is 14.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);  // 13 fields, "{" and "}" lines
  auto back = parse_tool_version_file(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->url, record.url);
}

// The manifest version has blanks on both sides so that the tests can tell an exact comparison
// from a trimmed one. tool_dir_ does not exist until a test creates it or writes a version file.
class NeedsUpdate : public EnglishUi {
 protected:
  ToolManifest manifest_ = [] {
    ToolManifest m;
    m.version_win = " 7.1 ";
    m.url_win = "u";
    return m;
  }();
  TempDir dir_{"needs-update"};
  std::filesystem::path tool_dir_ = dir_ / "ffmpeg";
  void write_version(std::string_view text) { write_text(tool_dir_ / ".version.json", text); }
};

TEST_F(NeedsUpdate, MissingDirectoryOrFileMeansInstall) {
  // This manifest would give an error if its version were looked up, so the answer true shows that
  // the missing folder or file is noticed first.
  ToolManifest no_version;
  EXPECT_EQ(local_tool_needs_update("ffmpeg", no_version, "win", tool_dir_), true);
  std::filesystem::create_directories(tool_dir_);
  EXPECT_EQ(local_tool_needs_update("ffmpeg", no_version, "win", tool_dir_), true);
}

TEST_F(NeedsUpdate, ComparesPlatformAndVersionByteForByte) {
  struct Case {
    std::string_view file;
    bool needs;
  };
  // "7.1" differs from the manifest's " 7.1 ", so it asks for an update. A blank platformVersion
  // gives way to version, which is why the third case counts as current.
  const Case cases[] = {
      {R"({"platform":"win","platformVersion":" 7.1 "})", false},
      {R"({"platform":"win","platformVersion":"7.1"})", true},
      {R"({"platform":"win","platformVersion":"   ","version":" 7.1 "})", false},
      {R"({"platform":"mac","platformVersion":" 7.1 "})", true},
      {R"({"platform":"win","platformVersion":" 7.1 ","updatedAt":"x","future":1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_version(c.file);
    auto needs = local_tool_needs_update("ffmpeg", manifest_, "win", tool_dir_);
    ASSERT_TRUE(needs) << needs.error();
    EXPECT_EQ(*needs, c.needs);
  }
}

TEST_F(NeedsUpdate, UnreadableOrUnparsableFileIsAnError) {
  // A file that is there but does not parse is an error, unlike a missing one, which simply means
  // install.
  for (std::string_view text : {"", "null", "{\"platform\":1}"}) {
    SCOPED_TRACE(text);
    write_version(text);
    auto needs = local_tool_needs_update("ffmpeg", manifest_, "win", tool_dir_);
    ASSERT_FALSE(needs);
    EXPECT_TRUE(needs.error().starts_with("Failed to parse the local ffmpeg version file: ")) << needs.error();
  }
  // These bytes are not valid UTF-8, which is told as a failure to read and not as a failure to
  // parse.
  write_version("\xff\xfe");
  EXPECT_TRUE(local_tool_needs_update("ffmpeg", manifest_, "win", tool_dir_)
                  .error()
                  .starts_with("Failed to read the local ffmpeg version file: "));
  // A directory where the file should be.
  std::filesystem::remove(tool_dir_ / ".version.json");
  std::filesystem::create_directories(tool_dir_ / ".version.json");
  EXPECT_TRUE(local_tool_needs_update("ffmpeg", manifest_, "win", tool_dir_)
                  .error()
                  .starts_with("Failed to read the local ffmpeg version file: "));
  // The version is looked up only after the file was read.
  std::filesystem::remove(tool_dir_ / ".version.json");
  write_version(R"({"platform":"win"})");
  // The platform matches, so the decision reaches the version lookup and fails there. With no file
  // at all the same empty manifest gives true.
  EXPECT_EQ(local_tool_needs_update("ffmpeg", ToolManifest{}, "win", tool_dir_).error(),
            "No tool version was found for platform win");
}

}  // namespace
}  // namespace quorvel::resources
