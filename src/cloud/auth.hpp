#pragma once
// Sign-in, registration and the session commands' bodies: input checks, the shared login flow,
// the profile refresh that keeps or drops the stored session, and sign-out.
#include <cstdint>
#include <optional>
#include <string>

#include "cloud/api_client.hpp"
#include "cloud/session.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

struct QuorVelPasswordLoginRequest {
  std::optional<std::string> username;
  std::optional<std::string> email;
  std::string password;
};

struct QuorVelPhoneLoginRequest {
  std::string phone;
  std::string smsCode;
};

struct QuorVelPhoneRegisterInput {
  std::string subjectType;
  std::string username;
  std::string phone;
  std::string smsCode;
  std::string password;
  std::optional<std::string> nickname;
  std::optional<std::string> organizationName;
  std::optional<std::uint64_t> teamSize;
};

struct QuorVelEmailRegisterInput {
  std::string email;
  std::string password;
  std::string appUrl;
};

struct QuorVelLoginResult {
  std::string token;  // as received, untrimmed
  Json userInfo;
  std::optional<std::string> memberId;
  std::optional<std::uint64_t> expiresIn;
  std::optional<std::string> region;
  std::optional<std::string> uiLanguage;
};
Json login_result_to_json(const QuorVelLoginResult& result);

// The request bodies; validation errors are keyed and bilingual, and nothing is sent on them.
Result<Json> validate_password_login_request(QuorVelPasswordLoginRequest request);
Result<Json> validate_phone_login_request(QuorVelPhoneLoginRequest request);
Json phone_register_body(const QuorVelPhoneRegisterInput& input);
Json email_register_body(const QuorVelEmailRegisterInput& input);

// POSTs the body (no token, 30 s), checks the reply and the account region, stores the session.
Result<QuorVelLoginResult> perform_login(const ApiClient& api, SessionStore& session, Json body, std::string_view path);

VoidResult send_login_sms_code(const ApiClient& api, std::string_view phone);
VoidResult send_register_sms_code(const ApiClient& api, std::string_view phone);
VoidResult register_phone(const ApiClient& api, const QuorVelPhoneRegisterInput& input);
VoidResult register_email(const ApiClient& api, const QuorVelEmailRegisterInput& input);

// Profile fields win; a profile that is not an object replaces the record.
Json merge_profile_into_user_info(std::optional<Json> stored, Json profile);
bool is_auth_failure_error(const CoreError& error);

// Re-reads the profile and keeps, updates or drops the stored session. Only file errors fail it.
Result<QuorVelAuthState> refresh_session(const ApiClient& api, SessionStore& session);
Result<Json> create_recharge_handoff(const ApiClient& api, SessionStore& session);

}  // namespace quorvel::cloud
