#pragma once
// A storage directory of its own per test, with the UI language fixed to Chinese.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/error.hpp"
#include "fakes/temp_dir.hpp"
#include "projects/lifecycle.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects::testing {

// Every entry under `dir` by its relative path: a file's content, "<dir>" for a folder, the
// target for a link (not followed). Two equal snapshots mean nothing was written or removed.
inline std::map<std::string, std::string> tree_snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Lexically: resolving the path would fail on a link loop, which a snapshot shows as a link.
    const std::string key = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) {
      out[key] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[key] = "<dir>";
    } else {
      out[key] = quorvel::testing::read_text(it->path());
    }
  }
  return out;
}

class ProjectStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { override_ui_language_for_testing(false); }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }

  const fs::path& storage() const { return tmp_.path(); }
  fs::path root() const { return projects_root_dir(location_); }

  static ProjectInput input_named(std::string name) {
    ProjectInput in;
    in.projectName = std::move(name);
    in.projectType = "精品流程-手搓模式";
    in.projectMode = "解说模式";
    in.videoResolution = {1280, 720, "16:9", "横屏 16:9", "1280_720"};
    in.style.name = "默认风格";
    in.scriptLanguage = "中文剧本";
    return in;
  }

  quorvel::testing::TempDir tmp_{"qv-store"};
  StorageLocation location_{tmp_.path(), true, std::nullopt};
};

// One project named "Pilot" in the storage, with English texts.
class PilotProjectTest : public ProjectStoreTest {
 protected:
  void SetUp() override {
    ProjectStoreTest::SetUp();
    override_ui_language_for_testing(true);
    auto created = create_project(location_, input_named("Pilot"));
    ASSERT_TRUE(created) << created.error();
    project_ = *created;
    id_ = project_.id;
    dir_ = fs::path(project_.projectPath);
  }

  Project project_;
  std::string id_;
  fs::path dir_;
};

}  // namespace quorvel::projects::testing
