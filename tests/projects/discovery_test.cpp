/*
 * Exercises project discovery on real directories: which roots are scanned, which folders count as
 * projects, how the list is sorted and how clashing project codes are resolved. Tests lay out
 * folders with make_project, then call load_projects, often through names(), and compare the list
 * and sometimes the files left on disk. Loading can write: a duplicate code is replaced in the
 * configuration, so some tests load twice or read the JSON back.
 */
#include "projects/discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;

class DiscoveryTest : public testing::ProjectStoreTest {
 protected:
  // A project directory whose configuration names it and fixes its creation time.
  void make_project(const fs::path& root, std::string_view dir_name, std::string_view created,
                    std::string_view code = "") {
    // An empty code leaves the key out altogether, so tests that do not care about codes cannot
    // cause a clash by accident.
    Json config = Json::object();
    if (!code.empty()) config["project_code"] = code;
    config["project_name"] = dir_name;
    config["created_time"] = created;
    write_text(root / fs::path(std::string(dir_name)) / "project_config.json", config.dump());
  }

  // Returns names in load order, which the sorting test depends on. A failed load is reported as a
  // test failure and gives an empty list.
  std::vector<std::string> names() {
    auto loaded = load_projects(location_);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error());
    std::vector<std::string> out;
    if (loaded) {
      for (const auto& p : *loaded) out.push_back(p.projectName);
    }
    return out;
  }
};

TEST_F(DiscoveryTest, NoRootMeansNoProjectsAndNothingCreated) {
  EXPECT_TRUE(names().empty());
  // Loading must not create the missing root as a side effect.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(DiscoveryTest, OrderIsNewestFirstThenNameBytesThenId) {
  const std::string same = "2025-03-01 10:00:00";
  make_project(root(), "a", same);
  make_project(root(), "B", same);
  make_project(root(), "项目", same);  // UTF-8 lead byte 0xE9 sorts after every ASCII name
  make_project(root(), "Ab", same);
  make_project(root(), "A", same);
  make_project(root(), "Älter", same);  // 0xC3: after ASCII, before 0xE9
  make_project(root(), "newest", "2025-03-02 08:00:00");
  make_project(root(), "slashes", "2025/01/01 00:00:00");  // "/" (0x2F) > "-" (0x2D): before same year
  make_project(root(), "old", "2024-12-31 23:59:59");
  // Times compare as text, descending: at the fifth character "/" beats "-", so "slashes" leads
  // although its date is earlier. The six equal times then go by name bytes ascending: A (0x41),
  // Ab, B (0x42), a (0x61), then the two non-ASCII names.
  EXPECT_EQ(names(), (std::vector<std::string>{"slashes", "newest", "A", "Ab", "B", "a", "Älter", "项目", "old"}));
}

TEST_F(DiscoveryTest, EqualTimesAndNamesSortById) {
  std::vector<Project> list(3);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].projectName = "x";
    list[i].createdAt = "t";
    // Gives the ids c, a, b in that order, so the input is unsorted and the id is the sole
    // difference left to sort by.
    list[i].id = std::string(1, "cab"[i]);
  }
  sort_projects(list);
  EXPECT_EQ(list[0].id, "a");
  EXPECT_EQ(list[1].id, "b");
  EXPECT_EQ(list[2].id, "c");
}

TEST_F(DiscoveryTest, SkipsFilesAndHiddenDirs) {
  make_project(root(), "Keep", "2025-01-01 00:00:00");
  // This folder has a valid configuration, so its leading dot alone must exclude it.
  make_project(root(), ".git", "2025-01-01 00:00:00");
  write_text(root() / "notes.txt", "not a project");
  EXPECT_EQ(names(), (std::vector<std::string>{"Keep"}));
}

TEST_F(DiscoveryTest, TwoFoldersWithOneCodeAreBothListedAndTheSecondGetsANewCode) {
  constexpr std::string_view kCode = "AABBCCDDEEFF00112233445566778899";
  make_project(root(), "Keep", "2025-01-01 00:00:00", kCode);
  make_project(root(), "Copy", "2025-01-01 00:00:00", kCode);
  // A camelCase code is the one the reader takes, so that is the key that changes.
  make_project(root(), "Camel", "2025-01-01 00:00:00");
  // Overwrites the configuration just made. It has no name or time, and holds both spellings of
  // the code key, with the shared code under projectCode.
  write_text(root() / "Camel" / "project_config.json",
             R"({"projectCode":"AABBCCDDEEFF00112233445566778899","project_code":"x","extra":[1,2]})");
  const auto loaded = load_projects(location_);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 3u);
  // Keyed by folder name, because Camel's configuration gives no project name to identify it by.
  std::map<std::string, std::string> id_of;
  for (const auto& p : *loaded) id_of[fs::path(p.projectPath).filename().string()] = p.id;
  std::set<std::string> ids;
  for (const auto& [dir, id] : id_of) ids.insert(id);
  EXPECT_EQ(ids.size(), 3u);
  // The id is the code in lower case with dashes after 8, 12, 16 and 20 digits. Exactly one of the
  // three folders keeps the shared code; which one is left open.
  EXPECT_EQ(ids.count("aabbccdd-eeff-0011-2233-445566778899"), 1u);

  // The new codes are written: every later load gives the same ids. Only the code changed.
  const auto again = load_projects(location_);
  ASSERT_TRUE(again) << again.error();
  for (const auto& p : *again) EXPECT_EQ(p.id, id_of[fs::path(p.projectPath).filename().string()]);
  for (const std::string dir : {"Keep", "Copy", "Camel"}) {
    SCOPED_TRACE(dir);
    const Json config = Json::parse(read_text(root() / dir / "project_config.json"));
    std::string code = id_of[dir];
    // Turns the id back into the stored form, 32 upper-case digits without dashes, to compare it
    // with what was written.
    std::erase(code, '-');
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (dir == "Camel") {
      // Comparing the whole object shows that project_code and extra survived the rewrite and no
      // key was added.
      EXPECT_EQ(config, Json::parse(R"({"projectCode":")" + code + R"(","project_code":"x","extra":[1,2]})"));
    } else {
      EXPECT_EQ(config["project_code"], code);
      EXPECT_EQ(config["project_name"], dir);
    }
  }
}

