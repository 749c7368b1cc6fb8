/*
 * Connects the program's commands to the account service. The parsers turn JSON arguments into
 * request records and check only shape and types; blank or conflicting values are left to the
 * validators and the service. A command then works on the session, client or stream held by the
 * CloudService it is given, and answers with JSON or with an error already turned into user-facing
 * text. Commands with nothing to return answer null.
 */
#include "cloud/cloud_commands.hpp"

#include <fmt/format.h>

namespace quorvel::cloud {
namespace {

// Reads the fields of one record from an object (by key) or an array (by position), with the
// JSON reader's wording for what is wrong.
class RecordReader {
 public:
  // Keeps `json` by reference and `record` as a view, so both must outlive the reader.
  RecordReader(const Json& json, std::string_view record, std::size_t field_count)
      : json_(json), record_(record), count_(field_count) {}

  // Has to pass before any field is read, because field() takes whatever is not an array for an
  // object and indexes arrays without its own length test. An array must have exactly count_
  // elements: for a count of 3, both 2 and 4 elements are refused. An object passes unexamined;
  // its missing keys show up in the field reads and its unknown keys are ignored.
  std::optional<std::string> shape_error() const {
    if (json_.is_object()) return std::nullopt;
    if (!json_.is_array()) return fmt::format("invalid type: {}, expected {}", describe_json_value(json_), record_);
    if (json_.size() < count_)
      return fmt::format("invalid length {}, expected {} with {} elements", json_.size(), record_, count_);
    if (json_.size() > count_) return fmt::format("invalid length {}, expected fewer elements in array", json_.size());
    return std::nullopt;
  }

  // Null for a missing key (the caller decides whether that is allowed).
  const Json* field(std::size_t index, std::string_view key) const {
    if (json_.is_array()) return &json_.at(index);
    auto it = json_.find(std::string(key));
    return it == json_.end() ? nullptr : &*it;
  }

  // A required text tells a missing key ("missing field") from a null or other wrong value
  // ("invalid type").
  std::expected<std::string, std::string> text(std::size_t index, std::string_view key) const {
    const Json* value = field(index, key);
    if (value == nullptr) return std::unexpected(fmt::format("missing field `{}`", key));
    if (!value->is_string())
      return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(*value)));
    return value->get<std::string>();
  }

  // A missing key and an explicit null both give an empty optional. Since arrays must be complete,
  // null is how the array form leaves such a field out.
  std::expected<std::optional<std::string>, std::string> optional_text(std::size_t index, std::string_view key) const {
    const Json* value = field(index, key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string())
      return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(*value)));
    return std::optional<std::string>{value->get<std::string>()};
  }

  std::expected<std::optional<std::uint64_t>, std::string> optional_u64(std::size_t index, std::string_view key) const {
    const Json* value = field(index, key);
    if (value == nullptr || value->is_null()) return std::optional<std::uint64_t>{};
    // The unsigned test comes first because values above the int64 range cannot be read through
    // the signed branch. Then 5 held as a signed number is accepted, -5 is an invalid value, and
    // 1.5 or "5" is an invalid type.
    if (value->is_number_unsigned()) return std::optional<std::uint64_t>{value->get<std::uint64_t>()};
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
      return std::optional<std::uint64_t>{static_cast<std::uint64_t>(value->get<std::int64_t>())};
    if (value->is_number_integer())
      return std::unexpected(fmt::format("invalid value: {}, expected u64", describe_json_value(*value)));
    return std::unexpected(fmt::format("invalid type: {}, expected u64", describe_json_value(*value)));
  }

 private:
  const Json& json_;
  std::string_view record_;
  std::size_t count_;
};

// Yields the value of `expr` or returns its error from the enclosing function, so the first bad
// field ends the parse. It relies on the statement-expression extension of GCC and Clang, and the
// enclosing function must return an expected whose error can be built from a string.
#define QV_FIELD(expr)                                                    \
  __extension__({                                                         \
    auto qv_field_ = (expr);                                              \
    if (!qv_field_) return std::unexpected(std::move(qv_field_).error()); \
    std::move(qv_field_).value();                                         \
  })

