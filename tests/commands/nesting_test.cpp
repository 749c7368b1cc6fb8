// Deeply nested JSON from the page and from project files. Every invoke body is read with
// parse_json_text on its way to the dispatcher (the browser bridge and the desktop shell both
// use it), as is every JSON file; it refuses nesting beyond kMaxJsonDepth, so nothing deeper is
// ever copied, stored or answered, and what it lets through makes the whole round trip.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/invoke_capture.hpp"
#include "commands/program_home.hpp"
#include "core/config_dir.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::commands {

namespace {

namespace fs = std::filesystem;
using quorvel::testing::answer_of;
using quorvel::testing::make_invoke;

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new quorvel::testing::ProgramHome("nesting-home"));

InvokeAnswer ok(std::string json) { return {true, std::move(json)}; }

// `depth` levels, arrays and objects taking turns, around one number.
std::string nested(std::size_t depth) {
  std::string open;
  std::string close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "[" : R"({"k":)";
    close.insert(close.begin(), i % 2 == 0 ? ']' : '}');
  }
  return open + "1" + close;
}

class NestingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    override_ui_language_for_testing(true);
    const std::string name = "deep-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const InvokeAnswer created =
        call(Json{{"input",
                   {{"projectName", name},
                    {"projectType", "精品流程-手搓模式"},
                    {"projectMode", "解说模式"},
                    {"videoResolution",
                     {{"width", 1280}, {"height", 720}, {"aspectRatio", "16:9"}, {"description", "d"}, {"name", "n"}}},
                    {"style", {{"name", "s"}}},
                    {"scriptLanguage", "中文剧本"}}}},
             "create_project");
    ASSERT_TRUE(created.ok) << created.json;
    const Json project = Json::parse(created.json);
    id_ = project["id"].get<std::string>();
    workspace_ = fs::path(project["projectPath"].get<std::string>()) / ".quorvel" / "workspace";
  }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }

  InvokeAnswer call(Json body, const std::string& command) {
    return answer_of(dispatcher_, make_invoke(command, InvokeBody(std::move(body)), {}));
  }

  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "nt"}};
  Dispatcher dispatcher_{build_command_registry(), runtime_};
  std::string id_;
  fs::path workspace_;
};

TEST_F(NestingTest, BodiesAreBoundedOnTheWayInAndWhatPassesMakesTheRoundTrip) {
  struct Case {
    std::size_t payload_depth;
    bool accepted;
  };
  // The body object itself is the first level.
  for (const auto& c :
       std::vector<Case>{{500, true}, {kMaxJsonDepth - 1, true}, {kMaxJsonDepth, false}, {100'000, false}}) {
    SCOPED_TRACE(c.payload_depth);
    // Keys after the deep value, as the page may send them.
    const std::string text = R"({"projectId":")" + id_ + R"(","payload":)" + nested(c.payload_depth) +
                             R"(,"moduleKey":"deep","extra":[1,2]})";
    auto body = parse_json_text(text);
    if (!c.accepted) {
      ASSERT_FALSE(body.has_value());
      EXPECT_TRUE(body.error().ends_with(": nesting deeper than 512 levels")) << body.error();
      continue;
    }
    ASSERT_TRUE(body.has_value()) << body.error();
    EXPECT_EQ(call(std::move(*body), "write_project_module_state"), ok("true"));
    EXPECT_EQ(call(Json{{"projectId", id_}, {"moduleKey", "deep"}}, "read_project_module_state"),
              ok(nested(c.payload_depth)));
  }
}

TEST_F(NestingTest, AModuleStateFileNestedTooDeepIsRefusedOnEveryRead) {
  fs::create_directories(workspace_);
  std::ofstream(workspace_ / "huge.json") << nested(100'000);
  std::ofstream(workspace_ / "fine.json") << nested(500);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const InvokeAnswer answer = call(Json{{"projectId", id_}, {"moduleKey", "huge"}}, "read_project_module_state");
    ASSERT_FALSE(answer.ok);
    const std::string text = Json::parse(answer.json).get<std::string>();
    EXPECT_TRUE(text.starts_with("Failed to read the module state: ")) << text;
    EXPECT_NE(text.find("nesting deeper than 512 levels"), std::string::npos) << text;
  }
  EXPECT_EQ(call(Json{{"projectId", id_}, {"moduleKey", "fine"}}, "read_project_module_state"), ok(nested(500)));
}

}  // namespace
}  // namespace quorvel::commands
