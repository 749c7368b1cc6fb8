// Every record argument of the command table through the dispatcher: the array form where the
// record allows it (the sign-in and registration payloads, the project input), refusals of
// arrays that are too short or too long with the record's name, and decoding failures inside a
// record wrapped in the invalid-args text. The records' readers are tested on their modules.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/invoke_capture.hpp"
#include "commands/program_home.hpp"
#include "core/config_dir.hpp"
#include "core/error.hpp"
#include "fake_cloud/fake_cloud.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::commands {

namespace {

namespace fs = std::filesystem;
using quorvel::testing::answer_of;
using quorvel::testing::make_invoke;

// The program gets a home of its own (projects, settings, the stored sign-in) and its cloud
// service a fake cloud, before anything reads either.
class RecordsHome : public quorvel::testing::ProgramHome {
 public:
  RecordsHome() : ProgramHome("record-args-home") {}
  void SetUp() override {
    ProgramHome::SetUp();
    cloud = new quorvel::testing::FakeCloud();
    // No test in these suites scripts a reply, so the answers to the sign-ins and registrations
    // come from this setup.
    cloud->install_default_account();
    ::setenv("QUORVEL_API_BASE_URL", cloud->base_url().c_str(), 1);
  }
  // The fake cloud stays up until the process ends: the program's service lives as long and keeps
  // its connections open, and stopping the server would wait out their keep-alive.
  void TearDown() override {}

  // GoogleTest owns the environment object, so the server is kept in a static member that the
  // fixture can reach. It is null until SetUp has run.
  static inline quorvel::testing::FakeCloud* cloud = nullptr;
};
// Initializing this constant registers the environment before main starts. GoogleTest then takes
// ownership of the object and calls its SetUp before the first test.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new RecordsHome);

// The argument is already JSON text: ok("null") means the value null, and a string answer would
// need its own quotes. The helper below differs in that it takes plain text and encodes it as a
// JSON string.
InvokeAnswer ok(std::string json) { return {true, std::move(json)}; }
InvokeAnswer failed(std::string_view text) { return {false, json_string_text(text)}; }

// Builds the text that wraps a reader's message. With key payload, command quorvel_auth_login and
// reason "missing field `password`" it gives "invalid args `payload` for command
// `quorvel_auth_login`: missing field `password`".
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The fixture talks to the cloud that the global environment created, so it needs no server or
// sign-in of its own. Each test gets a fresh dispatcher and an empty list of recorded requests,
// but the home directory and the cloud are shared by all of them.
class RecordArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    override_ui_language_for_testing(true);
    cloud().clear_requests();
  }
  // The language override would otherwise carry over into other tests of the same process.
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }

  // Dereferences the environment's pointer, which is valid here because the environment's SetUp
  // runs before any fixture is built.
  static quorvel::testing::FakeCloud& cloud() { return *RecordsHome::cloud; }

  // Takes a Json value, not text, so the tables below can hold the bodies as values and reuse
  // parts of them.
  InvokeAnswer call(const std::string& command, Json body) {
    return answer_of(dispatcher_, make_invoke(command, InvokeBody(std::move(body)), {}));
  }

  // Declared before the dispatcher that refers to it, and so destroyed after it.
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .thread_name_prefix = "ra"}};
  Dispatcher dispatcher_{build_command_registry(), runtime_};
};

