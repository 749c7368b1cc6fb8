/*
 * Checks the life of a project from creation through listing, opening, editing and renaming to
 * deletion, against real folders below the fixture's storage. A project is a folder in the root
 * with a project_config.json inside; the folder gives its path, the configuration its name. A
 * rename writes a journal, then the configuration, then moves the folder, and several tests build
 * the state between these steps by hand to see that a later call finishes it, drops it or refuses.
 * The expected messages are Chinese unless a test switches the interface language to English.
 */
#include "projects/lifecycle.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

#include "core/json_file.hpp"
#include "projects/project_commands.hpp"
#include "projects/rename_journal.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;

class LifecycleTest : public testing::ProjectStoreTest {};

TEST_F(LifecycleTest, CreateListGetUpdateDeleteRoundTrip) {
  ProjectInput in = input_named("  Alpha  ");
  // Style texts are trimmed, and one that is blank after trimming counts as not given: the second
  // field comes back as nullopt, just like the third.
  in.style = {" 水彩 ", "  ", std::nullopt, " #fff ", " /x/assets/a.png "};
  in.redrawTarget = " 人物 ";
  auto created = create_project(location_, in);
  ASSERT_TRUE(created) << created.error();
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(
      std::regex_match(created->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << created->id;
  EXPECT_EQ(created->projectName, "Alpha");
  EXPECT_EQ(created->projectPath, (root() / "Alpha").string());
  EXPECT_EQ(created->createdAt, created->updatedAt);
  EXPECT_EQ(created->style, (ProjectStyle{"水彩", std::nullopt, std::nullopt, "#fff", "/x/assets/a.png"}));
  EXPECT_EQ(created->redrawTarget, "人物");
  // Optional texts that were not given come back as empty strings.
  EXPECT_EQ(created->redrawStylePrompt, "");
  EXPECT_EQ(created->characterReferenceImageMode, "");
  EXPECT_TRUE(fs::is_directory(root() / "Alpha" / "assets" / "pre_clipped"));
  EXPECT_FALSE(fs::exists(root() / "Alpha" / "assets" / "script" / "step1_out.json"));

  // The stored id comes back on every load; the image path is stored relative to the project.
  auto listed = commands::list_projects(location_);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["id"], created->id);
  // The path went in as /x/assets/a.png. Only the part from "assets" on is stored, and loading
  // puts the project's present folder in front of it, so the image is still found after the
  // project moves.
  EXPECT_EQ((*listed)[0]["style"]["imgPath"], (root() / "Alpha" / "assets" / "a.png").string());
  EXPECT_EQ((*listed)[0]["createdAt"], created->createdAt);

  auto got = commands::get_project(location_, created->id);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["projectName"], "Alpha");
  std::string upper = created->id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Ids are compared exactly, with no trimming or case folding, and an id that matches nothing is
  // answered with null rather than an error.
  for (const std::string& other : {upper, " " + created->id, std::string("nope")}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(commands::get_project(location_, other).value(), Json(nullptr));
  }

  // Renaming moves the directory and keeps id, creation time and reference image mode.
  ProjectInput renamed = input_named("Beta");
  renamed.projectType = "转绘模式";
  auto updated = update_project(location_, created->id, renamed);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->id, created->id);
  EXPECT_EQ(updated->createdAt, created->createdAt);
  EXPECT_EQ(updated->characterReferenceImageMode, "");
  EXPECT_EQ(updated->projectType, "转绘模式");
  EXPECT_EQ(updated->projectPath, (root() / "Beta").string());
  EXPECT_FALSE(fs::exists(root() / "Alpha"));
  auto config = read_json_file(root() / "Beta" / "project_config.json");
  ASSERT_TRUE(config);
  // The file on disk uses snake_case keys, while the commands answer the page in camelCase.
  EXPECT_EQ((*config)["project_name"], "Beta");
  EXPECT_EQ((*config)["project_type"], "转绘模式");

  auto removed = commands::delete_project(location_, created->id);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, Json(true));
  EXPECT_FALSE(fs::exists(root() / "Beta"));
  // Deleting a project that is already gone succeeds with false, so the caller can tell it from a
  // removal and from a failure.
  EXPECT_EQ(commands::delete_project(location_, created->id).value(), Json(false));
  EXPECT_EQ(commands::list_projects(location_).value(), Json::array());
}

