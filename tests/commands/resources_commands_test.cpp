// The two resource commands through the dispatcher: argument decoding, the answer's shape and
// the progress events a bootstrap broadcasts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "commands/dispatch.hpp"
#include "commands/invoke_capture.hpp"
#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "fakes/fake_app_handle.hpp"
#include "resources/resource_server.hpp"

namespace quorvel::commands {
namespace {

using quorvel::testing::answer_of;
using quorvel::testing::FakeAppHandle;
using quorvel::testing::make_invoke;

// The fixture passes one fake application handle to every call and reads the broadcast events back
// from it. Its dispatcher is built by the first call and not with the fixture, so a test can set
// the manifest URL in the environment before the command registry exists. Tests must therefore do
// such setup before they call anything.
class ResourcesCommandsTest : public quorvel::testing::EnglishUiTest {
 protected:
  void TearDown() override {
    // The manifest URL is dropped as well, because the environment belongs to the process and
    // would reach later tests.
    EnglishUiTest::TearDown();
    ::unsetenv("QUORVEL_RESOURCE_MANIFEST_URL");
  }

  InvokeAnswer call(std::string command, std::string_view body) {
    if (!dispatcher_) dispatcher_ = std::make_unique<Dispatcher>(build_command_registry(), runtime_);
    auto invoke = make_invoke(command, Json::parse(body), {});
    invoke.app = app_;
    return answer_of(*dispatcher_, std::move(invoke));
  }

  quorvel::testing::ResourceServer server_;
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  // Declared before the dispatcher, which holds on to it and has to be destroyed first.
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "rc"}};
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(ResourcesCommandsTest, StatusAnswersInTheRequestedLanguage) {
  // The tag " EN-gb " is accepted despite its padding and odd case. A null language and a missing
  // key both give the Chinese text.
  for (auto [body, ready, not_ready] :
       {std::tuple{R"({"uiLanguage":" EN-gb "})", "Media tools are ready", "Media tools are not ready"},
        std::tuple{R"({"uiLanguage":null})", "媒体工具已就绪", "媒体工具未就绪"},
        std::tuple{"{}", "媒体工具已就绪", "媒体工具未就绪"}}) {
    SCOPED_TRACE(body);
    auto answer = call("resource_get_status", body);
    ASSERT_TRUE(answer.ok) << answer.json;
    const Json status = Json::parse(answer.json);
    std::vector<std::string> keys;
    // Walks the keys in the order of the answer, so the check below covers their order as well as
    // their names.
    for (auto it = status.begin(); it != status.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ready", "ffmpeg", "ffprobe", "message"}));
    // Whether the tools are ready depends on the machine, so the expected text is chosen by the
    // answer's own flag.
    EXPECT_EQ(status["message"], status["ready"].get<bool>() ? ready : not_ready);
  }
  auto wrong = call("resource_get_status", R"({"uiLanguage":5})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.json.find("uiLanguage"), std::string::npos) << wrong.json;
}

TEST_F(ResourcesCommandsTest, BootstrapBroadcastsProgressEvents) {
  // No manifest on the server: the run falls back to whatever tools the system has, and says so
  // in its events whichever way it ends.
  ::setenv("QUORVEL_RESOURCE_MANIFEST_URL", server_.url("/quorvel/version.json").c_str(), 1);
  auto answer = call("resource_start_bootstrap", R"({"uiLanguage":"en"})");
  const auto events = app_->events();
  // Fatal, because both events are indexed below. Exactly two are expected, whether or not the run
  // succeeds.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "resource://progress");
  EXPECT_EQ(events[0].second.dump(),
            R"({"name":"Resource Updater","phase":"checking","progress":0,"message":"Checking local media tools"})");
  EXPECT_EQ(events[1].second.dump(),
            R"({"name":"tools.ffmpeg","phase":"verifying","progress":98,"message":"Verifying FFmpeg"})");
  // Either ending is valid. With FFmpeg on the system the run succeeds without an update and
  // reports its path; without it the failed manifest request is the answer.
  if (answer.ok) {
    const Json result = Json::parse(answer.json);
    EXPECT_EQ(result["updated"], false);
    EXPECT_TRUE(result["ffmpeg"].is_string());
  } else {
    EXPECT_NE(
        answer.json.find("Failed to fetch resource manifest: Failed to fetch resource manifest: HTTP 404 Not Found"),
        std::string::npos)
        << answer.json;
  }
}

}  // namespace
}  // namespace quorvel::commands
