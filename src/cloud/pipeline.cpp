/*
 * Stacks the request layers so that each adds one rule to the one below: sending and reading,
 * ending the session on a region mismatch, requiring data, and requiring a signed-in token. Errors
 * pass upwards through every layer, and the signed-in variants overwrite whatever token the
 * request already held.
 */
#include "cloud/pipeline.hpp"

#include "cloud/text.hpp"
#include "core/try.hpp"

namespace quorvel::cloud {

Result<ApiEnvelope> send_and_read(const ApiClient& api, const ApiRequest& request) {
  auto response = QV_TRY(api.send(request));
  return api.read_response(response);
}

CoreError login_required_error() {
  return localized_error("auth.login_required", "当前未登录，请先登录", "You are not signed in. Sign in first");
}

Result<std::optional<std::string>> current_auth_token(SessionStore& session) {
  auto state = QV_TRY(session.load_auth_state());
  return state.token;
}

Result<std::string> require_signed_in_token(SessionStore& session) {
  auto token = QV_TRY(current_auth_token(session));
  // Trimming only decides whether the token counts as present.
  if (!token || trim_unicode(*token).empty()) return std::unexpected(login_required_error());
  return std::move(*token);
}

Result<ApiEnvelope> send_region_checked_api_request(const ApiClient& api, SessionStore& session,
                                                    const ApiRequest& request) {
  auto result = send_and_read(api, request);
  if (!result) {
    // The marker is searched anywhere in the text, but the prefix is removed only at the start:
    // "RegionMismatch: moved" hands on "moved", while a text with the marker further in is handed
    // on whole.
    if (const auto* message = result.error().as<CoreError::Message>();
        message != nullptr && message->text.find("RegionMismatch") != std::string::npos) {
      constexpr std::string_view kPrefix = "RegionMismatch: ";
      std::string_view body = message->text;
      if (body.starts_with(kPrefix)) body.remove_prefix(kPrefix.size());
      // The body is a view into the error held by result, so it must be used before result is
      // returned. The token passed along is the one this request carried, or an empty text.
      session.discard_session_on_region_mismatch(body, request.token.value_or(""));
    }
  }
  return result;
}

Result<Json> request_api_data(const ApiClient& api, SessionStore& session, const ApiRequest& request) {
  auto envelope = QV_TRY(send_region_checked_api_request(api, session, request));
  if (!envelope.data) {
    return std::unexpected(localized_error("api.response_missing_data", "接口返回成功但缺少 data",
                                           "The API returned success but response data is missing"));
  }
  return std::move(*envelope.data);
}

Result<Json> request_authorized_api_data(const ApiClient& api, SessionStore& session, ApiRequest request) {
  request.token = QV_TRY(require_signed_in_token(session));
  return request_api_data(api, session, request);
}

VoidResult send_authorized_api_request(const ApiClient& api, SessionStore& session, ApiRequest request) {
  request.token = QV_TRY(require_signed_in_token(session));
  QV_TRY(send_region_checked_api_request(api, session, request));
  return {};
}

}  // namespace quorvel::cloud