// An edit made from a record read earlier (a form left open) applies only what it changed, to
// the record as it is at write time: a style prompt stored meanwhile from another window stays.
TEST_F(LifecycleTest, AnEditWithItsBaseAppliesOnlyTheChangedFieldsToTheRecordAsItIsNow) {
  const ProjectInput opened = input_named("Alpha");
  const auto created = create_project(location_, opened);
  ASSERT_TRUE(created) << created.error();

  ProjectInput meanwhile = opened;  // the other window: target and generated prompt
  meanwhile.redrawTarget = "水墨";
  meanwhile.redrawStylePrompt = "ink wash, soft light";
  // Against its base this input differs in the target and the prompt, so these two fields alone
  // are written.
  ASSERT_TRUE(update_project(location_, created->id, meanwhile, opened));

  ProjectInput form = opened;  // the form, opened before: the mode and the name changed
  form.projectMode = "剧情模式";
  form.projectName = "Alpha 2";
  // The form still holds the empty target and prompt from when it was opened. They equal the base,
  // so they count as untouched and the stored values stay; only the mode and the name are applied.
  const auto updated = update_project(location_, created->id, form, opened);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->projectMode, "剧情模式");
  EXPECT_EQ(updated->projectName, "Alpha 2");
  EXPECT_EQ(updated->redrawTarget, "水墨");
  EXPECT_EQ(updated->redrawStylePrompt, "ink wash, soft light");
  const auto config = read_json_file(root() / "Alpha 2" / "project_config.json");
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["redraw_style_prompt"], "ink wash, soft light");
  EXPECT_EQ((*config)["project_mode"], "剧情模式");

  // A field cleared on purpose is a change too; without a base the input is the whole record.
  ProjectInput cleared = form;
  // Both copies come from the same form and differ in the prompt alone: set in the base, absent in
  // the input. That difference is what marks the field as cleared.
  cleared.redrawStylePrompt = std::nullopt;
  ProjectInput cleared_base = form;
  cleared_base.redrawStylePrompt = "ink wash, soft light";
  EXPECT_EQ(update_project(location_, created->id, cleared, cleared_base)->redrawStylePrompt, "");
  // The form has no target, and with no base to compare against, that empties the stored one.
  EXPECT_EQ(update_project(location_, created->id, form)->redrawTarget, "");

  // Through the command, as the page sends it.
  Json sent = Json::parse(R"({"projectName":"Alpha 2","projectType":"精品流程-手搓模式","projectMode":"解说模式",
      "videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},
      "style":{"name":"默认风格"},"scriptLanguage":"中文剧本","redrawTarget":"水彩"})");
  // The two objects differ in redrawTarget alone, null before and a value now.
  Json base = sent;
  base["redrawTarget"] = nullptr;
  // The form serves as the base here. It differs from this input in name, mode, target and prompt,
  // so all four are written and the project is called Alpha again.
  ASSERT_TRUE(update_project(location_, created->id, meanwhile, form));  // name, mode and prompt back
  const auto via_command = commands::update_project(location_, created->id, parse_project_input(sent).value(),
                                                    parse_project_input(base).value());
  ASSERT_TRUE(via_command) << via_command.error();
  // Both objects sent carry the name "Alpha 2" while the record says Alpha; as they agree with
  // each other, the name is no change. The target is written and the stored prompt is left alone.
  EXPECT_EQ((*via_command)["redrawTarget"], "水彩");
  EXPECT_EQ((*via_command)["redrawStylePrompt"], "ink wash, soft light");
}

TEST_F(LifecycleTest, ListCreatesTheRoot) {
  ASSERT_FALSE(fs::exists(root()));
  // The first listing on new storage makes the root and finds nothing in it, which is an empty
  // list and not an error.
  EXPECT_EQ(commands::list_projects(location_).value(), Json::array());
  EXPECT_TRUE(fs::is_directory(root()));
}

