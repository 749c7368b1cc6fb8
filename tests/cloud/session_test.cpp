/*
 * Checks how a sign-in is kept in one JSON file and which regions an edition accepts. Tests either
 * store a session, which normalises it, or write the file's raw text to reach other states, then
 * compare the loaded state, the file's presence and the account named for crash reports. Loading,
 * discarding and a region mismatch can delete the file, so the loops over such cases set it up
 * anew each time. The last tests cover token expiry and account ids without a file.
 */
#include "cloud/session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cloud/cloud_commands.hpp"
#include "cloud_fixture.hpp"

namespace quorvel::testing {
namespace {

using cloud::QuorVelAuthState;

class CloudSessionTest : public CloudTest {
 protected:
  // Bypasses the region check and id normalising of a real store, so tests can put foreign, legacy
  // or malformed records on disk.
  void write_file(const std::string& text) { write_text(auth_file(), text); }
  Json get_state() { return cloud::quorvel_auth_get_state(*cloud_).value(); }
};

TEST_F(CloudSessionTest, NoFileIsSignedOut) {
  EXPECT_EQ(get_state(), (Json{{"token", nullptr}, {"userInfo", nullptr}}));
  EXPECT_EQ(get_state().dump(), R"({"token":null,"userInfo":null})");
  EXPECT_EQ(cloud::quorvel_auth_validate_token(*cloud_).value(), Json(false));
}

TEST_F(CloudSessionTest, StartupNamesTheStoredAccount) {
  cloud::load_session_at_startup(*cloud_);
  // The outer optional is filled and the inner one empty: startup did report an account, namely
  // none.
  EXPECT_EQ(last_crash_user(), std::optional<std::optional<Json>>(std::optional<Json>{}));
  write_file(R"({"token":"tok.a.b","userInfo":{"username":"demo","region":"CN","token":"tok.a.b"}})");
  cloud::load_session_at_startup(*cloud_);
  // The record's own copy of the token is left out of the account named for crash reports.
  EXPECT_EQ(last_crash_user(), std::optional<std::optional<Json>>(Json{{"username", "demo"}, {"region", "CN"}}));
  EXPECT_EQ(cloud::quorvel_get_base_url(*cloud_).value(), Json(server_.base_url()));
}

TEST_F(CloudSessionTest, StoredFileIsOwnerOnlyPrettyAndNormalised) {
  // Ids become text only where they are whole and not negative: 123 turns into "123" and " 42 "
  // loses its spaces, while -5 and 1.5 stay as they are. The token keeps its padding.
  store({" tok.a.b ", Json{{"memberId", 123}, {"id", " 42 "}, {"userId", -5}, {"user_id", 1.5}, {"region", "CN"}}});
  struct stat st {};
  ASSERT_EQ(::stat(auth_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_text(auth_file()),
            "{\n  \"token\": \" tok.a.b \",\n  \"userInfo\": {\n    \"memberId\": \"123\",\n    \"id\": \"42\",\n"
            "    \"userId\": -5,\n    \"user_id\": 1.5,\n    \"region\": \"CN\"\n  }\n}");
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(auth_file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
  auto state = cloud_->session.load_auth_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->token, " tok.a.b ");
}

TEST_F(CloudSessionTest, LoadAppliesTheRegionRules) {
  struct Case {
    const char* name;
    Json user_info;
    bool kept;
    bool file_remains;
  };
  // kept says whether a token comes back, file_remains whether the file survives. CN passes in any
  // case and with padding. A region that is present but something else, whatever its type, deletes
  // the file. A record with no region key is not used either, yet its file stays.
  const Case cases[] = {
      {"cn", Json{{"region", "cn"}}, true, true},
      {"padded", Json{{"region", " Cn "}}, true, true},
      {"en", Json{{"region", "EN"}}, false, false},
      {"us", Json{{"region", "US"}}, false, false},
      {"empty", Json{{"region", ""}}, false, false},
      {"number", Json{{"region", 7}}, false, false},
      {"null", Json{{"region", nullptr}}, false, false},
      {"legacy without region", Json{{"username", "x"}}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(Json{{"token", "tok.a.b"}, {"userInfo", c.user_info}}.dump());
    auto state = cloud_->session.load_auth_state();
    ASSERT_TRUE(state) << state.error().display_text();
    EXPECT_EQ(state->token.has_value(), c.kept);
    EXPECT_EQ(std::filesystem::exists(auth_file()), c.file_remains);
  }
  // A missing account record discards; a blank token leaves the file alone.
  write_file(R"({"token":"tok.a.b"})");
  EXPECT_EQ(cloud_->session.load_auth_state().value(), QuorVelAuthState{});
  EXPECT_FALSE(std::filesystem::exists(auth_file()));
  // The blank token decides first: the EN region, which would otherwise delete the file, is not
  // acted on.
  write_file(R"({"token":"  ","userInfo":{"region":"EN"}})");
  EXPECT_EQ(cloud_->session.load_auth_state().value(), QuorVelAuthState{});
  EXPECT_TRUE(std::filesystem::exists(auth_file()));
}

TEST_F(CloudSessionTest, LegacyRecordPassesTheStoredCheckOnly) {
  const cloud::Edition cn{"CN", "cn"};
  const Json legacy{{"username", "x"}};
  // This split explains the legacy row above: the stored check lets the record pass, so its file
  // is not deleted, but validated_auth_state still answers signed out. The exception holds for the
  // CN edition and not for EN.
  EXPECT_TRUE(cloud::is_legacy_session_without_region(cn, legacy));
  EXPECT_TRUE(cloud::check_stored_account_region(cn, legacy));
  EXPECT_FALSE(cloud::check_account_region(cn, legacy));
  EXPECT_EQ(cloud_->session.validated_auth_state({"t", legacy}), QuorVelAuthState{});
  EXPECT_FALSE(cloud::is_legacy_session_without_region(cloud::Edition{"EN", "global"}, legacy));
}

TEST_F(CloudSessionTest, RegionErrorsInBothLanguages) {
  struct Case {
    cloud::Edition edition;
    Json record;
    std::optional<std::string> explicit_region;
    std::string_view key;
    const char* zh;
    const char* en;
  };
  // A region passed explicitly outranks the record's: US fails although the record says CN. The XX
  // row shows that an invalid edition fails even with a good record.
  const Case cases[] = {
      {{"CN", "cn"},
       Json::object(),
       std::nullopt,
       "auth.missing_account_region",
       "登录响应缺少账号区域信息。",
       "The login response does not include the account region."},
      {{"XX", "cn"},
       Json{{"region", "CN"}},
       std::nullopt,
       "auth.invalid_distribution_region",
       "客户端发行区域配置无效。",
       "The app distribution region is invalid."},
      {{"CN", "cn"},
       Json{{"region", "CN"}},
       "US",
       "auth.unknown_account_region",
       "无法确认账号所属区域，请联系支持。",
       "The account region could not be determined. Contact support."},
      {{"CN", "cn"},
       Json{{"region", "CN"}},
       "en",
       "auth.distribution_mismatch",
       "该账号属于海外版，请下载安装 QuorVel Global。",
       "This account belongs to the China edition. Please install QuorVel Studio."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    override_ui_language_for_testing(false);
    auto zh = cloud::check_account_region(c.edition, c.record, c.explicit_region);
    ASSERT_FALSE(zh);
    EXPECT_EQ(zh.error().key(), c.key);
    EXPECT_EQ(zh.error().user_message(), c.zh);
    override_ui_language_for_testing(true);
    EXPECT_EQ(cloud::check_account_region(c.edition, c.record, c.explicit_region).error().user_message(), c.en);
  }
  // A blank explicit region falls back to the record's.
  EXPECT_TRUE(cloud::check_account_region({"CN", "cn"}, Json{{"region", "cn"}}, std::string(" ")));
}

TEST_F(CloudSessionTest, DiscardKeepsASessionStoredMeanwhile) {
  store(cn_session("tok.B.b"));
  // The file is deleted only if it still holds the given token. A sign-in that replaced it in the
  // meantime survives and is returned, and the crash account follows it.
  auto remaining = cloud_->session.discard_auth_session("tok.A.a");
  ASSERT_TRUE(remaining);
  EXPECT_EQ(remaining->token, "tok.B.b");
  EXPECT_TRUE(std::filesystem::exists(auth_file()));
  EXPECT_EQ(last_crash_user(), std::optional<std::optional<Json>>(cn_session("x").userInfo));

  // An unusable stored session is kept on disk but reported as nothing.
  write_file(R"({"token":"tok.B.b","userInfo":{"region":"EN"}})");
  EXPECT_EQ(cloud_->session.discard_auth_session("tok.A.a").value(), QuorVelAuthState{});
  EXPECT_TRUE(std::filesystem::exists(auth_file()));

  // Tokens are compared after trimming, so the padded one on disk counts as the same and its file
  // goes.
  write_file(R"({"token":" tok.A.a ","userInfo":{"region":"CN"}})");
  EXPECT_EQ(cloud_->session.discard_auth_session("tok.A.a").value(), QuorVelAuthState{});
  EXPECT_FALSE(std::filesystem::exists(auth_file()));
  EXPECT_EQ(last_crash_user(), std::optional<std::optional<Json>>(std::optional<Json>{}));
}

TEST_F(CloudSessionTest, RegionMismatchBodies) {
  struct Case {
    const char* body;
    bool ends;
  };
  // EN and CN both end the session, so it does not matter that CN is the stored region. An unknown
  // region such as JP, or a body without a readable currentRegion, leaves the session stored.
  const Case cases[] = {
      {R"({"data":{"currentRegion":" en "}})", true},
      {R"({"data":{"currentRegion":"CN"}})", true},
      {R"({"data":{"currentRegion":"JP"}})", false},
      {R"({"data":{}})", false},
      {R"({"data":"x"})", false},
      {"RegionMismatch", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    store(cn_session("tok.a.b"));
    EXPECT_EQ(cloud_->session.discard_session_on_region_mismatch(c.body, "tok.a.b"), c.ends);
    EXPECT_EQ(std::filesystem::exists(auth_file()), !c.ends);
  }
}

TEST_F(CloudSessionTest, UnreadableFileFailsAndLogoutStillDeletesIt) {
  write_file(R"({"token":5})");
  auto state = cloud::quorvel_auth_get_state(*cloud_);
  // A number where the token belongs is an error, not a signed-out state, and validating then
  // fails as well instead of answering false.
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find("invalid type: integer `5`, expected a string"), std::string::npos) << state.error();
  EXPECT_FALSE(cloud::quorvel_auth_validate_token(*cloud_));
  // Duplicate keys are refused rather than letting the last one win. Logout deletes the file
  // without needing to parse it.
  write_file(R"({"token":"a","token":"b"})");
  EXPECT_FALSE(cloud_->session.read_auth_file());
  EXPECT_EQ(cloud::quorvel_auth_logout(*cloud_).value(), Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(auth_file()));
  // Logging out with nothing stored succeeds too.
  EXPECT_EQ(cloud::quorvel_auth_logout(*cloud_).value(), Json(nullptr));
}

// Only "no such entry" is signed out: a stored sign-in whose status cannot be read is there, and
// reading it fails naming it rather than answering a sign-in that a later one writes over.
TEST_F(CloudSessionTest, OnlyNoSuchFileIsSignedOut) {
  const auto other = auth_file().parent_path() / "loop-b";
  // The directory must exist before links can be made in it. The two links point at each other, so
  // resolving either fails with a loop error instead of no such entry.
  std::filesystem::create_directories(auth_file().parent_path());
  std::filesystem::create_symlink(other, auth_file());
  std::filesystem::create_symlink(auth_file(), other);
  auto read = cloud_->session.read_auth_file();
  ASSERT_FALSE(read);
  const auto* io = read.error().as<CoreError::Io>();
  ASSERT_NE(io, nullptr) << read.error().display_text();
  EXPECT_EQ(io->path, auth_file().string());
  EXPECT_EQ(io->source, std::errc::too_many_symbolic_link_levels);
  auto state = cloud::quorvel_auth_get_state(*cloud_);
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find(auth_file().string()), std::string::npos) << state.error();
  // A link that leads nowhere is no file: signed out.
  std::filesystem::remove(other);
  EXPECT_EQ(get_state(), (Json{{"token", nullptr}, {"userInfo", nullptr}}));
}

TEST_F(CloudSessionTest, WriteFailuresKeepThePreviousFile) {
  store(cn_session("tok.a.b"));
  // A session of the other region is refused before anything is written.
  EXPECT_EQ(cloud_->session.store_login_state({"tok.c.d", Json{{"region", "EN"}}}).error().key(),
            "auth.distribution_mismatch");
  EXPECT_EQ(cloud_->session.read_auth_file().value().token, "tok.a.b");
  // A directory where the file should be: the write fails and so does the deletion.
  std::filesystem::remove(auth_file());
  // A directory that is not empty can be neither replaced by a renamed file nor removed by a plain
  // delete, hence the child.
  std::filesystem::create_directories(auth_file() / "child");
  EXPECT_TRUE(cloud_->session.store_login_state(cn_session("tok.c.d")).error().is<CoreError::Io>());
  EXPECT_FALSE(cloud::quorvel_auth_logout(*cloud_));
}

TEST(CloudTokenExpiry, ReadsExpWithoutTheSignature) {
  // A fixed present makes the cases around it exact: an exp equal to now is expired, one second
  // more is not.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  auto jwt = [](const std::string& payload_json) { return "h." + quorvel::testing::base64url(payload_json) + ".s"; };
  struct Case {
    std::optional<std::string> token;
    bool unexpired;
  };
  // Three parts separated by dots are required, though they may be empty. After that a token
  // counts as expired only when a readable exp says so: -1 and 1.5 are not read as times and pass,
  // while text such as "+1800000000" is read as a number.
  const Case cases[] = {
      {std::nullopt, false},
      {" ", false},
      {"a.b", false},
      {"a.b.c.d", false},
      {jwt(R"({"exp":1700000000})"), false},
      {jwt(R"({"exp":1700000001})"), true},
      {jwt(R"({"exp":1699999999})"), false},
      {jwt(R"({"exp":"+1800000000"})"), true},
      {jwt(R"({"exp":"1600000000"})"), false},
      {jwt(R"({"exp":-1})"), true},
      {jwt(R"({"exp":1.5})"), true},
      {jwt(R"({"sub":"x"})"), true},
      {jwt("[1]"), true},
      {"h.not*base64.s", true},
      {"h.eyJleHAiOjF9==.s", true},
      {"h.bm90IGpzb24.s", true},
      {"..", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.value_or("<none>"));
    EXPECT_EQ(cloud::is_token_unexpired(c.token, now), c.unexpired);
  }
}

TEST(CloudAccountIds, NormaliseAndExtract) {
  EXPECT_EQ(cloud::normalize_user_info_ids(Json{{"memberId", 123}, {"id", " 42 "}, {"userId", -5}, {"user_id", true}}),
            (Json{{"memberId", "123"}, {"id", "42"}, {"userId", -5}, {"user_id", true}}));
  EXPECT_EQ(cloud::normalize_user_info_ids(Json::array({1})), Json::array({1}));
  // "abc" is no id, so the search moves on from memberId to member_id and turns 77 into text.
  EXPECT_EQ(cloud::extract_member_id(Json{{"memberId", "abc"}, {"member_id", 77}}), "77");
  // The text is trimmed but not converted to a number, so leading zeros stay.
  EXPECT_EQ(cloud::extract_member_id(Json{{"id", " 0012 "}}), "0012");
  EXPECT_EQ(cloud::extract_member_id(Json{{"memberId", -1}, {"userId", ""}}), std::nullopt);
  EXPECT_EQ(cloud::extract_member_id(Json::array({1})), std::nullopt);
}

}  // namespace
}  // namespace quorvel::testing
