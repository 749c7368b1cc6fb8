// The fake task API over real HTTP: the CORS answers a page origin needs, task rules and their
// ends, faults that run out, uploads as the request log shows them, media results that are
// the same bytes for the same request, the AI grouping replies of the shot files sent, the
// recognition and drafting tasks of clip subtitles, and the default answers of the chat codes a
// project goes through (identification, designs, storyboards, subtitle correction).
#include "fake_cloud/task_api.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.hpp"
#include "fake_cloud/lavfi_media.hpp"

namespace quorvel::testing {
namespace {

// A chat message as the client sends it: the Base64 of its UTF-8 text.
std::string chat_message(const std::string& text) {
  // Base64 writes four characters for each started group of three bytes, and EVP_EncodeBlock adds
  // a terminating zero, hence the extra byte. The six UTF-8 bytes of "你好" give 4 * ((6 + 2) / 3) +
  // 1 = 9: eight characters and the zero. Without the extra byte the call would write past the end
  // of the buffer.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // The returned size leaves out the terminating zero, so this cuts it off; otherwise the message
  // would carry a zero byte into the JSON. Empty text gives size 0 and so an empty string.
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// Common base of the tests here. GoogleTest builds a new object for each test, so every test
// starts with its own cloud, task API and client, and no rule, fault or task left by one test
// reaches the next. The helpers talk to the fake over HTTP, as a client would, and state is set or
// inspected through the /__fake/ control routes.
class TaskApiTest : public ::testing::Test {
 protected:
  // The task API is attached to the cloud and given the path find_ffmpeg() answers. That path may
  // be empty, which is why the tests that need media look at it first and fail with a clear
  // message.
  TaskApiTest() : api_(cloud_, {find_ffmpeg()}), client_(cloud_.base_url()) {
    cloud_.install_default_account();
    cloud_.install_default_member_data();
    // Twenty seconds bound the wait for one answer, so a request that hangs comes back without a
    // result instead of blocking the whole run.
    client_.set_read_timeout(20, 0);
  }

  // Built on each call from the token the cloud holds at that moment, so the headers match the
  // account installed in the constructor.
  httplib::Headers auth() const { return {{"Authorization", "Bearer " + cloud_.account_token()}}; }

  // Sends a control request that is meant to be accepted and returns its parsed answer. It carries
  // no Authorization header, since the control routes answer without one. Use control_raw for a
  // request that should be refused, because any status but 200 fails the test here.
  Json control(const std::string& route, const Json& body) {
    auto res = client_.Post("/__fake/" + route, body.dump(), "application/json");
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body);
  }
  // A control request whose refusal the test looks at: the status and the parsed body.
  std::pair<int, Json> control_raw(const std::string& route, const std::string& body) {
    // The body is taken as text and sent unchanged, so a test can write the exact JSON that the
    // control should refuse.
    auto res = client_.Post("/__fake/" + route, body, "application/json");
    EXPECT_TRUE(res);
    if (!res) return {0, Json()};
    // With exceptions turned off, a body that is no JSON becomes a discarded value instead of
    // throwing, so the caller can still look at the status. A status of 0 above stands for no
    // answer at all.
    return {res->status, Json::parse(res->body, nullptr, false)};
  }
  // The route may carry a query string, as in "requests?path=...", because it is appended
  // unchanged to the control prefix.
  Json control_get(const std::string& route) {
    auto res = client_.Get("/__fake/" + route);
    EXPECT_TRUE(res);
    return Json::parse(res->body);
  }

  // Submits and returns the submit answer's data.
  Json submit(const Json& input_params, const std::string& task_code = "script") {
    // The task code and the "type" inside the input parameters are separate things: rules can
    // match either one. Callers that care only about the type leave the code at "script".
    const Json body{{"projectCode", "P1"}, {"taskCode", task_code}, {"files", nullptr}, {"inputParams", input_params}};
    auto res = client_.Post("/member/task/submit", auth(), body.dump(), "application/json");
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body).at("data");
  }
  // Each call is a real status read and counts as one. A running task moves towards its end with
  // these reads, so an extra call put in for debugging changes what the next one sees. To look at
  // a task through the control instead, use control_get with "tasks/" and its number.
  Json status(const std::string& task_no) {
    auto res = client_.Get("/member/task/status/" + task_no, auth());
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body).at("data");
  }
  // Reads the status until the task ends (bounded).
  Json final_record(const std::string& task_no) {
    // There is no sleep between reads, because a task's end depends on how often it was read and
    // not on time passed. A default task needs two rounds: RUNNING, then its end. Twenty leaves
    // room for rules with more reads while still stopping on a task that never ends.
    for (int i = 0; i < 20; ++i) {
      Json record = status(task_no);
      if (record.at("status") != "RUNNING") return record;
    }
    // The failure is recorded and a null value returned. A caller that then asks for a field gets
    // an exception from at(), so the test ends there instead of going on with made-up data.
    ADD_FAILURE() << "task " << task_no << " never ended";
    return {};
  }
  // Downloads a result or an uploaded file by its full address. No token is sent, so each use also
  // shows that files can be read without one.
  std::string fetch(const std::string& url) {
    const std::string base = cloud_.base_url();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The address must begin with the cloud's own base, since the next step cuts that
    // many characters off to get the path the client expects.
    EXPECT_EQ(url.rfind(base, 0), 0u) << url;
    auto res = client_.Get(url.substr(base.size()));
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    return res->body;
  }

  // The order of these three members matters. They are constructed as declared, and both api_ and
  // client_ are built from cloud_; destruction runs the other way round, so the cloud outlives
  // what was made from it.
  FakeCloud cloud_;
  TaskApi api_;
  httplib::Client client_;
};

