/*
 * Checks how a script file is turned into text, how the dialog that picks one is set up, and how a
 * script is imported into a project. The extension picks the reader: a .docx is unpacked and its
 * word/document.xml goes through WordXmlText, a .doc is refused, and other files are read as plain
 * text. Both readers share one size cap. Expected messages depend on the UI language, which is
 * process-wide test state, so the tests that switch it rely on the order of their checks.
 */
#include "projects/script_source.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "fakes/english_ui.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/temp_dir.hpp"
#include "projects/lifecycle.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using Texts = std::vector<std::string>;

// A real ZIP package, written with libarchive, holding the given entries.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // A failed assertion leaves only this helper; the calling test goes on without a finished
  // package.
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, data] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    // libarchive refuses a ZIP header for an entry that has no file type.
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::string word_xml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

// Feeds the XML in pieces, so that tags and entities may be cut anywhere between two calls;
// finish() hands out the text. A chunk of 0 would never advance the loop.
std::string transform(std::string_view xml, std::size_t chunk) {
  WordXmlText text;
  for (std::size_t i = 0; i < xml.size(); i += chunk) text.feed(xml.substr(i, chunk));
  return text.finish();
}

class ScriptSourceTest : public quorvel::testing::EnglishUiTest {
 protected:
  TempDir tmp_{"qv-script"};
};

TEST_F(ScriptSourceTest, WordXmlBecomesTextWhateverTheChunkSize) {
  struct Case {
    std::string xml;
    std::string text;
  };
  // A line break comes from the closing paragraph tag, so the self-closing <w:p/> adds none, and a
  // tab element leaves nothing. Entities are decoded once: &amp;quot; ends as &quot;, and a
  // decoded < is not taken for a tag. Numeric references stay as written. A < that never reaches
  // its > before the next < is plain text: in a<x</w:p>b only </w:p> is a tag, which gives a<x, a
  // line break and b.
  const Case cases[] = {
      {"<w:p><w:r><w:t>A</w:t></w:r></w:p><w:p></w:p><w:p><w:r><w:t>B</w:t></w:r></w:p>", "A\n\nB\n"},
      {"<w:p><w:r><w:t>A</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>B</w:t></w:r></w:p>", "A\nB\n"},
      {"<w:p><w:r><w:t>x</w:t><w:tab/><w:t>y</w:t></w:r></w:p>", "xy\n"},
      {"<w:t>&amp;quot;</w:t>", "&quot;"},
      {"<w:t>a&amp;b &lt;c&gt; &apos;&quot; &#x4E2D; &&lt;</w:t>", "a&b <c> '\" &#x4E2D; &<"},
      {"a<>b", "a<>b"},
      {"a<x</w:p>b", "a<x\nb"},
      {"a<b", "a<b"},
  };
  for (const auto& c : cases) {
    // A chunk of 1 cuts inside each tag and entity, while 1000 is longer than these cases and
    // passes them in one piece.
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 1000u}) {
      SCOPED_TRACE(c.xml + " / " + std::to_string(chunk));
      EXPECT_EQ(transform(c.xml, chunk), c.text);
    }
  }
}

