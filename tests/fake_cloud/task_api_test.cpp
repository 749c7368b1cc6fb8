// The fake task API over real HTTP: the CORS answers a page origin needs, task rules and their
// ends, faults that run out, uploads as the request log shows them, and media results that are
// the same bytes for the same request.
#include "fake_cloud/task_api.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.hpp"
#include "fake_cloud/lavfi_media.hpp"

namespace quorvel::testing {
namespace {

class TaskApiTest : public ::testing::Test {
 protected:
  TaskApiTest() : api_(cloud_, {find_ffmpeg()}), client_(cloud_.base_url()) {
    cloud_.install_default_account();
    cloud_.install_default_member_data();
    client_.set_read_timeout(20, 0);
  }

  httplib::Headers auth() const { return {{"Authorization", "Bearer " + cloud_.account_token()}}; }

  Json control(const std::string& route, const Json& body) {
    auto res = client_.Post("/__fake/" + route, body.dump(), "application/json");
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body);
  }
  Json control_get(const std::string& route) {
    auto res = client_.Get("/__fake/" + route);
    EXPECT_TRUE(res);
    return Json::parse(res->body);
  }

  // Submits and returns the submit answer's data.
  Json submit(const Json& input_params, const std::string& task_code = "script") {
    const Json body{{"projectCode", "P1"}, {"taskCode", task_code}, {"files", nullptr}, {"inputParams", input_params}};
    auto res = client_.Post("/member/task/submit", auth(), body.dump(), "application/json");
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body).at("data");
  }
  Json status(const std::string& task_no) {
    auto res = client_.Get("/member/task/status/" + task_no, auth());
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body).at("data");
  }
  // Reads the status until the task ends (bounded).
  Json final_record(const std::string& task_no) {
    for (int i = 0; i < 20; ++i) {
      Json record = status(task_no);
      if (record.at("status") != "RUNNING") return record;
    }
    ADD_FAILURE() << "task " << task_no << " never ended";
    return {};
  }
  std::string fetch(const std::string& url) {
    const std::string base = cloud_.base_url();
    EXPECT_EQ(url.rfind(base, 0), 0u) << url;
    auto res = client_.Get(url.substr(base.size()));
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    return res->body;
  }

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
      {"http://127.0.0.1:43121", true},  {"http://localhost:5173", true},
      {"quorvel-app://localhost", true}, {"https://evil.example", false},
      {"http://127.0.0.1.evil.example", false}, {"http://localhost:12x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    auto res = client_.Options("/member/task/submit", {{"Origin", c.origin},
                                                       {"Access-Control-Request-Method", "POST"},
                                                       {"Access-Control-Request-Headers", "authorization,content-type"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "GET, POST");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"),
              "Authorization, Content-Type, Accept, Quorvel-Client-Version, X-Region");
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Credentials"));
  }
  // Ordinary answers carry it too, scripted ones and 404s included.
  for (const char* path : {"/client/config-items?region=CN&language=zh-CN&group=g", "/member/center/profile",
                           "/no/such/path"}) {
    auto res = client_.Get(path, {{"Origin", "http://127.0.0.1:43121"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:43121") << path;
  }
  auto control = client_.Get("/__fake/token", {{"Origin", "http://127.0.0.1:43121"}});
  ASSERT_TRUE(control);
  EXPECT_EQ(control->status, 200);
  EXPECT_FALSE(control->has_header("Access-Control-Allow-Origin"));
  auto control_preflight = client_.Options("/__fake/reset", {{"Origin", "http://127.0.0.1:43121"}});
  ASSERT_TRUE(control_preflight);
  EXPECT_EQ(control_preflight->status, 404);
  EXPECT_FALSE(control_preflight->has_header("Access-Control-Allow-Origin"));
}

TEST_F(TaskApiTest, TaskRequestsNeedTheIssuedToken) {
  const Json body{{"projectCode", "P1"}, {"taskCode", "x"}, {"inputParams", Json::object()}};
  for (const httplib::Headers& headers :
       {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer forged"}}}) {
    auto res = client_.Post("/member/task/submit", headers, body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
  }
  // Configuration and result files are read without one.
  auto config = client_.Get("/client/text-contents?region=CN&language=zh-CN&keys=privacy_policy");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->status, 200);
  EXPECT_EQ(control_get("token").at("token"), cloud_.account_token());
}

TEST_F(TaskApiTest, DefaultTaskRunsOneReadThenEndsAndUnknownTasksAre404) {
  const Json submitted = submit({{"type", "chat"}, {"userMessage", "5L2g5aW9"}}, "character_design");  // "你好"
  EXPECT_EQ(submitted.at("status"), "PENDING");
  EXPECT_EQ(submitted.at("executionMode"), "ASYNC");
  const std::string no = submitted.at("taskNo");
  EXPECT_EQ(status(no).at("status"), "RUNNING");
  const Json done = status(no);
  EXPECT_EQ(done.at("status"), "SUCCESS");
  EXPECT_EQ(done.at("resultData"), "[character_design] 你好");
  EXPECT_EQ(control_get("tasks/" + no).at("statusReads"), 2);
  EXPECT_EQ(control_get("tasks/" + no).at("userMessage"), "你好");

  auto unknown = client_.Get("/member/task/status/T99999999", auth());
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(TaskApiTest, RulesFirstMatchWinsForTheirNumberOfTasks) {
  control("rules", Json::array({
                       Json{{"type", "chat"}, {"text", "真人"}, {"times", 1}, {"reads", 0}, {"status", "FAILED"},
                            {"errorMessage", "input image contains real person"}},
                       Json{{"taskCode", "scene_breakdown"}, {"sync", true}, {"result", {{"json", {{"scenes", 3}}}}}},
                       Json{{"taskCode", "never_ends"}, {"never", true}, {"progress", 30}},
                       Json{{"taskCode", "file_result"}, {"reads", 2}, {"result", {{"jsonFile", {{"a", 1}}}}}},
                   }));
  // "真人" in the message: the first rule, once.
  const Json failed = final_record(submit({{"type", "chat"}, {"userMessage", "55yf5Lq6"}}).at("taskNo"));
  EXPECT_EQ(failed.at("status"), "FAILED");
  EXPECT_EQ(failed.at("errorMessage"), "input image contains real person");
  EXPECT_EQ(final_record(submit({{"type", "chat"}, {"userMessage", "55yf5Lq6"}}).at("taskNo")).at("status"), "SUCCESS");

  const Json sync = submit({{"type", "chat"}}, "scene_breakdown");
  EXPECT_EQ(sync.at("executionMode"), "SYNC");
  EXPECT_EQ(sync.at("status"), "SUCCESS");
  EXPECT_EQ(sync.at("resultData"), Json({{"scenes", 3}}));

  const std::string never = submit({}, "never_ends").at("taskNo");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(status(never).at("progress"), 30);
  EXPECT_EQ(status(never).at("status"), "RUNNING");

  const std::string file = submit({}, "file_result").at("taskNo");
  EXPECT_EQ(status(file).at("status"), "RUNNING");
  EXPECT_EQ(status(file).at("status"), "RUNNING");
  const Json ended = status(file);
  EXPECT_EQ(Json::parse(fetch(ended.at("resultUrl"))), Json({{"a", 1}}));

  control("reset", Json::object());
  EXPECT_EQ(final_record(submit({}, "never_ends").at("taskNo")).at("resultData"), Json::object());
}

TEST_F(TaskApiTest, FaultsAnswerForTheirCountThenTheRouteWorks) {
  struct Case {
    Json fault;
    int status;
    std::string body_has;
  };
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
    fault["times"] = 2;
    control("faults", fault);
    const Json body{{"projectCode", "P1"}, {"taskCode", "x"}, {"inputParams", Json::object()}};
    for (int i = 0; i < 2; ++i) {
      auto res = client_.Post("/member/task/submit", auth(), body.dump(), "application/json");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status);
      EXPECT_NE(res->body.find(c.body_has), std::string::npos) << res->body;
      EXPECT_EQ(res->body.find("taskNo"), std::string::npos);
    }
    EXPECT_TRUE(submit({}).contains("taskNo"));
  }
  control("faults", {{"path", "/member/task/status/*"}, {"delayMs", 300}});
  const std::string no = submit({}).at("taskNo");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(status(no).at("status"), "RUNNING");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(TaskApiTest, UploadsAreServedBackAndLoggedWithTheirDigest) {
  const std::string bytes = "\x89PNG fake bytes";
  httplib::MultipartFormDataItems items = {{"file", bytes, "角色 1.png", "image/png"}, {"overwrite", "true", "", ""}};
  auto res = client_.Post("/member/task/upload?path=assets/role", auth(), items);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const std::string url = Json::parse(res->body).at("data").at("url");
  EXPECT_NE(url.find("/files/uploads/assets/role/"), std::string::npos) << url;
  EXPECT_EQ(fetch(url), bytes);

  const Json logged = control_get("requests?path=/member/task/upload");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].at("query").at("path"), "assets/role");
  EXPECT_EQ(logged[0].at("headers").at("authorization"), "Bearer " + cloud_.account_token());
  const Json& part = logged[0].at("parts")[0];
  EXPECT_EQ(part.at("fileName"), "角色 1.png");
  EXPECT_EQ(part.at("size"), bytes.size());
  EXPECT_EQ(part.at("md5").get<std::string>().size(), 32u);
  EXPECT_EQ(logged[0].at("parts")[1].at("value"), "true");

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
  control("replies", {{"method", "GET"},
                      {"path", "/client/config-items"},
                      {"query", {{"group", "special"}}},
                      {"replies", Json::array({Json{{"data", Json::array({Json{{"code", "only"}}})}},
                                               Json{{"status", 500}, {"body", "down"}}})}});
  auto special = [&] { return client_.Get("/client/config-items?region=CN&language=zh-CN&group=special"); };
  EXPECT_EQ(Json::parse(special()->body).at("data")[0].at("code"), "only");
  EXPECT_EQ(special()->status, 500);
  EXPECT_EQ(special()->status, 500);  // the last reply repeats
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
  auto codes = [&](const char* language, const char* group) {
    auto res = client_.Get(fmt::format("/client/config-items?region=CN&language={}&group={}", language, group));
    std::vector<std::string> out;
    const Json body = Json::parse(res->body);
    for (const auto& item : body.at("data")) out.push_back(item.at("code").get<std::string>());
    if (out.empty()) ADD_FAILURE() << res->body;
    return out;
  };
  EXPECT_EQ(codes("zh-CN", "project_type_dropdown"),
            (std::vector<std::string>{"text_to_image", "premium_pipeline", "premium_handdraw", "Redraw Mode", "broken_type"}));
  // The English lists leave out what the merge with the Chinese one brings back.
  EXPECT_EQ(codes("en-US", "project_type_dropdown"),
            (std::vector<std::string>{"text_to_image", "premium_pipeline", "Redraw Mode"}));
  EXPECT_EQ(codes("zh-CN", "project_mode_dropdown"), (std::vector<std::string>{"narration", "story"}));
  EXPECT_EQ(codes("en-US", "script_language_dropdown"), (std::vector<std::string>{"zh_script"}));
  auto ratios = Json::parse(client_.Get("/client/config-items?region=CN&language=zh-CN&group=project_resolution_dropdown")->body)
                    .at("data");
  EXPECT_EQ(ratios[0].at("value"), (Json{{"value", "16:9"}, {"width", 1280}, {"height", 720}}));
  EXPECT_FALSE(ratios[2].at("value").contains("width"));  // a ratio without a size
}

TEST_F(TaskApiTest, MediaResultsAreTheSameBytesForTheSameRequest) {
  if (find_ffmpeg().empty()) GTEST_FAIL() << "ffmpeg is needed";
  const Json image_inputs{{"type", "nano_image"}, {"width", 96}, {"height", 64}, {"prompt", "猫"}};
  const Json first = final_record(submit(image_inputs, "nanobanana_image").at("taskNo"));
  const Json second = final_record(submit(image_inputs, "nanobanana_image").at("taskNo"));
  const std::string png = fetch(first.at("resultData").at("imageUrl"));
  EXPECT_EQ(png, fetch(second.at("resultData").at("imageUrl")));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // IHDR: width and height, big-endian, at bytes 16 and 20.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 96);
  EXPECT_EQ(be32(20), 64);
  const Json other = final_record(submit({{"type", "nano_image"}, {"width", 64}, {"height", 64}}).at("taskNo"));
  EXPECT_NE(fetch(other.at("resultUrl")), png);

  const Json video_inputs{{"type", "comfyui_image_to_video"}, {"width", 160}, {"height", 90}, {"durationSeconds", 1}};
  const Json clip = final_record(submit(video_inputs).at("taskNo"));
  ASSERT_EQ(clip.at("status"), "SUCCESS") << clip.dump();
  const std::string mp4 = fetch(clip.at("resultData").at("videoUrl"));
  EXPECT_EQ(mp4.substr(4, 4), "ftyp");
  EXPECT_EQ(fetch(clip.at("resultData").at("lastFrameUrl")).substr(1, 3), "PNG");
  LavfiMedia again(find_ffmpeg());
  auto remade = again.clip(160, 90, 1, 24);
  ASSERT_TRUE(remade) << remade.error();
  EXPECT_EQ(*remade->video.bytes, mp4);
}

}  // namespace
}  // namespace quorvel::testing
