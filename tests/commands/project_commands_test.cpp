// The project store's commands through the dispatcher: argument decoding and one answer per
// command family. The behaviour itself is tested on the projects library.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/dispatch.hpp"
#include "commands/invoke_capture.hpp"
#include "core/error.hpp"
#include "fakes/fake_app_handle.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::commands {
namespace {

using quorvel::testing::answer_of;
using quorvel::testing::make_invoke;

// Fixture that gives every test a freshly created project and removes it afterwards, both through
// the same dispatcher the test uses. SetUp keeps the id and folder from the creation answer; tests
// address commands by id and use the folder to prepare or check files directly on disk. Dialog and
// opener requests go to a fake app handle that the test can load with answers and inspect.
class ProjectCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the first call because the tests compare English messages; TearDown clears it
    // again.
    override_ui_language_for_testing(true);
    // Projects land in the test home's storage; a unique name keeps parallel runs apart.
    name_ = "wiring-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const InvokeAnswer created =
        call("create_project",
             Json{{"input",
                   {{"projectName", name_},
                    {"projectType", "精品流程-手搓模式"},
                    {"projectMode", "解说模式"},
                    {"videoResolution",
                     {{"width", 1280}, {"height", 720}, {"aspectRatio", "16:9"}, {"description", "d"}, {"name", "n"}}},
                    {"style", {{"name", "默认风格"}}},
                    {"scriptLanguage", "中文剧本"}}}});
    // A failure here leaves SetUp with id_ still empty, which is how TearDown knows there is no
    // project to delete.
    ASSERT_TRUE(created.ok) << created.json;
    const Json project = Json::parse(created.json);
    id_ = project["id"].get<std::string>();
    dir_ = project["projectPath"].get<std::string>();
  }
  void TearDown() override {
    if (!id_.empty()) {
      EXPECT_EQ(call("delete_project", Json{{"projectId", id_}}).json, "true");
    }
    override_ui_language_for_testing(std::nullopt);
  }

  // Attaches the fake app to each invoke before dispatch; answer_of then supplies the sink, so the
  // empty one passed here is never used.
  InvokeAnswer call(std::string command, Json body) {
    Invoke invoke = make_invoke(command, InvokeBody(std::move(body)), {});
    invoke.app = app_;
    return answer_of(dispatcher_, std::move(invoke));
  }

  // Shared with the invokes, so a test can queue dialog answers before a call and read the
  // recorded requests after it.
  std::shared_ptr<quorvel::testing::FakeAppHandle> app_ = std::make_shared<quorvel::testing::FakeAppHandle>();
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "pc"}};
  Dispatcher dispatcher_{build_command_registry(), runtime_};
  std::string name_;
  std::string id_;
  std::string dir_;
};

// Takes finished JSON text, so a string answer needs its own quotes, as in ok("\"hi\""); failed()
// takes plain text and encodes it.
InvokeAnswer ok(std::string json) { return {true, std::move(json)}; }
InvokeAnswer failed(std::string_view text) { return {false, json_string_text(text)}; }

// A name that cannot be a folder name here (100 Chinese characters, 300 bytes) is answered as
// too long, naming the path, by create and by rename alike.
TEST_F(ProjectCommandsTest, ANameTooLongForAFolderIsAnsweredAsSuch) {
  std::string name;
  // Three UTF-8 bytes per character give 300, over the 255 bytes that common Linux file systems
  // allow for one name.
  for (int i = 0; i < 100; ++i) name += "项";
  const Json input{{"projectName", name},
                   {"projectType", "精品流程-手搓模式"},
                   {"projectMode", "解说模式"},
                   {"videoResolution",
                    {{"width", 1280}, {"height", 720}, {"aspectRatio", "16:9"}, {"description", "d"}, {"name", "n"}}},
                   {"style", {{"name", "默认风格"}}},
                   {"scriptLanguage", "中文剧本"}};
  // Project folders are siblings, so the path in the message is the existing project's parent plus
  // the new name.
  const std::string too_long =
      "The project name is too long: " + (std::filesystem::path(dir_).parent_path() / name).string();
  EXPECT_EQ(call("create_project", Json{{"input", input}}), failed(too_long));
  EXPECT_EQ(call("update_project", Json{{"projectId", id_}, {"input", input}}), failed(too_long));
  // The refused rename must leave the existing folder where it was.
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
}

