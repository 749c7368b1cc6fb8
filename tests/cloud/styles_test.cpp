// Style records, the custom style file and the style selection: matching, pruning, the
// front-end form, local saves and deletes (also concurrent ones), the unreadable-file rule,
// picture containment and names with control characters.
#include "cloud/styles.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "cloud/account_commands.hpp"
#include "cloud/style_records.hpp"
#include "cloud_fixture.hpp"

namespace quorvel::cloud {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::envelope_text;
using quorvel::testing::read_text;
using quorvel::testing::write_text;

// Json::parse throws on malformed text, so a typo in a literal fails the test at once. Many checks
// below compare dump() text, which fixes the order of the keys as well as their values.
Json J(const char* text) { return Json::parse(text); }

TEST(StyleRecords, NormalisesAndShapesForTheFrontEnd) {
  const fs::path assets = "/cfg/assets";
  // A whole-number id becomes text, and a picture key given in one spelling is filled in under the
  // other.
  EXPECT_EQ(normalize_style_record(J(R"({"id":12,"imgUrl":"a"})")).dump(), R"({"id":"12","imgUrl":"a","img_url":"a"})");
  // A fractional id is left as the number it was.
  EXPECT_EQ(normalize_style_record(J(R"({"id":1.5})")).dump(), R"({"id":1.5})");
  // A key holding null counts as present, so bg_color is not filled from bgColor.
  EXPECT_EQ(normalize_style_record(J(R"({"bgColor":"#f","bg_color":null})")).dump(),
            R"({"bgColor":"#f","bg_color":null})");

  // The picture path is the assets folder joined with the relative reference, written under both
  // spellings after the record's own keys.
  auto entry = style_entry_for_frontend(J(R"({"name":"a","imgUrl":"imgs/a.png"})"), assets);
  EXPECT_EQ(entry.dump(),
            R"({"name":"a","imgUrl":"imgs/a.png","img_url":"imgs/a.png","sourceType":"CUSTOM",)"
            R"("source_type":"CUSTOM","img_path":"/cfg/assets/imgs/a.png","imgPath":"/cfg/assets/imgs/a.png"})");
  // None of these names a file below the assets folder. "imgs/../../x.png" starts inside, but goes
  // down one level and up two; ".." and "." are directories. The record is still shaped, only
  // without a path.
  for (const char* picture : {"https://x/a.png", "/abs/a.png", "../../etc/passwd", "imgs/../../x.png", "..", "."}) {
    SCOPED_TRACE(picture);
    Json record = Json::object();
    record["img_url"] = picture;
    auto shaped = style_entry_for_frontend(record, assets);
    EXPECT_FALSE(shaped.contains("img_path"));
    EXPECT_FALSE(shaped.contains("imgPath"));
  }
  // Each spelling is judged on its own: the given imgPath "own" stays while img_path is computed,
  // and sourceType "X" stays while source_type is added as CUSTOM.
  auto kept = style_entry_for_frontend(J(R"({"img_url":"b.png","imgPath":"own","sourceType":"X"})"), assets);
  EXPECT_EQ(kept["imgPath"], "own");
  EXPECT_EQ(kept["img_path"], "/cfg/assets/b.png");
  EXPECT_EQ(kept["sourceType"], "X");
  EXPECT_EQ(kept["source_type"], "CUSTOM");
}

TEST(StyleRecords, OverridesAndMatching) {
  // An explicit false outweighs the remote id next to it.
  EXPECT_FALSE(is_local_style_override(J(R"({"isLocalOverride":false,"remoteId":5})")));
  // A flag that is not a boolean does not rule the record out.
  EXPECT_TRUE(is_local_style_override(J(R"({"isLocalOverride":"yes","remoteId":5})")));
  EXPECT_TRUE(is_local_style_override(J(R"({"is_local_override":true})")));
  // The key alone marks an override, even when its value is null.
  EXPECT_TRUE(is_local_style_override(J(R"({"remote_id":null})")));
  EXPECT_FALSE(is_local_style_override(J(R"({"name":"a"})")));

  // Ids given as text are read as whole numbers: a sign, a leading zero and surrounding blanks all
  // still mean 5.
  for (const char* record :
       {R"({"remoteId":"+5"})", R"({"remoteId":"05"})", R"({"remoteId":" 5 "})", R"({"remoteId":5})"})
    EXPECT_TRUE(style_matches(J(record), 5, std::nullopt)) << record;
  // "5.0" is not a whole-number id, so the name decides: "x" differs from "y" here, and " y "
  // matches below once trimmed.
  EXPECT_FALSE(style_matches(J(R"({"remoteId":"5.0","name":"x"})"), 5, "y"));
  EXPECT_TRUE(style_matches(J(R"({"remoteId":"5.0","name":" y "})"), 5, "y"));
  // A readable id that differs settles the question; an equal name does not rescue the match.
  EXPECT_FALSE(style_matches(J(R"({"remoteId":4,"name":"y"})"), 5, "y"));

  // Five entries go in and one comes out. The last holds id 3, the one being saved; the bare text
  // is no record; the two entries with id 4 end as one, the later. The survivor keeps its
  // untrimmed name and its unknown key k, but loses eng_description.
  auto pruned = prune_styles_before_save(
      {J(R"({"remoteId":4,"name":"Ink"})"), J(R"({"remoteId":4,"name":" Ink","eng_description":"e","k":1})"),
       J(R"({"name":" Ink"})"), Json("text"), J(R"({"remoteId":3})")},
      3, std::nullopt, "Ink");
  ASSERT_EQ(pruned.size(), 1u);
  EXPECT_EQ(pruned[0].dump(), R"({"remoteId":4,"name":" Ink","k":1})");
}

TEST(StyleSelection, MergesOverridesRemoteAndOwnStyles) {
  const fs::path assets = "/cfg/assets";
  std::vector<Json> custom = {
      J(R"({"name":"Ink"})"),                                                         // shadowed by a remote name
      J(R"({"name":"Own"})"),                                                         // shown first
      J(R"({"remoteId":12,"originalName":"Ink","name":"Dusk","description":null})"),  // applies to id 12
      J(R"({"originalName":" Lone ","name":"L"})"),                                   // matches nothing
      J(R"({"name":"Old"})"),                                                         // the name Dusk replaced: shown
  };
  // One id is given both as the number 12 and as the text "12", so the override has to match
  // across both forms.
  std::vector<Json> remote = {J(R"({"id":12,"name":"Old","description":"d","imgUrl":"r.png"})"),
                              J(R"({"id":7,"name":"Ink"})"), J(R"({"id":"12","name":"Twin"})")};
  // Only video_resolutions is configured, and it is empty: it stays empty, while the missing
  // img_resolutions comes from the defaults.
  auto result = build_select_style(custom, remote, J(R"({"video_resolutions":[],"other":1})"), assets);
  EXPECT_EQ(result["video_resolutions"], Json::array());
  EXPECT_EQ(result["img_resolutions"], default_resolution_presets()["img_resolutions"]);
  const auto& styles = result["styles"];
  // Two own styles, one override without a remote partner and three remote styles make six, in
  // that order. The custom "Ink" is left out because remote style 7 has that name.
  ASSERT_EQ(styles.size(), 6u) << styles.dump();
  EXPECT_EQ(styles[0]["name"], "Own");
  EXPECT_EQ(styles[1]["name"], "Old");
  EXPECT_EQ(styles[2]["name"], "L");
  EXPECT_EQ(styles[2]["sourceType"], "CUSTOM");
  EXPECT_EQ(styles[3]["name"], "Dusk");
  // The override's null description does not erase the remote "d", and the remote picture still
  // yields a local path.
  EXPECT_EQ(styles[3]["description"], "d");
  EXPECT_EQ(styles[3]["isLocalOverride"], true);
  EXPECT_EQ(styles[3]["img_path"], "/cfg/assets/r.png");
  // A remote style without an override only has its id turned into text; it gets no source or path
  // keys.
  EXPECT_EQ(styles[4].dump(), R"({"id":"7","name":"Ink"})");
  EXPECT_EQ(styles[5]["name"], "Dusk");  // the same id: one override applies to both

  // A configuration that is not an object counts as none, so the defaults come back unchanged.
  EXPECT_EQ(build_select_style({}, {}, J("[1]"), assets), default_resolution_presets());
  // A preset key set to null is present, so the default does not replace it.
  EXPECT_TRUE(build_select_style({}, {}, J(R"({"img_resolutions":null})"), assets)["img_resolutions"].is_null());
}

// Adds the custom style file to the cloud fixture. stored() parses the raw file instead of going
// through read(), so the tests see what is really on disk, including entries that read() might
// treat differently.
class CustomStyleTest : public quorvel::testing::CloudTest {
 protected:
  // The expected messages below are the English ones. TearDown clears the override again so that
  // it does not carry over into other tests.
  void SetUp() override { override_ui_language_for_testing(true); }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
  // The same object the commands reach through cloud_, so direct calls and commands work on one
  // file.
  CustomStyleFile& file() { return cloud_->custom_styles; }
  Json stored() { return Json::parse(read_text(file().file_path())); }
};

TEST_F(CustomStyleTest, LocalSaveCopiesThePictureAndReplacesTheSameStyle) {
  const fs::path picture = dir_ / "pics" / "ink.PNG";
  write_text(picture, "png");
  // The name is trimmed before it is stored and before it names the picture: " Ink Wash " becomes
  // "Ink Wash", then Ink_Wash with the source's extension in its own case.
  auto saved = quorvel_style_save_custom(*cloud_, " Ink Wash ", "ink, soft light", picture.string(), true, {}, {});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const fs::path copied = file().pictures_dir() / "Ink_Wash.PNG";
  EXPECT_EQ(read_text(copied), "png");
  // The file holds the relative reference; the absolute path appears only in the returned entry.
  EXPECT_EQ(stored().dump(),
            R"({"styles":[{"name":"Ink Wash","description":"ink, soft light","img_url":"imgs/Ink_Wash.PNG"}]})");
  EXPECT_EQ((*saved)["imgPath"], copied.string());
  EXPECT_EQ((*saved)["sourceType"], "CUSTOM");

  // The picture is now the stored reference, so nothing needs copying. The record replaces the
  // first one instead of joining it, and the remote id makes it an override.
  auto again = quorvel_style_save_custom(*cloud_, "Ink Wash", "p2", "imgs/Ink_Wash.PNG", true, Json("42"), "Ink");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(stored().dump(), R"({"styles":[{"name":"Ink Wash","description":"p2","img_url":"imgs/Ink_Wash.PNG",)"
                             R"("isLocalOverride":true,"remoteId":"42","originalName":"Ink"}]})");
  // Neither save contacted the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CustomStyleTest, PictureRulesAndContainment) {
  // Both kinds of slash, the colon and the blank each become an underscore, and the extension
  // comes from the source.
  EXPECT_EQ(copied_picture_name("a/b\\c:d e", "/x/p.jpeg"), "a_b_c_d_e.jpeg");
  // By std::filesystem rules a leading dot starts a name, not an extension, so ".hidden" adds
  // nothing.
  EXPECT_EQ(copied_picture_name("a", "/x/.hidden"), "a");
  // A directory is no picture.
  auto dir_source = save_local_custom_style(file(), "S", "d", dir_.path().string(), std::nullopt, std::nullopt);
  ASSERT_FALSE(dir_source.has_value());
  EXPECT_TRUE(dir_source.error().is<CoreError::IoContext>());
  // A name that would make the file "." or ".." is refused.
  const fs::path picture = dir_ / "noext";
  // The source must have no extension here: with one, the name ".." would give something like
  // "...png", which is an ordinary file name.
  write_text(picture, "x");
  auto dots = save_local_custom_style(file(), "..", "d", picture.string(), std::nullopt, std::nullopt);
  ASSERT_FALSE(dots.has_value());
  EXPECT_EQ(dots.error().key(), "style.picture_name_invalid");
  // The refusal comes before any write, so not even an empty style file is left behind.
  EXPECT_FALSE(fs::exists(file().file_path()));
  // A relative path is a reference, never a copy source.
  auto relative = save_local_custom_style(file(), "R", "d", "../../etc/hosts", std::nullopt, std::nullopt);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ((*relative)["img_url"], "../../etc/hosts");
  EXPECT_FALSE(relative->contains("img_path"));
  // None of the calls in this test copied a picture, so the folder was never created.
  EXPECT_FALSE(fs::exists(file().pictures_dir()));
}

TEST_F(CustomStyleTest, ControlCharactersNeverBecomeAPictureName) {
  // Another style's picture and record are in place; a name cut at NUL would land on them.
  const fs::path theirs = file().pictures_dir() / "Abs.png";
  write_text(theirs, "theirs");
  write_text(file().file_path(), R"({"styles":[{"name":"Abs","description":"d","img_url":"imgs/Abs.png"}]})");
  const std::string file_before = read_text(file().file_path());
  const fs::path picture = dir_ / "pics" / "mine.png";
  write_text(picture, "mine");
  // The explicit lengths keep the NUL in the string; built from a plain literal, it would stop
  // there. Both are 8 characters long, NUL included.
  const std::string names[] = {std::string("Abs.png\0", 8),
                               std::string("Abs\0.png", 8),
                               "Abs\x01",
                               "a\nb",
                               "a\tb",
                               "a\rb",
                               "a\x1b[31m",
                               "a\x7f"};
  for (const auto& name : names) {
    // PrintToString escapes the control characters, so a failure shows which name it was.
    SCOPED_TRACE(::testing::PrintToString(name));
    auto saved = quorvel_style_save_custom(*cloud_, name, "d", picture.string(), true, {}, {});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "The style name cannot be used as a picture file name");
  }
  // The source's extension is part of the file name too.
  const fs::path odd_extension = dir_ / "pics" / "mine.p\x01g";
  write_text(odd_extension, "mine");
  auto by_extension = save_local_custom_style(file(), "Odd", "d", odd_extension.string(), {}, {});
  ASSERT_FALSE(by_extension.has_value());
  EXPECT_EQ(by_extension.error().key(), "style.picture_name_invalid");

  EXPECT_EQ(read_text(theirs), "theirs");
  EXPECT_EQ(read_text(file().file_path()), file_before);
  // Listing the whole folder also catches a stray copy under an unexpected name.
  std::vector<std::string> pictures;
  for (const auto& e : fs::directory_iterator(file().pictures_dir())) pictures.push_back(e.path().filename().string());
  EXPECT_EQ(pictures, std::vector<std::string>{"Abs.png"});

  // Nothing exists at a path holding NUL: it is kept as text and the file before the NUL is not read.
  const std::string cut = picture.string() + std::string("\0/x", 3);
  auto kept = save_local_custom_style(file(), "Cut", "d", cut, {}, {});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ((*kept)["img_url"], cut);
  EXPECT_FALSE(fs::exists(file().pictures_dir() / "Cut"));
  EXPECT_FALSE(fs::exists(file().pictures_dir() / "Cut.png"));
}

TEST_F(CustomStyleTest, DeletesByNameAndById) {
  // The null and the text are there to show that a delete keeps entries it cannot read as records.
  write_text(
      file().file_path(),
      R"({"styles":[null,"t",{"name":" Ink "},{"originalName":"Ink","name":"x"},{"remoteId":7,"name":"y"}],"extra":1})");
  auto missing = quorvel_style_delete_custom(*cloud_, Json(nullptr), " nope ");
  EXPECT_EQ(missing.error(), "The custom style does not exist");
  // A blank name counts as no name at all.
  EXPECT_EQ(quorvel_style_delete_custom(*cloud_, {}, "  ").error(), "A custom style ID or name is required");
  // One call removes two records: one by its trimmed name, the other by its originalName.
  ASSERT_TRUE(quorvel_style_delete_custom(*cloud_, {}, " Ink ").has_value());
  // The rewritten file holds only the styles key, so "extra" is gone.
  EXPECT_EQ(stored().dump(), R"({"styles":[null,"t",{"remoteId":7,"name":"y"}]})");

  // Deleting by id involves the server, so a session is needed from here on.
  store(quorvel::testing::cn_session(quorvel::testing::future_jwt()));
  server_.script_json("DELETE", "/member/style/custom/7", envelope_text(std::nullopt, 500, "no"));
  EXPECT_FALSE(quorvel_style_delete_custom(*cloud_, Json("7"), {}).has_value());
  // The server's failure leaves the local record alone: null, "t" and id 7 make three.
  EXPECT_EQ(stored()["styles"].size(), 3u);
  server_.script_json("DELETE", "/member/style/custom/7", envelope_text(std::nullopt));
  // The id as a number reaches the same address as the text "7" did.
  ASSERT_TRUE(quorvel_style_delete_custom(*cloud_, Json(7), {}).has_value());
  EXPECT_EQ(stored().dump(), R"({"styles":[null,"t"]})");
}

TEST_F(CustomStyleTest, UnreadableFileIsNeverOverwritten) {
  write_text(file().file_path(), "{not json");
  // Reading gives an empty list, but the writers must not start from it: saving "A" on top of it
  // would replace the whole file.
  EXPECT_TRUE(file().read().empty());
  EXPECT_FALSE(save_local_custom_style(file(), "A", "d", {}, {}, {}).has_value());
  EXPECT_FALSE(delete_local_custom_style(file(), "A").has_value());
  EXPECT_FALSE(remove_local_custom_style(file(), 7, {}).has_value());
  EXPECT_EQ(read_text(file().file_path()), "{not json");
  // A directory where the file belongs fails the same way.
  fs::remove(file().file_path());
  // The broken file had to be removed first, because create_directories fails where a regular file
  // stands.
  fs::create_directories(file().file_path());
  EXPECT_FALSE(save_local_custom_style(file(), "A", "d", {}, {}, {}).has_value());
  EXPECT_TRUE(fs::is_directory(file().file_path()));
}

TEST_F(CustomStyleTest, ConcurrentSavesAndDeletesLoseNothing) {
  constexpr int kThreads = 6;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads start.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const auto name = "s" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(save_local_custom_style(file(), name, "d", {}, {}, {}).has_value());
        // The extra style is added and deleted again, so deletes rewrite the file between other
        // threads' saves. A writer working from a stale list would drop a style or bring one back.
        EXPECT_TRUE(save_local_custom_style(file(), name + "x", "d", {}, {}, {}).has_value());
        EXPECT_TRUE(delete_local_custom_style(file(), name + "x").has_value());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Six threads leave five styles each, 30 in all.
  EXPECT_EQ(file().read().size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(CustomStyleTest, SelectionSignedOutShowsLocalStylesAndConfiguredPresets) {
  write_text(file().file_path(), R"({"styles":[{"remoteId":3,"name":"O"},{"name":"Mine"}]})");
  // configValue is JSON held in a string, so it has to be parsed a second time.
  server_.script_json("GET", "/client/config/select_style",
                      envelope_text(J(R"({"configValue":"{\"img_resolutions\":[]}"})")));
  auto result = quorvel_config_get_select_style(*cloud_, {}, "cn");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)["img_resolutions"], Json::array());
  ASSERT_EQ((*result)["styles"].size(), 2u);
  // The order in the file is reversed: the own style comes first, then the override that no remote
  // style matches.
  EXPECT_EQ((*result)["styles"][0]["name"], "Mine");
  EXPECT_EQ((*result)["styles"][1]["name"], "O");
  // Signed out, the remote list is not even requested.
  EXPECT_TRUE(server_.requests_to("/member/style/list").empty());
}

}  // namespace
}  // namespace quorvel::cloud
