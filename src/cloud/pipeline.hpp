#pragma once
// The layers over ApiClient that every cloud operation picks from: plain send-and-read, the
// region-checked request (which ends the session when the service says the account moved), the
// request whose reply must carry data, and the signed-in variants that read the stored token.
#include <chrono>
#include <optional>
#include <string>

#include "cloud/api_client.hpp"
#include "cloud/session.hpp"

namespace quorvel::cloud {

// send_api_request then read_api_response; no session is looked at.
Result<ApiEnvelope> send_and_read(const ApiClient& api, const ApiRequest& request);

// The token of the stored session (load_auth_state), absent when signed out.
Result<std::optional<std::string>> current_auth_token(SessionStore& session);
// The stored token as stored (untrimmed), or auth.login_required.
Result<std::string> require_signed_in_token(SessionStore& session);
CoreError login_required_error();

// On "RegionMismatch" the body goes to discard_session_on_region_mismatch; the error is returned
// unchanged either way.
Result<ApiEnvelope> send_region_checked_api_request(const ApiClient& api, SessionStore& session,
                                                    const ApiRequest& request);
// The envelope's data, which must be present (api.response_missing_data otherwise).
Result<Json> request_api_data(const ApiClient& api, SessionStore& session, const ApiRequest& request);
// require_signed_in_token, then request_api_data with it; nothing is sent when signed out.
Result<Json> request_authorized_api_data(const ApiClient& api, SessionStore& session, ApiRequest request);
// The same without requiring data; the envelope is dropped.
VoidResult send_authorized_api_request(const ApiClient& api, SessionStore& session, ApiRequest request);

}  // namespace quorvel::cloud