TEST_F(TaskApiTest, PreflightEchoesOnlyPageOriginsAndControlRoutesHaveNoCors) {
  struct Case {
    std::string origin;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:43121", true}, {"http://localhost:5173", true},          {"quorvel-app://localhost", true},
      {"https://evil.example", false},  {"http://127.0.0.1.evil.example", false}, {"http://localhost:12x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    auto res =
        client_.Options("/member/task/submit", {{"Origin", c.origin},
                                                {"Access-Control-Request-Method", "POST"},
                                                {"Access-Control-Request-Headers", "authorization,content-type"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    // get_header_value answers an empty string for an absent header, so a refused origin is
    // expected to get no origin back. The preflight still ends with 204 and lists the methods; it
    // is the absent origin that makes a browser block the page.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "GET, POST");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"),
              "Authorization, Content-Type, Accept, Quorvel-Client-Version, X-Region");
    // The token travels in the Authorization header and not in a cookie, so the answers do not
    // need to allow credentials.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Credentials"));
  }
  // Ordinary answers carry it too, scripted ones and 404s included.
  for (const char* path :
       {"/client/config-items?region=CN&language=zh-CN&group=g", "/member/center/profile", "/no/such/path"}) {
    auto res = client_.Get(path, {{"Origin", "http://127.0.0.1:43121"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:43121") << path;
  }
  // The control routes work for a plain client but give a page nothing it may read: the request
  // succeeds, yet the origin is not echoed, even though the same origin is accepted on the client
  // routes above.
  auto control = client_.Get("/__fake/token", {{"Origin", "http://127.0.0.1:43121"}});
  ASSERT_TRUE(control);
  EXPECT_EQ(control->status, 200);
  EXPECT_FALSE(control->has_header("Access-Control-Allow-Origin"));
  // The preflight of a control route is answered as an unknown path, so a browser would not go on
  // to send the real request.
  auto control_preflight = client_.Options("/__fake/reset", {{"Origin", "http://127.0.0.1:43121"}});
  ASSERT_TRUE(control_preflight);
  EXPECT_EQ(control_preflight->status, 404);
  EXPECT_FALSE(control_preflight->has_header("Access-Control-Allow-Origin"));
}

TEST_F(TaskApiTest, TaskRequestsNeedTheIssuedToken) {
  const Json body{{"projectCode", "P1"}, {"taskCode", "x"}, {"inputParams", Json::object()}};
  // Two ways to be unauthorised: no header at all, and a well-formed Bearer header whose token the
  // cloud did not issue. Both must give 401, which shows that the token's value is compared and
  // not just its presence.
  for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer forged"}}}) {
    auto res = client_.Post("/member/task/submit", headers, body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
  }
  // Configuration and result files are read without one.
  auto config = client_.Get("/client/text-contents?region=CN&language=zh-CN&keys=privacy_policy");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->status, 200);
  // The control reports the same token that auth() uses, so a process outside this one can learn
  // it over HTTP.
  EXPECT_EQ(control_get("token").at("token"), cloud_.account_token());
}

TEST_F(TaskApiTest, DefaultTaskRunsOneReadThenEndsAndUnknownTasksAre404) {
  // The message is given in Base64 and expected back decoded, in the result text as well as in the
  // control's view of the task.
  const Json submitted = submit({{"type", "chat"}, {"userMessage", "5L2g5aW9"}}, "character_design");  // "你好"
  EXPECT_EQ(submitted.at("status"), "PENDING");
  EXPECT_EQ(submitted.at("executionMode"), "ASYNC");
  const std::string no = submitted.at("taskNo");
  // PENDING appears in the submit answer; from the first status read on, the task is RUNNING. The
  // default is one such read, and the second one carries the end.
  EXPECT_EQ(status(no).at("status"), "RUNNING");
  const Json done = status(no);
  EXPECT_EQ(done.at("status"), "SUCCESS");
  // The default answer of a chat task is an echo: the task code in brackets, a space, and the
  // decoded message. Later tests use the same form to show that a code fell back to the default.
  EXPECT_EQ(done.at("resultData"), "[character_design] 你好");
  // Two status reads were made above, and the control reports exactly that number.
  EXPECT_EQ(control_get("tasks/" + no).at("statusReads"), 2);
  EXPECT_EQ(control_get("tasks/" + no).at("userMessage"), "你好");

  auto unknown = client_.Get("/member/task/status/T99999999", auth());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(TaskApiTest, RulesFirstMatchWinsForTheirNumberOfTasks) {
  // A rule applies when all the conditions it names fit, and "text" is looked for in the decoded
  // message. "times" counts tasks, not status reads, while "reads" is the number of RUNNING
  // answers before the end. Json::array is spelled out because a braced list of string-keyed pairs
  // would be taken for an object.
  control("rules", Json::array({
                       Json{{"type", "chat"},
                            {"text", "真人"},
                            {"times", 1},
                            {"reads", 0},
                            {"status", "FAILED"},
                            {"errorMessage", "input image contains real person"}},
                       Json{{"taskCode", "scene_breakdown"}, {"sync", true}, {"result", {{"json", {{"scenes", 3}}}}}},
                       Json{{"taskCode", "never_ends"}, {"never", true}, {"progress", 30}},
                       Json{{"taskCode", "file_result"}, {"reads", 2}, {"result", {{"jsonFile", {{"a", 1}}}}}},
                   }));
  // "真人" in the message: the first rule, once.
  const Json failed = final_record(submit({{"type", "chat"}, {"userMessage", "55yf5Lq6"}}).at("taskNo"));
  EXPECT_EQ(failed.at("status"), "FAILED");
  EXPECT_EQ(failed.at("errorMessage"), "input image contains real person");
  // The same message again: the first rule was good for one task, so this one falls through to the
  // default and succeeds.
  EXPECT_EQ(final_record(submit({{"type", "chat"}, {"userMessage", "55yf5Lq6"}}).at("taskNo")).at("status"), "SUCCESS");

  // A synchronous rule puts the result into the submit answer itself, so no status read is needed.
  const Json sync = submit({{"type", "chat"}}, "scene_breakdown");
  EXPECT_EQ(sync.at("executionMode"), "SYNC");
  EXPECT_EQ(sync.at("status"), "SUCCESS");
  EXPECT_EQ(sync.at("resultData"), Json({{"scenes", 3}}));

  const std::string never = submit({}, "never_ends").at("taskNo");
  // Five reads are far beyond the single one a default task takes, and neither the status nor the
  // progress moves.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(status(never).at("progress"), 30);
  EXPECT_EQ(status(never).at("status"), "RUNNING");

  const std::string file = submit({}, "file_result").at("taskNo");
  // With "reads" set to 2, the first two reads say RUNNING and the third carries the end.
  EXPECT_EQ(status(file).at("status"), "RUNNING");
  EXPECT_EQ(status(file).at("status"), "RUNNING");
  const Json ended = status(file);
  // A "jsonFile" result is not placed in the record; it is served as a file at resultUrl and has
  // to be downloaded and parsed.
  EXPECT_EQ(Json::parse(fetch(ended.at("resultUrl"))), Json({{"a", 1}}));

  // Resetting drops the rules, so the code that never ended before now runs to its default end. As
  // this task has no input type, its default result is an empty object and not an echo.
  control("reset", Json::object());
  EXPECT_EQ(final_record(submit({}, "never_ends").at("taskNo")).at("resultData"), Json::object());
}

TEST_F(TaskApiTest, FaultsAnswerForTheirCountThenTheRouteWorks) {
  struct Case {
    Json fault;
    int status;
    std::string body_has;
  };
  // Two cases are plain error statuses. The other three answer 200 with a body a client cannot
  // use: a page instead of JSON, a null data field, and submit data without a task number.
  const Case cases[] = {
      {{{"status", 503}}, 503, R"("code":503)"},
      {{{"status", 401}}, 401, "expired token"},
      {{{"malformed", "not_json"}}, 200, "<html>"},
      {{{"malformed", "data_null"}}, 200, R"("data":null)"},
      {{{"malformed", "no_task_no"}}, 200, R"("status":"PENDING")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    Json fault = c.fault;
    fault["method"] = "POST";
    fault["path"] = "/member/task/submit";
    // Each fault is limited to two requests. The loop below uses up exactly those two, and the
    // submit after it must succeed, so no fault is left over to disturb the next case.
    fault["times"] = 2;
    control("faults", fault);
    const Json body{{"projectCode", "P1"}, {"taskCode", "x"}, {"inputParams", Json::object()}};
    for (int i = 0; i < 2; ++i) {
      auto res = client_.Post("/member/task/submit", auth(), body.dump(), "application/json");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status);
      EXPECT_NE(res->body.find(c.body_has), std::string::npos) << res->body;
      // A faulty answer must not mention a task number in any form, or a client could take the
      // submission for a success.
      EXPECT_EQ(res->body.find("taskNo"), std::string::npos);
    }
    EXPECT_TRUE(submit({}).contains("taskNo"));
  }
  // The star stands for any task number, so the fault can be set before the task exists. It has a
  // delay but no status, so the answer comes late and is otherwise the ordinary one.
  control("faults", {{"path", "/member/task/status/*"}, {"delayMs", 300}});
  const std::string no = submit({}).at("taskNo");
  // The clock starts after the submit, so only the delayed status read is measured. steady_clock
  // is used because it does not jump when the system time is changed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(status(no).at("status"), "RUNNING");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(TaskApiTest, UploadsAreServedBackAndLoggedWithTheirDigest) {
  const std::string bytes = "\x89PNG fake bytes";
  // The order of the parts matters below: the log lists them as sent, so the file is part 0 and
  // the "overwrite" field part 1. The file name holds Chinese characters and a space, to show that
  // both reach the log unchanged.
  httplib::MultipartFormDataItems items = {{"file", bytes, "角色 1.png", "image/png"}, {"overwrite", "true", "", ""}};
  auto res = client_.Post("/member/task/upload?path=assets/role", auth(), items);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const std::string url = Json::parse(res->body).at("data").at("url");
  // The "path" query decides the folder under which the upload is stored and served.
  EXPECT_NE(url.find("/files/uploads/assets/role/"), std::string::npos) << url;
  EXPECT_EQ(fetch(url), bytes);

  const Json logged = control_get("requests?path=/member/task/upload");
  // Fetching the file back was a request to another path, so the filtered log holds the one
  // upload. This is an ASSERT because the lines below index into the list.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].at("query").at("path"), "assets/role");
  EXPECT_EQ(logged[0].at("headers").at("authorization"), "Bearer " + cloud_.account_token());
  const Json& part = logged[0].at("parts")[0];
  EXPECT_EQ(part.at("fileName"), "角色 1.png");
  EXPECT_EQ(part.at("size"), bytes.size());
  // An MD5 digest in hexadecimal has 32 characters. Only this form is compared here, not the
  // digest's value.
  EXPECT_EQ(part.at("md5").get<std::string>().size(), 32u);
  EXPECT_EQ(logged[0].at("parts")[1].at("value"), "true");

  // This fault gives no count and is used up by the next upload. The answer keeps its data object
  // and leaves out just the address.
  control("faults", {{"path", "/member/task/upload"}, {"malformed", "no_url"}});
  auto no_url = client_.Post("/member/task/upload?path=", auth(), items);
  ASSERT_TRUE(no_url);
  EXPECT_FALSE(Json::parse(no_url->body).at("data").contains("url"));

  httplib::MultipartFormDataItems log_items = {{"detail", "崩溃了", "", ""},
                                               {"file", "PK\x03\x04", "error-log.zip", "application/zip"}};
  auto error_log = client_.Post("/member/task/errorLog", auth(), log_items);
  ASSERT_TRUE(error_log);
  EXPECT_EQ(Json::parse(error_log->body).at("code"), 200);
}

TEST_F(TaskApiTest, ScriptedRepliesMatchTheQueryAndWinOverDefaults) {
  // The scripted query names only the group, while the requests below also send a region and a
  // language, so a reply applies when the parameters it names match and further ones are ignored.
  // The replies are given out in order, one for each request.
  control("replies", {{"method", "GET"},
                      {"path", "/client/config-items"},
                      {"query", {{"group", "special"}}},
                      {"replies", Json::array({Json{{"data", Json::array({Json{{"code", "only"}}})}},
                                               Json{{"status", 500}, {"body", "down"}}})}});
  auto special = [&] { return client_.Get("/client/config-items?region=CN&language=zh-CN&group=special"); };
  EXPECT_EQ(Json::parse(special()->body).at("data")[0].at("code"), "only");
  EXPECT_EQ(special()->status, 500);
  EXPECT_EQ(special()->status, 500);  // the last reply repeats
  // A group the script does not name falls past the scripted replies to the built-in list, and the
  // language of the request picks the names in it.
  auto other = client_.Get("/client/config-items?region=CN&language=en-US&group=other");
  ASSERT_TRUE(other);
  const Json items = Json::parse(other->body).at("data");
  EXPECT_EQ(items[2].at("code"), "r2v_minimax_h3_cheap");
  EXPECT_EQ(items[2].at("name"), "MiniMax H3 Economy");
  // The account service's own scripted configuration still answers.
  auto style = client_.Get("/client/config/select_style");
  EXPECT_NE(style->body.find("video_resolutions"), std::string::npos);
}

TEST_F(TaskApiTest, ProjectFormDropDownsInBothLanguages) {
  // Answers the codes of one drop-down in the order served. An empty list is reported together
  // with the body, since comparing vectors alone would not show what the server said.
  auto codes = [&](const char* language, const char* group) {
    auto res = client_.Get(fmt::format("/client/config-items?region=CN&language={}&group={}", language, group));
    std::vector<std::string> out;
    const Json body = Json::parse(res->body);
    for (const auto& item : body.at("data")) out.push_back(item.at("code").get<std::string>());
    if (out.empty()) ADD_FAILURE() << res->body;
    return out;
  };
  EXPECT_EQ(codes("zh-CN", "project_type_dropdown"),
            (std::vector<std::string>{"text_to_image", "premium_pipeline", "premium_handdraw", "Redraw Mode",
                                      "broken_type"}));
  // The English lists leave out what the merge with the Chinese one brings back.
  EXPECT_EQ(codes("en-US", "project_type_dropdown"),
            (std::vector<std::string>{"text_to_image", "premium_pipeline", "Redraw Mode"}));
  EXPECT_EQ(codes("zh-CN", "project_mode_dropdown"), (std::vector<std::string>{"narration", "story"}));
  EXPECT_EQ(codes("en-US", "script_language_dropdown"), (std::vector<std::string>{"zh_script"}));
  auto ratios =
      Json::parse(client_.Get("/client/config-items?region=CN&language=zh-CN&group=project_resolution_dropdown")->body)
          .at("data");
  // The size belongs to the ratio: 1280 by 720 is 16:9. The size stays inside "value", next to the
  // ratio's own text.
  EXPECT_EQ(ratios[0].at("value"), (Json{{"value", "16:9"}, {"width", 1280}, {"height", 720}}));
  EXPECT_FALSE(ratios[2].at("value").contains("width"));  // a ratio without a size
}

TEST_F(TaskApiTest, ModelGroupsAnswerListsAndObjectsWithEveryShapeAReaderTakes) {
  // Answers the data field as it is, array or object, because its shape is part of what this test
  // looks at.
  auto data = [&](const std::string& language, const std::string& group) {
    auto res = client_.Get(fmt::format("/client/config-items?region=CN&language={}&group={}", language, group));
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    return Json::parse(res->body).at("data");
  };
  auto codes = [](const Json& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.at("code").get<std::string>());
    return out;
  };
  // The order counts, and the last entry has to stay last: the English list is expected to be this
  // one without its final element.
  const std::vector<std::string> image_codes{"nano_image", "seedream", "zimage", "no_task_code"};
  for (const char* group : {"premium_pipeline_asset_image_model_dropdown", "premium_pipeline_free_image_model_dropdown",
                            "premium_pipeline_cover_image_model_dropdown", "t2i_cover_image_model_dropdown",
                            "ref_cover_image_model_dropdown", "ref_new_cover_image_model_dropdown",
                            "i2i_character_dropdown", "t2i_character_dropdown"}) {
    SCOPED_TRACE(group);
    // Two of the groups, those ending in "_character_dropdown", answer an object that holds the
    // list under the group's own name. The others answer the list itself, so a reader must handle
    // both.
    const bool object_reply = std::string_view(group).ends_with("_character_dropdown");
    const Json zh = data("zh-CN", group);
    const Json en = data("en-US", group);
    ASSERT_EQ(zh.is_object(), object_reply);
    // Picks the list out of either shape. These are references into zh and en, so both values have
    // to stay alive while the items are used.
    const Json& zh_items = object_reply ? zh.at(group) : zh;
    const Json& en_items = object_reply ? en.at(group) : en;
    EXPECT_EQ(codes(zh_items), image_codes);
    // The item without a task code is Chinese only; the client's merge brings it to English.
    EXPECT_EQ(codes(en_items), std::vector<std::string>(image_codes.begin(), image_codes.end() - 1));
    // `value` as the JSON text of an object, a name only in `title`, a value's own subtitle, no name at all.
    EXPECT_EQ(Json::parse(zh_items[0].at("value").get<std::string>()),
              (Json{{"service", "nano_image"}, {"taskCode", "nanobanana_image"}}));
    EXPECT_FALSE(zh_items[1].contains("name"));
    EXPECT_EQ(zh_items[1].at("title"), "Seedream 图像");
    EXPECT_TRUE(zh_items[1].at("subtitle").is_null());
    EXPECT_EQ(zh_items[1].at("value").at("subtitle"), "细节丰富");
    EXPECT_FALSE(zh_items[2].contains("name") || zh_items[2].contains("title") || zh_items[2].contains("service"));
    // The task code can be spelled in camel case or with an underscore, so both must be absent
    // before the item counts as having none.
    EXPECT_FALSE(zh_items[3].at("value").contains("taskCode") || zh_items[3].at("value").contains("task_code"));
    EXPECT_EQ(en_items[0].at("name"), "NanoBanana Image");
  }

  const Json clips = data("zh-CN", "premium_pipeline_video_clip_model_dropdown");
  ASSERT_TRUE(clips.is_array());
  EXPECT_EQ(codes(clips), (std::vector<std::string>{"seedance_25", "wan_30", "r2v_minimax_h3_cheap", "happy_horse",
                                                    "kling_omni", "sd_reference", "no_task_code"}));
  // This value is a JSON text inside the JSON answer and needs a second parse. The flags here and
  // below come in different forms on purpose, "yes", 1, "false" and 0, so that a reader which
  // knows only real booleans would misread them.
  const Json seedance = Json::parse(clips[0].at("value").get<std::string>());
  EXPECT_EQ(seedance.at("assetEnabled"), "yes");
  EXPECT_EQ(seedance.at("assetGroupEnabled"), 1);
  EXPECT_EQ(clips[1].at("asset_enabled"), "false");
  EXPECT_EQ(clips[1].at("extra").at("profileId"), "wan3-30s-1055");
  EXPECT_EQ(clips[2].at("value").at("asset_group_enabled"), 0);
  EXPECT_EQ(clips[2].at("value").at("taskCode"), "r2v_minimax_h3_cheap_2k_cn");
  EXPECT_EQ(clips[3].at("value").at("taskCode"), "r2v_happy_horse_10_cn");
  EXPECT_EQ(clips[4].at("value").at("service"), "kling_omni_video");
  // The studio's own service, in the standard profile.
  EXPECT_EQ(clips[5].at("title"), "当前生视频服务");
  EXPECT_EQ(clips[5].at("value"), (Json{{"service", "seedance"},
                                        {"taskCode", "sd_reference"},
                                        {"mode", "reference_image"},
                                        {"profile_id", "standard-15s"}}));
  EXPECT_FALSE(clips[6].at("value").contains("taskCode"));
  const Json clips_en = data("en-US", "premium_pipeline_video_clip_model_dropdown");
  // Seven Chinese items less the one without a task code leave six, so index 5 is still the
  // reference item in both languages.
  EXPECT_EQ(codes(clips_en).size(), 6u);
  EXPECT_EQ(clips_en[5].at("title"), "Current video service");

  const Json free_video = data("zh-CN", "premium_pipeline_free_video_model_dropdown");
  ASSERT_TRUE(free_video.is_object());
  const Json& free_items = free_video.at("premium_pipeline_free_video_model_dropdown");
  EXPECT_EQ(codes(free_items), (std::vector<std::string>{"seedance_25_free", "wan_30_free", "happy_horse_free",
                                                         "kling_omni_free", "no_task_code"}));
  EXPECT_EQ(free_items[0].at("name"), "Seedance 2.5 Pro");
  // A plain request model with both whitelisting flags off, a Happy Horse task code, and a model
  // whose service is the upload-and-submit one.
  const Json plain = Json::parse(free_items[1].at("value").get<std::string>());
  EXPECT_EQ(plain.at("service"), "bailian_video");
  EXPECT_EQ(plain.at("asset_enabled"), "false");
  EXPECT_EQ(plain.at("asset_group_enabled"), 0);
  EXPECT_EQ(free_items[2].at("value").at("taskCode"), "r2v_happy_horse_10_cn");
  EXPECT_EQ(free_items[2].at("assetEnabled"), 1);
  EXPECT_EQ(free_items[3].at("service"), "kling_omni_video");
  EXPECT_EQ(free_items[3].at("task_code"), "t2v_kling_omni_video");
  const Json free_en = data("en-US", "premium_pipeline_free_video_model_dropdown");
  EXPECT_EQ(codes(free_en.at("premium_pipeline_free_video_model_dropdown")),
            (std::vector<std::string>{"seedance_25_free", "wan_30_free", "happy_horse_free", "kling_omni_free"}));

  // The clip-revision models: Kling omni first, then one with whitelisting off as a real `false`.
  const Json supplement = data("zh-CN", "premium_pipeline_supplement_video_model_dropdown");
  ASSERT_TRUE(supplement.is_array());
  EXPECT_EQ(codes(supplement),
            (std::vector<std::string>{"kling_omni_supplement", "wan_30_supplement", "no_task_code"}));
  EXPECT_EQ(supplement[0].at("value"), (Json{{"service", "kling_omni_video"}, {"taskCode", "r2v_kling_30_omni_cn"}}));
  // Here the flag is a real boolean; a comparison with the text "false" or the number 0 would not
  // hold.
  EXPECT_EQ(supplement[1].at("value").at("assetEnabled"), false);
  EXPECT_EQ(supplement[1].at("value").at("taskCode"), "r2v_bailian_wan_30_cn");
  const Json supplement_en = data("en-US", "premium_pipeline_supplement_video_model_dropdown");
  EXPECT_EQ(codes(supplement_en), (std::vector<std::string>{"kling_omni_supplement", "wan_30_supplement"}));
  EXPECT_EQ(supplement_en[0].at("title"), "Kling Omni");

  // Groups that are not model lists keep their answers.
  EXPECT_EQ(codes(data("zh-CN", "other")),
            (std::vector<std::string>{"nano_image", "seedream", "r2v_minimax_h3_cheap", "zh_narrator_voice"}));
}

TEST_F(TaskApiTest, MediaResultsAreTheSameBytesForTheSameRequest) {
  // Without ffmpeg the test fails instead of being skipped, so a machine that lacks it cannot
  // report a pass for media that was never made.
  if (find_ffmpeg().empty()) GTEST_FAIL() << "ffmpeg is needed";
  const Json image_inputs{{"type", "nano_image"}, {"width", 96}, {"height", 64}, {"prompt", "猫"}};
  // Two separate tasks with equal inputs. The comparison is between the downloaded bytes and not
  // the addresses, so the addresses are free to differ.
  const Json first = final_record(submit(image_inputs, "nanobanana_image").at("taskNo"));
  const Json second = final_record(submit(image_inputs, "nanobanana_image").at("taskNo"));
  const std::string png = fetch(first.at("resultData").at("imageUrl"));
  EXPECT_EQ(png, fetch(second.at("resultData").at("imageUrl")));
  // The size fields read below end at byte 23, so the file must be longer than that before be32
  // may index into it.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // IHDR: width and height, big-endian, at bytes 16 and 20.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 96);
  EXPECT_EQ(be32(20), 64);
  // Another size must give another picture; otherwise equal bytes above could simply mean that one
  // fixed file is served for everything.
  const Json other = final_record(submit({{"type", "nano_image"}, {"width", 64}, {"height", 64}}).at("taskNo"));
  EXPECT_NE(fetch(other.at("resultUrl")), png);

  const Json video_inputs{{"type", "comfyui_image_to_video"}, {"width", 160}, {"height", 90}, {"durationSeconds", 1}};
  const Json clip = final_record(submit(video_inputs).at("taskNo"));
  ASSERT_EQ(clip.at("status"), "SUCCESS") << clip.dump();
  const std::string mp4 = fetch(clip.at("resultData").at("videoUrl"));
  // An MP4 file begins with a box whose first four bytes are its length and whose next four are
  // its type, which is "ftyp" for the opening box.
  EXPECT_EQ(mp4.substr(4, 4), "ftyp");
  EXPECT_EQ(fetch(clip.at("resultData").at("lastFrameUrl")).substr(1, 3), "PNG");
  // A second, independent generator is given the same size and length. Equal bytes then show that
  // the clip depends on its parameters alone, and not on the instance or on a stored copy.
  LavfiMedia again(find_ffmpeg());
  auto remade = again.clip(160, 90, 1, 24);
  ASSERT_TRUE(remade) << remade.error();
  EXPECT_EQ(*remade->video.bytes, mp4);
}

TEST_F(TaskApiTest, HeldTasksRunUntilTheControlEndsThem) {
  if (find_ffmpeg().empty()) GTEST_FAIL() << "ffmpeg is needed";
  // "hold" and "never" both keep a task running for as long as it is only read. The control route
  // for a single task is what ends it.
  control("rules", Json::array({Json{{"type", "kling_omni_video"}, {"hold", true}, {"progress", 40}},
                                Json{{"taskCode", "held_never"}, {"never", true}}}));
  const Json kling_inputs{
      {"type", "kling_omni_video"}, {"prompt", "海边"}, {"durationSeconds", 1}, {"aspectRatio", "16:9"}};
  const std::string video = submit(kling_inputs, "t2v_kling_omni_video").at("taskNo");
  // Four reads would have ended a default task, but a held one stays where it is and keeps the
  // progress given in the rule.
  for (int i = 0; i < 4; ++i) {
    const Json running = status(video);
    EXPECT_EQ(running.at("status"), "RUNNING");
    EXPECT_EQ(running.at("progress"), 40);
  }
  // The control shows a null final record while the task runs, which lets a test tell a running
  // task from an ended one without adding a status read.
  EXPECT_TRUE(control_get("tasks/" + video).at("finalRecord").is_null());

  // Success with a clip of its own size: the answer and the next read carry it, and it is an MP4.
  const Json ended = control("tasks/" + video,
                             {{"status", "SUCCESS"}, {"result", {{"media", "video"}, {"width", 160}, {"height", 90}}}});
  EXPECT_TRUE(ended.at("endedByControl").get<bool>());
  EXPECT_EQ(ended.at("finalRecord").at("status"), "SUCCESS");
  const Json done = status(video);
  // What the control answered on ending the task is exactly what the client reads next, so a test
  // may use either one.
  EXPECT_EQ(done, ended.at("finalRecord"));
  EXPECT_EQ(done.at("resultUrl"), done.at("resultData").at("videoUrl"));
  EXPECT_EQ(fetch(done.at("resultUrl")).substr(4, 4), "ftyp");
  LavfiMedia again(find_ffmpeg());
  // The control gave only width and height. The length of one second comes from the task's own
  // durationSeconds, so parameters the result leaves out are filled in from the submitted inputs.
  auto expected = again.clip(160, 90, 1, 24);
  ASSERT_TRUE(expected) << expected.error();
  EXPECT_EQ(fetch(done.at("resultUrl")), *expected->video.bytes);
  EXPECT_EQ(status(video).at("status"), "SUCCESS");

  // A failure with the cloud's text, on a task held by `never`.
  const std::string failing = submit({{"type", "bailian_video"}}, "held_never").at("taskNo");
  EXPECT_EQ(status(failing).at("status"), "RUNNING");
  control("tasks/" + failing, {{"status", "FAILED"}, {"errorMessage", "内容审核未通过"}});
  const Json failed = status(failing);
  EXPECT_EQ(failed.at("status"), "FAILED");
  EXPECT_EQ(failed.at("errorMessage"), "内容审核未通过");
  // A failed record leaves the result fields out altogether instead of setting them to null.
  EXPECT_FALSE(failed.contains("resultUrl") || failed.contains("resultData"));

  // Refusals: an ended task, an unknown number, a result of no known form (the task stays held).
  EXPECT_EQ(control_raw("tasks/" + failing, "{}").first, 409);
  EXPECT_EQ(control_raw("tasks/T99999999", R"({"status":"SUCCESS"})").first, 404);
  const std::string held = submit(kling_inputs, "t2v_kling_omni_video").at("taskNo");
  // The refused request must leave no trace. The task is still running afterwards, and the empty
  // request below can still end it.
  const auto [bad_status, bad_body] = control_raw("tasks/" + held, R"({"result":{"media":"gif"}})");
  EXPECT_EQ(bad_status, 400);
  EXPECT_TRUE(bad_body.contains("error"));
  EXPECT_EQ(status(held).at("status"), "RUNNING");

  // Without an end of its own the control ends it with the type's default: the MP4 clip.
  const Json by_default = control("tasks/" + held, Json::object()).at("finalRecord");
  EXPECT_EQ(by_default.at("status"), "SUCCESS");
  EXPECT_EQ(fetch(by_default.at("resultData").at("videoUrl")).substr(4, 4), "ftyp");

  // A forgotten task is 404 to the client and to the control.
  const std::string forgotten = submit(kling_inputs, "t2v_kling_omni_video").at("taskNo");
  // Resetting forgets the tasks as well as the rules, so a number handed out earlier is no longer
  // valid.
  control("reset", Json::object());
  auto gone = client_.Get("/member/task/status/" + forgotten, auth());
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(control_raw("tasks/" + forgotten, "{}").first, 404);
}

TEST_F(TaskApiTest, VideoTypesEndWithAnMp4ClipByDefault) {
  if (find_ffmpeg().empty()) GTEST_FAIL() << "ffmpeg is needed";
  for (const char* type : {"bailian_video", "kling_omni_video"}) {
    SCOPED_TRACE(type);
    // Only the input type differs between the rounds; the code stays at its default. The clip is
    // therefore chosen by type, with no rule set at all.
    const Json record =
        final_record(submit({{"type", type}, {"width", 96}, {"height", 64}, {"durationSeconds", 1}}).at("taskNo"));
    ASSERT_EQ(record.at("status"), "SUCCESS") << record.dump();
    EXPECT_EQ(fetch(record.at("resultData").at("videoUrl")).substr(4, 4), "ftyp");
    EXPECT_EQ(fetch(record.at("resultData").at("lastFrameUrl")).substr(1, 3), "PNG");
  }
}

// The JSON inside a reply that is one fenced ```json block.
Json fenced_json(const Json& reply) {
  const std::string text = reply.get<std::string>();
  const std::string open = "```json\n";
  const std::string close = "\n```";
  EXPECT_TRUE(text.starts_with(open) && text.ends_with(close)) << text;
  // The two ends can overlap, because both contain the line break. A reply of an opening fence
  // directly followed by a closing one has 11 characters and passes both tests above, yet is
  // shorter than 8 + 4 = 12. The subtraction below would then wrap round to a huge length, so null
  // is returned instead.
  if (text.size() < open.size() + close.size()) return nullptr;
  return Json::parse(text.substr(open.size(), text.size() - open.size() - close.size()));
}

// Each group's shot ids, in order.
std::vector<std::vector<std::string>> group_ids(const Json& groups) {
  std::vector<std::vector<std::string>> out;
  // Groups must be named "1", "2", "3" and so on without a gap, so the counter is raised before
  // each comparison.
  int key = 0;
  for (const auto& [name, group] : groups.items()) {
    EXPECT_EQ(name, std::to_string(++key));
    out.push_back(group.at("group").get<std::vector<std::string>>());
    EXPECT_FALSE(group.at("reason").get<std::string>().empty());
  }
  return out;
}

TEST_F(TaskApiTest, GroupingCodesPackConsecutiveShotsUpToTheirLength) {
  using Groups = std::vector<std::vector<std::string>>;
  // Seven shots of 4, 5, 6, none (1 s), "3", 20 and 2 seconds over two chapters.
  const Json chapters{
      {"chapters",
       Json::array({Json{{"scenes", Json::array({Json{{"scene_number", "EP01_SC01"}, {"duration", 4}},
                                                 Json{{"scene_number", "EP01_SC02"}, {"duration", 5}},
                                                 Json{{"scene_number", "EP01_SC03"}, {"duration", 6}}})}},
                    Json{{"scenes", Json::array({Json{{"scene_number", "EP01_SC04"}},
                                                 Json{{"scene_number", "EP01_SC05"}, {"duration", "3"}},
                                                 Json{{"scene_number", "EP01_SC06"}, {"duration", 20}},
                                                 Json{{"scene_number", "EP01_SC07"}, {"duration", 2.5}}})}}})}};
  // Top-level shots: `scene_id` when there is no `scene_number`, other ids in the file's episode.
  const Json loose{{"scenes", Json::array({Json{{"scene_id", "ep02_sc01"}, {"duration", 8}},
                                           Json{{"scene_number", "3"}, {"scene_id", "EP02_SC09"}, {"duration", 8}},
                                           Json{{"scene_number", "镜头5"}, {"duration", "x"}}})}};
  struct Case {
    const char* task_code;
    Json shots;
    Groups groups;
  };
  // Worked out for 15 s: 4 + 5 + 6 fills the first group exactly. The shot without a length counts
  // as 1 and would make 16, so it opens the next group, which reaches 4 with the "3". The 20 s
  // shot fits nowhere and stands alone although it is over the limit, and the last shot cannot
  // join it.
  const Groups fifteen{
      {"EP01_SC01", "EP01_SC02", "EP01_SC03"}, {"EP01_SC04", "EP01_SC05"}, {"EP01_SC06"}, {"EP01_SC07"}};
  // For 30 s: the first five shots make 15 + 1 + 3 = 19 across the chapter border, so chapters do
  // not split a group. Adding 20 would give 39, so a new group begins there, and it still has room
  // for the last shot.
  const Groups thirty{{"EP01_SC01", "EP01_SC02", "EP01_SC03", "EP01_SC04", "EP01_SC05"}, {"EP01_SC06", "EP01_SC07"}};
  // The task code sets the limit, 30 s for those with "30s" in them and 15 s for the rest here. In
  // the loose file the ids are brought to one form: "ep02_sc01" becomes capitals, and "3" and
  // "镜头5" become EP02_SC03 and EP02_SC05. Since 8 + 8 = 16 is over 15, the second shot starts a
  // new group.
  const Case cases[] = {
      {"video_generation_scene_grouping", chapters, fifteen},
      {"llm_video_generation_scene_grouping_en", chapters, fifteen},
      {"video_generation_scene_grouping_three_voices_cn", chapters, fifteen},
      {"video_generation_scene_grouping_30s_cn", chapters, thirty},
      {"video_generation_scene_grouping_30s_en", chapters, thirty},
      {"video_generation_scene_grouping", loose, {{"EP02_SC01"}, {"EP02_SC03", "EP02_SC05"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task_code);
    // The shots are sent as indented JSON inside the Base64 message, so the fake has to decode the
    // text and then find the shots in it.
    const Json inputs{{"type", "chat"}, {"userMessage", chat_message(c.shots.dump(2))}};
    const Json record = final_record(submit(inputs, c.task_code).at("taskNo"));
    ASSERT_EQ(record.at("status"), "SUCCESS") << record.dump();
    const Json groups = fenced_json(record.at("resultData"));
    EXPECT_EQ(group_ids(groups), c.groups);
    const std::string reason = groups.at("1").at("reason");
    const bool en = std::string_view(c.task_code).ends_with("_en");
    EXPECT_NE(reason.find(en ? "s in total" : "秒"), std::string::npos) << reason;
  }
  // The sum of the first group of 15 s says so.
  const Json record = final_record(
      submit({{"type", "chat"}, {"userMessage", chat_message(chapters.dump())}}, "video_generation_scene_grouping")
          .at("taskNo"));
  EXPECT_EQ(fenced_json(record.at("resultData")).at("1").at("reason"), "连续分镜，合计 15 秒（不超过 15 秒）");

  // Other codes, and a grouping message without shots, keep the echo.
  EXPECT_EQ(
      final_record(submit({{"type", "chat"}, {"userMessage", chat_message(chapters.dump())}}, "llm_script_optimization")
                       .at("taskNo"))
          .at("resultData"),
      "[llm_script_optimization] " + chapters.dump());
  // The right code is not enough. A message in which no shots can be found gets the ordinary echo,
  // and the task still succeeds.
  EXPECT_EQ(final_record(
                submit({{"type", "chat"}, {"userMessage", chat_message("没有分镜")}}, "video_generation_scene_grouping")
                    .at("taskNo"))
                .at("resultData"),
            "[video_generation_scene_grouping] 没有分镜");
}

TEST_F(TaskApiTest, RulesPickAGroupingByItsShotsAndSetAnyReplyText) {
  const Json ep1{{"chapters", Json::array({Json{{"scenes", Json::array({Json{{"scene_number", "EP01_SC01"}}})}}})}};
  const Json ep2{{"chapters", Json::array({Json{{"scenes", Json::array({Json{{"scene_number", "EP02_SC01"}}})}}})}};
  // The text has a fenced block of its own, to show that a "text" result is passed on character
  // for character, without being wrapped or unwrapped.
  const std::string optimised = "优化后的视频Prompt：\n```\n镜头缓慢推近，人物转身。\n```";
  // The first rule needs both the code and the shot id in the decoded message. The file of episode
  // 1 has no EP02_SC01 in it and so passes by the rule and gets the built-in grouping, whatever
  // the order of the two requests.
  control("rules", Json::array({Json{{"taskCode", "video_generation_scene_grouping"},
                                     {"text", "EP02_SC01"},
                                     {"reads", 0},
                                     {"status", "FAILED"},
                                     {"errorMessage", "分组服务繁忙"}},
                                Json{{"taskCode", "ref2v_prompt_optimize"}, {"result", {{"text", optimised}}}}}));
  auto grouping = [&](const Json& shots) {
    return final_record(
        submit({{"type", "chat"}, {"userMessage", chat_message(shots.dump(2))}}, "video_generation_scene_grouping")
            .at("taskNo"));
  };
  const Json failed = grouping(ep2);
  EXPECT_EQ(failed.at("status"), "FAILED");
  EXPECT_EQ(failed.at("errorMessage"), "分组服务繁忙");
  EXPECT_EQ(group_ids(fenced_json(grouping(ep1).at("resultData"))),
            (std::vector<std::vector<std::string>>{{"EP01_SC01"}}));
  const Json optimise = final_record(
      submit({{"type", "chat"}, {"userMessage", chat_message("帮我优化")}}, "ref2v_prompt_optimize").at("taskNo"));
  EXPECT_EQ(optimise.at("resultData"), optimised);
}

TEST_F(TaskApiTest, ReferenceVideoRulesEndInEveryWayAGenerationMeets) {
  if (find_ffmpeg().empty()) GTEST_FAIL() << "ffmpeg is needed";
  // The end-to-end flows' rules, newest first: a policy refusal once, a clip without its last
  // frame once, then a task that never ends once; every other task answers at submit.
  control("rules", Json::array({Json{{"type", "bailian_video"}, {"sync", true}}}));
  // This second batch is tried before the rule posted earlier and keeps its own order inside. Each
  // entry is good for one task, so the submissions below meet them one after the other, and the
  // fourth reaches the earlier synchronous rule. Changing the order of the submissions changes
  // which rule each one gets.
  control("rules", Json::array({Json{{"type", "bailian_video"},
                                     {"times", 1},
                                     {"reads", 0},
                                     {"status", "FAILED"},
                                     {"errorMessage",
                                      "PolicyViolation: the output may violate the content policy, "
                                      "request id: abc123"}},
                                Json{{"type", "bailian_video"},
                                     {"times", 1},
                                     {"reads", 0},
                                     {"result", {{"media", "video"}, {"lastFrame", false}}}},
                                Json{{"type", "bailian_video"}, {"times", 1}, {"never", true}}}));
  const Json inputs{{"type", "bailian_video"},
                    {"prompt", "雨巷"},
                    {"mode", "reference_image"},
                    {"durationSeconds", 1},
                    {"aspectRatio", "16:9"}};

  const Json refused = final_record(submit(inputs, "sd_reference").at("taskNo"));
  EXPECT_EQ(refused.at("status"), "FAILED");
  EXPECT_TRUE(refused.at("errorMessage").get<std::string>().ends_with("request id: abc123"));

  const Json bare = final_record(submit(inputs, "sd_reference").at("taskNo"));
  ASSERT_EQ(bare.at("status"), "SUCCESS") << bare.dump();
  // A size of 1 means that the video's address is the only entry, so the last frame is left out
  // and not given as null or as an empty text.
  EXPECT_EQ(bare.at("resultData").size(), 1u);
  EXPECT_EQ(fetch(bare.at("resultData").at("videoUrl")).substr(4, 4), "ftyp");

  // This task takes the third rule and is left running on purpose. It must not hold up the tasks
  // submitted after it, and it is ended through the control at the close of the test.
  const std::string held = submit(inputs, "sd_reference").at("taskNo");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status(held).at("status"), "RUNNING");

  for (int i = 0; i < 2; ++i) {
    const Json sync = submit(inputs, "sd_reference");
    EXPECT_EQ(sync.at("executionMode"), "SYNC");
    ASSERT_EQ(sync.at("status"), "SUCCESS") << sync.dump();
    EXPECT_EQ(fetch(sync.at("resultData").at("videoUrl")).substr(4, 4), "ftyp");
    EXPECT_EQ(fetch(sync.at("resultData").at("lastFrameUrl")).substr(1, 3), "PNG");
  }

  // The control ends the held one without its last frame too; a `lastFrame` that is no flag is refused.
  const Json ended =
      control("tasks/" + held, {{"result", {{"media", "video"}, {"lastFrame", false}}}}).at("finalRecord");
  EXPECT_FALSE(ended.at("resultData").contains("lastFrameUrl"));
  // Here the rule is sent as a single object and not as a list. "no" is a text and not a boolean,
  // so the rule is refused with 400 when it is posted, and not later when a task would meet it.
  EXPECT_EQ(control_raw("rules", R"({"type":"bailian_video","result":{"media":"video","lastFrame":"no"}})").first, 400);
}

TEST_F(TaskApiTest, HeldVideoTasksShowTheirInputsAndMayEndWithoutAVideoOrBeLost) {
  control("rules", Json::array({Json{{"type", "kling_omni_video"}, {"hold", true}, {"progress", 25}}}));
  const Json inputs{{"type", "kling_omni_video"},
                    {"prompt", "补镜头"},
                    {"imageList", Json::array({"https://example.invalid/a.png"})},
                    {"durationSeconds", 4}};
  const std::string no = submit(inputs, "r2v_kling_30_omni_cn").at("taskNo");
  const Json seen = control_get("tasks/" + no);
  EXPECT_EQ(seen.at("taskCode"), "r2v_kling_30_omni_cn");
  // The control gives the input parameters back exactly as they were submitted, so a test can
  // compare what a client sent without going through the request log.
  EXPECT_EQ(seen.at("inputParams"), inputs);
  // A task held by "hold" is reported with the same "never" flag that a rule can set directly.
  EXPECT_TRUE(seen.at("never").get<bool>());
  const Json listed = control_get("tasks");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("inputParams").at("prompt"), "补镜头");
  EXPECT_EQ(status(no).at("progress"), 25);

  // Success whose result names no video.
  const Json ended = control("tasks/" + no, {{"result", {{"json", Json::object()}}}}).at("finalRecord");
  EXPECT_EQ(ended.at("status"), "SUCCESS");
  const Json done = status(no);
  EXPECT_EQ(done.at("resultData"), Json::object());
  EXPECT_FALSE(done.contains("resultUrl"));

  // A status read the cloud no longer knows, for a task that still runs.
  const std::string lost = submit(inputs, "r2v_kling_30_omni_cn").at("taskNo");
  // The hold rule names no count and so also applies to this second task. The fault is tied to
  // that one task's path and, without a count, is used up by a single read, so the next read finds
  // the task still running.
  control("faults",
          {{"method", "GET"}, {"path", "/member/task/status/" + lost}, {"status", 404}, {"msg", "task not found"}});
  auto gone = client_.Get("/member/task/status/" + lost, auth());
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(Json::parse(gone->body).at("msg"), "task not found");
  EXPECT_EQ(status(lost).at("status"), "RUNNING");
}

// A clip uploaded as the subtitle step uploads it; answers its address.
std::string upload_clip(httplib::Client& client, const httplib::Headers& headers, const std::string& name) {
  // The length of 12 is given because the bytes begin with zeros, at which a plain C string would
  // stop: four length bytes and the eight letters of "ftypisom". The literal is in two pieces
  // because "f" is a hexadecimal digit and would otherwise be taken into the escape before it.
  httplib::MultipartFormDataItems items = {{"file",
                                            std::string("\0\0\0\x18"
                                                        "ftypisom",
                                                        12),
                                            name, "video/mp4"}};
  auto res = client.Post("/member/task/upload?path=subtitles", headers, items);
  EXPECT_TRUE(res);
  if (!res) return {};
  EXPECT_EQ(res->status, 200) << res->body;
  return Json::parse(res->body).at("data").at("url");
}

TEST_F(TaskApiTest, RecognitionCodesServeATranscriptOfTheUploadedClip) {
  struct Case {
    const char* task_code;
    const char* text;
  };
  const Case cases[] = {{"asr_bailian_transcription_v2_cn", "雨停了。我们走吧！"},
                        {"asr_bailian_transcription_en", "The rain stopped. Let's go!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task_code);
    // A new upload for each case, since a recognition is accepted only for an address this cloud
    // has served.
    const std::string clip = upload_clip(client_, auth(), "GROUP01_3s.mp4");
    const Json submitted = submit({{"audioUrls", Json::array({clip})}}, c.task_code);
    EXPECT_EQ(submitted.at("status"), "PENDING");
    const Json record = final_record(submitted.at("taskNo"));
    ASSERT_EQ(record.at("status"), "SUCCESS") << record.dump();
    // The transcript's address appears twice, inside the result data and at the top of the record,
    // and both must agree so that a client may read either.
    const std::string url = record.at("resultData").at("resultUrl");
    EXPECT_EQ(record.at("resultUrl"), url);

    const Json result = Json::parse(fetch(url), nullptr, false);
    ASSERT_TRUE(result.is_object()) << url;
    // The transcript names the clip it belongs to, which ties the result to this upload and not to
    // the one from the round before.
    EXPECT_EQ(result.at("file_url"), clip);
    const Json& transcript = result.at("transcripts").at(0);
    EXPECT_EQ(transcript.at("text"), c.text);
    // Sentences and their words in order, each within its sentence, times in milliseconds.
    int last_end = 0;
    // The sentences are put together again to show that they cover the whole text with nothing
    // lost or repeated. Chinese sentences follow each other directly, while English ones need one
    // space between them, for every sentence but the first.
    std::string joined;
    for (const auto& sentence : transcript.at("sentences")) {
      const int begin = sentence.at("begin_time");
      const int end = sentence.at("end_time");
      // Sentences may touch but not overlap, and the next line demands that each one has a real
      // length. Starting last_end at 0 also rules out a negative first time.
      EXPECT_LE(last_end, begin);
      EXPECT_LT(begin, end);
      for (const auto& word : sentence.at("words")) {
        EXPECT_LE(begin, word.at("begin_time").get<int>());
        EXPECT_LE(word.at("end_time").get<int>(), end);
      }
      last_end = end;
      joined += (joined.empty() || std::string_view(c.task_code).ends_with("_cn") ? "" : " ") +
                sentence.at("text").get<std::string>();
    }
    EXPECT_EQ(joined, c.text);
  }

  // The clip must be one the service holds: no list, an empty one, or an address it never served fails.
  const Json refused[] = {Json::object(),
                          {{"audioUrls", Json::array()}},
                          {{"audioUrls", "x.mp4"}},
                          {{"audioUrls", Json::array({cloud_.base_url() + "/files/uploads/never.mp4"})}}};
  // The submit itself is accepted in each of these cases; the refusal shows up as the task's
  // failed end. The "fake cloud: " prefix marks an error the fake raised itself, as opposed to a
  // text set by a rule.
  for (const auto& inputs : refused) {
    SCOPED_TRACE(inputs.dump());
    const Json record = final_record(submit(inputs, "asr_bailian_transcription_v2_cn").at("taskNo"));
    EXPECT_EQ(record.at("status"), "FAILED");
    EXPECT_TRUE(record.at("errorMessage").get<std::string>().starts_with("fake cloud: ")) << record.dump();
    EXPECT_FALSE(record.contains("resultUrl"));
  }
}

TEST_F(TaskApiTest, SubtitleCodesDraftOneCuePerSceneOverTheClip) {
  // The message the subtitle step sends: the clip, the transcript and the scenes' lines.
  auto message = [](const Json& duration, const std::vector<std::string>& lines) {
    // Builds one scene for each line, empty lines included, so that the fake has to skip those
    // itself. Each line stands twice, at the top of the scene and under "raw" in the other
    // spelling, as in the studio's message.
    Json scenes = Json::array();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string id = fmt::format("EP01_SC{:02d}", i + 1);
      scenes.push_back(
          {{"sceneId", id}, {"voiceContent", lines[i]}, {"raw", {{"scene_number", id}, {"voice_content", lines[i]}}}});
    }
    const Json content{{"video",
                        {{"relativePath", "output/videos/EP01/GROUP01_5s.mp4"},
                         {"fileName", "GROUP01_5s.mp4"},
                         {"duration", duration}}},
                       {"asr", {{"transcripts", Json::array({{{"text", "雨停了。"}}})}}},
                       {"scenes", scenes}};
    return content.dump(2);
  };
  struct Case {
    const char* task_code;
    std::string message;
    std::string reply;
  };
  // The first case has four scenes but three cues: the empty one gets neither a number nor a share
  // of the time, so each cue lasts 5000 / 3 ms. The ends fall at 1667, 3333 and 5000, and each cue
  // starts where the last one ended. In the second, 3725.5 s is 3600 + 120 + 5.5 and is written
  // 01:02:05,500.
  const Case cases[] = {
      // Three lines share 5 s (rounded to the millisecond); punctuation stays, a line's own
      // line breaks stay without blank lines, and a scene without a line has no cue.
      {"llm_srt_cn", message(5, {"雨停了，我们走吧！", "  好。\n\n你先走  ", "", "Wait... \"Go!\""}),
       "```srt\n"
       "1\n00:00:00,000 --> 00:00:01,667\n雨停了，我们走吧！\n\n"
       "2\n00:00:01,667 --> 00:00:03,333\n好。\n你先走\n\n"
       "3\n00:00:03,333 --> 00:00:05,000\nWait... \"Go!\"\n"
       "```"},
      {"llm_srt_en", message(3725.5, {"Hours later."}), "```srt\n1\n00:00:00,000 --> 01:02:05,500\nHours later.\n```"},
      {"llm_srt_cn", message(0.1, {"短。"}), "```srt\n1\n00:00:00,000 --> 00:00:00,100\n短。\n```"},
      // Without a duration, without lines, or not the studio's message: the echo, which holds no cue.
      {"llm_srt_cn", message(0, {"雨停了。"}), "[llm_srt_cn] " + message(0, {"雨停了。"})},
      {"llm_srt_en", message(5, {"", " "}), "[llm_srt_en] " + message(5, {"", " "})},
      {"llm_srt_cn", "写字幕", "[llm_srt_cn] 写字幕"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const Json inputs{{"type", "chat"}, {"userMessage", chat_message(c.message)}};
    const Json record = final_record(submit(inputs, c.task_code).at("taskNo"));
    ASSERT_EQ(record.at("status"), "SUCCESS") << record.dump();
    EXPECT_EQ(record.at("resultData"), c.reply);
  }
}

TEST_F(TaskApiTest, SubtitleRulesFailARecognitionDraftNoCuesOrServeAnUnreadableTranscript) {
  // The end-to-end flow's rules: the next recognition fails, one draft without timing lines,
  // one transcript that is no JSON.
  control(
      "rules",
      Json::array({Json{{"taskCode", "asr_bailian_transcription_v2_cn"},
                        {"times", 1},
                        {"reads", 0},
                        {"status", "FAILED"},
                        {"errorMessage", "ASR service unavailable"}},
                   Json{{"taskCode", "llm_srt_cn"}, {"times", 1}, {"result", {{"text", "抱歉，无法生成字幕。"}}}}}));
  const std::string clip = upload_clip(client_, auth(), "GROUP01_3s.mp4");
  const Json audio{{"audioUrls", Json::array({clip})}};

  const Json failed = final_record(submit(audio, "asr_bailian_transcription_v2_cn").at("taskNo"));
  EXPECT_EQ(failed.at("status"), "FAILED");
  EXPECT_EQ(failed.at("errorMessage"), "ASR service unavailable");
  EXPECT_FALSE(failed.contains("resultUrl"));
  // The rule was good for one task, so a retry with the same clip succeeds, as it would after a
  // passing outage.
  EXPECT_EQ(final_record(submit(audio, "asr_bailian_transcription_v2_cn").at("taskNo")).at("status"), "SUCCESS");

  const Json draft{{"type", "chat"},
                   {"userMessage", chat_message(R"({"video":{"duration":3},"scenes":[{"voiceContent":"好。"}]})")}};
  const Json no_cues = final_record(submit(draft, "llm_srt_cn").at("taskNo"));
  EXPECT_EQ(no_cues.at("resultData"), "抱歉，无法生成字幕。");
  // The arrow is part of each SRT timing line, so finding it shows that the second draft holds
  // real cues again. The reply set by the rule above has none.
  EXPECT_NE(final_record(submit(draft, "llm_srt_cn").at("taskNo")).at("resultData").get<std::string>().find("-->"),
            std::string::npos);

  // An unreadable transcript: the recognition succeeds, its address serves a page that is no JSON.
  const std::string page = "<html><body>502 Bad Gateway</body></html>";
  // A "textFile" result serves the given text unchanged at resultUrl. The record shows a success
  // without result data, so a client notices the trouble only when it reads the file.
  control("rules", {{"taskCode", "asr_bailian_transcription_en"}, {"times", 1}, {"result", {{"textFile", page}}}});
  const Json unreadable = final_record(submit(audio, "asr_bailian_transcription_en").at("taskNo"));
  ASSERT_EQ(unreadable.at("status"), "SUCCESS") << unreadable.dump();
  EXPECT_FALSE(unreadable.contains("resultData"));
  auto served = client_.Get(unreadable.at("resultUrl").get<std::string>().substr(cloud_.base_url().size()));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, page);
  // Parsing without exceptions gives a discarded value for the page, which confirms that the body
  // served really is not JSON.
  EXPECT_TRUE(Json::parse(served->body, nullptr, false).is_discarded());
  // The file's content has to be text. An object in its place is refused when the rule is posted,
  // before any task could meet it.
  EXPECT_EQ(control_raw("rules", R"({"taskCode":"asr_bailian_transcription_en","result":{"textFile":{}}})").first, 400);
}

// ---- the default answers of the pipeline's chat codes ------------------------------------------

// A script with every kind of line identification and storyboards read: a title, a scene line,
// a cast list, a speaker with a note and quotes, narration of two sentences, a time with a colon
// and a prop list.
const std::string kScript =
    "第一集 雨巷\n"
    "场景：雨巷、旧码头\n"
    "人物：林舟、沈月\n"
    "林舟（低声）：“雨停了，我们走吧！”\n"
    "旁白：那天夜里，雨一直没有停。\n"
    "沈月撑伞走到旧码头。她攥着铜怀表，没有回头。\n"
    "10:30 钟声响起。\n"
    "老陈: 船来了。\n"
    "道具：铜怀表、油纸伞\n";

// Adds two shortcuts for chat tasks to the base class. chat answers the whole final record,
// whatever its status, and suits echoes and failures; reply goes on to demand a success and
// unpacks the fenced JSON, so it suits only the structured default answers.
class PipelineDefaultsTest : public TaskApiTest {
 protected:
  // The final record of one chat task.
  Json chat(const std::string& task_code, const std::string& text) {
    return final_record(submit({{"type", "chat"}, {"userMessage", chat_message(text)}}, task_code).at("taskNo"));
  }
  Json reply(const std::string& task_code, const std::string& text) {
    const Json record = chat(task_code, text);
    EXPECT_EQ(record.at("status"), "SUCCESS") << record.dump();
    return fenced_json(record.at("resultData"));
  }
};

std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry.at("name"));
  return out;
}

// Whether a text holds a character of the common CJK block (UTF-8 lead bytes E4–E9).
bool has_han(const std::string& text) {
  // Lead bytes E4 to E9 cover U+4000 to U+9FFF. Chinese punctuation does not count: "。" begins
  // with E3 and "，" with EF. The cast is needed because char may be signed, and these bytes would
  // then be negative and never reach 0xE4.
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xE4 && byte <= 0xE9;
  });
}

TEST_F(PipelineDefaultsTest, IdentificationCodesListTheSubjectsTheScriptNames) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* task_code;
    const char* key;
    std::string script;
    Names names;
  };
  // Plain narration without a label, a colon or a list, so there is nothing to pick a name from
  // and the placeholder has to appear.
  const std::string prose = "雨下了一整夜。天亮时，巷子里空无一人。";
  const Case cases[] = {
      // The cast list first, then speakers in the order they speak; "旁白" and "10:30" are no one.
      {"character_design_new", "characters", kScript, {"林舟", "沈月", "老陈"}},
      {"llm_character_design_new_en", "characters", kScript, {"林舟", "沈月", "老陈"}},
      {"set_design", "sets", kScript, {"雨巷", "旧码头"}},
      {"llm_set_design_en", "sets", kScript, {"雨巷", "旧码头"}},
      {"prop_design", "props", kScript, {"铜怀表", "油纸伞"}},
      {"llm_prop_design_en", "props", kScript, {"铜怀表", "油纸伞"}},
      // A script that names nothing gets one of each.
      {"character_design_new", "characters", prose, {"主角"}},
      {"set_design", "sets", prose, {"主场景"}},
      {"prop_design", "props", prose, {"随身物品"}},
      {"llm_character_design_new_en", "characters", "It rained all night.", {"Protagonist"}},
      {"llm_set_design_en", "sets", "It rained all night.", {"Main Set"}},
      {"llm_prop_design_en", "props", "It rained all night.", {"Keepsake"}},
      // English lines: "Name: line" and labelled lists.
      {"llm_character_design_new_en",
       "characters",
       "Scene: The Pier\nOld Chen: The boat is here.\nMei: Wait.",
       {"Old Chen", "Mei"}},
      {"llm_set_design_en", "sets", "Scene: The Pier\nOld Chen: The boat is here.", {"The Pier"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.task_code) + " " + c.script.substr(0, 20));
    const Json answer = reply(c.task_code, c.script);
    ASSERT_TRUE(answer.contains(c.key)) << answer.dump();
    const Json& list = answer.at(c.key);
    EXPECT_EQ(names_of(list), c.names);
    const bool en = std::string_view(c.task_code).ends_with("_en");
    for (const auto& entry : list) {
      const std::string description = entry.at("description");
      // Chinese codes must describe in Chinese. Under an English code, Chinese characters are
      // expected exactly when the subject's own name has them: "林舟" gives a description with them
      // and "Mei" one without.
      EXPECT_EQ(has_han(description), !en || has_han(entry.at("name").get<std::string>())) << description;
      if (std::string_view(c.key) == "characters") {
        // The flag is the text "true" and not a boolean, so a comparison with a real true would
        // not hold.
        EXPECT_EQ(entry.at("is_human_shape"), "true");
        EXPECT_FALSE(entry.at("clothing").get<std::string>().empty());
      }
      if (std::string_view(c.key) == "sets") {
        EXPECT_EQ(entry.at("group"), entry.at("name"));
        EXPECT_EQ(entry.at("type"), en ? "base" : "基准场景");
      }
    }
  }
  // A speaker's background quotes the first thing they say, without its own quotes.
  const Json characters = reply("character_design_new", kScript).at("characters");
  EXPECT_EQ(characters.at(0).at("background"), "剧本中的角色，第一句台词：“雨停了，我们走吧！”");
}