TEST_F(ScriptSourceTest, ReadsDocxTextAndPlainFilesByExtension) {
  const std::string body =
      "<w:p><w:r><w:t>第一集</w:t></w:r></w:p><w:p></w:p><w:p><w:r><w:t>Tom &amp; Jerry</w:t></w:r></w:p>";
  for (std::string name : {"Story.DOCX", "story.Docx"}) {
    write_zip(tmp_ / name, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", word_xml(body)}});
    auto text = read_script_source_file("  " + (tmp_ / name).string() + "\n");
    ASSERT_TRUE(text) << text.error();
    // The first line break is the one after the XML declaration in word_xml, since text between
    // tags is kept. The empty paragraph gives the blank line in the middle.
    EXPECT_EQ(*text, "\n第一集\n\nTom & Jerry\n");
  }
  write_zip(tmp_ / "nobody.docx", {{"word/other.xml", "<x/>"}});
  auto missing_part = read_script_source_file((tmp_ / "nobody.docx").string());
  EXPECT_TRUE(missing_part.error().starts_with("Failed to read the Word document body: ")) << missing_part.error();
  write_text(tmp_ / "fake.docx", "plain text");
  auto not_zip = read_script_source_file((tmp_ / "fake.docx").string());
  EXPECT_TRUE(not_zip.error().starts_with("Failed to parse the Word document: ")) << not_zip.error();
  // 0xE9 followed by < is not valid UTF-8. A Word body with such a byte is refused, whereas the
  // plain files below get a replacement character.
  write_zip(tmp_ / "latin1.docx", {{"word/document.xml", "<w:t>\xE9</w:t>"}});
  auto bad = read_script_source_file((tmp_ / "latin1.docx").string());
  EXPECT_EQ(bad.error(), "Failed to read the Word document body content: stream did not contain valid UTF-8");

  write_text(tmp_ / "story.DOC", "x");
  EXPECT_EQ(read_script_source_file((tmp_ / "story.DOC").string()).error(),
            "Legacy .doc files are not supported. Convert the file to .txt or .docx first");
  // The name .docx is all stem and has no extension, so it is read as plain text too. The byte
  // order mark and the \r\n survive; only the invalid 0xFF changes, into U+FFFD.
  for (std::string name : {"story.md", "story", ".docx"}) {
    write_text(tmp_ / name, "\xEF\xBB\xBFline\r\nbad\xFF!");
    EXPECT_EQ(*read_script_source_file((tmp_ / name).string()), "\xEF\xBB\xBFline\r\nbad\xEF\xBF\xBD!") << name;
  }
  const std::string missing = (tmp_ / "none.txt").string();
  EXPECT_EQ(read_script_source_file(" " + missing).error(), "The script file does not exist: " + missing);
  EXPECT_EQ(read_script_source_file(tmp_.path().string()).error(),
            "The script path is not a file: " + tmp_.path().string());
}

// Only a path with no such entry is a missing script (a dangling link is one); a script behind a
// link loop is there, and the failure says why.
TEST_F(ScriptSourceTest, AScriptThatCannotBeExaminedIsNoMissingOne) {
  fs::create_symlink("loop-b.txt", tmp_ / "loop-a.txt");
  fs::create_symlink("loop-a.txt", tmp_ / "loop-b.txt");
  fs::create_symlink("nowhere.txt", tmp_ / "dangling.txt");
  const std::string looped = (tmp_ / "loop-a.txt").string();
  // The reason is taken from the standard error code so that the check follows the system's own
  // wording.
  EXPECT_EQ(read_script_source_file(" " + looped).error(),
            "Failed to read the script file: " + looped + ": " +
                std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
  const std::string dangling = (tmp_ / "dangling.txt").string();
  EXPECT_EQ(read_script_source_file(dangling).error(), "The script file does not exist: " + dangling);
}

TEST_F(ScriptSourceTest, ASourceBeyondTheCapIsRefused) {
  constexpr std::uint64_t kCap = 64 << 10;
  // A main part of exactly `size` bytes: one paragraph of filler.
  auto document_of_size = [](std::size_t size) {
    // The filler is the wanted size less the size of the empty frame, so size must not be below
    // the frame's or the unsigned subtraction wraps.
    const std::string frame = word_xml("<w:p><w:r><w:t></w:t></w:r></w:p>");
    return word_xml("<w:p><w:r><w:t>" + std::string(size - frame.size(), 'x') + "</w:t></w:r></w:p>");
  };
  // The cap applies to the unpacked body and is inclusive: 65536 bytes pass and 65537 are refused.
  write_zip(tmp_ / "fits.docx", {{"word/document.xml", document_of_size(kCap)}});
  write_zip(tmp_ / "bomb.docx", {{"word/document.xml", document_of_size(kCap + 1)}});
  EXPECT_LT(fs::file_size(tmp_ / "bomb.docx"), kCap / 16);  // it packs small and unpacks large
  auto fits = read_script_source_file((tmp_ / "fits.docx").string(), kCap);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_TRUE(fits->ends_with("xxx\n"));
  EXPECT_EQ(read_script_source_file((tmp_ / "bomb.docx").string(), kCap).error(),
            "The script file's content exceeds the size limit: 64 KiB");

  write_text(tmp_ / "fits.txt", std::string(kCap, 'y'));
  write_text(tmp_ / "long.txt", std::string(kCap + 1, 'y'));
  EXPECT_EQ(read_script_source_file((tmp_ / "fits.txt").string(), kCap).value().size(), kCap);
  EXPECT_EQ(read_script_source_file((tmp_ / "long.txt").string(), kCap).error(),
            "The script file's content exceeds the size limit: 64 KiB");

  // The default cap: a sparse file one byte over 64 MiB costs no disk and is refused unread.
  write_text(tmp_ / "huge.txt", "");
  fs::resize_file(tmp_ / "huge.txt", (std::uintmax_t{64} << 20) + 1);
  EXPECT_EQ(read_script_source_file((tmp_ / "huge.txt").string()).error(),
            "The script file's content exceeds the size limit: 64 MiB");
  override_ui_language_for_testing(false);
  EXPECT_EQ(read_script_source_file((tmp_ / "huge.txt").string()).error(), "剧本文件内容超过大小上限: 64 MiB");
}

TEST_F(ScriptSourceTest, DialogExtensionsLabelsAndExtraFilters) {
  using O = std::optional<Texts>;
  // Entries are trimmed, lose the leading dot and are lower-cased, so " .TXT" and "txt" are one
  // entry, kept at its first place. An empty entry and one with an inner dot are dropped.
  EXPECT_EQ(normalize_dialog_extensions(O(Texts{" .TXT", "md", "txt", "tar.gz", ""})), (Texts{"txt", "md"}));
  EXPECT_EQ(normalize_dialog_extensions(O(Texts{".Docx"})), (Texts{"docx"}));
  EXPECT_EQ(normalize_dialog_extensions(O(Texts{})), (Texts{"txt", "doc", "docx"}));
  EXPECT_EQ(normalize_dialog_extensions(std::nullopt), (Texts{"txt", "doc", "docx"}));

  auto names = [](const platform::PickFileRequest& r) {
    Texts out;
    for (const auto& f : r.filters) out.push_back(f.name);
    return out;
  };
  auto english = script_source_dialog_request(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(english.title, "Select script file");
  EXPECT_EQ(names(english),
            (Texts{"Script files (*.txt *.doc *.docx)", "Text files (*.txt)", "Word documents (*.doc *.docx)"}));
  override_ui_language_for_testing(false);
  auto chinese = script_source_dialog_request(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(chinese.title, "选择剧本文件");
  EXPECT_EQ(names(chinese), (Texts{"剧本文件 (*.txt *.doc *.docx)", "文本文件 (*.txt)", "Word文档 (*.doc *.docx)"}));
  // The UI is Chinese here, yet this English filter name gives the extra filters English names.
  // The empty name below is kept as the first filter's name and leaves the others Chinese.
  EXPECT_EQ(names(script_source_dialog_request(std::string("t"), std::string("My SCRIPTS"), std::nullopt))[1],
            "Text files (*.txt)");
  EXPECT_EQ(names(script_source_dialog_request(std::string("t"), std::string(""), std::nullopt)),
            (Texts{"", "文本文件 (*.txt)", "Word文档 (*.doc *.docx)"}));
  // Neither text nor Word extensions are asked for, so no extra filter is added to the main one.
  auto srt = script_source_dialog_request(std::string("t"), std::nullopt, O(Texts{"srt"}));
  ASSERT_EQ(srt.filters.size(), 1u);
  EXPECT_EQ(srt.filters[0].extensions, (Texts{"srt"}));

  quorvel::testing::FakeDialogs dialogs;
  // The answers are used up in order by the three calls below: a chosen file, no choice, which is
  // a success without a value, and a failure.
  dialogs.file_answers.push_back(std::optional<fs::path>(fs::path("/x/a.txt")));
  dialogs.file_answers.push_back(std::optional<fs::path>());
  dialogs.file_answers.push_back(std::unexpected(std::string("bad path")));
  EXPECT_EQ(*select_script_source_file(dialogs, std::nullopt, std::nullopt, std::nullopt), "/x/a.txt");
  EXPECT_EQ(*select_script_source_file(dialogs, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(select_script_source_file(dialogs, std::nullopt, std::nullopt, std::nullopt).error(),
            "读取所选文件路径失败: bad path");
}

class ScriptImportTest : public testing::ProjectStoreTest {};

TEST_F(ScriptImportTest, ImportsBeforeChangingAnythingAndRefusesUnknownProjects) {
  // The expected messages below are English, so the language is set before the first call.
  override_ui_language_for_testing(true);
  auto created = create_project(location_, input_named("Pilot"));
  ASSERT_TRUE(created) << created.error();
  write_zip(tmp_ / "s.docx", {{"word/document.xml", word_xml("<w:p><w:t>Ep</w:t></w:p>")}});
  auto saved = import_project_script_file(location_, created->id, (tmp_ / "s.docx").string(), false, std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->savedFiles, (Texts{"Pilot_part01.txt"}));
  write_text(tmp_ / "s.doc", "x");
  EXPECT_EQ(import_project_script_file(location_, created->id, (tmp_ / "s.doc").string(), true, std::nullopt).error(),
            "Legacy .doc files are not supported. Convert the file to .txt or .docx first");
  // The script path does not exist either; the project error shows that the project is looked up
  // first.
  EXPECT_EQ(import_project_script_file(location_, "nope", "/missing", true, std::nullopt).error(),
            "Project does not exist: nope");
}

}  // namespace
}  // namespace quorvel::projects
