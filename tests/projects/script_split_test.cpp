/*
 * Checks how script text is counted, cut into episodes and saved as numbered files in a project's
 * assets/pre_clipped folder. Explicit markers decide the cuts where there are any; other text is
 * packed by paragraphs or lines up to a word budget. A replacing save clears the old segment and
 * background files and writes the original text beside the new ones, while an appending save
 * numbers on from the highest segment. The free functions are tested first, then ScriptSaveTest
 * runs them together through save().
 */
#include "projects/script_split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "projects/lifecycle.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;

using Texts = std::vector<std::string>;

TEST(ScriptWords, CountsIdeographsOrEnglishWords) {
  struct Case {
    std::string text;
    std::uint64_t words;
  };
  // Apostrophes and hyphens join a word only between letters, so rock’n’roll is one word while
  // "a-" and "-c" count as a and c. A dot separates, which makes 3.5 two words. In the mixed text
  // only the 4 ideographs count, not the 6 English words.
  const Case cases[] = {
      {"", 0},
      {" \n\u3000", 0},
      {"Hi there", 0},  // fewer than ten non-space characters: the ideograph count (0) wins
      {"don't stop the well-known rock’n’roll band", 6},
      {"version 3.5 is out now", 6},
      {"你好世界，hello world and more words here", 4},
      {"a- b -c d' and more", 6},
      {"中文剧本的第一段内容", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_script_words(c.text), c.words);
  }
}

TEST(ScriptSections, MarkersWithAnyDecimalDigitsAndTheBackgroundSection) {
  // The numbers in the markers do not order the episodes; B follows marker 7 and C follows marker
  // 3, in text order.
  EXPECT_EQ(parse_script_sections("A\n---分割标记7---\nB\n---分割标记3---\nC").segments, (Texts{"A", "B", "C"}));
  // Full-width and other Unicode digits are digits; two markers in a row leave no empty episode.
  EXPECT_EQ(parse_script_sections("A---分割标记１２---B---分割标记٣------分割标记1---C").segments,
            (Texts{"A", "B", "C"}));
  EXPECT_EQ(parse_script_sections("A---分割标记---B---分割标记x---C").segments,
            (Texts{"A---分割标记---B---分割标记x---C"}));

  auto s = parse_script_sections("---背景信息---\nWorld\n---分割标记1---\nEp1\n---分割标记2---\nEp2");
  EXPECT_EQ(s.background, "World");
  EXPECT_EQ(s.segments, (Texts{"Ep1", "Ep2"}));
  // With a background marker present, the first non-empty section is the background, even if it
  // stands before the marker. World therefore becomes an episode here.
  s = parse_script_sections("Intro\n---背景信息---\nWorld\n---分割标记1---\nEp1");
  EXPECT_EQ(s.background, "Intro");
  EXPECT_EQ(s.segments, (Texts{"World", "Ep1"}));
}

TEST(ScriptEpisodes, PacksParagraphsOrLinesWithinTheBudget) {
  const std::string p100(std::string(100, 'x'));  // one "word"
  auto words = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " w" : "w");
    return out;
  };
  EXPECT_EQ(split_script_into_episodes("a\n\n\n\nb", 900), (Texts{"a\n\nb"}));
  EXPECT_EQ(split_script_into_episodes("line one\nline two", 900), (Texts{"line one\n\nline two"}));
  // 60 + 50 is over 100, so a new episode starts; 50 + 40 is 90 and stays together.
  EXPECT_EQ(split_script_into_episodes(words(60) + "\n\n" + words(50) + "\n\n" + words(40), 100),
            (Texts{words(60), words(50) + "\n\n" + words(40)}));
  // A single paragraph is never cut, even when it alone exceeds the budget.
  EXPECT_EQ(split_script_into_episodes(words(2000), 900), (Texts{words(2000)}));
  // "\r\n" line ends never form "\n\n": the text is cut at lines.
  EXPECT_EQ(split_script_into_episodes(words(60) + "\r\n\r\n" + words(60), 100), (Texts{words(60), words(60)}));
  EXPECT_EQ(split_script_into_episodes("   ", 900), Texts{});
}

