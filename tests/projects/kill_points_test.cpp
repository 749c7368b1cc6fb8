// Changes that touch several files, stopped dead at every point between two of their steps in a
// child process (no cleanup runs, as after a kill): after reopening, the project is as before
// the change or as after it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "projects/file_io.hpp"
#include "projects/file_swap.hpp"
#include "projects/lifecycle.hpp"
#include "projects/project_files.hpp"
#include "projects/relative_paths.hpp"
#include "projects/script_split.hpp"
#include "projects/step_points.hpp"
#include "projects/store_fixture.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::read_text;
using quorvel::testing::write_text;

constexpr int kStopped = 42;
constexpr int kFinished = 43;
constexpr int kFailed = 44;

int stop_at = 0;
int reached = 0;

void stop_at_step(std::string_view) {
  if (++reached == stop_at) ::_exit(kStopped);
}

// Runs the change in a child process stopped at its k-th step point. True when it stopped there,
// false when the change finished before reaching it.
bool stopped_at(int k, const std::function<bool()>& change) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    stop_at = k;
    reached = 0;
    set_step_observer_for_testing(stop_at_step);
    ::_exit(change() ? kFinished : kFailed);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), kFailed) << "the change failed at point " << k;
  return WIFEXITED(status) && WEXITSTATUS(status) == kStopped;
}

// The folder's files as the user sees them: the store's hidden temp files left out.
std::map<std::string, std::string> visible_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !is_temp_file_name(name)) out[name] = read_text(entry.path());
  }
  return out;
}

std::set<std::string> paths_under(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& [path, content] : testing::tree_snapshot(dir)) out.insert(path);
  return out;
}

class KillPointsTest : public testing::ProjectStoreTest {
 protected:
  void SetUp() override {
    ProjectStoreTest::SetUp();
    override_ui_language_for_testing(true);
  }

  // Runs the change stopped at every point in turn, from a fresh `set_up` each time, and checks
  // the state after reopening; returns the number of points.
  int at_every_point(const std::function<void()>& set_up, const std::function<bool()>& change,
                     const std::function<void(int)>& reopen_and_check) {
    int points = 0;
    for (int k = 1; k < 1000; ++k) {
      set_up();
      if (!stopped_at(k, change)) break;
      ++points;
      SCOPED_TRACE(::testing::Message() << "stopped at point " << k);
      reopen_and_check(k);
    }
    return points;
  }
};

TEST_F(KillPointsTest, ReSplittingAScriptLeavesTheOldPartsOrTheNewOnes) {
  const Project project = create_project(location_, input_named("Pilot")).value();
  const fs::path folder = fs::path(project.projectPath) / "assets/pre_clipped";
  auto set_up = [&] {
    fs::remove_all(folder);
    write_text(folder / "Pilot_origin.txt", "old origin");
    write_text(folder / "Pilot_背景信息.txt", "old background");
    for (int i = 1; i <= 3; ++i) write_text(folder / ("Pilot_part0" + std::to_string(i) + ".txt"), "old");
    write_text(folder / "notes.txt", "not the script's");
  };
  std::string text = "---背景信息---\nWorld";
  for (int i = 1; i <= 5; ++i) text += "\n---分割标记" + std::to_string(i) + "---\nEpisode " + std::to_string(i);
  auto change = [&] { return save_script_text(project, text, false, "en-US", std::nullopt, std::nullopt).has_value(); };

  set_up();
  const auto before = visible_files(folder);
  ASSERT_TRUE(change());
  const auto after = visible_files(folder);
  ASSERT_EQ(after.count("Pilot_part05.txt"), 1u);
  ASSERT_EQ(after.count("Pilot_背景信息.txt"), 0u);

  const int points = at_every_point(set_up, change, [&](int) {
    // Listing the folder is the first thing the page does with it.
    auto listed = list_dir_files(project, "assets/pre_clipped", std::nullopt);
    ASSERT_TRUE(listed) << listed.error();
    const auto seen = visible_files(folder);
    EXPECT_TRUE(seen == before || seen == after);
    std::vector<std::string> names;
    for (const auto& [name, content] : seen) names.push_back(name);
    sort_names_ignoring_case(names);
    EXPECT_EQ(*listed, names);
    EXPECT_FALSE(fs::exists(folder / kFileSwapJournalName));
  });
  // Seven files staged, the journal, seven renames, one old background removed.
  EXPECT_EQ(points, 16);
}