TEST_F(DiscoveryTest, FollowsLinkedProjectFolders) {
  // The real folder lies outside the root, so it can be found through the link alone. The second
  // link has no target and must be skipped without failing the load.
  make_project(storage() / "elsewhere", "Linked", "2025-01-01 00:00:00");
  fs::create_directories(root());
  fs::create_directory_symlink(storage() / "elsewhere" / "Linked", root() / "Linked");
  fs::create_directory_symlink(storage() / "missing", root() / "Dangling");
  EXPECT_EQ(names(), (std::vector<std::string>{"Linked"}));
}

TEST_F(DiscoveryTest, OneDamagedConfigurationBreaksNoOtherProject) {
  make_project(root(), "Good", "2025-01-01 00:00:00");
  // JSON cut off after a key. The project is still listed, under its folder name, and the file
  // must stay byte for byte as it was, so the damage is not overwritten.
  write_text(root() / "Broken" / "project_config.json", "{ \"project_name\": ");
  const auto loaded = load_projects(location_);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  std::vector<std::string> got{(*loaded)[0].projectName, (*loaded)[1].projectName};
  // Sorted here because the broken project has no readable creation time, and its place in the
  // list is not what this test is about.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Broken", "Good"}));
  EXPECT_EQ(read_text(root() / "Broken" / "project_config.json"), "{ \"project_name\": ");
}

TEST_F(DiscoveryTest, RootThatIsAFileFails) {
  write_text(root(), "a file");
  const auto loaded = load_projects(location_);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("读取项目目录失败: ")) << loaded.error();
  // The same failure is loaded again with the interface language switched, since the message
  // prefix is translated.
  override_ui_language_for_testing(true);
  EXPECT_TRUE(load_projects(location_).error().starts_with("Failed to read the project directory: "));
}

TEST_F(DiscoveryTest, FurtherRoots) {
  // A storage directory named Projects is the root; its own projects folder is scanned after it.
  location_.storage_dir = storage() / "Projects";
  make_project(storage() / "Projects", "Top", "2025-01-01 00:00:00");
  make_project(storage() / "Projects" / "projects", "Nested", "2025-01-02 00:00:00");
  // "projects" itself is a directory of the first root too, listed as a project there.
  auto roots = project_roots(location_);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[1], storage() / "Projects" / "projects");
  auto listed = names();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Nested"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Top"), listed.end());

  // Without a storage directory of the user's choice, the folder beside the program is scanned
  // too, once only when it is the projects root itself.
  StorageLocation by_default{storage() / "default", false, storage() / "program"};
  make_project(storage() / "program" / "projects", "Beside", "2025-01-03 00:00:00");
  EXPECT_EQ(project_roots(by_default).size(), 2u);
  // Both directories now lead to default/projects, so two candidates collapse into one root.
  by_default.program_dir = storage() / "default";
  fs::create_directories(storage() / "default" / "projects");
  EXPECT_EQ(project_roots(by_default).size(), 1u);
  // With a chosen storage directory the program's folder is left out, although its projects folder
  // still exists.
  by_default.storage_dir_chosen = true;
  by_default.program_dir = storage() / "program";
  EXPECT_EQ(project_roots(by_default).size(), 1u);
}

TEST_F(DiscoveryTest, ACopyInALaterRootIsListedTooAndOneFolderReachedTwiceOnce) {
  StorageLocation loc{storage() / "user", false, storage() / "program"};
  // Both folders carry the same code, but this one is in the root scanned first, so it keeps the
  // code and Theirs gets a new one.
  make_project(storage() / "user" / "projects", "Mine", "2025-01-01 00:00:00", "0123456789ABCDEF0123456789ABCDEF");
  make_project(storage() / "program" / "projects", "Theirs", "2025-01-01 00:00:00", "0123456789ABCDEF0123456789ABCDEF");
  // The same folder through a link: one project, whatever the code.
  fs::create_directory_symlink(storage() / "user" / "projects" / "Mine", storage() / "program" / "projects" / "Link");
  const auto loaded = load_projects(loc);
  ASSERT_TRUE(loaded) << loaded.error();
  // Three directory entries give two projects: Link resolves to the folder of Mine, which was
  // already found in the first root.
  ASSERT_EQ(loaded->size(), 2u);
  for (const auto& p : *loaded) {
    if (p.projectName == "Mine") {
      EXPECT_EQ(p.id, "01234567-89ab-cdef-0123-456789abcdef");  // the first root keeps its code
    } else {
      EXPECT_EQ(p.projectName, "Theirs");
      EXPECT_NE(p.id, "01234567-89ab-cdef-0123-456789abcdef");
    }
  }
}

}  // namespace
}  // namespace quorvel::projects