TEST_F(PipelineDefaultsTest, DesignCodesAnswerTheQuotedAssetWithTheShotsThatShowIt) {
  const std::string prompt =
      "请根据精品流程流水线模式的分镜内容，为新场景“雨巷”补全资产设计。\n\n"
      "出现该资产的分镜：\nEP01_SC02｜巷口｜林舟走出巷口\nep01_sc05｜回首｜沈月回头\n\n"
      "要求：只返回 JSON，不要输出解释。\n\n输出格式：{\"sets\":[{\"name\":\"雨巷\"}]}。name 必须与“雨巷”完全一致。";
  struct Case {
    const char* task_code;
    const char* key;
  };
  // All six codes get the same prompt, although it speaks of a scene and shows "sets" in its
  // output format. The key of the answer must therefore follow the task code and not the wording
  // of the prompt.
  for (const auto& c : {Case{"add_character_new", "characters"}, Case{"llm_add_character_new_en", "characters"},
                        Case{"add_set", "sets"}, Case{"llm_add_set_en", "sets"}, Case{"add_prop", "props"},
                        Case{"llm_add_prop_en", "props"}}) {
    SCOPED_TRACE(c.task_code);
    const Json list = reply(c.task_code, prompt).at(c.key);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("name"), "雨巷");
    if (std::string_view(c.key) == "characters") {
      // Characters carry no shot list even though the prompt names two shots; sets and props do.
      EXPECT_FALSE(list[0].contains("scene_number"));
      EXPECT_EQ(list[0].at("is_human_shape"), "true");
    } else {
      // The prompt spells the second id in small letters and the answer gives it in capitals, so a
      // caller can compare ids directly with those of the storyboard.
      EXPECT_EQ(list[0].at("scene_number"), Json::array({"EP01_SC02", "EP01_SC05"}));
    }
  }
  // The assets page's single-asset prompt names its asset the same way, without shots.
  const Json prop =
      reply("add_prop", "你是一名资深道具设计师。\n请根据剧本（范围：整个剧本）只设计道具“铜怀表”。\n剧本：\n…")
          .at("props")
          .at(0);
  EXPECT_EQ(prop.at("name"), "铜怀表");
  EXPECT_FALSE(prop.contains("scene_number"));
  // Without a quoted name there is nothing to design: the echo.
  EXPECT_EQ(chat("add_set", "设计一个场景").at("resultData"), "[add_set] 设计一个场景");
}

