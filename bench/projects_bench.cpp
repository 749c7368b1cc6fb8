// Listing projects reads every project directory afresh at each call (there is no cache), so its
// cost is set by the file reads and JSON parses. Compared here with a plain loop that reads and
// parses the same 1,000 configuration files, in the same process.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/json_file.hpp"
#include "fakes/temp_dir.hpp"
#include "projects/discovery.hpp"
#include "projects/project_commands.hpp"
#include "projects/project_paths.hpp"

namespace {

namespace fs = std::filesystem;
using quorvel::Json;
namespace projects = quorvel::projects;

constexpr int kProjects = 1000;

// 1,000 projects as create_project leaves them: the standard folder tree and a configuration.
struct Store {
  quorvel::testing::TempDir dir{"qv-bench-projects"};
  projects::StorageLocation location{dir.path(), true, std::nullopt};
  std::vector<fs::path> config_files;

  Store() {
    const fs::path root = projects::projects_root_dir(location);
    for (int i = 0; i < kProjects; ++i) {
      const std::string name = "项目 " + std::to_string(i);
      const fs::path project_dir = root / name;
      (void)projects::create_project_dirs(project_dir);
      Json resolution = {{"width", 1280},
                         {"height", 720},
                         {"aspect_ratio", "16:9"},
                         {"description", "横屏 16:9"},
                         {"name", "1280_720"}};
      Json config = Json::object();
      config["project_code"] = fmt::format("{:032X}", i + 1);
      config["project_name"] = name;
      config["project_type"] = "精品流程-手搓模式";
      config["project_mode"] = "解说模式";
      config["script_language"] = "中文剧本";
      config["redraw_target"] = "";
      config["redraw_style_prompt"] = "";
      config["video_resolution"] = resolution;
      config["image_resolution"] = resolution;
      config["style"] = {{"name", "水彩"},
                         {"description", nullptr},
                         {"img_url", "https://cdn.example/s.png"},
                         {"bg_color", nullptr},
                         {"img_path", "assets/style.png"}};
      config["created_time"] = fmt::format("2025-01-{:02} 10:00:00", i % 28 + 1);
      config["character_reference_image_mode"] = "";
      config["version"] = "1.0";
      const fs::path file = project_dir / "project_config.json";
      std::ofstream(file, std::ios::binary) << config.dump(2);
      config_files.push_back(file);
    }
  }
};

Store& store() {
  static Store s;
  return s;
}

void BM_LoadProjects(benchmark::State& state) {
  auto& s = store();
  for (auto _ : state) {
    auto loaded = projects::load_projects(s.location);
    if (!loaded || loaded->size() != kProjects) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
}

void BM_ListProjectsCommand(benchmark::State& state) {
  auto& s = store();
  for (auto _ : state) {
    auto listed = projects::commands::list_projects(s.location);
    if (!listed || listed->size() != kProjects) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(listed);
  }
}

// The baseline: read each known file whole and parse it, nothing else.
void BM_PlainReadAndParse(benchmark::State& state) {
  auto& s = store();
  for (auto _ : state) {
    std::size_t objects = 0;
    for (const auto& file : s.config_files) {
      std::ifstream in(file, std::ios::binary);
      std::string text{std::istreambuf_iterator<char>(in), {}};
      Json parsed = Json::parse(text, nullptr, false);
      objects += parsed.is_object() ? 1 : 0;
    }
    if (objects != kProjects) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(objects);
  }
}

// The same loop through the foundation's reader (existence check, UTF-8 check, duplicate-aware
// parse), which the store uses: the part of the gap that is the reader's.
void BM_ReadJsonFileLoop(benchmark::State& state) {
  auto& s = store();
  for (auto _ : state) {
    std::size_t objects = 0;
    for (const auto& file : s.config_files) {
      auto parsed = quorvel::read_json_file(file, quorvel::DuplicateKeys::LastWins);
      objects += parsed && parsed->is_object() ? 1 : 0;
    }
    if (objects != kProjects) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(objects);
  }
}

BENCHMARK(BM_PlainReadAndParse)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadJsonFileLoop)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadProjects)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListProjectsCommand)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