TEST(ScriptBudget, LengthModeClampsTheSplitLength) {
  using O = std::optional<std::string>;
  using N = std::optional<std::uint64_t>;
  // The length is held between 100 and 5000 and counts only in length mode. The mode ignores case
  // but is not trimmed, so " length" falls back to 900.
  EXPECT_EQ(script_word_budget(O("LENGTH"), N(50)), 100u);
  EXPECT_EQ(script_word_budget(O("length"), N(9000)), 5000u);
  EXPECT_EQ(script_word_budget(O("Length"), N(321)), 321u);
  EXPECT_EQ(script_word_budget(O("length"), N()), 900u);
  EXPECT_EQ(script_word_budget(O("chars"), N(200)), 900u);
  EXPECT_EQ(script_word_budget(O(" length"), N(200)), 900u);
  EXPECT_EQ(script_word_budget(O(), N(200)), 900u);
}

TEST(ScriptFiles, SegmentNamesMatchLiterally) {
  EXPECT_EQ(script_segment_file_name("A+B", 7), "A+B_part07.txt");
  EXPECT_EQ(script_segment_file_name("A+B", 123), "A+B_part123.txt");
  EXPECT_EQ(script_segment_number("A+B", "A+B_part12.txt"), 12u);
  // Read as a regular expression, A+B would match AAB, and another project's files would be taken
  // for this one's.
  EXPECT_EQ(script_segment_number("A+B", "AAB_part12.txt"), std::nullopt);
  EXPECT_EQ(script_segment_number("A+B", "A+B_Part05.TXT"), std::nullopt);
  // A non-ASCII digit makes the file a segment but yields no number, so the two questions have
  // separate answers. The number too large for its type below also yields none.
  EXPECT_EQ(script_segment_number("A+B", "A+B_part٣.txt"), std::nullopt);
  EXPECT_TRUE(is_script_segment_file("A+B", "A+B_part٣.txt"));
  EXPECT_EQ(script_segment_number("A+B", "A+B_part99999999999999999999999.txt"), std::nullopt);
  EXPECT_FALSE(is_script_segment_file("A+B", "A+B_part.txt"));
}

class ScriptSaveTest : public testing::ProjectStoreTest {
 protected:
  void SetUp() override {
    ProjectStoreTest::SetUp();
    override_ui_language_for_testing(true);
    auto created = create_project(location_, input_named("A+B"));
    ASSERT_TRUE(created) << created.error();
    project_ = *created;
    folder_ = fs::path(project_.projectPath) / "assets/pre_clipped";
  }
  // Directory order is unspecified, so the names are sorted by bytes; that puts Part05 before
  // origin.
  Texts files() const {
    Texts names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TextResult<ScriptSaveResult> save(std::string_view text, bool append, std::optional<std::string> lang = {}) {
    return save_script_text(project_, text, append, lang, std::nullopt, std::nullopt);
  }
  Project project_;
  fs::path folder_;
};

TEST_F(ScriptSaveTest, ReplaceWritesOriginBackgroundAndEpisodesAndClearsTheOldOnes) {
  write_text(folder_ / "A+B_part09.txt", "old");
  write_text(folder_ / "A+B_background_info.txt", "old");
  write_text(folder_ / "AAB_part01.txt", "other project");
  write_text(folder_ / "A+B_Part05.TXT", "other case");
  // The surrounding blanks are trimmed before saving, which is why the origin file starts with the
  // dashes. It is written but not listed among the saved files.
  auto saved = save("  ---背景信息---\nWorld\n---分割标记1---\nEp1\n---分割标记2---\nEp2\n", false, "zh-CN");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(serialize_script_save_result(*saved),
            Json::parse(R"({"savedFiles":["A+B_背景信息.txt","A+B_part01.txt","A+B_part02.txt"],
                            "savedCount":3,"appendMode":false})"));
  EXPECT_EQ(files(), (Texts{"A+B_Part05.TXT", "A+B_origin.txt", "A+B_part01.txt", "A+B_part02.txt", "A+B_背景信息.txt",
                            "AAB_part01.txt"}));
  EXPECT_EQ(read_text(folder_ / "A+B_背景信息.txt"), "World");
  EXPECT_EQ(read_text(folder_ / "A+B_part02.txt"), "Ep2");
  EXPECT_EQ(read_text(folder_ / "A+B_origin.txt").substr(0, 3), "---");

  // English background name; both names go on the next replace.
  saved = save("Intro\n---背景信息---\nWorld\n---分割标记1---\nEp1", false, "en-US");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->savedFiles, (Texts{"A+B_background_info.txt", "A+B_part01.txt", "A+B_part02.txt"}));
  EXPECT_EQ(read_text(folder_ / "A+B_part01.txt"), "World");
  EXPECT_FALSE(fs::exists(folder_ / "A+B_背景信息.txt"));
  for (std::string lang : {"EN", "zh-CN", "e"}) {
    // Unlike en-US above, neither an upper-case EN nor a bare e selects the English name.
    EXPECT_EQ(background_info_file_name(project_, lang), "A+B_背景信息.txt");
  }

