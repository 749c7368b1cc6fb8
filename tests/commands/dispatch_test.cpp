// The dispatcher end to end: the table, name matching, where commands run, and that every
// accepted invoke is answered exactly once, whatever its handler does.
#include "commands/dispatch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "commands/invoke_capture.hpp"
#include "commands/records.hpp"
#include "commands/recovered_failure.hpp"
#include "core/error.hpp"
#include "core/thread_name.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::commands {

namespace {

using quorvel::testing::answer_of;
using quorvel::testing::AnswerCapture;
using quorvel::testing::make_invoke;
using quorvel::testing::sink_into;

// Runs commands through a real dispatcher and runtime. A test first swaps handlers in registry_;
// the first dispatcher() call then moves that registry into the dispatcher. A replacement made
// after that would go to the moved-from registry and have no effect, so replacements have to come
// first.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    override_ui_language_for_testing(true);
    // Recovered failures are logged to a file in the temporary folder, where a test can read them
    // back.
    set_recovered_failure_log_for_testing(crash_log_);
  }
  void TearDown() override {
    override_ui_language_for_testing(std::nullopt);
    set_recovered_failure_log_for_testing(std::nullopt);
  }

  // Built on first use and without a lock, so the first call has to come from a single thread.
  Dispatcher& dispatcher() {
    if (!dispatcher_) dispatcher_ = std::make_unique<Dispatcher>(std::move(registry_), runtime_);
    return *dispatcher_;
  }

  // Dispatches and waits for the single answer.
  InvokeAnswer call(std::string command, InvokeBody body = Json::object(), bool app_origin = true) {
    // No sink is passed here; answer_of collects the answer. A test that needs the number of
    // answers, or several calls in flight, uses its own AnswerCapture instead.
    return answer_of(dispatcher(), make_invoke(command, std::move(body), {}, app_origin));
  }
  InvokeAnswer call_json(std::string command, std::string_view body_text) {
    return call(std::move(command), InvokeBody(Json::parse(body_text)));
  }

  // The order of these members matters. crash_log_ is made from temp_, and the dispatcher is given
  // runtime_; members are destroyed in reverse, so the dispatcher goes while its runtime still
  // exists.
  quorvel::testing::TempDir temp_{"dispatch"};
  std::filesystem::path crash_log_ = temp_ / "crash.log";
  // The prefix "dt" appears in the thread names that one of the tests checks.
  Runtime runtime_{RuntimeOptions{.worker_threads = 4, .thread_name_prefix = "dt"}};
  CommandRegistry registry_ = build_command_registry();
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Takes text that is already JSON, so a result is compared character by character, the order of
// keys included.
InvokeAnswer ok(std::string json) { return {true, std::move(json)}; }
// Failures travel as JSON strings, so the plain message is quoted and escaped here.
InvokeAnswer failed(std::string_view text) { return {false, json_string_text(text)}; }

TEST(CommandTable, HoldsTheApplicationsCommandsAndHowEachRuns) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 113u);
  // Sets, so that the size checks below also prove that no name occurs twice.
  std::set<std::string_view> names;
  std::set<std::string_view> inline_names;
  std::size_t blocking = 0;
  for (const auto& info : table) {
    names.insert(info.name);
    if (info.runs == Runs::Inline) inline_names.insert(info.name);
    if (info.runs == Runs::TaskBlocking) ++blocking;
    // Compares addresses: the lookup has to return the table's own entry, not merely an equal one.
    EXPECT_EQ(find_command(info.name), &info);
  }
  EXPECT_EQ(names.size(), 113u);
  EXPECT_EQ(inline_names, (std::set<std::string_view>{
                              "quorvel_auth_validate_token", "quorvel_notification_stream_stop", "quorvel_get_base_url",
                              "media_split_subtitle_text", "media_calculate_frame_count", "quorvel_auth_get_state",
                              "media_get_audio_duration_from_filename", "quorvel_auth_logout",
                              "quorvel_notification_stream_start", "media_generate_srt_entries"}));
  // With 10 inline and 27 blocking commands, 76 of the 113 are left to run in neither of these
  // ways.
  EXPECT_EQ(blocking, 27u);
  EXPECT_EQ(find_command("resource_start_bootstrap")->runs, Runs::Task);
  EXPECT_EQ(find_command("resource_get_status")->runs, Runs::TaskBlocking);
  EXPECT_EQ(find_command("scan_local_video_files")->runs, Runs::TaskBlocking);

  // Every command has exactly one registration; the four media computations are built here.
  const auto registry = build_command_registry();
  EXPECT_EQ(registry.size(), 113u);
  // A std::set iterates in sorted order, so this also requires the registry to list its names
  // sorted.
  EXPECT_EQ(registry.names(), std::vector<std::string_view>(names.begin(), names.end()));
  // Placeholders stand only for commands of the table, and the media computations are built.
  for (const auto name : registry.placeholder_names()) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  EXPECT_FALSE(registry.find("media_split_subtitle_text")->placeholder);
}

