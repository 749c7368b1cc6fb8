// The fake task API's rules by the inputs a task sends, over real HTTP: matching any text or
// address of the inputs, uploads that keep their names, JSON results that carry generated media,
// speech that states its length, face photos, the member's voice library, the reference-image
// model groups, and the faults a flow meets.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.hpp"
#include "fake_cloud/lavfi_media.hpp"
#include "fake_cloud/task_api.hpp"

namespace quorvel::testing {
namespace {

// A chat message as the client sends it: the Base64 of its UTF-8 text.
std::string chat_message(const std::string& text) {
  // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock writes a
  // closing NUL after them, hence the extra 1. A text of 4 bytes needs 4 * 2 + 1 = 9.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // The returned length leaves out the NUL, so this cuts it off: 9 becomes 8, and an empty text
  // gives an empty string.
  out.resize(static_cast<std::size_t>(size));
  return out;
}

bool is_jpeg(const std::string& bytes) { return bytes.size() > 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF"; }

// Seconds of sound in a mono 16-bit 24 kHz WAV, from its "data" chunk.
double wav_seconds(const std::string& bytes) {
  // The chunk is searched for, not read at a fixed offset, because a WAV may carry other chunks
  // before its sound.
  const auto at = bytes.find("data");
  // The 4-byte name and the 4-byte size must both fit before they are read. The -1 fails every
  // length check made here, so a broken file can't pass as a short one.
  if (at == std::string::npos || at + 8 > bytes.size()) return -1;
  std::uint32_t size = 0;
  // The size is little-endian, so the loop starts at its highest byte. The cast to unsigned char
  // keeps bytes from 0x80 up from being sign-extended over the others.
  for (int i = 3; i >= 0; --i)
    size = (size << 8) | static_cast<unsigned char>(bytes[at + 4 + static_cast<std::size_t>(i)]);
  // One second is 24000 samples of 2 bytes, so 72000 bytes give 1.5. Another sample rate or
  // channel count would give a wrong length.
  return size / (24000.0 * 2);
}

// GoogleTest builds a new fixture for each test, so the rules and faults one test posts are gone
// in the next. The helpers talk to the service over HTTP only and unwrap the "data" member of its
// JSON answers.
class TaskApiRulesTest : public ::testing::Test {
 protected:
  TaskApiRulesTest() : api_(cloud_, {find_ffmpeg()}), client_(cloud_.base_url()) {
    // The account comes first in the body because auth() needs its token for task requests and
    // uploads.
    cloud_.install_default_account();
    cloud_.install_default_member_data();
    client_.set_read_timeout(20, 0);
  }

  // Reads the token at each call. submit, status and upload send it; control, fetch and
  // config_items go without.
  httplib::Headers auth() const { return {{"Authorization", "Bearer " + cloud_.account_token()}}; }

  // Takes one object or a list of them, as the "rules" route is given both. It returns void
  // because the ASSERT macros need that; a failed one leaves only this helper, and the test goes
  // on.
  void control(const std::string& route, const Json& body) {
    auto res = client_.Post("/__fake/" + route, body.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }
  // Sends the inputs as they are and returns the new task's record, whose "taskNo" the status and
  // control routes take. Without files the body holds an explicit null.
  Json submit(const std::string& task_code, const Json& input_params, const Json& files = nullptr) {
    const Json body{{"projectCode", "P1"}, {"taskCode", task_code}, {"files", files}, {"inputParams", input_params}};
    auto res = client_.Post("/member/task/submit", auth(), body.dump(), "application/json");
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body).at("data");
  }
  Json status(const std::string& task_no) {
    auto res = client_.Get("/member/task/status/" + task_no, auth());
    EXPECT_TRUE(res);
    return Json::parse(res->body).at("data");
  }
  // Submits and reads the status until the task ends (bounded).
  Json run(const std::string& task_code, const Json& input_params, const Json& files = nullptr) {
    const std::string task_no = submit(task_code, input_params, files).at("taskNo");
    // There is no pause between reads, so a task has to end within 20 of them. A task on hold
    // would use them all up; such a test calls submit and status itself.
    for (int i = 0; i < 20; ++i) {
      Json record = status(task_no);
      // Anything but RUNNING counts as the end, so failed tasks come back too and the caller must
      // check the status.
      if (record.at("status") != "RUNNING") return record;
    }
    ADD_FAILURE() << "task " << task_no << " never ended";
    // This is a null value: a caller's at("status") on it throws, which ends the test after the
    // failure above.
    return {};
  }
  // Downloads a result by its full address. The address must start with this service's base, which
  // is cut off because the client is already bound to that host and wants only the path.
  std::string fetch(const std::string& url) {
    const std::string base = cloud_.base_url();
    EXPECT_EQ(url.rfind(base, 0), 0u) << url;
    auto res = client_.Get(url.substr(base.size()));
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << url;
    return res ? res->body : std::string();
  }
  // Posts the bytes as the form field "file", declared as image/png whatever they hold. The path
  // in the query turns up again in the address of the stored file.
  Json upload(const std::string& file_name, const std::string& bytes = "\x89PNG bytes") {
    httplib::MultipartFormDataItems items = {{"file", bytes, file_name, "image/png"}};
    auto res = client_.Post("/member/task/upload?path=assets/props", auth(), items);
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body).at("data");
  }
  // The arguments go into the query unescaped, so pass only values that need no escaping, such as
  // "zh-CN".
  Json config_items(const std::string& language, const std::string& group) {
    auto res = client_.Get(fmt::format("/client/config-items?region=CN&language={}&group={}", language, group));
    EXPECT_TRUE(res);
    return Json::parse(res->body).at("data");
  }

  // The order of these fields matters: the API adds its routes to the cloud and the client needs
  // its base URL, so the cloud must be built first. Destruction runs the other way, and the cloud
  // goes last.
  FakeCloud cloud_;
  TaskApi api_;
  httplib::Client client_;
};

TEST_F(TaskApiRulesTest, InputRulesMatchAnyTextOrAddressTheTaskSends) {
  const std::string frame = cloud_.base_url() + "/files/uploads/s2v/3-EP01_SC02_first_frame.jpg";
  // The first rule asks for a task code and a text together, the other three for a text alone.
  // Each result is distinct, so the result data tells which rule answered.
  control("rules", Json::array({
                       Json{{"taskCode", "scene_breakdown_commentary_ref_mode"},
                            {"input", "【第2部分】"},
                            {"result", {{"text", "```json\n{\"chapters\":[]}\n```"}}}},
                       Json{{"input", "EP01_SC02_first_frame"}, {"result", {{"json", {{"matched", "frame"}}}}}},
                       Json{{"input", "prop_a_b.png"}, {"result", {{"json", {{"matched", "prop"}}}}}},
                       Json{{"input", "雨夜"}, {"result", {{"json", {{"matched", "nested"}}}}}},
                   }));
  struct Case {
    const char* name;
    std::string task_code;
    Json inputs;
    Json files;
    // A "text" result comes back as a string, code fence included, and a "json" result as an
    // object, so this field holds either.
    Json expected;  // the result data
  };
  // In the second case the label is there but the task code differs, and no other rule's text
  // occurs, so the default echo answers: the task code in brackets, then the decoded message. In
  // the nested case "雨夜" is found as part of "雨夜街头", the second line of the first scene.
  const Case cases[] = {
      {"the part label inside the decoded message",
       "scene_breakdown_commentary_ref_mode",
       {{"type", "chat"}, {"userMessage", chat_message("请拆分【第2部分】的剧本")}},
       nullptr,
       "```json\n{\"chapters\":[]}\n```"},
      {"the label with another task code falls to the next rules and the echo",
       "character_design",
       {{"type", "chat"}, {"userMessage", chat_message("【第2部分】")}},
       nullptr,
       "[character_design] 【第2部分】"},
      {"a file address in a field",
       "s2v_face_rec_and_match",
       {{"type", "face_detect"}, {"imageFile", frame}},
       nullptr,
       {{"matched", "frame"}}},
      {"an address in a list",
       "nanobanana_image",
       {{"type", "nano_image"}, {"imageUrls", {"http://x/1-role.png", "http://x/2-prop_a_b.png"}}},
       nullptr,
       {{"matched", "prop"}}},
      {"an address among the files",
       "nanobanana_image",
       {{"type", "nano_image"}},
       {"http://x/2-prop_a_b.png"},
       {{"matched", "prop"}}},
      {"text deep inside objects and lists",
       "script",
       {{"scenes", {{{"id", 1}, {"lines", {"晴天", "雨夜街头"}}}}}},
       nullptr,
       {{"matched", "nested"}}},
      {"no text of the task holds it",
       "script",
       {{"scenes", {{{"lines", {"晴天"}}}}}, {"count", 2}},
       nullptr,
       Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json record = run(c.task_code, c.inputs, c.files);
    ASSERT_EQ(record.at("status"), "SUCCESS") << record.dump();
    EXPECT_EQ(record.at("resultData"), c.expected);
  }
}

TEST_F(TaskApiRulesTest, UploadsKeepTheirFileNamesSoARuleCanPickAnUpload) {
  struct Case {
    std::string name, stored, url_tail;
  };
  // In the last name one underscore stands for "../", one for the space and one for "?". The tails
  // start at the hyphen, so the checks don't depend on what the service puts before the name.
  // Characters outside ASCII are percent-encoded in the address but not in "fileName".
  const Case cases[] = {
      {"prop_a_b.png", "prop_a_b.png", "-prop_a_b.png"},
      {"角色 A.png", "角色_A.png", "-%E8%A7%92%E8%89%B2_A.png"},
      {"../x y?.png", "_x_y_.png", "-_x_y_.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content is made from the name, so a download that returned another upload's bytes would
    // fail.
    const Json data = upload(c.name, "bytes of " + c.name);
    EXPECT_EQ(data.at("fileName"), c.stored);
    const std::string url = data.at("url");
    EXPECT_TRUE(url.ends_with(c.url_tail)) << url;
    EXPECT_NE(url.find("/files/uploads/assets/props/"), std::string::npos) << url;
    EXPECT_EQ(fetch(url), "bytes of " + c.name);
  }
  // A long name keeps its end, cut where a character begins.
  std::string long_text = "xxxxxxxxxx";
  // This makes 10 + 30 * 3 = 100 bytes, 104 with ".png". Keeping exactly the last 80 would leave
  // 76 bytes of text, which is 25 characters and one stray byte, so a plain byte cut would split a
  // character.
  for (int i = 0; i < 30; ++i) long_text += "长";
  const Json long_name = upload(long_text + ".png");
  const std::string kept = long_name.at("fileName");
  EXPECT_LE(kept.size(), 80u);
  EXPECT_TRUE(kept.ends_with("长.png")) << kept;
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them. The
  // first byte of "长" is 0xE9, which gives 0xC0 and passes.
  EXPECT_NE(static_cast<unsigned char>(kept.front()) & 0xC0u, 0x80u) << kept;
  fetch(long_name.at("url"));

  // The rule knows the reference by the name it was uploaded with.
  const std::string role = upload("角色 A.png").at("url");
  // The rule names the stored form, with an underscore for the space, while the address sent below
  // has the Chinese part percent-encoded. A plain search in that address would not find it.
  control("rules", {{"type", "nano_image"},
                    {"input", "角色_A.png"},
                    {"status", "FAILED"},
                    {"reads", 0},
                    {"errorMessage", "参考图审核未通过"}});
  const Json record = run("nanobanana_image", {{"type", "nano_image"}, {"imageUrls", {role}}});
  EXPECT_EQ(record.at("status"), "FAILED");
  EXPECT_EQ(record.at("errorMessage"), "参考图审核未通过");
}

TEST_F(TaskApiRulesTest, JsonResultsCarryTheAddressesOfGeneratedMedia) {
  // The three rules cover placeholders inside a result object, inside a JSON file the task links
  // to, and one with a media kind that can't be made.
  control("rules", Json::parse(R"([
    {"input": "EP01_SC01", "result": {"json": {
      "detail": [
        {"imageUrl": {"$media": {"media": "image", "format": "jpeg", "width": 64, "height": 80}},
         "sessionId": "sess-1", "faceId": "face-a"},
        {"faceUrl": {"$media": {"media": "image", "width": 32, "height": 32}}}
      ],
      "totalCount": 2,
      "clip": {"$media": {"media": "video", "durationSeconds": 1}},
      "voice": {"$media": {"media": "audio", "durationSeconds": 1.5}},
      "note": {"$media": "left as it is", "other": 1}}}},
    {"input": "EP09", "result": {"jsonFile": {"poster": {"$media": {"media": "image", "format": "jpeg"}}}}},
    {"input": "EP99", "result": {"json": {"x": {"$media": {"media": "hologram"}}}}}
  ])"));

  const Json record = run("s2v_face_rec_and_match", {{"type", "face_detect"}, {"imageFile", "EP01_SC01.jpg"}});
  ASSERT_EQ(record.at("status"), "SUCCESS") << record.dump();
  const Json& data = record.at("resultData");
  EXPECT_TRUE(is_jpeg(fetch(data.at("detail")[0].at("imageUrl"))));
  EXPECT_EQ(data.at("detail")[0].at("sessionId"), "sess-1");
  EXPECT_EQ(data.at("detail")[0].at("faceId"), "face-a");
  // A PNG starts with the byte 0x89 and then the letters "PNG", hence offset 1. The placeholder
  // named no format, so this also fixes PNG as the default for images.
  EXPECT_EQ(fetch(data.at("detail")[1].at("faceUrl")).substr(1, 3), "PNG");
  EXPECT_EQ(data.at("totalCount"), 2);
  // An MP4 opens with a 4-byte box size followed by the box type "ftyp".
  EXPECT_EQ(fetch(data.at("clip")).substr(4, 4), "ftyp");
  EXPECT_NEAR(wav_seconds(fetch(data.at("voice"))), 1.5, 0.01);
  // Only an object that is nothing but a placeholder is one.
  EXPECT_EQ(data.at("note"), (Json{{"$media", "left as it is"}, {"other", 1}}));

  // A "jsonFile" result takes two downloads: "resultUrl" leads to the JSON document, and the
  // address in that document leads to the picture.
  const Json stored = run("script", {{"id", "EP09_SC01"}});
  const Json file = Json::parse(fetch(stored.at("resultUrl")));
  EXPECT_TRUE(is_jpeg(fetch(file.at("poster"))));

  // The submission itself is still accepted with 200; the bad placeholder shows up only as a
  // failed task with a message.
  const Json unknown = run("script", {{"id", "EP99_SC01"}});
  EXPECT_EQ(unknown.at("status"), "FAILED");
  EXPECT_NE(unknown.at("errorMessage").get<std::string>().find("fake cloud: "), std::string::npos);
}

TEST_F(TaskApiRulesTest, SpeechStatesItsLengthAndFaceDetectionAnswersFacePhotos) {
  control(
      "rules",
      {{"type", "tts_single_voice"}, {"input", "好的。"}, {"result", {{"media", "audio"}, {"durationSeconds", 1.5}}}});
  struct Case {
    std::string text;
    double seconds;
  };
  // The first text doesn't contain "好的。", so the rule passes it by and the default of 3.2 seconds
  // applies. The second one gets the rule's 1.5.
  for (const Case& c : {Case{"今晚的雨下得很大，我们走吧。", 3.2}, Case{"好的。", 1.5}}) {
    SCOPED_TRACE(c.text);
    const Json record = run("tts_single_voice", {{"type", "tts_single_voice"},
                                                 {"voiceName", "旁白-女-星辰-保留情感"},
                                                 {"text", c.text},
                                                 {"language", "auto"},
                                                 {"speed", 1.3}});
    ASSERT_EQ(record.at("status"), "SUCCESS") << record.dump();
    const Json& data = record.at("resultData");
    // The stated length must be exact, while the sound itself may differ by 0.01 seconds, or 480
    // bytes. The speed of 1.3 sent above changes neither.
    EXPECT_DOUBLE_EQ(data.at("audioInfo").at("duration").get<double>(), c.seconds);
    EXPECT_NEAR(wav_seconds(fetch(data.at("url"))), c.seconds, 0.01);
  }

  const Json faces =
      run("s2v_face_rec_and_match", {{"type", "face_detect"}, {"imageFile", "http://x/f.jpg"}, {"minConfidence", 0.5}});
  ASSERT_EQ(faces.at("status"), "SUCCESS") << faces.dump();
  const Json& detail = faces.at("resultData").at("detail");
  // Stops the test here unless there is exactly one face, because detail[0] below is not
  // bounds-checked.
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(faces.at("resultData").at("totalCount"), 1);
  EXPECT_TRUE(is_jpeg(fetch(detail[0].at("imageUrl"))));
  // Without a face session: the plain lip sync takes it.
  EXPECT_FALSE(detail[0].contains("sessionId"));
  EXPECT_FALSE(detail[0].contains("faceId"));
}

TEST_F(TaskApiRulesTest, VoiceLibraryHasBothRecommendedGroupsAndFailsByFault) {
  // Checks the HTTP status and parses the body in either case, since a failing answer is JSON as
  // well and carries its "msg".
  auto voices = [&](int expected_status) {
    auto res = client_.Get("/member/voice/list?languageCode=zh-CN");
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, expected_status) << res->body;
    return Json::parse(res->body);
  };
  const Json list = voices(200).at("data");
  ASSERT_TRUE(list.is_array());
  std::set<std::string> groups;
  std::vector<std::string> names;
  for (const auto& voice : list) {
    // Either spelling of the key is accepted. An entry with neither gives an empty string, which
    // the search for a nameless voice below relies on.
    groups.insert(voice.value("voice_group", voice.value("voiceGroup", std::string())));
    names.push_back(voice.value("voice_name", voice.value("voiceName", std::string())));
  }
  EXPECT_TRUE(groups.contains("解说类_推荐"));
  EXPECT_TRUE(groups.contains("剧情类_推荐"));
  EXPECT_EQ(names.front(), "旁白-女-星辰-保留情感");
  EXPECT_NE(std::find(names.begin(), names.end(), ""), names.end());  // one without a name
  EXPECT_GT(wav_seconds(fetch(list.front().at("preview_url"))), 0.5);

  // The fault is used up by one request: the next list call gets 503 and the one after it succeeds
  // again.
  control("faults", {{"method", "GET"}, {"path", "/member/voice/list"}, {"status", 503}, {"msg", "音色服务不可用"}});
  EXPECT_EQ(voices(503).at("msg"), "音色服务不可用");
  EXPECT_TRUE(voices(200).at("data").is_array());
}

TEST_F(TaskApiRulesTest, SlowSpeechAndMalformedRepliesComeByRule) {
  // The held speech task stays RUNNING until the control call below ends it. The other rule's text
  // has an unclosed brace, so a client looking for JSON in it finds none.
  control("rules",
          Json::array({Json{{"type", "tts_single_voice"}, {"hold", true}, {"progress", 30}},
                       Json{{"taskCode", "voice_match"}, {"times", 1}, {"result", {{"text", "抱歉，{无法"}}}}}));
  const std::string held = submit("tts_single_voice", {{"type", "tts_single_voice"}, {"text", "慢"}}).at("taskNo");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status(held).at("status"), "RUNNING");
  // Ending the task by hand names no result, so it gets the default speech, again 3.2 seconds
  // although the text is a single character.
  control("tasks/" + held, {{"status", "SUCCESS"}});
  EXPECT_DOUBLE_EQ(status(held).at("resultData").at("audioInfo").at("duration").get<double>(), 3.2);

  const Json reply = run("voice_match", {{"type", "chat"}, {"userMessage", chat_message("角色列表：[]")}});
  EXPECT_EQ(reply.at("resultData"), "抱歉，{无法");
}

TEST_F(TaskApiRulesTest, ReferenceImageGroupsInBothLanguages) {
  // Keeps the order of the items, because the checks below depend on it: front() is the first
  // option of a group.
  auto codes = [](const Json& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.at("code"));
    return out;
  };
  for (const char* language : {"zh-CN", "en-US"}) {
    SCOPED_TRACE(language);
    // Compares the text; == on the bare pointers would compare addresses. The flag only picks the
    // expected title.
    const bool en = std::string_view(language) == "en-US";
    for (const char* group : {"ref_character_image_model_dropdown", "ref_scene_props_image_model_dropdown",
                              "ref_storyboard_image_model_dropdown"}) {
      SCOPED_TRACE(group);
      const Json items = config_items(language, group);
      ASSERT_TRUE(items.is_array());
      EXPECT_EQ(codes(items).front(), "nano_image");
      EXPECT_EQ(items[0].at("group"), group);
    }

    const Json lip = config_items(language, "ref_lip_sync_model_dropdown");
    // The three entries differ in shape on purpose of the checks below: a value that is an object,
    // a value that is a string of JSON, and one without a task code.
    EXPECT_EQ(codes(lip), (std::vector<std::string>{"s2v_standard", "s2v_value_title", "s2v_no_task_code"}));
    EXPECT_EQ(lip[0].at("value").at("service"), "s2v_face");
    EXPECT_EQ(lip[0].at("value").at("taskCode"), "s2v_face_rec_and_match");
    EXPECT_FALSE(lip[1].contains("title"));
    // The value must be taken out as a string and parsed again, as the title exists only inside
    // it.
    EXPECT_EQ(Json::parse(lip[1].at("value").get<std::string>()).at("title"), en ? "Lip sync HD" : "对口型 高清版");
    EXPECT_FALSE(lip[2].at("value").contains("taskCode"));

    const Json clips = config_items(language, "ref_video_clip_model_dropdown");
    // The size is checked first because indexing a constant JSON array past its end is undefined.
    ASSERT_EQ(clips.size(), 1u);
    const Json& value = clips[0].at("value");
    EXPECT_EQ(value.at("default_service"), "wanvideo_i2v");
    const Json& services = value.at("video_gen_services");
    ASSERT_EQ(services.size(), 2u);
    // The two services have different shapes: the first keeps its fields under "value", the second
    // has them at the top level and spells its key "task_code". A reader of this list has to
    // handle both.
    EXPECT_EQ(services[0].at("value").at("service"), "wanvideo_i2v");
    EXPECT_EQ(services[0].at("value").at("supportedSizes"), Json::array({"720P"}));
    EXPECT_EQ(services[1].at("service"), "comfy_i2v");
    EXPECT_EQ(services[1].at("task_code"), "comfyui_image_to_video");
    EXPECT_FALSE(services[1].contains("supportedSizes"));
  }
}

}  // namespace
}  // namespace quorvel::testing