// `replaceDamaged` is optional: without it a damaged JSON file is refused and every write answers
// true; with it the answer is the kept copy's project-relative path.
TEST_F(ProjectCommandsTest, WriteTextFileTakesReplaceDamagedAndAnswersTheKeptCopy) {
  const Json refused_body{{"projectId", id_}, {"relativePath", "notes/g.json"}, {"content", "{}"}};
  EXPECT_EQ(call("write_project_text_file", refused_body), ok("true"));
  // The second write goes over a file that already holds valid JSON, which needs no
  // `replaceDamaged`.
  EXPECT_EQ(call("write_project_text_file", refused_body), ok("true"));
  // Written straight to disk, past the command, to put invalid JSON in place.
  quorvel::testing::write_text(std::filesystem::path(dir_) / "notes/g.json", "{,}");
  EXPECT_EQ(call("write_project_text_file", refused_body),
            failed("The project file notes/g.json exists but is not valid JSON and was not written over"));
  Json body = refused_body;
  // An explicit false is refused just like the absent key. None of the refusals may touch the
  // file, since the replacing call below still has to find `{,}` in it.
  body["replaceDamaged"] = false;
  EXPECT_FALSE(call("write_project_text_file", body).ok);
  body["replaceDamaged"] = "yes";
  EXPECT_FALSE(call("write_project_text_file", body).ok);  // mistyped
  body["replaceDamaged"] = true;
  const InvokeAnswer replaced = call("write_project_text_file", body);
  ASSERT_TRUE(replaced.ok) << replaced.json;
  const Json kept = Json::parse(replaced.json);
  ASSERT_TRUE(kept.is_string()) << replaced.json;
  // Only the prefix is compared, as the rest of the kept copy's name is not fixed by the test.
  EXPECT_TRUE(kept.get<std::string>().starts_with("notes/g.damaged-")) << replaced.json;
  // The kept copy holds the damaged text unchanged, so nothing is lost by replacing.
  EXPECT_EQ(quorvel::testing::read_text(std::filesystem::path(dir_) / kept.get<std::string>()), "{,}");
  EXPECT_EQ(call("write_project_text_file", body), ok("true"));  // sound now: nothing to keep
}

TEST_F(ProjectCommandsTest, FilesListingsAndScriptsAnswerThroughTheDispatcher) {
  EXPECT_EQ(
      call("write_project_text_file", Json{{"projectId", id_}, {"relativePath", "notes/a.txt"}, {"content", "hi"}}),
      ok("true"));
  EXPECT_EQ(call("read_project_text_file", Json{{"projectId", id_}, {"relativePath", "notes/a.txt"}}), ok("\"hi\""));
  EXPECT_EQ(call("list_project_text_files", Json{{"projectId", id_}, {"relativeDir", "notes"}}), ok("[\"a.txt\"]"));
  // A null `extension` means no filter.
  EXPECT_EQ(call("list_project_files", Json{{"projectId", id_}, {"relativeDir", "notes"}, {"extension", nullptr}}),
            ok("[\"a.txt\"]"));
  EXPECT_EQ(call("list_project_directories", Json{{"projectId", id_}, {"relativeDir", "."}}),
            ok("[\"assets\",\"notes\",\"output\"]"));
  // The backslash in the requested path comes back as a forward slash in the `textByPath` key.
  EXPECT_EQ(call("read_project_file_bundle",
                 Json{{"projectId", id_}, {"relativeDirs", {"notes"}}, {"relativePaths", {"notes\\a.txt"}}}),
            ok(R"({"filesByDirectory":{"notes":["a.txt"]},"textByPath":{"notes/a.txt":"hi"}})"));
  EXPECT_EQ(
      call("move_project_file",
           Json{{"projectId", id_}, {"sourceRelativePath", "notes/a.txt"}, {"targetRelativePath", "notes/b.txt"}}),
      ok("true"));
  // Counts the files really deleted: `x` does not exist, so two paths give 1 and no failure.
  EXPECT_EQ(call("delete_project_files", Json{{"projectId", id_}, {"relativePaths", {"notes/b.txt", "x"}}}), ok("1"));
  EXPECT_EQ(call("copy_local_file_to_project",
                 Json{{"projectId", id_}, {"sourceFilePath", "/nonexistent/x"}, {"relativePath", "a"}}),
            failed("The source file does not exist: /nonexistent/x"));

  // The whole content is 15 characters, far below `splitLength` 50, so the two parts come from the
  // marker line and not from the length. The files are named after the project.
  EXPECT_EQ(call("process_project_script_text", Json{{"projectId", id_},
                                                     {"content", "A\n---分割标记1---\nB"},
                                                     {"appendMode", false},
                                                     {"uiLanguage", "en-US"},
                                                     {"splitMode", "length"},
                                                     {"splitLength", 50}}),
            ok(R"({"savedFiles":[")" + name_ + R"(_part01.txt",")" + name_ +
               R"(_part02.txt"],"savedCount":2,"appendMode":false})"));
  EXPECT_EQ(call("import_project_script_file",
                 Json{{"projectId", id_}, {"sourceFilePath", "/nonexistent/s.doc"}, {"appendMode", true}}),
            failed("The script file does not exist: /nonexistent/s.doc"));
  // The leading space is trimmed before the path is looked up, as the message shows.
  EXPECT_EQ(call("read_project_script_source_file", Json{{"sourceFilePath", " /nonexistent/s.txt"}}),
            failed("The script file does not exist: /nonexistent/s.txt"));
}