TEST_F(LifecycleTest, ValidationFirstFailingTestDecides) {
  struct Case {
    const char* what;
    ProjectInput input;
    std::string_view zh;
    std::string_view en;
  };
  // The first helper varies the name only; the second starts from a valid input and breaks one
  // field, so that no other check can be the one that answers.
  auto named = [](std::string name) { return input_named(std::move(name)); };
  auto with = [](auto change) {
    ProjectInput in = input_named("Ok");
    change(in);
    return in;
  };
  // Each row breaks the input in one way, except the last, which breaks three fields to show the
  // order. The blank name contains an ideographic space (U+3000), so trimming has to know more
  // than ASCII blanks. The row with a NUL passes its length, since the literal alone would end at
  // the NUL and give the valid name "a".
  const Case cases[] = {
      {"empty name", named(""), "项目名称不能为空", "The project name cannot be empty"},
      {"blank name", named(" \u3000\t"), "项目名称不能为空", "The project name cannot be empty"},
      {"slash", named("a/b"), "项目名称无效", "The project name is invalid"},
      {"backslash", named("a\\b"), "项目名称无效", "The project name is invalid"},
      {"drive colon", named("C:"), "项目名称无效", "The project name is invalid"},
      {"two dots", named(" .. "), "项目名称无效", "The project name is invalid"},
      {"one dot", named("."), "项目名称无效", "The project name is invalid"},
      {"hidden", named(".draft"), "项目名称无效", "The project name is invalid"},
      {"inner tab", named("a\tb"), "项目名称无效", "The project name is invalid"},
      {"NUL", named(std::string("a\0b", 3)), "项目名称无效", "The project name is invalid"},
      {"C1 control", named("a\u0085b"), "项目名称无效", "The project name is invalid"},
      {"DEL", named("a\x7F"), "项目名称无效", "The project name is invalid"},
      {"no type", with([](ProjectInput& in) { in.projectType = " "; }), "项目类型不能为空",
       "The project type cannot be empty"},
      {"no mode", with([](ProjectInput& in) { in.projectMode = ""; }), "创作模式不能为空",
       "The creation mode cannot be empty"},
      {"no style", with([](ProjectInput& in) { in.style.name = "\n"; }), "项目风格不能为空",
       "The project style cannot be empty"},
      {"no language", with([](ProjectInput& in) { in.scriptLanguage = ""; }), "剧本语言不能为空",
       "The script language cannot be empty"},
      {"zero width", with([](ProjectInput& in) { in.videoResolution.width = 0; }), "视频分辨率无效",
       "The video resolution is invalid"},
      {"zero height", with([](ProjectInput& in) { in.videoResolution.height = 0; }), "视频分辨率无效",
       "The video resolution is invalid"},
      {"mode and language missing, zero width: mode first", with([](ProjectInput& in) {
         // Three faults at once, but one message: the mode is tested before the language and the
         // resolution.
         in.projectMode = "";
         in.scriptLanguage = "";
         in.videoResolution.width = 0;
       }),
       "创作模式不能为空", "The creation mode cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // False selects the Chinese messages and true the English ones.
    override_ui_language_for_testing(false);
    auto zh = create_project(location_, c.input);
    ASSERT_FALSE(zh);
    EXPECT_EQ(zh.error(), c.zh);
    // No project has the id "any". Getting the validation message rather than "does not exist"
    // shows that the input is checked before the id is looked up.
    EXPECT_EQ(update_project(location_, "any", c.input).error(), c.zh);
    override_ui_language_for_testing(true);
    EXPECT_EQ(create_project(location_, c.input).error(), c.en);
  }
  // Nothing was created by a refused input, not even the root.
  EXPECT_FALSE(fs::exists(root()));
  override_ui_language_for_testing(false);
  // Spaces, parentheses and Chinese characters inside a name are allowed.
  EXPECT_TRUE(validate_project_input(named("项目 1 (final)")));
}

TEST_F(LifecycleTest, NamesAndDirectoriesInUse) {
  ASSERT_TRUE(create_project(location_, input_named("Alpha")));
  // The name is trimmed before it is compared, so the blanks do not make it a different one.
  EXPECT_EQ(create_project(location_, input_named(" Alpha ")).error(), "项目名称已存在: Alpha");
  // Byte-for-byte comparison: another letter case is another name (and, here, another folder).
  EXPECT_TRUE(create_project(location_, input_named("alpha")));

  // No project is called Gamma, so the name check passes; the plain file occupying the path is
  // what refuses it, and it is not overwritten.
  write_text(root() / "Gamma", "a file");
  EXPECT_EQ(create_project(location_, input_named("Gamma")).error(), "项目目录已存在: " + (root() / "Gamma").string());
  // The link points nowhere. A test that follows links would report nothing there, so the check
  // has to look at the link itself.
  fs::create_directory_symlink(storage() / "nowhere", root() / "Delta");
  EXPECT_EQ(create_project(location_, input_named("Delta")).error(), "项目目录已存在: " + (root() / "Delta").string());
  override_ui_language_for_testing(true);
  EXPECT_EQ(create_project(location_, input_named("Alpha")).error(), "The project name already exists: Alpha");
}

// Repeats whole UTF-8 sequences, so the result has times × piece.size() bytes: "项" takes three,
// and 85 of them make 255.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A folder name holds 255 bytes here: 85 Chinese characters fit, 86 (258 bytes) do not. A name
// that cannot be a folder name says so, naming the path, and nothing is made or moved.
TEST_F(LifecycleTest, ANameLongerThanAFolderNameMayBeIsRefusedAsTooLong) {
  const std::string fits = repeated("项", 85);
  ASSERT_TRUE(create_project(location_, input_named(fits)));
  const auto alpha = create_project(location_, input_named("Alpha")).value();
  // Taken after both projects exist, so the comparison below covers a refused creation as well as
  // a refused rename.
  const auto before = testing::tree_snapshot(root());

  // These names take 258 and 300 bytes, the first being the shortest run of this character that no
  // longer fits.
  for (const std::size_t characters : {86, 100}) {
    SCOPED_TRACE(characters);
    const std::string name = repeated("项", characters);
    EXPECT_EQ(create_project(location_, input_named(name)).error(), "项目名称过长: " + (root() / name).string());
    EXPECT_EQ(update_project(location_, alpha.id, input_named(name)).error(),
              "项目名称过长: " + (root() / name).string());
  }
  EXPECT_EQ(testing::tree_snapshot(root()), before);
  override_ui_language_for_testing(true);
  // One byte over the limit in ASCII, where bytes and characters are the same number.
  const std::string name = repeated("a", 256);
  EXPECT_EQ(create_project(location_, input_named(name)).error(),
            "The project name is too long: " + (root() / name).string());
}

// A path the system cannot look at (here: longer than a path may be, with a name that fits) is
// answered with the system's reason and the path, never as a folder that is there.
TEST_F(LifecycleTest, AFolderThatCannotBeLookedAtIsNotTakenForOneThatIsThere) {
  fs::path deep = storage();
  while (deep.native().size() + 201 < 3850) deep /= std::string(200, 'd');
  deep /= std::string(3850 - deep.native().size() - 1, 'e');
  // A location of its own, because the fixture's storage path is too short for this.
  StorageLocation location{deep, true, std::nullopt};
  const fs::path root = projects_root_dir(location);
  const auto pilot = create_project(location, input_named("Pilot"));
  ASSERT_TRUE(pilot) << pilot.error();
  // Chosen so that root, separator and name make 4097 bytes, more than a path may have. With a
  // root of 3860 bytes the name gets 236, and 3860 + 1 + 236 = 4097.
  const std::string name(4096 - root.native().size(), 'n');
  // The name has to fit as a folder name, or the refusal would be the one for names that are too
  // long.
  ASSERT_LE(name.size(), 255u);
  // The system gives the same error code for an overlong name and an overlong path, so the code
  // alone cannot tell the two cases apart.
  const std::string reason = io_error_text(std::make_error_code(std::errc::filename_too_long));

  EXPECT_EQ(create_project(location, input_named(name)).error(),
            "无法检查项目目录: " + (root / name).string() + ": " + reason);
  EXPECT_EQ(update_project(location, pilot->id, input_named(name)).error(),
            "无法检查项目目录: " + (root / name).string() + ": " + reason);
  // The move does its own check of the target and has to report the failure in the same way.
  EXPECT_EQ(move_project_dir(root / "Pilot", root / name).error(),
            "无法检查项目目录: " + (root / name).string() + ": " + reason);
  // The refused update left the name in the configuration as it was: the target is checked before
  // anything is written.
  EXPECT_EQ(read_json_file(root / "Pilot" / "project_config.json").value()["project_name"], "Pilot");
}

TEST_F(LifecycleTest, UpdateChecksNameBeforeIdAndRefusesToReplace) {
  const auto alpha = create_project(location_, input_named("Alpha")).value();
  const auto beta = create_project(location_, input_named("Beta")).value();
  // Both the id and the name are wrong here, and the name is reported first; the next call, with a
  // free name, gets as far as the id.
  EXPECT_EQ(update_project(location_, "unknown", input_named("Alpha")).error(), "项目名称已存在: Alpha");
  EXPECT_EQ(update_project(location_, "unknown", input_named("Free")).error(), "项目不存在: unknown");
  EXPECT_EQ(update_project(location_, alpha.id, input_named("Beta")).error(), "项目名称已存在: Beta");

  write_text(root() / "Taken", "a file");
  EXPECT_EQ(update_project(location_, alpha.id, input_named("Taken")).error(),
            "目标项目目录已存在: " + (root() / "Taken").string());
  // Had the configuration been written before the target was checked, folder Alpha would now name
  // the project Taken.
  EXPECT_EQ(read_json_file(root() / "Alpha" / "project_config.json").value()["project_name"], "Alpha");

  // Keeping the name renames nothing; the answer carries the time of the update.
  write_text(root() / "Beta" / "assets" / "mine.txt", "kept");
  // A project's own name does not count as in use when that project is the one being updated.
  ProjectInput same = input_named("Beta");
  same.projectMode = "对话模式";
  auto kept = update_project(location_, beta.id, same);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->projectMode, "对话模式");
  EXPECT_EQ(kept->createdAt, beta.createdAt);
  EXPECT_EQ(read_text(root() / "Beta" / "assets" / "mine.txt"), "kept");
  EXPECT_EQ(commands::get_project(location_, beta.id).value()["projectMode"], "对话模式");
}