TEST_F(DispatchTest, NamesMatchWholeAndCaseSensitive) {
  // The handler answers "reached", so a near miss that got through by mistake would be seen.
  registry_.replace("list_projects", []() { return std::string("reached"); });
  // A shorter and a longer name, changed case, blanks at either end and the empty name.
  for (const std::string name :
       {"list_project", "List_projects", "list_projects ", " list_projects", "LIST_PROJECTS", "list_projectsx", ""}) {
    SCOPED_TRACE(name);
    auto capture = std::make_shared<AnswerCapture>();
    auto invoke = make_invoke(name, Json::object(), sink_into(capture));
    // A false return leaves the invoke with the caller. std::move only offers the object, and the
    // serve_invoke call below needs its name and sink intact, so dispatch_invoke must not take
    // anything from an invoke it refuses.
    EXPECT_FALSE(dispatcher().dispatch_invoke(std::move(invoke)));
    EXPECT_EQ(capture->count(), 0u);
    // The shell's answer for a name it was not handed back.
    dispatcher().serve_invoke(std::move(invoke));
    // The name is quoted as it came; for the empty one the text has two blanks in a row.
    EXPECT_EQ(capture->wait(), failed(fmt::format("Command {} not found", name)));
  }
  // The whole name gets through.
  EXPECT_EQ(call("list_projects"), ok(R"("reached")"));
}

