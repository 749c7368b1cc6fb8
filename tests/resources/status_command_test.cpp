// resource_get_status when its background check cannot run: the failure text follows the
// call's uiLanguage, not the application's interface language.
#include <gtest/gtest.h>

#include "commands/invoke_capture.hpp"
#include "commands/registry.hpp"
#include "core/error.hpp"
#include "resources/progress.hpp"

namespace quorvel::commands {
namespace {

// A runtime that has stopped: the status check's blocking job is cancelled as it is submitted.
class StoppedRuntime final : public CallEnvironment {
 public:
  StoppedRuntime() { runtime_.shutdown(); }
  Runtime& runtime() override { return runtime_; }
  std::shared_ptr<AppState> app_state() override { return nullptr; }

 private:
  Runtime runtime_{RuntimeOptions{.worker_threads = 1, .thread_name_prefix = "stopped"}};
};

class StatusFailureTest : public ::testing::Test {
 protected:
  // Removes the override that the loop below sets, so it does not carry over into later tests.
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }

  InvokeAnswer call(const Json& body) {
    const CommandRegistry::Entry* entry = registry_.find("resource_get_status");
    EXPECT_NE(entry, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so the null case returns by
    // hand before entry is dereferenced.
    if (entry == nullptr) return {};
    auto capture = std::make_shared<quorvel::testing::AnswerCapture>();
    Invoke invoke = quorvel::testing::make_invoke("resource_get_status", body, quorvel::testing::sink_into(capture));
    // Takes the answer out of invoke before the context refers to invoke. These locals stay alive
    // until wait() has the result.
    Answer answer(std::move(invoke.answer), entry->info);
    CallContext context{*entry->info, invoke, env_};
    entry->runner(context, answer);
    auto answered = capture->wait();
    EXPECT_TRUE(answered.has_value());
    return answered.value_or(InvokeAnswer{});
  }

  CommandRegistry registry_ = build_command_registry();
  StoppedRuntime env_;
};

TEST_F(StatusFailureTest, FailureTextFollowsTheCallersLanguage) {
  struct Case {
    bool english_ui;
    Json body;
    std::string prefix;
  };
  // The interface language is set against the expected one in each case. Without uiLanguage the
  // text is Chinese even under an English interface, and " EN-us " shows that blanks and letter
  // case do not matter.
  const Case cases[] = {
      {true, Json{{"uiLanguage", "zh-CN"}}, "\"资源状态查询任务执行失败: task "},
      {true, Json::object(), "\"资源状态查询任务执行失败: task "},
      {false, Json{{"uiLanguage", " EN-us "}}, "\"Resource status check task failed: task "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    override_ui_language_for_testing(c.english_ui);
    const InvokeAnswer answer = call(c.body);
    EXPECT_FALSE(answer.ok);
    // The answer is a JSON string, so the expected text includes its opening quote. The task's
    // name in the middle is left unchecked.
    EXPECT_TRUE(answer.json.starts_with(c.prefix)) << answer.json;
    EXPECT_TRUE(answer.json.ends_with(" was cancelled\"")) << answer.json;
  }
}

}  // namespace
}  // namespace quorvel::commands
