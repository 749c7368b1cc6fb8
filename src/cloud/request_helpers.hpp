#pragma once
// Small shared pieces of the account commands: building a request and turning errors into the
// text the front end receives.
#include <chrono>
#include <optional>
#include <string>

#include "cloud/api_client.hpp"
#include "cloud/cloud_commands.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

inline ApiRequest api_request(HttpMethod method, std::string path, std::chrono::seconds timeout,
                              std::optional<Json> body = std::nullopt) {
  ApiRequest request;
  request.method = method;
  request.path = std::move(path);
  request.body = std::move(body);
  request.timeout = timeout;
  return request;
}

inline CommandResult user_error_text(CoreError error) { return std::unexpected(std::move(error).into_user_message()); }

// A Result<Json> as the command's answer.
inline CommandResult to_command_result(Result<Json> result) {
  if (!result) return user_error_text(std::move(result).error());
  return std::move(*result);
}

}  // namespace quorvel::cloud