TEST_F(DispatchTest, InlineMediaCommandsAnswerBeforeDispatchReturns) {
  struct Case {
    std::string command;
    std::string body;
    InvokeAnswer answer;
  };
  // At the default rate the frame count is 24 times the seconds plus one: 2 gives 49, 1 gives 25
  // and 0 gives 1. A null fps means the default, while a zero fps or a missing or negative
  // duration gives null instead of a failure. 1e300 is capped at 4294967295, the largest unsigned
  // 32-bit value. The subtitle limit counts characters, not bytes: the middle piece has 8
  // characters, which fit into 10, but takes 24 bytes in UTF-8.
  const Case cases[] = {
      {"media_calculate_frame_count", R"({"durationSeconds":2})", ok("49")},
      {"media_calculate_frame_count", R"({"durationSeconds":0})", ok("1")},
      {"media_calculate_frame_count", R"({"durationSeconds":1,"fps":null})", ok("25")},
      {"media_calculate_frame_count", R"({"durationSeconds":2,"fps":0})", ok("null")},
      {"media_calculate_frame_count", R"({"durationSeconds":-1})", ok("null")},
      {"media_calculate_frame_count", R"({})", ok("null")},
      {"media_calculate_frame_count", R"({"durationSeconds":1e300})", ok("4294967295")},
      {"media_calculate_frame_count", R"({"durationSeconds":1,"fps":-24})",
       failed(
           "invalid args `fps` for command `media_calculate_frame_count`: invalid value: integer `-24`, expected u32")},
      {"media_split_subtitle_text", R"({"text":"今天天气很好，我们去公园散步吧。然后回家","maxChars":10})",
       ok(R"(["今天天气很好","我们去公园散步吧","然后回家"])")},
      {"media_split_subtitle_text", R"({"text":"abc"})",
       failed("invalid args `maxChars` for command `media_split_subtitle_text`: command media_split_subtitle_text "
              "missing required key maxChars")},
      {"media_split_subtitle_text", R"({"text":"abc","maxChars":-1})",
       failed("invalid args `maxChars` for command `media_split_subtitle_text`: invalid value: integer `-1`, expected "
              "usize")},
      // Arguments decode in order: the first failure is the one answered.
      {"media_split_subtitle_text", R"({"maxChars":-1})",
       failed("invalid args `text` for command `media_split_subtitle_text`: command media_split_subtitle_text missing "
              "required key text")},
      {"media_get_audio_duration_from_filename", R"({"audioFilename":"a_12.50s.wav"})", ok("12.5")},
      {"media_get_audio_duration_from_filename", R"({"audioFilename":"a_12s.wav"})", ok("null")},
      {"media_generate_srt_entries", R"({"segments":["你好","世界"],"totalDuration":4})",
       ok(R"({"content":"1\n00:00:00,000 --> 00:00:02,000\n你好\n\n2\n00:00:02,000 --> 00:00:04,000\n世界\n\n","nextIndex":3})")},
      {"media_generate_srt_entries", R"({"segments":["x"],"totalDuration":1,"startIndex":0,"startOffset":null})",
       ok(R"({"content":"0\n00:00:00,000 --> 00:00:01,000\nx\n\n","nextIndex":1})")},
      {"media_generate_srt_entries", R"({"segments":[],"totalDuration":1,"startIndex":7})",
       ok(R"({"content":"","nextIndex":7})")},
  };
  // In the subtitle file cases nextIndex is the start index plus the number of entries: two
  // entries from the default 1 give 3, one entry from 0 gives 1, and none from 7 leaves 7. The
  // file name cases show that a duration needs its decimal part: "12.50s" is read, "12s" is not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    auto capture = std::make_shared<AnswerCapture>();
    ASSERT_TRUE(dispatcher().dispatch_invoke(make_invoke(c.command, Json::parse(c.body), sink_into(capture))));
    ASSERT_EQ(capture->count(), 1u);  // inline: answered before the return
    EXPECT_EQ(capture->wait(), c.answer);
  }
}

TEST_F(DispatchTest, PlaceholdersDecodeTheirArgumentsThenSayTheyAreNotBuilt) {
  // Both commands are turned into placeholders here, so the test does not depend on whether the
  // real ones are built.
  registry_.replace("save_settings", not_built, Key<settings::AppSettings>{"settings"});
  registry_.replace("get_settings", not_built);
  // The argument failure wins over the unavailable text, because arguments are decoded before the
  // body runs.
  EXPECT_EQ(call_json("save_settings", R"({})"),
            failed("invalid args `settings` for command `save_settings`: command save_settings missing required key "
                   "settings"));
  EXPECT_EQ(call_json("save_settings", R"({"settings":{"silentStartup":true}})"),
            failed("The command save_settings is not available in this build"));
  // This command was not replaced. Its argument failure is the same either way, since decoding
  // comes before the body.
  EXPECT_EQ(call_json("media_get_duration", R"({})"),
            failed("invalid args `path` for command `media_get_duration`: command media_get_duration missing required "
                   "key path"));
  EXPECT_EQ(call("media_get_duration", InvokeBody(RawBytes{{0x01}})),
            failed("invalid args `path` for command `media_get_duration`: command media_get_duration expected a value "
                   "for key path but the IPC call used a bytes payload"));
  // False selects the Chinese texts; TearDown clears the override.
  override_ui_language_for_testing(false);
  EXPECT_EQ(call("get_settings"), failed("命令 get_settings 在此版本中不可用"));
}