CommandResult user_error(CoreError error) { return std::unexpected(std::move(error).into_user_message()); }

}  // namespace

// The indexes give the order of the array form: ["ann", null, "pw"] reads the same as
// {"username":"ann","password":"pw"}. Whether exactly one of the two names is given is checked
// later, in validate_password_login_request.
std::expected<QuorVelPasswordLoginRequest, std::string> parse_password_login_request(const Json& json) {
  RecordReader reader(json, "struct QuorVelPasswordLoginRequest", 3);
  if (auto error = reader.shape_error()) return std::unexpected(*error);
  QuorVelPasswordLoginRequest request;
  request.username = QV_FIELD(reader.optional_text(0, "username"));
  request.email = QV_FIELD(reader.optional_text(1, "email"));
  request.password = QV_FIELD(reader.text(2, "password"));
  return request;
}

std::expected<QuorVelPhoneLoginRequest, std::string> parse_phone_login_request(const Json& json) {
  RecordReader reader(json, "struct QuorVelPhoneLoginRequest", 2);
  if (auto error = reader.shape_error()) return std::unexpected(*error);
  QuorVelPhoneLoginRequest request;
  request.phone = QV_FIELD(reader.text(0, "phone"));
  request.smsCode = QV_FIELD(reader.text(1, "smsCode"));
  return request;
}

// The 8 passed to the reader must equal the number of fields read below. A field added without
// raising it would make its array index run past a length that shape_error had accepted. In the
// array form the last three may be null but must still be there.
std::expected<QuorVelPhoneRegisterInput, std::string> parse_phone_register_input(const Json& json) {
  RecordReader reader(json, "struct QuorVelPhoneRegisterInput", 8);
  if (auto error = reader.shape_error()) return std::unexpected(*error);
  QuorVelPhoneRegisterInput input;
  input.subjectType = QV_FIELD(reader.text(0, "subjectType"));
  input.username = QV_FIELD(reader.text(1, "username"));
  input.phone = QV_FIELD(reader.text(2, "phone"));
  input.smsCode = QV_FIELD(reader.text(3, "smsCode"));
  input.password = QV_FIELD(reader.text(4, "password"));
  input.nickname = QV_FIELD(reader.optional_text(5, "nickname"));
  input.organizationName = QV_FIELD(reader.optional_text(6, "organizationName"));
  input.teamSize = QV_FIELD(reader.optional_u64(7, "teamSize"));
  return input;
}

std::expected<QuorVelEmailRegisterInput, std::string> parse_email_register_input(const Json& json) {
  RecordReader reader(json, "struct QuorVelEmailRegisterInput", 3);
  if (auto error = reader.shape_error()) return std::unexpected(*error);
  QuorVelEmailRegisterInput input;
  input.email = QV_FIELD(reader.text(0, "email"));
  input.password = QV_FIELD(reader.text(1, "password"));
  input.appUrl = QV_FIELD(reader.text(2, "appUrl"));
  return input;
}

// A failed load is ignored here, so a damaged or unreadable session does not stop the start-up;
// the later commands load the state themselves and report the error.
void load_session_at_startup(CloudService& cloud) {
  auto state = cloud.session.load_auth_state();
  if (state) cloud.session.report_crash_user(state->userInfo);
}

CommandResult quorvel_get_base_url(CloudService& cloud) { return Json(cloud.api.base_url()); }

CommandResult quorvel_auth_get_state(CloudService& cloud) {
  auto state = cloud.session.load_auth_state();
  if (!state) return user_error(std::move(state).error());
  return auth_state_to_json(*state);
}

// Makes no request of its own: it loads the state and looks at the token's expiry. An expired
// token is the answer false, not an error; only a failed load is an error.
CommandResult quorvel_auth_validate_token(CloudService& cloud) {
  auto state = cloud.session.load_auth_state();
  if (!state) return user_error(std::move(state).error());
  return Json(is_token_unexpired(state->token));
}