TEST_F(LifecycleTest, UpdateRewritesADamagedConfiguration) {
  write_text(root() / "Broken" / "project_config.json", "{ damaged");
  // A project with an unreadable configuration is still listed, under an id derived from its
  // folder. Without that there would be no id to repair it by.
  const auto listed = list_projects(location_).value();
  ASSERT_EQ(listed.size(), 1u);
  auto updated = update_project(location_, listed[0].id, input_named("Broken"));
  ASSERT_TRUE(updated) << updated.error();
  auto config = read_json_file(root() / "Broken" / "project_config.json");
  ASSERT_TRUE(config) << config.error().display_text();
  EXPECT_EQ((*config)["project_name"], "Broken");
  // The directory-derived id is stored as the code, so the project keeps it from now on.
  EXPECT_EQ(get_project(location_, listed[0].id).value()->projectName, "Broken");
  // What the user had is kept beside it, byte for byte, under a name that says so; a later edit
  // of the now sound configuration keeps nothing more.
  const auto kept_copies = [&] {
    // Read from the folder anew on each call, so the count after the second update is a fresh one.
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(root() / "Broken")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("project_config.damaged-") && name.ends_with(".json")) kept.push_back(name);
    }
    return kept;
  };
  ASSERT_EQ(kept_copies().size(), 1u);
  EXPECT_EQ(read_text(root() / "Broken" / kept_copies()[0]), "{ damaged");
  auto again = input_named("Broken");
  again.projectMode = "对话模式";
  ASSERT_TRUE(update_project(location_, listed[0].id, again));
  EXPECT_EQ(kept_copies().size(), 1u);
}