TEST_F(DispatchTest, AppStateIsRefusedUntilManaged) {
  registry_.replace(
      "get_log_config", [](const std::shared_ptr<AppState>& state) { return state != nullptr; }, StateParam{});
  EXPECT_EQ(call("get_log_config"),
            failed("state not managed for field `state` on command `get_log_config`. You must call `.manage()` before "
                   "using this command"));
  // The state is handed to a dispatcher that is already running and has refused a call. The next
  // call succeeds, so the state is looked up for each call instead of being fixed at registration.
  dispatcher().manage_app_state(std::make_shared<AppState>());
  EXPECT_EQ(call("get_log_config"), ok("true"));
}

TEST_F(DispatchTest, InjectedWindowReachesTheHandler) {
  // Only label() matters to this test; the other members report success without doing anything.
  struct Window final : platform::WindowHandle {
    std::string label() const override { return "project-workspace-1"; }
    std::expected<void, std::string> show() override { return {}; }
    std::expected<void, std::string> hide() override { return {}; }
    std::expected<void, std::string> unminimize() override { return {}; }
    std::expected<void, std::string> set_focus() override { return {}; }
    std::expected<void, std::string> set_skip_taskbar(bool) override { return {}; }
    std::expected<void, std::string> set_title(std::string_view) override { return {}; }
    std::expected<void, std::string> set_theme(std::optional<platform::WindowTheme>) override { return {}; }
  };
  // The handler's arguments follow the order of the parameters listed after it: the title from the
  // body, then the window.
  registry_.replace(
      "center_project_workspace_window_title",
      [](std::string title, std::shared_ptr<platform::WindowHandle> window) { return window->label() + ":" + title; },
      Key<std::string>{"title"}, WindowParam{});
  auto capture = std::make_shared<AnswerCapture>();
  auto invoke =
      make_invoke("center_project_workspace_window_title", Json::parse(R"({"title":"T"})"), sink_into(capture));
  // The window travels on the invoke itself, not in the JSON body, so it is set before the invoke
  // is handed over.
  invoke.window = std::make_shared<Window>();
  ASSERT_TRUE(dispatcher().dispatch_invoke(std::move(invoke)));
  EXPECT_EQ(capture->wait(), ok(R"("project-workspace-1:T")"));
}

TEST_F(DispatchTest, AnswersAreWrittenAsJsonAndFailuresAsStrings) {
  // The handlers below return different kinds of results: a value or a text error, a value or a
  // localized error, a plain value, and success without a value. Each has to end up as a single
  // JSON text.
  registry_.replace("get_migration_result",
                    []() -> std::expected<bool, std::string> { return std::unexpected("不行"); });
  registry_.replace("get_init_error", []() -> Result<Json> {
    return std::unexpected(localized_error("test.disk_full", "磁盘已满", "Disk full"));
  });
  // The byte 0xff never occurs in UTF-8. The handler itself succeeds; the failure arises only when
  // its result is written as JSON.
  registry_.replace("get_settings", []() { return std::string("bad \xff byte"); });
  registry_.replace("get_auto_launch_status", []() -> std::expected<void, std::string> { return {}; });
  registry_.replace(
      "app_log",
      [](std::string level) {
        return Json{{"level", level}, {"n", 1}};
      },
      Key<std::string>{"level"});
  EXPECT_EQ(call("get_migration_result"), failed("不行"));
  EXPECT_EQ(call("get_init_error"), failed("Disk full"));  // the user message, in the UI language
  // The writer refuses text that is not UTF-8: its message becomes the failure.
  const auto refused = call("get_settings");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("invalid UTF-8 byte"), std::string::npos) << refused.json;
  // Success without a value is written as null.
  EXPECT_EQ(call("get_auto_launch_status"), ok("null"));
  EXPECT_EQ(call_json("app_log", R"({"level":"warn"})"), ok(R"({"level":"warn","n":1})"));
}

