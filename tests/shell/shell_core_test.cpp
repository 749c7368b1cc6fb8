// The shell core over a fake front door: windows by label, invoke routing and refusals, the
// shell commands, events, and the embedded-asset responder.
#include "shell/shell_core.hpp"

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "shell/page_api.hpp"
#include "shell/shell_fixture.hpp"

namespace quorvel::shell {
namespace {

using commands::InvokeAnswer;
using commands::json_string_text;
using quorvel::testing::ShellHarness;

// A refusal as a page receives it: ok is false and the text is JSON-encoded. failed("window not
// found: gone") therefore equals only an answer whose json is that sentence inside double quotes,
// and one changed character in a message fails the comparison.
InvokeAnswer failed(std::string_view text) { return {false, json_string_text(text)}; }

// Sets nothing but the label, so every other option keeps the default of WindowOptions.
WindowOptions window_named(std::string label) {
  WindowOptions options;
  options.label = std::move(label);
  return options;
}

TEST(ShellWindows, ADuplicateLabelIsAnErrorNeverASecondWindow) {
  ShellHarness h;
  ASSERT_TRUE(h.core.create_window(window_named("main")));
  auto again = h.core.create_window(window_named("main"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window with label `main` already exists");
  // FakeFrontDoor adds to `created` for each window it makes, and it would have made a second
  // `main` without complaint. A count of one therefore shows that the core refused the label
  // before asking the front door.
  EXPECT_EQ(h.front_door.created.size(), 1u);

  // Through the page command too; a toolkit failure leaves the label free.
  auto answer = h.call("main", "plugin:webview|create_webview_window", Json::parse(R"({"options":{"label":"main"}})"));
  EXPECT_EQ(answer, failed("a window with label `main` already exists"));
  // `broken` is the one label for which FakeFrontDoor::create_window returns an error. The core
  // must not register a label until the window exists, otherwise the lookup below would find an
  // entry with no window behind it.
  EXPECT_FALSE(h.core.create_window(window_named("broken")));
  EXPECT_EQ(h.core.window("broken"), nullptr);
  EXPECT_EQ(h.core.window_labels(), std::vector<std::string>{"main"});
}

TEST(ShellWindows, DestroyedWindowFreesItsLabelAndTheLastOneAsksToExitWithoutCode) {
  ShellHarness h;
  std::vector<std::optional<int>> exit_requests;
  // The return value decides the exit: true lets it go on, false refuses it. This handler refuses
  // a request without a code, which is what the last window's end sends, and accepts one with a
  // code, so both outcomes can be seen in one test.
  h.core.set_exit_request_handler([&](std::optional<int> code) {
    exit_requests.push_back(code);
    return code.has_value();
  });
  ASSERT_TRUE(h.core.create_window(window_named("main")));
  ASSERT_TRUE(h.core.create_window(window_named("video-player-1")));
  // The command ends in FakeShellWindow::destroy, which reports back through window_destroyed.
  // That report is what removes the label from the core.
  EXPECT_EQ(h.call("video-player-1", "plugin:window|destroy").ok, true);
  EXPECT_EQ(h.core.window("video-player-1"), nullptr);
  ASSERT_TRUE(h.core.create_window(window_named("video-player-1")));  // the label is free again
  EXPECT_TRUE(exit_requests.empty());

  // Calls the core directly, as a toolkit would when a window has gone. The first report leaves
  // `main` open and asks nothing; the second leaves no window at all, so exactly one request
  // without a code is expected.
  h.core.window_destroyed("video-player-1");
  h.core.window_destroyed("main");
  ASSERT_EQ(exit_requests.size(), 1u);
  EXPECT_EQ(exit_requests[0], std::nullopt);
  EXPECT_TRUE(h.front_door.exit_codes.empty());  // refused: the program stays in the tray

  // The same handler sees the code 0, returns true, and the core passes the 0 on to
  // FrontDoor::exit.
  h.core.request_exit(0);
  EXPECT_EQ(h.front_door.exit_codes, std::vector<int>{0});
}

TEST(ShellWindows, CloseRequestHandlerMayKeepTheWindow) {
  ShellHarness h;
  // True from this handler means the window is to be kept: close_requested then returns true and
  // FakeShellWindow::close skips window_destroyed. For any label but `main` it returns false and
  // the close runs to its end.
  h.core.set_close_request_handler([](const std::shared_ptr<ShellWindow>& w) { return w->label() == "main"; });
  ASSERT_TRUE(h.core.create_window(window_named("main")));
  ASSERT_TRUE(h.core.create_window(window_named("credits-detail")));
  // Both calls answer ok, because a close that the handler turns into keeping the window is not a
  // failed command. Only the lookups below tell the two windows apart.
  EXPECT_TRUE(h.call("main", "plugin:window|close").ok);
  EXPECT_TRUE(h.call("credits-detail", "plugin:window|close").ok);
  EXPECT_NE(h.core.window("main"), nullptr);
  EXPECT_EQ(h.core.window("credits-detail"), nullptr);
}

// The origin is checked before anything about the command matters. A command of the program and a
// plugin command get the same refusal when the page is foreign, and the refusal names the command
// that was tried.
TEST(ShellInvoke, RoutesOwnCommandsToTheDispatcherAndRefusesOtherOrigins) {
  ShellHarness h;
  ASSERT_TRUE(h.core.create_window(window_named("customer-service")));
  // Any window may call the program's own commands.
  EXPECT_TRUE(
      h.call("customer-service", "media_calculate_frame_count", Json::parse(R"({"durationSeconds":2,"fps":24})")).ok);
  // A page that is not the application's own gets nothing, whatever it calls.
  EXPECT_EQ(h.call("customer-service", "media_calculate_frame_count", Json::parse(R"({"durationSeconds":2})"), false),
            failed("Command media_calculate_frame_count not allowed: the calling page is not the application's own"));
  // No window labelled `main` was made in this harness. The call is still answered with the origin
  // refusal, and the next one with the unknown command, so neither answer depends on finding the
  // calling window.
  EXPECT_EQ(h.call("main", "plugin:app|version", Json::object(), false),
            failed("Command plugin:app|version not allowed: the calling page is not the application's own"));
  EXPECT_EQ(h.call("main", "no_such_command"), failed("Command no_such_command not found"));
}

TEST(ShellInvoke, PluginCommandsPassThePerWindowCheck) {
  // Replaces the harness's allow-all check. set_size is allowed only for labels that start with
  // `image-preview-`, set_min_size for no window, and all other commands for every window, which
  // gives one case for each way the check can turn out.
  ShellHarness h([](std::string_view label, std::string_view command) {
    if (command == "plugin:window|set_size") return label.starts_with("image-preview-");
    return command != "plugin:window|set_min_size";
  });
  ASSERT_TRUE(h.core.create_window(window_named("image-preview-7")));
  ASSERT_TRUE(h.core.create_window(window_named("video-player-7")));
  const auto size = Json::parse(R"({"value":{"Logical":{"width":640,"height":480}}})");
  EXPECT_TRUE(h.call("image-preview-7", "plugin:window|set_size", size).ok);
  // Same command and same arguments as the call above; only the label differs, so the refusal can
  // come from nothing but the permission check.
  EXPECT_EQ(h.call("video-player-7", "plugin:window|set_size", size),
            failed("Command plugin:window|set_size not allowed by ACL"));
  // `main` does not exist here and no arguments are given, yet the answer is the permission
  // refusal. The check has to come before the window lookup and the reading of arguments.
  EXPECT_EQ(h.call("main", "plugin:window|set_min_size"),
            failed("Command plugin:window|set_min_size not allowed by ACL"));
  // Allowed by the table but unknown to the shell.
  EXPECT_EQ(h.call("main", "plugin:store|load"), failed("Command plugin:store|load not found"));
  // The json field holds encoded JSON, so a text answer carries its own quotes: the version is
  // compared as "3.3.2" with the quotes included.
  EXPECT_EQ(h.call("main", "plugin:app|version"), (InvokeAnswer{true, "\"3.3.2\""}));
}

TEST(ShellInvoke, WindowCommandsActOnTheNamedWindowOrTheCaller) {
  ShellHarness h;
  ASSERT_TRUE(h.core.create_window(window_named("main")));
  ASSERT_TRUE(h.core.create_window(window_named("project-workspace-1")));
  // Without a `label` argument the command acts on the window that called it.
  EXPECT_TRUE(h.call("project-workspace-1", "plugin:window|set_title", Json::parse(R"({"value":"Pilot"})")).ok);
  // With a `label` argument the named window is the target, not the caller. The op lists prove it:
  // the caller's holds only its title and `show` appears in the list of `main`.
  EXPECT_TRUE(h.call("project-workspace-1", "plugin:window|show", Json::parse(R"({"label":"main"})")).ok);
  // operator[] on a std::map inserts a null pointer for a label that was never created, and the
  // arrow would then go through it. Use this form only for windows the test has made.
  EXPECT_EQ(h.front_door.windows["project-workspace-1"]->ops(), std::vector<std::string>{"title Pilot"});
  // A title query answers the last title given, from the window itself or from another one.
  EXPECT_EQ(h.call("main", "plugin:window|title", Json::parse(R"({"label":"project-workspace-1"})")),
            (InvokeAnswer{true, "\"Pilot\""}));
  EXPECT_EQ(h.front_door.windows["main"]->ops(), std::vector<std::string>{"show"});
  EXPECT_EQ(h.call("main", "plugin:window|show", Json::parse(R"({"label":"gone"})")), failed("window not found: gone"));
  // A window of its own is focused; its answer names no browser tab.
  EXPECT_EQ(h.call("main", "plugin:window|set_focus", Json::parse(R"({"label":"project-workspace-1"})")),
            (InvokeAnswer{true, "null"}));
  // The list holds the title and the focus and nothing else, so the title query in between was
  // answered without any operation on the window.
  EXPECT_EQ(h.front_door.windows["project-workspace-1"]->ops(), (std::vector<std::string>{"title Pilot", "set_focus"}));
}

TEST(ShellInvoke, DialogPicksWidenTheFileScopeAndTheOpenerTakesOnlyLinks) {
  ShellHarness h;
  ASSERT_TRUE(h.core.create_window(window_named("main")));
  // A folder beside the two roots that ShellHarness gives the core, `projects` and
  // `config/assets`. The file is written first and fails to resolve, so the later success can come
  // only from the pick.
  const auto picked = h.temp / "elsewhere" / "clip.mp4";
  quorvel::testing::write_text(picked, "data");
  EXPECT_FALSE(h.core.file_scope().resolve(picked));
  // Dialog answers are queued before the call that uses them. Single files, several files, folders
  // and message boxes each have a queue of their own in the fake.
  h.dialogs->file_answers.push_back(std::optional<std::filesystem::path>(picked));
  EXPECT_EQ(h.call("main", "plugin:dialog|open", Json::parse(R"({"options":{"title":"Pick"}})")),
            (InvokeAnswer{true, Json(picked.string()).dump()}));
  // The same path that was refused before the dialog now resolves: answering the pick has also
  // widened the file scope, and the page needs no further call to read the file.
  EXPECT_TRUE(h.core.file_scope().resolve(picked));
  // Asks for a folder with no folder answer queued. The page gets null and ok, because a dialog
  // that yields nothing is not an error.
  EXPECT_EQ(h.call("main", "plugin:dialog|open", Json::parse(R"({"options":{"directory":true}})")),
            (InvokeAnswer{true, "null"}));

  // The scheme is matched without regard to case, but the link reaches the opener exactly as
  // written; the list of opened links still shows `HTTPS` in capitals.
  EXPECT_TRUE(h.call("main", "plugin:opener|open_url", Json::parse(R"({"url":"HTTPS://example.com/a"})")).ok);
  EXPECT_EQ(h.call("main", "plugin:opener|open_url", Json::parse(R"({"url":"file:///etc/passwd"})")),
            failed("Not allowed to open url file:///etc/passwd"));
  // One entry only: the refused file link never got as far as the opener.
  EXPECT_EQ(h.opener->urls, std::vector<std::string>{"HTTPS://example.com/a"});
}

TEST(ShellInvoke, AMultiplePickAnswersAListAndMakesEveryPathReadable) {
  using Paths = std::optional<std::vector<std::filesystem::path>>;
  ShellHarness h;
  ASSERT_TRUE(h.core.create_window(window_named("main")));
  const auto picked_dir = h.temp / "elsewhere";
  const auto image = picked_dir / "参考 1.png";
  const auto video = picked_dir / "clip.mp4";
  const auto sibling = picked_dir / "not picked.txt";
  // All three files exist and lie in one folder. That sibling does not resolve later is therefore
  // no matter of a missing file, and it would resolve if the pick had opened the whole folder.
  for (const auto& file : {image, video, sibling}) quorvel::testing::write_text(file, "data");

  // The answer type separates three outcomes: a list of paths, an empty optional for a cancelled
  // dialog, and an error for a failed pick. The first two become ok answers, the third a failed
  // call.
  h.dialogs->files_answers.push_back(Paths(std::vector{image, video}));
  EXPECT_EQ(h.call("main", "plugin:dialog|open", Json::parse(R"({"options":{"title":"Pick",
      "multiple":true,"directory":false,"filters":[{"name":"Images","extensions":["png"]}]}})")),
            (InvokeAnswer{true, Json::array({image.string(), video.string()}).dump()}));
  ASSERT_EQ(h.dialogs->files_requests.size(), 1u);
  EXPECT_EQ(h.dialogs->files_requests[0].title, "Pick");
  ASSERT_EQ(h.dialogs->files_requests[0].filters.size(), 1u);
  EXPECT_EQ(h.dialogs->files_requests[0].filters[0].extensions, std::vector<std::string>{"png"});
  // The picker for several files takes the place of the single one; it is not asked in addition.
  EXPECT_TRUE(h.dialogs->file_requests.empty());
  EXPECT_TRUE(h.core.file_scope().resolve(image));
  EXPECT_TRUE(h.core.file_scope().resolve(video));
  EXPECT_FALSE(h.core.file_scope().resolve(sibling));  // only what was chosen

  // Cancelled, or nothing chosen at all: null, as for one file. A failed pick fails the call.
  h.dialogs->files_answers.push_back(Paths());
  h.dialogs->files_answers.push_back(Paths(std::vector<std::filesystem::path>{}));
  h.dialogs->files_answers.push_back(std::unexpected("not a local path: sftp://host/a.png"));
  const auto multiple = Json::parse(R"({"options":{"multiple":true}})");
  // The three calls are identical and use up the queued answers in order: the empty optional, the
  // empty list, then the error. An empty list must not reach the page as an empty array.
  EXPECT_EQ(h.call("main", "plugin:dialog|open", multiple), (InvokeAnswer{true, "null"}));
  EXPECT_EQ(h.call("main", "plugin:dialog|open", multiple), (InvokeAnswer{true, "null"}));
  EXPECT_EQ(h.call("main", "plugin:dialog|open", multiple), failed("not a local path: sftp://host/a.png"));

  // Without `multiple` (false, absent or not a flag) the single picker answers one path.
  for (const char* args :
       {R"({"options":{"multiple":false}})", R"({"options":{}})", R"({"options":{"multiple":null}})"}) {
    SCOPED_TRACE(args);
    // The picker for one file gets a fresh answer in each round. If a value such as null were read
    // as true, the other picker would be asked and the counts after the loop would be off.
    h.dialogs->file_answers.push_back(std::optional<std::filesystem::path>(sibling));
    EXPECT_EQ(h.call("main", "plugin:dialog|open", Json::parse(args)),
              (InvokeAnswer{true, Json(sibling.string()).dump()}));
  }
  // One single-file request for each of the three argument forms. The count of multi-file requests
  // stays at four: the first pick plus the cancelled, the empty and the failed one.
  EXPECT_EQ(h.dialogs->file_requests.size(), 3u);
  EXPECT_EQ(h.dialogs->files_requests.size(), 4u);

  // A folder pick chooses one folder; with `multiple` it is answered as a list of one.
  const auto folder = h.temp / "folder";
  // The folder needs a file inside it, because the scope check below is made on that file and not
  // on the folder.
  quorvel::testing::write_text(folder / "inside.txt", "data");
  h.dialogs->folder_answers.push_back(std::optional<std::filesystem::path>(folder));
  h.dialogs->folder_answers.push_back(std::optional<std::filesystem::path>());
  EXPECT_EQ(h.call("main", "plugin:dialog|open", Json::parse(R"({"options":{"directory":true,"multiple":true}})")),
            (InvokeAnswer{true, Json::array({folder.string()}).dump()}));
  // A picked folder opens what lies beneath it. inside.txt was never named in an answer, yet it
  // resolves.
  EXPECT_TRUE(h.core.file_scope().resolve(folder / "inside.txt"));
  EXPECT_EQ(h.call("main", "plugin:dialog|open", Json::parse(R"({"options":{"directory":true,"multiple":true}})")),
            (InvokeAnswer{true, "null"}));
  EXPECT_EQ(h.dialogs->folder_requests.size(), 2u);
  // Still four, as before the folder picks: `directory` takes precedence over `multiple`, which
  // only changes the shape of the answer from one path to a list.
  EXPECT_EQ(h.dialogs->files_requests.size(), 4u);
}

TEST(ShellInvoke, MessageBoxButtonsArePresetsOrTheCallersLabels) {
  using platform::MessageChoice;
  using platform::MessageWording;
  // For the labels, nullopt and an empty string are different results. `Ok` leaves cancel unset,
  // while `OkCancel` gives it an empty label, so a third value would be lost if the two were
  // compared as equal.
  struct Case {
    const char* args;
    std::optional<std::string> confirm, deny, cancel;
    MessageWording wording;
  };
  // Each row is one form of arguments and the request it must become. In the last row `buttons` is
  // null, which counts as absent, so the older okButtonLabel still applies and confirm is "x"; in
  // the row before it, real buttons are given and the same key is ignored.
  const Case cases[] = {
      {R"({"message":"m"})", std::nullopt, std::nullopt, std::nullopt, MessageWording::OkCancel},
      {R"({"message":"m","okButtonLabel":"好","cancelButtonLabel":"不"})", "好", std::nullopt, "不",
       MessageWording::OkCancel},
      {R"({"message":"m","buttons":"Ok"})", std::nullopt, std::nullopt, std::nullopt, MessageWording::OkCancel},
      {R"({"message":"m","buttons":"OkCancel"})", std::nullopt, std::nullopt, "", MessageWording::OkCancel},
      {R"({"message":"m","buttons":"YesNo"})", std::nullopt, std::nullopt, "", MessageWording::YesNo},
      {R"({"message":"m","buttons":{"OkCustom":"知道了"}})", "知道了", std::nullopt, std::nullopt,
       MessageWording::OkCancel},
      {R"({"message":"m","buttons":{"OkCancelCustom":["删除","取消"]}})", "删除", std::nullopt, "取消",
       MessageWording::OkCancel},
      // buttons win over the older label keys
      {R"({"message":"m","okButtonLabel":"x","buttons":{"OkCancelCustom":["a","b"]}})", "a", std::nullopt, "b",
       MessageWording::OkCancel},
      {R"({"message":"m","buttons":null,"okButtonLabel":"x"})", "x", std::nullopt, std::nullopt,
       MessageWording::OkCancel},
  };
  ShellHarness h;
  ASSERT_TRUE(h.core.create_window(window_named("main")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The fake keeps every request it was shown. Clearing the record in each round makes entry 0
    // the request of this row.
    h.dialogs->messages.clear();
    // Boxes with up to two buttons take their answer from a queue of booleans. The boxes with
    // three buttons further down use choice_answers, since a boolean has no room for a third
    // result.
    h.dialogs->message_answers.push_back(true);
    EXPECT_EQ(h.call("main", "plugin:dialog|message", Json::parse(c.args)), (InvokeAnswer{true, "true"}));
    ASSERT_EQ(h.dialogs->messages.size(), 1u);
    const auto& asked = h.dialogs->messages[0];
    EXPECT_EQ(asked.text, "m");
    EXPECT_EQ(asked.confirm_label, c.confirm);
    EXPECT_EQ(asked.deny_label, c.deny);
    EXPECT_EQ(asked.cancel_label, c.cancel);
    EXPECT_EQ(asked.wording, c.wording);
  }

  // Three buttons answer yes true, no false, cancel null.
  const std::pair<MessageChoice, std::string_view> choices[] = {
      {MessageChoice::Confirm, "true"}, {MessageChoice::Deny, "false"}, {MessageChoice::Cancel, "null"}};
  // The same box is shown three times and only the choice changes. Cancel has to stay apart from
  // Deny, because a page that took null for false would treat a cancelled question as a no.
  for (const auto& [choice, answer] : choices) {
    SCOPED_TRACE(answer);
    h.dialogs->messages.clear();
    h.dialogs->choice_answers.push_back(choice);
    EXPECT_EQ(
        h.call(
            "main", "plugin:dialog|message",
            Json::parse(
                R"({"message":"保存修改？","title":"t","kind":"warning","buttons":{"YesNoCancelCustom":["保存","不保存","取消"]}})")),
        (InvokeAnswer{true, std::string(answer)}));
    ASSERT_EQ(h.dialogs->messages.size(), 1u);
    EXPECT_EQ(h.dialogs->messages[0].confirm_label, "保存");
    EXPECT_EQ(h.dialogs->messages[0].deny_label, "不保存");
    EXPECT_EQ(h.dialogs->messages[0].cancel_label, "取消");
    EXPECT_EQ(h.dialogs->messages[0].kind, platform::MessageKind::Warning);
  }
  h.dialogs->messages.clear();
  h.dialogs->choice_answers.push_back(MessageChoice::Deny);
  EXPECT_EQ(h.call("main", "plugin:dialog|message", Json::parse(R"({"message":"m","buttons":"YesNoCancel"})")),
            (InvokeAnswer{true, "false"}));
  // The `YesNoCancel` preset shares its wording with `YesNo`. What marks the third button is the
  // deny label: an empty string here, nullopt in the two-button row of the table above.
  EXPECT_EQ(h.dialogs->messages.at(0).deny_label, "");
  EXPECT_EQ(h.dialogs->messages.at(0).wording, MessageWording::YesNo);

  // Forms the box does not know are refused before anything is shown.
  h.dialogs->messages.clear();
  // A name that is unknown, as a text or as an object key, is quoted back in the error. A known
  // name with the wrong contents gets the general message instead, as the loop below shows.
  EXPECT_EQ(h.call("main", "plugin:dialog|message", Json::parse(R"({"message":"m","buttons":"Maybe"})")),
            failed("unknown message buttons `Maybe`"));
  EXPECT_EQ(
      h.call("main", "plugin:dialog|message", Json::parse(R"({"message":"m","buttons":{"YesNoCustom":["a","b"]}})")),
      failed("unknown message buttons `YesNoCustom`"));
  // In order: one label where two are needed, a number for a label, a number among three labels,
  // two forms at once, an empty list, and a bare number.
  for (const char* bad :
       {R"({"OkCancelCustom":["only one"]})", R"({"OkCustom":1})", R"({"YesNoCancelCustom":["a","b",3]})",
        R"({"OkCustom":"a","OkCancelCustom":["a","b"]})", "[]", "7"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(h.call("main", "plugin:dialog|message", Json{{"message", "m"}, {"buttons", Json::parse(bad)}}),
              failed("invalid message buttons"));
  }
  // The record was last cleared before the first refused form, so this one check covers all the
  // refusals since then.
  EXPECT_TRUE(h.dialogs->messages.empty());
}

TEST(ShellEvents, EveryWindowLeftHearsThatAWindowWasDestroyed) {
  ShellHarness h;
  std::vector<std::pair<std::string, Json>> heard;
  std::mutex mutex;
  for (std::string label : {"main", "project-workspace-1", "image-preview-a"}) {
    ASSERT_TRUE(h.core.create_window(window_named(label)));
    // Each sink copies its label, because the loop variable ends with each round. `heard` and
    // `mutex` are shared by reference and have to be alive whenever an event is delivered.
    h.core.events().attach(label, [&, label](const EventDelivery& d) {
      std::scoped_lock lock(mutex);
      heard.emplace_back(label, d.payload);
    });
    // All windows use the same handler number. That is no clash, since listeners belong to a
    // window; the label stored with each payload says who heard it.
    ASSERT_TRUE(h.call(label, "plugin:event|listen",
                       Json{{"event", "quorvel://window-destroyed"},
                            {"target", {{"kind", "Any"}}},
                            {"handler", std::uint64_t{1}}})
                    .ok);
  }
  // No close handler is set, so the close goes through to window_destroyed, and the event follows
  // from there.
  EXPECT_TRUE(h.call("image-preview-a", "plugin:window|close").ok);
  std::scoped_lock lock(mutex);
  // The closed window had a listener too but is not in the list: it is gone by the time the event
  // is sent. The comparison also fixes the order, `main` before project-workspace-1.
  EXPECT_EQ(heard,
            (std::vector<std::pair<std::string, Json>>{{"main", Json{{"label", "image-preview-a"}}},
                                                       {"project-workspace-1", Json{{"label", "image-preview-a"}}}}));
}

TEST(ShellEvents, ListenersHearEmitsToAllAndToTheirLabelOnly) {
  ShellHarness h;
  std::vector<std::pair<std::string, Json>> heard;
  std::mutex mutex;
  for (std::string label : {"main", "project-workspace-1"}) {
    ASSERT_TRUE(h.core.create_window(window_named(label)));
    h.core.events().attach(label, [&, label](const EventDelivery& d) {
      std::scoped_lock lock(mutex);
      heard.emplace_back(label, delivery_json(d));
    });
  }
  // Registers through the page command, as a script would. The handler number comes back in each
  // delivery, and the answer's json is the listener id that unlisten asks for.
  const auto listen = [&](std::string label, std::uint64_t handler) {
    return h.call(label, "plugin:event|listen",
                  Json{{"event", "resource://progress"}, {"target", {{"kind", "Any"}}}, {"handler", handler}});
  };
  auto id = listen("main", 7);
  ASSERT_TRUE(id.ok);
  ASSERT_TRUE(listen("project-workspace-1", 9).ok);

  // The count is read straight after this call, so the test relies on emit having delivered to
  // both windows before it returns.
  h.core.app_handle()->emit("resource://progress", Json{{"phase", "download"}});
  EXPECT_EQ(heard.size(), 2u);
  // Both listeners were registered with the target `Any`, yet only `main` hears this: emit_to
  // picks the window, and the target does not widen that.
  h.core.events().emit_to("main", "resource://progress", Json{{"phase", "done"}});
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[2].first, "main");
  EXPECT_EQ(heard[2].second["handler"], 7);
  EXPECT_EQ(heard[2].second["payload"]["phase"], "done");

  // Page emits go through the shell commands; unlisten stops the window's deliveries.
  EXPECT_TRUE(
      h.call("main", "plugin:event|unlisten", Json{{"event", "resource://progress"}, {"eventId", Json::parse(id.json)}})
          .ok);
  EXPECT_TRUE(
      h.call("project-workspace-1", "plugin:event|emit", Json{{"event", "resource://progress"}, {"payload", 1}}).ok);
  // One more than before and not two: `main` has unlistened, while the emitting window hears its
  // own event.
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[3].first, "project-workspace-1");
  // emit returns the number of listeners reached, which is zero for a name nobody listens to.
  EXPECT_EQ(h.core.events().emit("other", Json(nullptr)), 0u);
}

TEST(ShellEvents, AReloadedPageStartsWithoutItsOldListeners) {
  EventBus bus;
  int delivered = 0;
  bus.attach("main", [&](const EventDelivery&) { ++delivered; });
  bus.listen("main", "projects-changed", 1);
  // Attaching a label again stands for the page having been loaded anew. The old page's handler
  // numbers mean nothing to the new one, so the listeners registered under the label must go with
  // the old sink.
  bus.attach("main", [&](const EventDelivery&) { ++delivered; });
  EXPECT_EQ(bus.emit("projects-changed", Json(nullptr)), 0u);
  bus.detach("main");
  EXPECT_EQ(bus.listener_count("main"), 0u);
}

TEST(ShellAssets, ServesTheDocumentWithItsPolicyAndRefusesUnknownPaths) {
  // The source already holds a document and a script of its own; only the stylesheet has to be
  // added for the cases below.
  BuiltinAssetSource source;
  source.put("/assets/app.css", "body{}");
  struct Case {
    std::string_view path;
    int status;
    std::string_view mime;
    bool csp;
  };
  // Three spellings lead to the one document: the root, the full path, and the path without its
  // leading slash. Only the document carries a policy. A path that climbs out with `..` gets the
  // same 404 as a file that does not exist.
  constexpr Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", true},
      {"/index.html", 200, "text/html; charset=utf-8", true},
      {"index.html", 200, "text/html; charset=utf-8", true},
      {"/assets/app.css", 200, "text/css; charset=utf-8", false},
      {"/assets/builtin.js", 200, "text/javascript; charset=utf-8", false},
      {"/assets/missing.js", 404, "text/plain", false},
      {"/../etc/passwd", 404, "text/plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = respond_asset(source, c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.mime, c.mime);
    EXPECT_EQ(r.csp.has_value(), c.csp);
  }
  auto page = respond_asset(source, "/index.html");
  // The semicolon is part of the search: it shows that the list of script sources ends after
  // 'self' and allows no further origin.
  EXPECT_NE(page.csp->find("script-src 'self';"), std::string::npos);
  EXPECT_NE(page.csp->find("connect-src 'self' ipc: http://ipc.localhost https: http: asset:"), std::string::npos);
}

TEST(ShellPageApi, CarriesTheWindowsTransportAndLabel) {
  // The configuration is written into the script as JSON, so the checks look for the quoted key
  // and value as they appear in the text.
  const auto script = page_api_script(PageApiConfig{.transport = PageApiConfig::Transport::WebKit,
                                                    .socket_path = "",
                                                    .file_base = "asset://localhost/",
                                                    .label = "project-workspace-1"});
  EXPECT_NE(script.find(R"("transport":"webkit")"), std::string::npos);
  EXPECT_NE(script.find(R"("label":"project-workspace-1")"), std::string::npos);
  EXPECT_NE(script.find("__QUORVEL_INTERNALS__"), std::string::npos);
  // `__CONFIG__` must not be left in the result; if it were, the script would run without its
  // settings.
  EXPECT_EQ(script.find("__CONFIG__"), std::string::npos);
}

TEST(ShellWindowOptions, ReadsThePagesOptionsAndRefusesBadLabels) {
  auto ok = window_options_from_json(Json::parse(
      R"({"label":"video-player-3","url":"index.html?view=player","width":1280,"height":720,"minWidth":900,"visible":false})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 1280);
  EXPECT_EQ(ok->min_width, 900);
  EXPECT_FALSE(ok->visible);
  // Three refusals: an empty label, a label with a space, and a width that is a text. The last one
  // has a good label, so a value of the wrong type is an error and does not fall back to the
  // default width.
  EXPECT_FALSE(window_options_from_json(Json::parse(R"({"label":""})")));
  EXPECT_FALSE(window_options_from_json(Json::parse(R"({"label":"a b"})")));
  EXPECT_FALSE(window_options_from_json(Json::parse(R"({"label":"x","width":"wide"})")));
}

}  // namespace
}  // namespace quorvel::shell