TEST_F(LifecycleTest, ARenameKeepsTheBytesOfAConfigurationThatIsNoObject) {
  // The first text is valid JSON but an array, the second is not valid UTF-8. Neither can be
  // merged into a new configuration, so both must be set aside whole.
  for (const std::string bytes : {"[1, 2]", "\xff\xfe not text"}) {
    SCOPED_TRACE(bytes);
    // The round before left a folder Even, which would make this rename fail.
    fs::remove_all(root());
    write_text(root() / "Odd" / "project_config.json", bytes);
    const auto listed = list_projects(location_).value();
    ASSERT_EQ(listed.size(), 1u);
    auto renamed = update_project(location_, listed[0].id, input_named("Even"));
    ASSERT_TRUE(renamed) << renamed.error();
    std::vector<std::string> kept;
    // The copy is looked for under the new name: it is made inside the project folder and has to
    // move along with it.
    for (const auto& entry : fs::directory_iterator(root() / "Even")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("project_config.damaged-")) kept.push_back(read_text(entry.path()));
    }
    EXPECT_EQ(kept, std::vector<std::string>{bytes});
    EXPECT_EQ((*read_json_file(root() / "Even" / "project_config.json"))["project_name"], "Even");
  }
}

TEST_F(LifecycleTest, DeleteRemovesLinksNeverTheirTargets) {
  const fs::path outside = storage() / "outside";
  write_text(outside / "precious.txt", "keep me");
  const auto project = create_project(location_, input_named("Linked")).value();
  // One link to a folder and one to a file, each pointing outside the project. A removal that
  // followed the first would delete precious.txt.
  fs::create_directory_symlink(outside, root() / "Linked" / "assets" / "shared");
  fs::create_symlink(outside / "precious.txt", root() / "Linked" / "output" / "file-link");
  ASSERT_EQ(delete_project(location_, project.id).value(), true);
  // symlink_status looks at the entry itself; plain exists would follow a link and miss one whose
  // target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "Linked")));
  EXPECT_EQ(read_text(outside / "precious.txt"), "keep me");

  // A project folder that is itself a link: the link goes, the folder it names stays.
  write_text(outside / "Real" / "project_config.json", R"({"project_name": "Real"})");
  // The project is listed through the link, though its files lie outside the root.
  fs::create_directory_symlink(outside / "Real", root() / "Real");
  const auto listed = list_projects(location_).value();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(delete_project(location_, listed[0].id).value(), true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "Real")));
  EXPECT_EQ(read_text(outside / "Real" / "project_config.json"), R"({"project_name": "Real"})");

  // A folder that is not there counts as deleted, so a repeated removal is no error.
  EXPECT_TRUE(delete_project_dir(root() / "already-gone"));
}