TEST_F(DispatchTest, ThrowingHandlersStillAnswerAndLeaveATrace) {
  // The replaced commands differ in how they run and in how they word a failure, and all of them
  // must still answer.
  registry_.replace("get_migration_result", []() -> bool { throw std::runtime_error("boom"); });
  // Something that is not a std::exception carries no message, so the answer below ends with
  // "panicked" and nothing after it. This command runs inline, so the throw happens within
  // dispatch_invoke and must not escape to its caller.
  registry_.replace("media_calculate_frame_count", []() -> Json { throw 42; });
  registry_.replace(
      "copy_text_to_clipboard", [](std::string) -> bool { throw std::runtime_error("clipboard gone"); },
      Key<std::string>{"text"});
  registry_.replace("media_merge_images_side_by_side", []() -> std::string { throw std::runtime_error("x"); });

  // Only the start and the end of the text are compared; what follows "task " is left open.
  const auto task = call("get_migration_result");
  EXPECT_FALSE(task.ok);
  EXPECT_TRUE(task.json.starts_with("\"Background task for get_migration_result failed: task ")) << task.json;
  // The quotes around boom are escaped once for JSON and once more for the C++ literal.
  EXPECT_TRUE(task.json.ends_with(" panicked with message \\\"boom\\\"\"")) << task.json;

  const auto in_line = call("media_calculate_frame_count");
  EXPECT_TRUE(in_line.json.starts_with("\"Background task for media_calculate_frame_count failed: task "))
      << in_line.json;
  EXPECT_TRUE(in_line.json.ends_with(" panicked\"")) << in_line.json;

  // The clipboard command words its failure in its own way instead of using the general
  // background-task text.
  const auto clipboard = call_json("copy_text_to_clipboard", R"({"text":"hi"})");
  EXPECT_TRUE(clipboard.json.starts_with("\"Failed to run the clipboard task: task ")) << clipboard.json;
  override_ui_language_for_testing(false);
  // The language is switched between two calls on the same dispatcher, so the text is chosen when
  // the failure happens.
  const auto clipboard_zh = call_json("copy_text_to_clipboard", R"({"text":"hi"})");
  EXPECT_TRUE(clipboard_zh.json.starts_with("\"剪贴板任务执行失败: task ")) << clipboard_zh.json;
  // A Chinese-only text serves both languages.
  override_ui_language_for_testing(true);
  const auto merge = call("media_merge_images_side_by_side");
  EXPECT_TRUE(merge.json.starts_with("\"图片合并任务执行失败: task ")) << merge.json;

  // The next call of the same command works normally.
  registry_ = CommandRegistry{};
  // dispatcher() builds a new one only when none exists; without this reset the throwing handlers
  // would stay in use. The runtime is kept, so the next call also shows that it survived the
  // throws.
  dispatcher_.reset();
  registry_ = build_command_registry();
  EXPECT_EQ(call_json("media_calculate_frame_count", R"({"durationSeconds":1})"), ok("25"));

  // One log collects the failures of both inline and background commands, with the command's name
  // and the thrown message.
  const std::string log = quorvel::testing::read_text(crash_log_);
  EXPECT_NE(log.find("[RECOVERED FAILURE]"), std::string::npos);
  EXPECT_NE(log.find("command get_migration_result: task "), std::string::npos);
  EXPECT_NE(log.find("clipboard gone"), std::string::npos);
}

TEST_F(DispatchTest, BlockingBodiesRunOnTheBlockingPoolAndTasksOnWorkers) {
  // Both handlers do the same thing and are registered in the same way. Only the command's entry
  // in the table decides which thread runs them, and replacing a handler does not change that.
  registry_.replace(
      "scan_local_video_files", [](std::string) { return current_thread_name(); }, Key<std::string>{"directoryPath"});
  registry_.replace("get_settings", []() { return current_thread_name(); });
  // The handler returns its thread's name, so the answer itself tells where it ran.
  const auto blocking = call_json("scan_local_video_files", R"({"directoryPath":"/x"})");
  EXPECT_TRUE(blocking.json.starts_with("\"dt-blocking-")) << blocking.json;
  const auto task = call("get_settings");
  EXPECT_TRUE(task.json.starts_with("\"dt-worker-")) << task.json;
}