TEST_F(KillPointsTest, AppendingEpisodesAddsAllOrNone) {
  const Project project = create_project(location_, input_named("Pilot")).value();
  const fs::path folder = fs::path(project.projectPath) / "assets/pre_clipped";
  auto set_up = [&] {
    fs::remove_all(folder);
    write_text(folder / "Pilot_part01.txt", "one");
  };
  auto change = [&] {
    return save_script_text(project, "a\n---分割标记1---\nb\n---分割标记2---\nc", true, {}, {}, {}).has_value();
  };
  set_up();
  const auto before = visible_files(folder);
  ASSERT_TRUE(change());
  const auto after = visible_files(folder);
  ASSERT_EQ(after.size(), 4u);
  const int points = at_every_point(set_up, change, [&](int) {
    ASSERT_TRUE(read_project_text(project, "assets/pre_clipped/Pilot_part01.txt"));
    const auto seen = visible_files(folder);
    EXPECT_TRUE(seen == before || seen == after);
  });
  EXPECT_EQ(points, 7);
}

TEST_F(KillPointsTest, CreatingAProjectListsNothingOrTheWholeProject) {
  ProjectInput in = input_named("Alpha");
  in.projectType = "精品流程-流水线模式";  // with the narrator seed files
  auto set_up = [&] { fs::remove_all(root()); };
  auto change = [&] { return create_project(location_, in).has_value(); };
  set_up();
  ASSERT_TRUE(change());
  const auto whole = paths_under(root() / "Alpha");
  ASSERT_EQ(whole.count("assets/characters/voices/character_voice_mapping.json"), 1u);
  ASSERT_EQ(whole.count("project_config.json"), 1u);

  const int points = at_every_point(set_up, change, [&](int) {
    auto listed = list_projects(location_);
    ASSERT_TRUE(listed) << listed.error();
    if (listed->empty()) {
      EXPECT_FALSE(fs::exists(root() / "Alpha"));
    } else {
      ASSERT_EQ(listed->size(), 1u);
      EXPECT_EQ(listed->front().projectName, "Alpha");
      EXPECT_EQ(listed->front().projectType, "精品流程-流水线模式");
      EXPECT_EQ(paths_under(root() / "Alpha"), whole);
    }
  });
  EXPECT_EQ(points, 3);
}

TEST_F(KillPointsTest, RenamingAProjectKeepsOneNameForFolderAndRecord) {
  std::string id;
  auto set_up = [&] {
    fs::remove_all(root());
    id = create_project(location_, input_named("Alpha-212")).value().id;
  };
  auto change = [&] { return update_project(location_, id, input_named("Alpha-214")).has_value(); };
  // Reopened by the project list or by opening the project: either finishes what the journal
  // names. Stopped after the journal only, the project keeps its old name; once the new
  // configuration is written, the rename is finished.
  const std::vector<std::string> expected_names = {"Alpha-212", "Alpha-214", "Alpha-214"};
  for (const bool by_listing : {true, false}) {
    SCOPED_TRACE(by_listing ? "reopened by the list" : "reopened by opening the project");
    const int points = at_every_point(set_up, change, [&](int k) {
      std::optional<Project> project;
      if (by_listing) {
        auto listed = list_projects(location_);
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_EQ(listed->size(), 1u);
        project = listed->front();
      } else {
        auto got = get_project(location_, id);
        ASSERT_TRUE(got) << got.error();
        project = *got;
      }
      ASSERT_TRUE(project);
      EXPECT_EQ(project->id, id);
      EXPECT_EQ(fs::path(project->projectPath).filename().string(), project->projectName);
      EXPECT_TRUE(fs::is_directory(project->projectPath));
      ASSERT_LE(k, static_cast<int>(expected_names.size()));
      EXPECT_EQ(project->projectName, expected_names[k - 1]);
      // One project folder and nothing else: the journal is finished or dropped.
      EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1);
    });
    // After the journal, after the configuration, after the move.
    EXPECT_EQ(points, 3);
  }
}

}  // namespace
}  // namespace quorvel::projects