// The folders directly in the root, by name: what a listing must leave as it found it.
std::set<std::string> folder_names(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(root)) out.insert(entry.path().filename().string());
  return out;
}

TEST_F(LifecycleTest, ListingShowsFoldersAsNamedAndRenamesNone) {
  // A folder may be named otherwise than its configuration: renamed by hand, in other letter
  // case, a backup of a project whose own folder is gone, a copy beside its renamed original.
  const auto write_config = [&](const std::string& folder, const std::string& name) {
    // No id is written, so the listing has to manage with one derived from the folder.
    write_text(root() / folder / "project_config.json", R"({"project_name": ")" + name + R"("})");
  };
  write_config("b-dir", "B");
  write_config("older", "Older");
  write_config("same-1", "Same");
  write_config("hyphen", "Hyphen");
  // Created through the store and then renamed by hand, so that it has a stored id by which it can
  // be opened further down.
  const Project cat = create_project(location_, input_named("Cat")).value();
  fs::rename(root() / "Cat", root() / "My Backup");
  ASSERT_TRUE(create_project(location_, input_named("Alpha")));
  // The copy takes the id along with the name. After the next line two folders claim to be Alpha,
  // neither of them is called that, and the listing must show both.
  fs::copy(root() / "Alpha", root() / "Alpha copy", fs::copy_options::recursive);
  fs::rename(root() / "Alpha", root() / "Alpha-old");
  const std::set<std::string> folders = folder_names(root());

  const std::map<std::string, std::string> expected = {
      {"b-dir", "B"},       {"older", "Older"},      {"same-1", "Same"},     {"hyphen", "Hyphen"},
      {"My Backup", "Cat"}, {"Alpha copy", "Alpha"}, {"Alpha-old", "Alpha"},
  };
  // A second round, because the first listing could leave something behind that only the next one
  // acts on.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto listed = list_projects(location_);
    ASSERT_TRUE(listed) << listed.error();
    std::map<std::string, std::string> seen;
    for (const Project& project : *listed) {
      EXPECT_EQ(fs::path(project.projectPath).parent_path(), root());
      // Keyed by folder, since project names are not unique here: Alpha occurs twice.
      seen[fs::path(project.projectPath).filename().string()] = project.projectName;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(folder_names(root()), folders);
    // Opening one is no rename either.
    const auto got = get_project(location_, cat.id);
    // The call can fail, or succeed with no project, so both layers are tested before the project
    // is used.
    ASSERT_TRUE(got && *got) << (got ? std::string("no project") : got.error());
    EXPECT_EQ((*got)->projectPath, (root() / "My Backup").string());
    EXPECT_EQ(folder_names(root()), folders);
  }
  EXPECT_TRUE(fs::exists(root() / "Alpha-old" / "project_config.json"));
  // The name Alpha is free and a folder recorded under it exists, which is the very situation
  // where a listing might be tempted to rename.
  EXPECT_FALSE(fs::exists(root() / "Alpha"));
}