TEST_F(DispatchTest, DeferredHandlersAnswerWhenTheirWorkEnds) {
  // The shape a handler takes when it words its own background failure (by its uiLanguage).
  registry_.replace_deferred(
      "resource_get_status",
      [](const Answer& answer, std::optional<std::string> language, Runtime* runtime) {
        // The handler returns before its work is done. The answer and the language are therefore
        // captured by value; references to the handler's parameters would dangle by the time the
        // job runs.
        runtime->spawn_blocking([language] { return language.value_or("none"); },
                                [answer](JobResult<std::string> r) { answer.succeed(Json(r.value_or("failed"))); });
      },
      Opt<std::string>{"uiLanguage"}, RuntimeParam{});
  EXPECT_EQ(call_json("resource_get_status", R"({"uiLanguage":"en-US"})"), ok(R"("en-US")"));
  // A bad argument is still answered by the dispatcher, before the deferred handler is entered.
  EXPECT_EQ(call_json("resource_get_status", R"({"uiLanguage":7})"),
            failed("invalid args `uiLanguage` for command `resource_get_status`: invalid type: integer `7`, expected a "
                   "string"));
}

TEST_F(DispatchTest, CallsOfOneTaskCommandRunTogether) {
  // Each call waits until the other has started: they finish only if neither waits for the other.
  auto both_running = std::make_shared<std::latch>(2);
  // The latch is shared by value, so it lives as long as the handler does. If calls ran one after
  // another, the first would wait forever for the second; the fixture's four workers leave room
  // for both.
  registry_.replace("list_projects", [both_running]() {
    both_running->arrive_and_wait();
    return true;
  });
  auto first = std::make_shared<AnswerCapture>();
  auto second = std::make_shared<AnswerCapture>();
  // Dispatched directly, because call() would wait for the first answer before the second invoke
  // was sent.
  ASSERT_TRUE(dispatcher().dispatch_invoke(make_invoke("list_projects", Json::object(), sink_into(first))));
  ASSERT_TRUE(dispatcher().dispatch_invoke(make_invoke("list_projects", Json::object(), sink_into(second))));
  EXPECT_EQ(first->wait(), ok("true"));
  EXPECT_EQ(second->wait(), ok("true"));
}

TEST_F(DispatchTest, ForeignOriginsAreRefused) {
  // A known command from a foreign origin is accepted and answered with a refusal.
  EXPECT_EQ(call("media_calculate_frame_count", InvokeBody(Json::parse(R"({"durationSeconds":1})")), false),
            failed("Command media_calculate_frame_count not allowed for this caller"));
  auto capture = std::make_shared<AnswerCapture>();
  // An unknown name is handed back whatever its origin, just as in the name test.
  EXPECT_FALSE(dispatcher().dispatch_invoke(make_invoke("nope", Json::object(), sink_into(capture), false)));
}