// The storyboard prompt of one script part, as the storyboard section builds it.
std::string storyboard_prompt(const std::string& file, const std::string& part, const Json& roles, const Json& scenes,
                              const Json& props) {
  // The section headings and the fenced text block are part of what the fake is given to read, so
  // a change of wording here has to match the real prompt. The lists are written as compact JSON,
  // and an empty one appears as [].
  return fmt::format(
      "请基于以下参考生视频项目资料，重新输出当前分片的分镜脚本 JSON。\n\n【当前分片文件】\n{}\n\n"
      "【当前分片原始剧本文本】\n```text\n{}\n```\n\n【角色列表（含角色状态背景）】\n{}\n\n【场景列表】\n{}\n\n"
      "【道具列表】\n{}\n\n要求：\n1. 保持 chapters / scenes 结构。",
      file, part, roles.dump(), scenes.dump(), props.dump());
}

TEST_F(PipelineDefaultsTest, StoryboardCodesMakeOneShotPerLineOrSentenceOfThePart) {
  const Json roles =
      Json::array({Json{{"name", "林舟"}, {"background", ""}}, Json{{"name", "沈月"}, {"background", ""}}});
  const Json scenes = Json::array(
      {Json{{"name", "雨巷"}, {"anchor", {{"origin", ""}}}}, Json{{"name", "旧码头"}, {"anchor", {{"origin", ""}}}}});
  const Json props = Json::array({"铜怀表"});
  // The number in the file name decides the episode: part03 leads to chapter 3 and to ids that
  // begin with EP03.
  const std::string prompt = storyboard_prompt("雨巷旧事_part03.txt", kScript, roles, scenes, props);

  struct Shot {
    const char* speaker;
    const char* line;
    int seconds;
    std::vector<std::string> characters;
    const char* scene;
    std::vector<std::string> props;
  };
  // The title and the list lines are no shots; the narration line is two; "老陈" speaks though
  // the list lacks him.
  const std::vector<Shot> expected = {
      {"林舟", "雨停了，我们走吧！", 2, {"林舟"}, "雨巷", {}},
      {"旁白", "那天夜里，雨一直没有停。", 3, {"林舟"}, "雨巷", {}},
      {"旁白", "沈月撑伞走到旧码头。", 3, {"沈月"}, "旧码头", {}},
      {"旁白", "她攥着铜怀表，没有回头。", 3, {"林舟"}, "旧码头", {"铜怀表"}},
      {"旁白", "10:30 钟声响起。", 2, {"林舟"}, "旧码头", {}},
      {"老陈", "船来了。", 2, {"老陈"}, "旧码头", {}},
  };
  // All of these codes must give the same shots. Of the script's nine lines, the title and the
  // three lists are dropped; the other five give six shots, because the line about 沈月 has two
  // sentences. The place stays 旧码头 once a sentence names it, while a shot that names nobody shows
  // the first listed character, 林舟, and not the one before.
  for (const char* code : {"scene_breakdown_cn_ref2v", "scene_breakdown_cn_ref2v_tk", "llm_storyboard_narration_cn",
                           "scene_breakdown_commentary_ref2i", "scene_breakdown_plot_ref2i"}) {
    SCOPED_TRACE(code);
    const Json chapters = reply(code, prompt).at("chapters");
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0].at("chapter_number"), 3);
    EXPECT_EQ(chapters[0].at("chapter_title"), "第3集");
    const Json& shots = chapters[0].at("scenes");
    ASSERT_EQ(shots.size(), expected.size()) << shots.dump(2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const Json& shot = shots[i];
      const Shot& want = expected[i];
      EXPECT_EQ(shot.at("scene_number"), fmt::format("EP03_SC{:02d}", i + 1));
      EXPECT_EQ(shot.at("voice_content"), want.line);
      EXPECT_EQ(shot.at("narrator_instructions"), want.speaker);
      // Narration is marked as a voice from off screen, and a line with a speaker as one spoken in
      // view.
      EXPECT_EQ(shot.at("voice_type"), std::string_view(want.speaker) == "旁白" ? "画外音" : "张嘴说话");
      EXPECT_EQ(shot.at("duration"), want.seconds);
      EXPECT_EQ(shot.at("characters").get<std::vector<std::string>>(), want.characters);
      EXPECT_EQ(shot.at("sets"), Json::array({want.scene}));
      EXPECT_EQ(shot.at("props").get<std::vector<std::string>>(), want.props);
    }
  }

  // English codes: English texts; a long line is held to 5 s, a short one to 2 s; a part that
  // mentions no prop shows the first listed one in its first shot.
  const std::string english =
      "Mei: Wait.\nThe rain kept falling over the old pier for hours and hours, and nobody came.";
  const Json en = reply("llm_scene_breakdown_ref2v_en",
                        storyboard_prompt("pier_part1.txt", english, Json::array({Json{{"name", "Mei"}}}),
                                          Json::array({Json{{"name", "Pier"}}}), Json::array({"Lantern"})))
                      .at("chapters")
                      .at(0);
  EXPECT_EQ(en.at("chapter_title"), "Episode 1");
  ASSERT_EQ(en.at("scenes").size(), 2u);
  EXPECT_EQ(en.at("scenes")[0].at("scene_number"), "EP01_SC01");
  EXPECT_EQ(en.at("scenes")[0].at("duration"), 2);
  EXPECT_EQ(en.at("scenes")[0].at("props"), Json::array({"Lantern"}));
  EXPECT_EQ(en.at("scenes")[1].at("narrator_instructions"), "Narrator");
  EXPECT_EQ(en.at("scenes")[1].at("duration"), 5);
  EXPECT_FALSE(has_han(en.at("scenes")[1].at("video_description").get<std::string>()));

  // Empty lists (no identification yet): the part's own names, and placeholders for the rest.
  const Json bare = reply("scene_breakdown_cn_ref2v", storyboard_prompt("x_part01.txt", "沈月：走吧。\n雨停了。",
                                                                        Json::array(), Json::array(), Json::array()))
                        .at("chapters")
                        .at(0)
                        .at("scenes");
  // With empty lists the names come from the part itself: 沈月 is known from her own line and is
  // also put into the narrated shot after it, which names no one.
  EXPECT_EQ(bare[0].at("characters"), Json::array({"沈月"}));
  EXPECT_EQ(bare[1].at("characters"), Json::array({"沈月"}));
  EXPECT_EQ(bare[1].at("sets"), Json::array({"主场景"}));
  EXPECT_EQ(bare[0].at("props"), Json::array({"随身物品"}));

  // A storyboard message without the part's text, and another code, keep the echo.
  EXPECT_EQ(chat("scene_breakdown_cn_ref2v", "重新输出分镜").at("resultData"),
            "[scene_breakdown_cn_ref2v] 重新输出分镜");
  // The code must match as a whole. This one merely begins with a known storyboard code, and even
  // a complete prompt gets the echo.
  EXPECT_EQ(chat("scene_breakdown_cn_ref2v_opt", prompt).at("resultData"), "[scene_breakdown_cn_ref2v_opt] " + prompt);
}