TEST_F(ProjectCommandsTest, ArgumentsInjectedHandlesAndRefusals) {
  EXPECT_EQ(call("read_project_text_file", Json{{"projectId", id_}}),
            failed("invalid args `relativePath` for command `read_project_text_file`: command read_project_text_file "
                   "missing required key relativePath"));
  EXPECT_EQ(call("list_project_files", Json{{"projectId", "nope"}, {"relativeDir", "."}}),
            failed("Project does not exist: nope"));
  // The answer is about the path, although a url is given as well: a path that climbs out of the
  // project is refused.
  EXPECT_EQ(call("download_project_file", Json{{"projectId", id_}, {"relativePath", "../x"}, {"url", "http://x"}}),
            failed("Invalid relative path: ../x"));
  // A blank directory is an empty result, not a failure.
  EXPECT_EQ(call("scan_local_video_files", Json{{"directoryPath", "  "}}), ok("[]"));

  // Has to be queued before the call. The chosen .txt is answered as it is, although the request
  // asks for `srt`.
  app_->dialogs_fake.file_answers.push_back(std::optional<std::filesystem::path>("/home/u/剧本.txt"));
  EXPECT_EQ(call("select_project_script_source_file", Json{{"title", "Pick"}, {"extensions", {"srt"}}}),
            ok("\"/home/u/剧本.txt\""));
  ASSERT_EQ(app_->dialogs_fake.file_requests.size(), 1u);
  EXPECT_EQ(app_->dialogs_fake.file_requests[0].title, "Pick");
  // Both arguments may be absent. No second file was queued, and a dialog without a choice is
  // answered with null.
  EXPECT_EQ(call("select_project_script_source_file", Json::object()), ok("null"));

  EXPECT_EQ(call("open_project_directory", Json{{"projectId", id_}}), ok("true"));
  // Stops the test before the index below could read an empty list.
  ASSERT_EQ(app_->opener_fake.paths.size(), 1u);
  EXPECT_EQ(app_->opener_fake.paths[0], std::filesystem::path(dir_));
  EXPECT_EQ(call("write_project_module_state", Json{{"projectId", id_}, {"moduleKey", "m"}, {"payload", {1, 2}}}),
            ok("true"));
  EXPECT_EQ(call("read_project_module_state", Json{{"projectId", id_}, {"moduleKey", "m"}}), ok("[1,2]"));
  const InvokeAnswer listed = call("list_projects", Json::object());
  ASSERT_TRUE(listed.ok);
  // Searched for rather than compared whole, because the storage may hold other projects too.
  EXPECT_NE(listed.json.find(id_), std::string::npos);
}

}  // namespace
}  // namespace quorvel::commands