TEST_F(DispatchTest, ManyThreadsManyInvokesEachAnsweredOnce) {
  registry_.replace(
      "get_project", [](std::string id) { return id; }, Key<std::string>{"projectId"});
  registry_.replace(
      "media_get_duration",
      [](std::string path) {
        return Json{{"duration", path.size()}};
      },
      Key<std::string>{"path"});
  constexpr int kThreads = 8;
  constexpr int kEach = 600;
  // One capture for each invoke, all created before the threads start. The vector is not resized
  // afterwards, so the threads can read their separate slots without a lock.
  std::vector<std::shared_ptr<AnswerCapture>> captures(kThreads * kEach);
  for (auto& c : captures) c = std::make_shared<AnswerCapture>();
  // Created here, on one thread, because dispatcher() builds its object on first use without a
  // lock. The threads use only this reference.
  Dispatcher& d = dispatcher();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Gives every invoke its own number, from 0 to 7 * 600 + 599 = 4799. The number selects
        // the command and sets its argument, so an answer sent to the wrong sink shows up as a
        // wrong value.
        const int n = t * kEach + i;
        auto sink = sink_into(captures[static_cast<std::size_t>(n)]);
        // Mixes three commands on each thread, the inline frame count among them, so immediate
        // answers and background answers overlap.
        switch (n % 3) {
          case 0:
            d.dispatch_invoke(
                make_invoke("media_calculate_frame_count", Json{{"durationSeconds", n}, {"fps", 2}}, std::move(sink)));
            break;
          case 1:
            d.dispatch_invoke(make_invoke("get_project", Json{{"projectId", std::to_string(n)}}, std::move(sink)));
            break;
          default:
            d.dispatch_invoke(make_invoke("media_get_duration",
                                          Json{{"path", std::string(static_cast<std::size_t>(n % 50), 'p')}},
                                          std::move(sink)));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int n = 0; n < kThreads * kEach; ++n) {
    auto& capture = *captures[static_cast<std::size_t>(n)];
    const auto answer = capture.wait();
    // Stops at the first invoke without an answer instead of going on through the rest.
    ASSERT_TRUE(answer.has_value()) << n;
    std::string expected;
    switch (n % 3) {
      case 0:
        // n seconds at 2 frames per second are 2n frames, and the count is one more: n = 3 gives
        // 7.
        expected = std::to_string((2 * n) | 1);
        break;
      case 1:
        expected = fmt::format("\"{}\"", n);
        break;
      default:
        // The path is n % 50 characters long, and the handler returns its length: n = 53 gives 3.
        expected = fmt::format("{{\"duration\":{}}}", n % 50);
    }
    EXPECT_EQ(*answer, ok(expected)) << n;
  }
  // Give late duplicates a chance to show up before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (auto& capture : captures) EXPECT_EQ(capture->count(), 1u);
}

// Stands outside the fixture because it has to destroy the dispatcher and the runtime at chosen
// moments. It therefore sets and clears the language override itself.
TEST(DispatchShutdown, ATaskDroppedUnrunIsStillAnswered) {
  override_ui_language_for_testing(true);
  // A single worker, so one waiting task is enough to hold back everything queued behind it.
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.worker_threads = 1});
  auto registry = build_command_registry();
  auto dispatcher = std::make_unique<Dispatcher>(std::move(registry), *runtime);
  // Occupy the only worker, then queue a command behind it and shut down.
  std::promise<void> release;
  // The task gets its own copy of the shared future, which a plain std::future would not allow.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> busy;
  runtime->spawn([&, released] {
    busy.set_value();
    released.wait();
  });
  // Waits until the blocking task is really running; otherwise the worker might take the command
  // first and answer it normally.
  busy.get_future().wait();
  auto capture = std::make_shared<AnswerCapture>();
  ASSERT_TRUE(dispatcher->dispatch_invoke(make_invoke("get_settings", Json::object(), sink_into(capture))));
  // Shutdown runs on its own thread, because the worker it is stopping still waits for the release
  // that this thread gives further down.
  std::thread stopper([&] { runtime->shutdown(); });
  // Release the worker only once the runtime no longer takes the queued task.
  while (!runtime->has_stopped_taking_tasks()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release.set_value();
  stopper.join();
  // The dispatcher was given the runtime by reference, so it goes first.
  dispatcher.reset();
  runtime.reset();  // the queued task is destroyed unrun here
  // No worker ever ran the handler, so this answer comes from the destruction of its task.
  const auto answer = capture->wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_TRUE(answer->json.starts_with("\"Background task for get_settings failed: task ")) << answer->json;
  // "was cancelled" tells a task that never ran from one whose handler threw, which ends with
  // "panicked".
  EXPECT_TRUE(answer->json.ends_with(" was cancelled\"")) << answer->json;
  // Shutdown and destruction together must not produce a second answer.
  EXPECT_EQ(capture->count(), 1u);
  override_ui_language_for_testing(std::nullopt);
}

}  // namespace
}  // namespace quorvel::commands