TEST_F(PipelineDefaultsTest, SubtitleCorrectionPutsTheCuesIntoTheTargetShotsInOrder) {
  // Three shots against the two cues used below, so the last one shows what happens when the
  // subtitles run out.
  const Json target{
      {"chapters",
       Json::array(
           {Json{{"chapter_number", 2},
                 {"scenes", Json::array({Json{{"scene_number", "EP02_SC01"}, {"voice_content", "旧台词一"}},
                                         Json{{"scene_number", "EP02_SC02"}, {"voice_content", "旧台词二"}},
                                         Json{{"scene_number", "EP02_SC03"}, {"voice_content", "旧台词三"}}})}}})}};
  auto prompt = [&](const std::string& srt) {
    // The prompt holds two JSON blocks, a source file with no scenes and the target, and the
    // answer must be built from the target. The doubled braces are fmt's way to write a literal
    // brace.
    return fmt::format(
        "【目标分镜分片】\npart02（对应 EP02）\n\n【SRT 字幕文件】\nep02.srt\n\n【SRT 字幕内容】\n```srt\n{}\n```\n\n"
        "【原片分镜文件集合】\n\n【文件】redraw/source_shot/source_shot_a.json\n```json\n{{\"scenes\": []}}\n```\n\n"
        "【目标分镜文件】\nvoice_scenes_out_part02.json\n\n【目标分镜 JSON】\n```json\n{}\n```",
        srt, target.dump(2));
  };
  const std::string srt =
      "1\n00:00:00,000 --> 00:00:01,500\n雨停了，\n我们走吧！\n\n2\n00:00:01,500 --> 00:00:03,000\n别回头。";
  for (const char* code : {"srt_target_storyboard_cn", "srt_target_storyboard_en"}) {
    SCOPED_TRACE(code);
    const Json shots = reply(code, prompt(srt)).at("chapters").at(0).at("scenes");
    ASSERT_EQ(shots.size(), 3u);
    // A cue of two lines becomes one line of speech. The Chinese code joins them directly and the
    // English one with a space, which stays visible here after the full-width comma.
    EXPECT_EQ(shots[0].at("voice_content"),
              std::string_view(code).ends_with("_en") ? "雨停了， 我们走吧！" : "雨停了，我们走吧！");
    EXPECT_EQ(shots[1].at("voice_content"), "别回头。");
    // No cue is left for the third shot, so it keeps its old line and its id instead of being
    // emptied or dropped.
    EXPECT_EQ(shots[2].at("voice_content"), "旧台词三");
    EXPECT_EQ(shots[2].at("scene_number"), "EP02_SC03");
  }
  // SRT text without a timing line corrects nothing: the echo.
  const std::string none = prompt("没有字幕");
  EXPECT_EQ(chat("srt_target_storyboard_cn", none).at("resultData"), "[srt_target_storyboard_cn] " + none);
}