// What a rename stopped between its configuration and its move leaves: the configuration of
// folder Alpha names the project Beta. Only the journal that the rename wrote before it moves it.
TEST_F(LifecycleTest, OnlyAJournaledRenameIsFinished) {
  // One way the journal can look. The function in "also" runs after the journal is written, and
  // "moved" tells whether the folder should end up at the new name.
  struct Case {
    std::string name;
    std::function<Json(const Project&)> journal;  // null: no journal
    std::function<void()> also = [] {};
    bool moved = false;
  };
  const auto journal = [&](const std::string& id, const fs::path& from, const std::string& to) {
    // The source is a full path but the target a bare name, which must stay directly inside the
    // root.
    return Json{{"id", id}, {"from", from.string()}, {"to", to}};
  };
  // The first row alone may move the folder; the others each spoil one condition: the journal's
  // presence, its id, its agreement with the configuration, a free target, a plain visible name, a
  // source inside the roots, or its form.
  const std::vector<Case> cases = {
      {"journaled", [&](const Project& p) { return journal(p.id, root() / "Alpha", "Beta"); }, [] {}, true},
      {"no journal", nullptr},
      {"another id",
       [&](const Project&) { return journal("0f0f0f0f-0000-4000-8000-000000000000", root() / "Alpha", "Beta"); }},
      {"another name", [&](const Project& p) { return journal(p.id, root() / "Alpha", "Gamma"); }},
      {"a folder at the new name", [&](const Project& p) { return journal(p.id, root() / "Alpha", "Beta"); },
       [&] { fs::create_directory(root() / "Beta"); }},
      {"a name leaving the root", [&](const Project& p) { return journal(p.id, root() / "Alpha", "../Beta"); }},
      {"a hidden name", [&](const Project& p) { return journal(p.id, root() / "Alpha", ".Beta"); }},
      {"a source outside the roots", [&](const Project& p) { return journal(p.id, storage() / "Alpha", "Beta"); }},
      {"a damaged journal", [&](const Project&) { return Json("not a journal"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the root but not the copy beside it, which is why the copying below has to overwrite
    // what an earlier row left.
    fs::remove_all(root());
    const Project alpha = create_project(location_, input_named("Alpha")).value();
    Project record = alpha;
    record.projectName = "Beta";
    record.projectPath = (root() / "Beta").string();
    // Writes the record that names Beta into the folder still called Alpha, the state a rename
    // leaves when it stops before its move.
    ASSERT_TRUE(write_project_config(record, root() / "Alpha"));
    write_text(root() / "Alpha" / "assets" / "mine.txt", "kept");
    // The same project and configuration outside the roots: never moved into them.
    fs::copy(root() / "Alpha", storage() / "Alpha", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // An empty function stands for the row without a journal; calling it would throw.
    if (c.journal) {
      ASSERT_TRUE(write_json_file(root() / kRenameJournalName, c.journal(alpha)));
    }
    c.also();

    const auto listed = list_projects(location_);
    ASSERT_TRUE(listed) << listed.error();
    // The folder the project must be in afterwards. Its own file is read from there, so an empty
    // folder that happens to have the right name does not pass.
    const fs::path at = root() / (c.moved ? "Beta" : "Alpha");
    EXPECT_EQ(read_text(at / "assets" / "mine.txt"), "kept");
    EXPECT_EQ(fs::exists(root() / "Alpha"), !c.moved);
    bool found = false;
    for (const Project& project : *listed) {
      // Looks the project up by id instead of expecting a list of one, since a row may put another
      // folder into the root.
      if (project.id != alpha.id) continue;
      found = true;
      // The listed name is Beta whether or not the folder moved, because it comes from the
      // configuration; the path shows the difference.
      EXPECT_EQ(project.projectName, "Beta");
      EXPECT_EQ(project.projectPath, at.string());
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(fs::exists(root() / kRenameJournalName));  // finished or dropped
    // The outside copy has the same id and configuration, so in the row that names it as the
    // source nothing but its place forbids the move.
    EXPECT_TRUE(fs::exists(storage() / "Alpha" / "assets" / "mine.txt"));
  }

  // Opening the project finishes it as well, before anything else reads the folder.
  fs::remove_all(root());
  const Project alpha = create_project(location_, input_named("Alpha")).value();
  Project record = alpha;
  record.projectName = "Beta";
  ASSERT_TRUE(write_project_config(record, root() / "Alpha"));
  ASSERT_TRUE(write_json_file(root() / kRenameJournalName,
                              Json{{"id", alpha.id}, {"from", (root() / "Alpha").string()}, {"to", "Beta"}}));
  const auto got = get_project(location_, alpha.id);
  ASSERT_TRUE(got && *got);
  // The returned path is already the new one: the rename is finished before the project is loaded,
  // not after.
  EXPECT_EQ((*got)->projectPath, (root() / "Beta").string());
  EXPECT_FALSE(fs::exists(root() / kRenameJournalName));
}

// A rename journal that cannot be read may name a rename already half made (the configuration
// of Alpha names it Beta): it is kept, and every call that would finish it fails naming it until
// it reads; then the rename is finished. One that reads but is torn names nothing and goes.
TEST_F(LifecycleTest, ARenameJournalThatCannotBeReadIsKeptAndTheCallsThatFinishItFail) {
  override_ui_language_for_testing(true);
  const fs::path journal = root() / kRenameJournalName;
  struct Case {
    std::string name;
    std::function<void()> put;
    std::errc reason;
  };
  // A folder opens but does not read as a file, and a link to itself never resolves. Both fail
  // whatever rights the test runs with, which removed permissions would not do for a superuser.
  const std::vector<Case> cases = {
      {"a folder in its place", [&] { fs::create_directory(journal); }, std::errc::is_a_directory},
      {"a link loop", [&] { fs::create_symlink(kRenameJournalName, journal); },
       std::errc::too_many_symbolic_link_levels},
  };
  const auto half_renamed = [&] {
    fs::remove_all(root());
    const Project alpha = create_project(location_, input_named("Alpha")).value();
    Project record = alpha;
    record.projectName = "Beta";
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this lambda
    // returns a project.
    EXPECT_TRUE(write_project_config(record, root() / "Alpha"));
    return alpha;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project alpha = half_renamed();
    c.put();
    // The message carries the journal's path and the system's reason, and has to be the same from
    // all three calls below.
    const std::string told = "The record of an unfinished project rename cannot be read: " + journal.string() + ": " +
                             std::make_error_code(c.reason).message();
    const auto listed = list_projects(location_);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), told);
    const auto got = get_project(location_, alpha.id);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), told);
    // A second rename, to Gamma, on top of the unfinished one. Let through, it would overwrite the
    // name that the kept journal refers to.
    const auto updated = update_project(location_, alpha.id, input_named("Gamma"));
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), told);
    // In the second case the journal is a link to itself, so following it would fail; the entry
    // itself is what must still be there.
    EXPECT_TRUE(fs::exists(fs::symlink_status(journal)));
    // Still Beta, not Gamma: the update was refused before it wrote anything.
    EXPECT_EQ(read_json_file(root() / "Alpha" / "project_config.json").value()["project_name"], "Beta");
    EXPECT_FALSE(fs::exists(root() / "Beta"));
    EXPECT_FALSE(fs::exists(root() / "Gamma"));

    // Replaces the obstacle with a journal that reads, and the next listing then completes the
    // rename from Alpha to Beta.
    fs::remove_all(journal);
    ASSERT_TRUE(
        write_json_file(journal, Json{{"id", alpha.id}, {"from", (root() / "Alpha").string()}, {"to", "Beta"}}));
    const auto finished = list_projects(location_);
    ASSERT_TRUE(finished) << finished.error();
    ASSERT_EQ(finished->size(), 1u);
    EXPECT_EQ(finished->front().projectPath, (root() / "Beta").string());
    EXPECT_FALSE(fs::exists(journal));
  }

  const Project alpha = half_renamed();
  const std::string whole =
      R"({"id": ")" + alpha.id + R"(", "from": ")" + (root() / "Alpha").string() + R"(", "to": "Beta"})";
  // Cutting eight characters takes away the last value with the blank before it and the closing
  // brace, so the text ends at "to": and is no longer valid JSON.
  write_text(journal, whole.substr(0, whole.size() - 8));
  const auto listed = list_projects(location_);
  ASSERT_TRUE(listed) << listed.error();
  // Reading succeeded here, so the content decides: a torn journal names no rename, is removed,
  // and the listing goes on with the folder left at Alpha.
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(fs::is_directory(root() / "Alpha"));
  EXPECT_FALSE(fs::exists(root() / "Beta"));
}

TEST_F(LifecycleTest, MoveProjectDir) {
  // The same folder written with a trailing slash. The two are recognised as one path and nothing
  // is moved; the folder need not even exist.
  EXPECT_TRUE(move_project_dir(storage() / "a", storage() / "a/"));
  // A missing source is no error either, and the target is not created in its place.
  EXPECT_TRUE(move_project_dir(storage() / "missing", storage() / "other"));
  EXPECT_FALSE(fs::exists(storage() / "other"));
  write_text(storage() / "src" / "f.txt", "x");
  // Neither "deep" nor "er" exists yet, so the move has to make the target's parents first.
  ASSERT_TRUE(move_project_dir(storage() / "src", storage() / "deep" / "er" / "dst"));
  EXPECT_EQ(read_text(storage() / "deep" / "er" / "dst" / "f.txt"), "x");
}

}  // namespace
}  // namespace quorvel::projects
