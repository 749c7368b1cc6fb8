/*
 * Builds the JSON bodies for sign-in and registration, posts them without a token, and takes the
 * stored session through login and refresh. Login sends a body made earlier by one of the
 * validators, checks the token in the reply, normalizes the user record and stores both once the
 * account region is accepted. Refresh starts from the auth file and asks for the profile only when
 * the local checks pass; it then either discards the session or makes an update conditional on the
 * token it began with.
 */
#include "cloud/auth.hpp"

#include "cloud/pipeline.hpp"
#include "cloud/text.hpp"
#include "core/ascii.hpp"
#include "core/try.hpp"

namespace quorvel::cloud {
namespace {

using namespace std::chrono_literals;

// Blank text counts as not given. A form that sends username "  " with a filled email therefore
// still passes the one-of-two check in validate_password_login_request.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

CoreError phone_required() {
  return localized_error("auth.phone_required", "手机号不能为空", "Phone number is required");
}

// The value under `key`, or under `fallback` only when `key` is absent altogether.
const Json* find_with_fallback(const Json& object, const char* key, const char* fallback) {
  // A key that is present wins even when its value is null or of the wrong type: {"expiresIn":
  // null, "expires_in": 3600} yields the null, and the login result then has no expiry. The
  // pointer leads into `object` and is good only while that lives unchanged.
  if (auto it = object.find(key); it != object.end()) return &*it;
  if (auto it = object.find(fallback); it != object.end()) return &*it;
  return nullptr;
}

// A body with a password or an SMS code stays on the service's origin (ApiRequest).
enum class Credentials { None, InBody };

// The reply's data is dropped, so success means only that send_and_read accepted the answer.
VoidResult post_without_session(const ApiClient& api, std::string path, Json body, Credentials credentials) {
  ApiRequest request{
      HttpMethod::Post, std::move(path), std::move(body), std::nullopt, 30s, credentials == Credentials::InBody};
  QV_TRY(send_and_read(api, request));
  return {};
}

}  // namespace

Json login_result_to_json(const QuorVelLoginResult& result) {
  Json json = Json::object();
  json["token"] = result.token;
  json["userInfo"] = result.userInfo;
  // Absent values are written as null, so the four optional keys are present in every result.
  json["memberId"] = result.memberId ? Json(*result.memberId) : Json(nullptr);
  json["expiresIn"] = result.expiresIn ? Json(*result.expiresIn) : Json(nullptr);
  json["region"] = result.region ? Json(*result.region) : Json(nullptr);
  json["uiLanguage"] = result.uiLanguage ? Json(*result.uiLanguage) : Json(nullptr);
  return json;
}

Result<Json> validate_password_login_request(QuorVelPasswordLoginRequest request) {
  auto user = trimmed_or_absent(request.username);
  auto mail = trimmed_or_absent(request.email);
  // Trimming serves only this blank test. The password itself is sent as typed, so "   " is
  // refused while " a b " keeps its outer spaces.
  if (trim_unicode(request.password).empty())
    return std::unexpected(localized_error("auth.password_required", "密码不能为空", "Password is required"));
  // Equality covers two cases at once: neither field given and both given. Past this point exactly
  // one of them is set, which is what lets the else branch below dereference `mail` without a
  // test.
  if (user.has_value() == mail.has_value()) {
    return std::unexpected(localized_error("auth.account_required", "请提供用户名或邮箱",
                                           "Provide either a username or an email address"));
  }
  Json body = Json::object();
  if (user) body["username"] = *user;
  else body["email"] = *mail;
  body["password"] = std::move(request.password);
  return body;
}

Result<Json> validate_phone_login_request(QuorVelPhoneLoginRequest request) {
  // `phone` and `code` are views into the by-value `request`, which lives until the function
  // returns; the body gets its own copies.
  std::string_view phone = trim_unicode(request.phone);
  if (phone.empty()) return std::unexpected(phone_required());
  std::string_view code = trim_unicode(request.smsCode);
  if (code.empty())
    return std::unexpected(
        localized_error("auth.sms_code_required", "短信验证码不能为空", "SMS verification code is required"));
  Json body = Json::object();
  body["phone"] = std::string(phone);
  body["smsCode"] = std::string(code);
  return body;
}

Json phone_register_body(const QuorVelPhoneRegisterInput& input) {
  Json body = Json::object();
  body["subjectType"] = input.subjectType;
  body["username"] = input.username;
  body["phone"] = input.phone;
  body["smsCode"] = input.smsCode;
  body["password"] = input.password;
  // An absent optional field is left out of the body, not sent as null. The other fields go as
  // given, untrimmed and unchecked, so the service judges blank ones.
  if (input.nickname) body["nickname"] = *input.nickname;
  if (input.organizationName) body["organizationName"] = *input.organizationName;
  if (input.teamSize) body["teamSize"] = *input.teamSize;
  return body;
}

Json email_register_body(const QuorVelEmailRegisterInput& input) {
  Json body = Json::object();
  body["email"] = input.email;
  body["password"] = input.password;
  body["appUrl"] = input.appUrl;
  return body;
}

// The body must already be validated, since nothing here looks inside it. Any failure up to the
// region check returns before the session store is written, so a refused login does not replace a
// stored session.
Result<QuorVelLoginResult> perform_login(const ApiClient& api, SessionStore& session, Json body,
                                         std::string_view path) {
  // Both sign-in bodies carry a secret: a password or an SMS code.
  ApiRequest request{HttpMethod::Post,
                     std::string(path),
                     std::move(body),
                     std::nullopt,
                     30s,
                     /*carries_credentials=*/true};
  auto envelope = QV_TRY(send_and_read(api, request));
  if (!envelope.data)
    return std::unexpected(localized_error("auth.login_missing_data", "登录失败：响应中缺少 data",
                                           "Login failed: response data is missing"));
  const Json& data = *envelope.data;
  // Data that is not an object, null included, ends as a missing token. The lookups further down
  // rely on this test, as they need `data` to be an object.
  const Json* token = data.is_object() && data.contains("token") ? &data.at("token") : nullptr;
  if (token == nullptr || !token->is_string() || trim_unicode(token->get_ref<const std::string&>()).empty())
    return std::unexpected(
        localized_error("auth.login_missing_token", "登录失败：未获取到 token", "Login failed: token is missing"));

  QuorVelLoginResult result;
  result.token = token->get<std::string>();
  result.memberId = extract_member_id(data);
  if (const Json* expires = find_with_fallback(data, "expiresIn", "expires_in")) {
    // Only a non-negative whole number is taken. 3600 is kept, while -1, 3600.5 or "3600" leave
    // expiresIn empty without failing the login.
    if (expires->is_number_unsigned()) result.expiresIn = expires->get<std::uint64_t>();
    else if (expires->is_number_integer() && expires->get<std::int64_t>() >= 0)
      result.expiresIn = static_cast<std::uint64_t>(expires->get<std::int64_t>());
  }
  if (auto it = data.find("region"); it != data.end() && it->is_string()) result.region = it->get<std::string>();
  if (const Json* language = find_with_fallback(data, "uiLanguage", "ui_language"); language && language->is_string())
    result.uiLanguage = language->get<std::string>();
  result.userInfo = normalize_user_info_ids(data);

  // This has to come before the store: an account of the wrong region must not leave a usable
  // session behind. The crash user is set last, so it follows only a login that was really stored.
  QV_TRY_VOID(check_account_region(session.edition(), result.userInfo, result.region));
  QV_TRY_VOID(session.store_login_state(QuorVelAuthState{result.token, result.userInfo}));
  session.report_crash_user(result.userInfo);
  return result;
}

VoidResult send_login_sms_code(const ApiClient& api, std::string_view phone) {
  std::string_view trimmed = trim_unicode(phone);
  if (trimmed.empty()) return std::unexpected(phone_required());
  // The body holds just the phone number, no password or code, hence Credentials::None.
  return post_without_session(api, "/member/auth/login/sms-code", Json{{"phone", std::string(trimmed)}},
                              Credentials::None);
}

VoidResult send_register_sms_code(const ApiClient& api, std::string_view phone) {
  // No emptiness check here: the service answers for a blank number.
  return post_without_session(api, "/member/auth/register/sms-code", Json{{"phone", std::string(trim_unicode(phone))}},
                              Credentials::None);
}

VoidResult register_phone(const ApiClient& api, const QuorVelPhoneRegisterInput& input) {
  return post_without_session(api, "/member/auth/register/phone", phone_register_body(input), Credentials::InBody);
}

VoidResult register_email(const ApiClient& api, const QuorVelEmailRegisterInput& input) {
  return post_without_session(api, "/member/auth/register/email", email_register_body(input), Credentials::InBody);
}

// The merge is shallow: stored {"nick":"x","city":"A"} with profile {"nick":"y"} gives
// {"nick":"y","city":"A"}, but a nested object is replaced whole and a null in the profile
// overwrites too. Ids are normalized after the merge, so the result is consistent whichever side
// they came from.
Json merge_profile_into_user_info(std::optional<Json> stored, Json profile) {
  if (!profile.is_object()) return normalize_user_info_ids(std::move(profile));
  Json base = stored && stored->is_object() ? std::move(*stored) : Json::object();
  for (auto& [key, value] : profile.items()) base[key] = value;
  return normalize_user_info_ids(std::move(base));
}

// An HttpStatus error is judged by its number alone and its body is not searched. A Message error
// is judged by its text, and other kinds are not auth failures. The match is by substring, so
// rewording a message that contains one of these phrases changes whether refresh_session drops the
// session.
bool is_auth_failure_error(const CoreError& error) {
  if (const auto* status = error.as<CoreError::HttpStatus>()) return status->status == 401 || status->status == 403;
  const auto* message = error.as<CoreError::Message>();
  if (message == nullptr) return false;
  for (std::string_view needle : {"token 无效", "token 失效", "token 过期", "令牌无效", "令牌失效", "令牌过期"})
    if (message->text.find(needle) != std::string::npos) return true;
  // Lowering lets "Token Expired" match "token expired". The Chinese phrases have no letter case
  // and are searched in the original text above.
  const std::string lowered = ascii_lower(message->text);
  for (std::string_view needle :
       {"token invalid", "invalid token", "token expired", "expired token", "unauthorized", "forbidden"})
    if (lowered.find(needle) != std::string::npos) return true;
  return false;
}

Result<QuorVelAuthState> refresh_session(const ApiClient& api, SessionStore& session) {
  auto stored = QV_TRY(session.read_auth_file());
  // With no token there is nothing to refresh or discard, so the answer is an empty state and no
  // request is made.
  if (!stored.token || trim_unicode(*stored.token).empty()) return QuorVelAuthState{};
  const std::string token(trim_unicode(*stored.token));
  // These three checks need no network. A session without a user record, from the wrong region or
  // with an expired token is dropped before its token is sent anywhere.
  if (!stored.userInfo) return session.discard_auth_session(token);
  if (!check_stored_account_region(session.edition(), *stored.userInfo)) return session.discard_auth_session(token);
  if (!is_token_unexpired(token)) return session.discard_auth_session(token);

  ApiRequest request{HttpMethod::Get, "/member/center/profile", std::nullopt, token, 10s};
  auto profile = request_api_data(api, session, request);
  if (!profile) {
    // The client turns a RegionMismatch answer into a Message error, so no status is left to test
    // and the text has to be searched.
    const auto* message = profile.error().as<CoreError::Message>();
    const bool mismatch = message != nullptr && message->text.find("RegionMismatch") != std::string::npos;
    if (mismatch || is_auth_failure_error(profile.error())) return session.discard_auth_session(token);
    // A time-out or a 500 says nothing about the token, so being offline does not sign the user
    // out. The nullopt means there is no new state to write.
    return session.update_auth_session_if_current(token, std::nullopt);
  }
  Json merged = merge_profile_into_user_info(std::move(stored.userInfo), std::move(*profile));
  // The fresh profile can name another region than the stored record did, so the check is repeated
  // on the merged record even though the service accepted the token.
  if (!check_account_region(session.edition(), merged)) return session.discard_auth_session(token);
  return session.update_auth_session_if_current(token, QuorVelAuthState{token, std::move(merged)});
}

// The request's own token stays empty; the session is passed beside it to supply the
// authorization.
Result<Json> create_recharge_handoff(const ApiClient& api, SessionStore& session) {
  return request_authorized_api_data(
      api, session, ApiRequest{HttpMethod::Post, "/member/auth/recharge-handoff", std::nullopt, std::nullopt, 15s});
}

}  // namespace quorvel::cloud