TEST_F(PipelineDefaultsTest, ScriptedRulesStillAnswerFirst) {
  // Each of the two rules is good for one task. They take the place of the built-in answers while
  // they last, and need not be removed before the defaults are tried again.
  control("rules",
          Json::array({Json{{"taskCode", "set_design"}, {"times", 1}, {"result", {{"text", "抱歉，无法识别。"}}}},
                       Json{{"taskCode", "scene_breakdown_cn_ref2v"},
                            {"times", 1},
                            {"reads", 0},
                            {"status", "FAILED"},
                            {"errorMessage", "分镜服务繁忙"}}}));
  // The reply is plain text without a fence, so it is read with chat; reply would record a failure
  // while looking for the fenced block.
  EXPECT_EQ(chat("set_design", kScript).at("resultData"), "抱歉，无法识别。");
  const Json failed = chat("scene_breakdown_cn_ref2v",
                           storyboard_prompt("a_part01.txt", kScript, Json::array(), Json::array(), Json::array()));
  EXPECT_EQ(failed.at("status"), "FAILED");
  EXPECT_FALSE(failed.contains("resultData"));
  // Once the rules ran out, the defaults answer.
  EXPECT_EQ(names_of(reply("set_design", kScript).at("sets")), (std::vector<std::string>{"雨巷", "旧码头"}));
}

}  // namespace
}  // namespace quorvel::testing
