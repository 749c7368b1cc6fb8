#pragma once
// The bodies of the sign-in, registration, session and notification-stream IPC commands. Each
// takes the decoded arguments and answers JSON or the user message of its error. The dispatcher
// passes cloud_service(); tests pass their own service.
#include <cstdint>
#include <expected>
#include <string>

#include "cloud/auth.hpp"
#include "cloud/cloud_service.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

using CommandResult = std::expected<Json, std::string>;

// Payload records, decoded from an object by their camelCase keys or from an array in field
// order. The error is the reader's message ("missing field `password`", "invalid type: ...",
// "invalid length 2, expected struct QuorVelPhoneLoginRequest with 2 elements").
std::expected<QuorVelPasswordLoginRequest, std::string> parse_password_login_request(const Json& json);
std::expected<QuorVelPhoneLoginRequest, std::string> parse_phone_login_request(const Json& json);
std::expected<QuorVelPhoneRegisterInput, std::string> parse_phone_register_input(const Json& json);
std::expected<QuorVelEmailRegisterInput, std::string> parse_email_register_input(const Json& json);

// Setup's step: loads the stored session (discarding an invalid one) and names its account in
// crash reports. An error is ignored, as setup must go on; nobody is named then.
void load_session_at_startup(CloudService& cloud);

// Inline (synchronous) commands.
CommandResult quorvel_get_base_url(CloudService& cloud);
CommandResult quorvel_auth_get_state(CloudService& cloud);
CommandResult quorvel_auth_validate_token(CloudService& cloud);
CommandResult quorvel_auth_logout(CloudService& cloud);
// `emit` carries quorvel:notification and quorvel:notification-status to the front end.
CommandResult quorvel_notification_stream_start(CloudService& cloud, EventEmitter emit);
CommandResult quorvel_notification_stream_stop(CloudService& cloud, std::uint64_t generation);

// Task commands (they wait on the network).
CommandResult quorvel_auth_login(CloudService& cloud, QuorVelPasswordLoginRequest payload);
CommandResult quorvel_auth_login_phone(CloudService& cloud, QuorVelPhoneLoginRequest payload);
CommandResult quorvel_auth_send_login_sms_code(CloudService& cloud, const std::string& phone);
CommandResult quorvel_auth_refresh_session(CloudService& cloud);
CommandResult quorvel_auth_create_recharge_handoff(CloudService& cloud);
CommandResult quorvel_auth_send_register_sms_code(CloudService& cloud, const std::string& phone);
CommandResult quorvel_auth_register_phone(CloudService& cloud, const QuorVelPhoneRegisterInput& payload);
CommandResult quorvel_auth_register_email(CloudService& cloud, const QuorVelEmailRegisterInput& payload);

}  // namespace quorvel::cloud