  // Short text without markers: one episode, unchanged.
  saved = save("  one\n\n\n\ntwo  ", false);
  EXPECT_EQ(saved->savedFiles, (Texts{"A+B_part01.txt"}));
  // A replacing save keeps text within the budget as it is, inner blank lines included; the append
  // test below shows them reduced to one.
  EXPECT_EQ(read_text(folder_ / "A+B_part01.txt"), "one\n\n\n\ntwo");
  EXPECT_FALSE(fs::exists(folder_ / "A+B_part02.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "A+B_background_info.txt"));
}

TEST_F(ScriptSaveTest, AppendNumbersAfterTheHighestEpisodeAndPacksEvenShortTexts) {
  write_text(folder_ / "A+B_part01.txt", "1");
  write_text(folder_ / "A+B_part07.txt", "7");
  write_text(folder_ / "A+B_Part09.TXT", "not counted");
  auto saved = save("---背景信息---\nWorld\n---分割标记1---\nEp1\n---分割标记2---\nEp2", true);
  ASSERT_TRUE(saved) << saved.error();
  // Numbering goes on after 7 and leaves the gap from 2 to 6 open. Part09.TXT does not count
  // because of its case, and the background section is not saved when appending.
  EXPECT_EQ(saved->savedFiles, (Texts{"A+B_part08.txt", "A+B_part09.txt"}));
  EXPECT_EQ(read_text(folder_ / "A+B_part08.txt"), "Ep1");
  EXPECT_FALSE(fs::exists(folder_ / "A+B_origin.txt"));

  saved = save("a\n\n\n\nb", true);
  EXPECT_EQ(saved->savedFiles, (Texts{"A+B_part10.txt"}));
  EXPECT_EQ(read_text(folder_ / "A+B_part10.txt"), "a\n\nb");

  EXPECT_EQ(save(" \n ", true).error(), "The script content is empty");
  EXPECT_EQ(save(" \n ", false).error(), "The script content is empty");
  // The text is not blank, but its markers enclose nothing, hence an error of its own.
  EXPECT_EQ(save("---分割标记1------分割标记2---", true).error(), "No valid episode content was found to append");
}

TEST_F(ScriptSaveTest, ConcurrentAppendsNeverShareNumbers) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this, i] { ASSERT_TRUE(save("episode " + std::to_string(i), true)); });
  }
  for (auto& t : threads) t.join();
  // Two appends that picked the same number would write one file, leaving fewer than 8. Part 8
  // also shows that the numbers have no gap.
  EXPECT_EQ(files().size(), 8u);
  EXPECT_TRUE(fs::exists(folder_ / "A+B_part08.txt"));
}

TEST_F(ScriptSaveTest, ReplaceOverBudgetSplitsAndAFolderNamedLikeAnEpisodeFails) {
  std::string text;
  for (int p = 0; p < 3; ++p) {
    if (p) text += "\n\n";
    for (int i = 0; i < 400; ++i) text += (i ? " w" : "w");
  }
  auto saved = save(text, false);
  ASSERT_TRUE(saved) << saved.error();
  // With the default budget of 900, two paragraphs of 400 words fit together and the third would
  // make 1200. At 100 below, each paragraph exceeds the budget and gets its own file.
  EXPECT_EQ(saved->savedFiles, (Texts{"A+B_part01.txt", "A+B_part02.txt"}));
  auto longer = save_script_text(project_, text, false, std::nullopt, std::string("length"), 100);
  EXPECT_EQ(longer->savedFiles.size(), 3u);

  // A folder with a segment's name makes clearing the old segments fail, and the save reports that
  // instead of going on.
  fs::create_directory(folder_ / "A+B_part05.txt");
  auto failed = save("x", false);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to delete the previous script segment: ")) << failed.error();
}

TEST_F(ScriptSaveTest, ANameThatWouldLeaveTheScriptFolderIsRefused) {
  for (std::string name : {"../evil", "a/b", "a\\b", "..", "C:x"}) {
    SCOPED_TRACE(name);
    Project edited = project_;
    edited.projectName = name;
    auto saved = save_script_text(edited, "text", false, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The project name is invalid");
  }
  // From assets/pre_clipped, the name ../evil would have put its origin file here.
  EXPECT_FALSE(fs::exists(fs::path(project_.projectPath) / "assets/evil_origin.txt"));
}

}  // namespace
}  // namespace quorvel::projects