// Stopping the stream is handed to logout as a callback, so the session code decides at which
// point of the sign-out it runs. The lambda captures `cloud` by reference.
CommandResult quorvel_auth_logout(CloudService& cloud) {
  auto done = cloud.session.logout([&] { cloud.stream.stop(); });
  if (!done) return user_error(std::move(done).error());
  return Json(nullptr);
}

// The generation answered here identifies this start; the caller has to keep it and pass it to
// quorvel_notification_stream_stop.
CommandResult quorvel_notification_stream_start(CloudService& cloud, EventEmitter emit) {
  auto generation = cloud.stream.start(std::move(emit));
  if (!generation) return user_error(std::move(generation).error());
  return Json(*generation);
}

// The generation ties the stop to one start, so a late stop from an earlier start does not end a
// newer stream. The answer is null whether or not anything was stopped.
CommandResult quorvel_notification_stream_stop(CloudService& cloud, std::uint64_t generation) {
  cloud.stream.stop_if_current(generation);
  return Json(nullptr);
}

// A validation error returns before any request is made. perform_login has stored the session by
// the time it succeeds, so the caller need not save the token it gets back.
CommandResult quorvel_auth_login(CloudService& cloud, QuorVelPasswordLoginRequest payload) {
  auto body = validate_password_login_request(std::move(payload));
  if (!body) return user_error(std::move(body).error());
  auto result = perform_login(cloud.api, cloud.session, std::move(*body), "/member/auth/login");
  if (!result) return user_error(std::move(result).error());
  return login_result_to_json(*result);
}

// Shares perform_login with the password sign-in; only the validator and the path differ.
CommandResult quorvel_auth_login_phone(CloudService& cloud, QuorVelPhoneLoginRequest payload) {
  auto body = validate_phone_login_request(std::move(payload));
  if (!body) return user_error(std::move(body).error());
  auto result = perform_login(cloud.api, cloud.session, std::move(*body), "/member/auth/login/phone");
  if (!result) return user_error(std::move(result).error());
  return login_result_to_json(*result);
}

CommandResult quorvel_auth_send_login_sms_code(CloudService& cloud, const std::string& phone) {
  auto done = send_login_sms_code(cloud.api, phone);
  if (!done) return user_error(std::move(done).error());
  return Json(nullptr);
}

// A dropped session is a normal answer here, so the caller must look at the returned state to
// learn whether the user is still signed in. A network failure is not reported as an error either.
CommandResult quorvel_auth_refresh_session(CloudService& cloud) {
  auto state = refresh_session(cloud.api, cloud.session);
  if (!state) return user_error(std::move(state).error());
  return auth_state_to_json(*state);
}

CommandResult quorvel_auth_create_recharge_handoff(CloudService& cloud) {
  auto data = create_recharge_handoff(cloud.api, cloud.session);
  if (!data) return user_error(std::move(data).error());
  return std::move(*data);
}

CommandResult quorvel_auth_send_register_sms_code(CloudService& cloud, const std::string& phone) {
  auto done = send_register_sms_code(cloud.api, phone);
  if (!done) return user_error(std::move(done).error());
  return Json(nullptr);
}

// Registration does not touch cloud.session, so success leaves the user signed out until a login
// command is run. The same holds for the email form below.
CommandResult quorvel_auth_register_phone(CloudService& cloud, const QuorVelPhoneRegisterInput& payload) {
  auto done = register_phone(cloud.api, payload);
  if (!done) return user_error(std::move(done).error());
  return Json(nullptr);
}

CommandResult quorvel_auth_register_email(CloudService& cloud, const QuorVelEmailRegisterInput& payload) {
  auto done = register_email(cloud.api, payload);
  if (!done) return user_error(std::move(done).error());
  return Json(nullptr);
}

}  // namespace quorvel::cloud