TEST_F(RecordArgsTest, SignInAndRegistrationPayloadsAcceptTheArrayForm) {
  struct Case {
    const char* command;
    Json payload;
    const char* path;
    Json sent;  // the request body the service receives
  };
  // Array elements are read by position: a login is username, email, password. Nulls are left out
  // of the request, while a teamSize of 0 is kept as a real value. Padding is cut from the email
  // and the phone number, but the password " pw " has to arrive with its spaces.
  const std::vector<Case> cases = {
      {"quorvel_auth_login", Json::parse(R"(["demo", null, " pw "])"), "/member/auth/login",
       Json::parse(R"({"username":"demo","password":" pw "})")},
      {"quorvel_auth_login", Json::parse(R"([null, " a@b.cn ", "pw"])"), "/member/auth/login",
       Json::parse(R"({"email":"a@b.cn","password":"pw"})")},
      {"quorvel_auth_login_phone", Json::parse(R"([" 13800000000 ", "123456"])"), "/member/auth/login/phone",
       Json::parse(R"({"phone":"13800000000","smsCode":"123456"})")},
      {"quorvel_auth_register_phone", Json::parse(R"(["ORG", "demo", "138", "1234", "pw", null, "Acme", 0])"),
       "/member/auth/register/phone",
       Json::parse(
           R"({"subjectType":"ORG","username":"demo","phone":"138","smsCode":"1234","password":"pw","organizationName":"Acme","teamSize":0})")},
      {"quorvel_auth_register_email", Json::parse(R"(["a@b.cn", "pw", "https://app.example/register"])"),
       "/member/auth/register/email",
       Json::parse(R"({"email":"a@b.cn","password":"pw","appUrl":"https://app.example/register"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    // Two cases post to the same login path, so the list is emptied for each case to keep the
    // expected count at one.
    cloud().clear_requests();
    const InvokeAnswer answer = call(c.command, Json{{"payload", c.payload}});
    EXPECT_TRUE(answer.ok) << answer.json;
    const auto sent = cloud().requests_to(c.path);
    // Fatal, because the next line indexes the first recorded request.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json_body(), c.sent);
  }
  // The registrations answer null; the sign-ins answer the login result.
  EXPECT_EQ(call("quorvel_auth_register_email", Json{{"payload", {"a@b.cn", "pw", "u"}}}), ok("null"));
  // A braced list becomes a JSON object only if every element is a pair that starts with a string.
  // The inner three values therefore form an array, and the outer list an object with the one key
  // payload.
  const Json login = Json::parse(call("quorvel_auth_login", Json{{"payload", {"demo", nullptr, "pw"}}}).json);
  EXPECT_EQ(login["memberId"], "1001");
}

TEST_F(RecordArgsTest, SignInAndRegistrationRefusalsCarryTheWrapper) {
  struct Case {
    const char* command;
    Json body;
    std::string reason;  // the reader's message inside the invalid-args text
  };
  const std::string login = "quorvel_auth_login";
  const std::string phone = "quorvel_auth_login_phone";
  const std::string reg_phone = "quorvel_auth_register_phone";
  const std::string reg_email = "quorvel_auth_register_email";
  // This person decodes as it stands, so when one field is replaced, that field alone explains the
  // refusal.
  const Json person = Json::parse(R"({"subjectType":"P","username":"u","phone":"1","smsCode":"2","password":"p"})");
  // Works on a copy, so one case's change does not reach the next.
  auto person_with = [&](const char* key, Json value) {
    Json p = person;
    p[key] = std::move(value);
    return Json{{"payload", p}};
  };
  // The cases keep c_str() pointers into the strings declared above, so those strings have to stay
  // alive and unchanged as long as the table. The seven-element registration is refused although
  // its last elements are null: this record needs all eight written out, unlike the project input
  // further down, which accepts six.
  const std::vector<Case> cases = {
      // Arrays too short name the record; longer ones are refused by the reader.
      {login.c_str(), Json::parse(R"({"payload":["demo",null]})"),
       "invalid length 2, expected struct QuorVelPasswordLoginRequest with 3 elements"},
      {login.c_str(), Json::parse(R"({"payload":["demo",null,"pw","x"]})"),
       "invalid length 4, expected fewer elements in array"},
      {phone.c_str(), Json::parse(R"({"payload":["138"]})"),
       "invalid length 1, expected struct QuorVelPhoneLoginRequest with 2 elements"},
      {reg_phone.c_str(), Json::parse(R"({"payload":["P","u","1","2","p",null,null]})"),
       "invalid length 7, expected struct QuorVelPhoneRegisterInput with 8 elements"},
      {reg_email.c_str(), Json::parse(R"({"payload":[]})"),
       "invalid length 0, expected struct QuorVelEmailRegisterInput with 3 elements"},
      // Neither object nor array.
      {login.c_str(), Json::parse(R"({"payload":null})"),
       "invalid type: null, expected struct QuorVelPasswordLoginRequest"},
      {phone.c_str(), Json::parse(R"({"payload":"138"})"),
       "invalid type: string \"138\", expected struct QuorVelPhoneLoginRequest"},
      {reg_email.c_str(), Json::parse(R"({"payload":7})"),
       "invalid type: integer `7`, expected struct QuorVelEmailRegisterInput"},
      // Missing fields and wrong types, in either form.
      {login.c_str(), Json::parse(R"({"payload":{"username":"demo"}})"), "missing field `password`"},
      {login.c_str(), Json::parse(R"({"payload":{"username":5,"password":"pw"}})"),
       "invalid type: integer `5`, expected a string"},
      {login.c_str(), Json::parse(R"({"payload":[5,null,"pw"]})"), "invalid type: integer `5`, expected a string"},
      {phone.c_str(), Json::parse(R"({"payload":{"phone":"138"}})"), "missing field `smsCode`"},
      {phone.c_str(), Json::parse(R"({"payload":["138",null]})"), "invalid type: null, expected a string"},
      {reg_phone.c_str(), Json{{"payload", {{"subjectType", "P"}}}}, "missing field `username`"},
      {reg_phone.c_str(), person_with("teamSize", -1), "invalid value: integer `-1`, expected u64"},
      {reg_phone.c_str(), person_with("teamSize", 2.5), "invalid type: floating point `2.5`, expected u64"},
      {reg_phone.c_str(), person_with("teamSize", "5"), "invalid type: string \"5\", expected u64"},
      {reg_phone.c_str(), person_with("password", nullptr), "invalid type: null, expected a string"},
      {reg_email.c_str(), Json::parse(R"({"payload":{"email":"a@b.cn","password":"pw"}})"), "missing field `appUrl`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    // The whole text is compared, so both the wrapper and the reader's message are fixed word for
    // word.
    EXPECT_EQ(call(c.command, c.body), failed(invalid("payload", c.command, c.reason)));
  }
  // A missing key is reported differently from a null one: here the reason names the command and
  // the key, while {"payload":null} above fails on its type.
  EXPECT_EQ(call(login, Json::object()),
            failed(invalid("payload", login, "command quorvel_auth_login missing required key payload")));
  EXPECT_TRUE(cloud().requests().empty());  // nothing was sent for a payload that did not decode
}

// A ProjectInput as the front end may send it: an array, its resolution and style arrays too.
Json project_input_array(const std::string& name) {
  // Six of the eight elements are given. The two left out are redrawTarget and redrawStylePrompt,
  // which the create command accepts as absent. The resolution is width, height, aspect ratio,
  // description and name, in that order.
  return Json::array({name, "精品流程-手搓模式", "解说模式", Json::array({1280, 720, "16:9", "横屏 16:9", "1280_720"}),
                      Json::array({"水墨", nullptr, nullptr, "#000", nullptr}), "中文剧本"});
}

TEST_F(RecordArgsTest, ProjectInputAcceptsTheArrayForm) {
  // The clock count keeps the name from matching a project that is already stored.
  const std::string name = "array-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const InvokeAnswer created = call("create_project", Json{{"input", project_input_array(name)}});
  // A refusal is a JSON string, and looking up a key in a string throws, so the test has to stop
  // here on failure.
  ASSERT_TRUE(created.ok) << created.json;
  const Json project = Json::parse(created.json);
  EXPECT_EQ(project["projectName"], name);
  // The positional array comes back as an object with named fields, which shows that each element
  // landed in the right one: 1280 in width, 720 in height, "1280_720" in name.
  EXPECT_EQ(
      project["videoResolution"],
      Json::parse(R"({"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"})"));
  EXPECT_EQ(project["style"]["name"], "水墨");
  // The fourth style element is the background colour; the nulls around it must not shift it.
  EXPECT_EQ(project["style"]["bgColor"], "#000");
  // An element missing from the end of the array reads back as an empty string, not as null.
  EXPECT_EQ(project["redrawTarget"], "");
  // The id is known only from this answer, and both the update and the delete below need it.
  const std::string id = project["id"].get<std::string>();

  // All eight elements, the resolution and style as objects inside the array.
  Json input = Json::array(
      {name,
       "转绘模式",
       "解说模式",
       {{"width", 720}, {"height", 1280}, {"aspectRatio", "9:16"}, {"description", "竖屏"}, {"name", "720_1280"}},
       {{"name", "Neon"}},
       "英文剧本",
       "人物",
       nullptr});
  const InvokeAnswer updated = call("update_project", Json{{"projectId", id}, {"input", input}});
  ASSERT_TRUE(updated.ok) << updated.json;
  const Json after = Json::parse(updated.json);
  EXPECT_EQ(after["projectType"], "转绘模式");
  // The update changes the stored project and keeps its id, even though the project type and the
  // resolution are new.
  EXPECT_EQ(after["id"], id);
  EXPECT_EQ(after["videoResolution"]["width"], 720);
  EXPECT_EQ(after["redrawTarget"], "人物");
  // The eighth element was written as null this time and gives the same empty string as an absent
  // one.
  EXPECT_EQ(after["redrawStylePrompt"], "");
  // Removes the project again, since the home is shared with the other tests of this program.
  EXPECT_EQ(call("delete_project", Json{{"projectId", id}}), ok("true"));
}

TEST_F(RecordArgsTest, ProjectInputRefusalsNameTheRecordAndCarryTheWrapper) {
  // A valid input that each case spoils in one place; its name also serves as the marker searched
  // for at the end.
  const Json full = project_input_array("never-made");
  // Replaces one element in a copy. Index 0 is the project name, 3 the resolution and 4 the style.
  auto with = [&](std::size_t index, Json value) {
    Json input = full;
    input[index] = std::move(value);
    return input;
  };
  // Drops the last of the six elements. Six are accepted and five are not, yet the message still
  // speaks of the full eight.
  Json five = full;
  five.erase(5);
  // Adds three elements to the six, which makes nine, one more than the record has.
  Json nine = full;
  for (const char* extra : {"t", "p", "x"}) nine.push_back(extra);
  struct Case {
    Json input;
    std::string reason;
  };
  // The nested resolution and style arrays need all five elements. Their refusals name the inner
  // record, while the wrapper still names the outer key input.
  const std::vector<Case> cases = {
      {five, "invalid length 5, expected struct ProjectInput with 8 elements"},
      {nine, "invalid length 9, expected fewer elements in array"},
      {with(3, Json::array({1280, 720, "16:9", "d"})),
       "invalid length 4, expected struct ProjectResolution with 5 elements"},
      {with(4, Json::array({"s"})), "invalid length 1, expected struct ProjectStyle with 5 elements"},
      {with(3, Json::array({-1, 720, "16:9", "d", "n"})), "invalid value: integer `-1`, expected u32"},
      {with(0, 5), "invalid type: integer `5`, expected a string"},
      {with(4, "s"), "invalid type: string \"s\", expected struct ProjectStyle"},
      {Json{{"projectName", "x"}}, "missing field `projectType`"},
      {Json(true), "invalid type: boolean `true`, expected struct ProjectInput"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    // Both commands have to refuse with the same reason. The update is given an id that no create
    // call returned, and the decoding failure is still what it reports, so the input is read
    // before the project is looked up.
    EXPECT_EQ(call("create_project", Json{{"input", c.input}}), failed(invalid("input", "create_project", c.reason)));
    EXPECT_EQ(call("update_project", Json{{"projectId", "any"}, {"input", c.input}}),
              failed(invalid("input", "update_project", c.reason)));
  }
  // Searches the raw list text for the shared name, because a refused create must not leave a
  // project behind.
  EXPECT_EQ(call("list_projects", Json::object()).json.find("never-made"), std::string::npos);
}

// The settings records are objects only: an array is refused like any other value that is not one.
TEST_F(RecordArgsTest, SettingsRecordsAreObjectsOnly) {
  // The argument key is part of the case because the two commands name theirs differently,
  // settings and config.
  struct Case {
    const char* command;
    const char* key;
    Json value;
    std::string reason;
  };
  // The arrays hold values of plausible types in a plausible order and are still refused for being
  // a sequence, in contrast to the payloads and project inputs above.
  const std::vector<Case> cases = {
      {"save_settings", "settings", Json::parse("[true,true,false,false,null]"),
       "invalid type: sequence, expected struct AppSettings"},
      {"save_settings", "settings", Json{{"showInTray", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {"set_log_config", "config", Json::parse(R"([true,"info"])"),
       "invalid type: sequence, expected struct LogConfig"},
      {"set_log_config", "config", Json{{"level", 3}}, "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(call(c.command, Json{{c.key, c.value}}), failed(invalid(c.key, c.command, c.reason)));
  }
}

}  // namespace
}  // namespace quorvel::commands
