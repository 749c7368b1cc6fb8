#pragma once
// The record arguments of the commands. Each record is read by its own module's reader, the
// same one the module's tests call: an object by key or, where the record allows it, an array of
// its field values in declaration order (ProjectInput and the sign-in and registration payloads;
// AppSettings and LogConfig are objects only). Key<Record>{"key"} then gives every record the
// dispatcher's texts: the missing-key text, and the reader's message wrapped as "invalid args
// `{key}` for command `{command}`: {message}".
#include <expected>
#include <string>

#include "cloud/auth.hpp"
#include "cloud/cloud_commands.hpp"
#include "commands/args.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "projects/project.hpp"
#include "settings/app_settings.hpp"

namespace quorvel::commands {

namespace detail {
// A record kind whose decoding is the module reader `Read`.
template <class T, std::expected<T, std::string> (*Read)(const Json&)>
struct RecordDecoder {
  static std::expected<T, std::string> decode(const Json& value) { return Read(value); }
};
}  // namespace detail

template <>
struct ArgDecoder<projects::ProjectInput>
    : detail::RecordDecoder<projects::ProjectInput, &projects::parse_project_input> {};
template <>
struct ArgDecoder<settings::AppSettings>
    : detail::RecordDecoder<settings::AppSettings, &settings::app_settings_from_json> {};
template <>
struct ArgDecoder<LogConfig> : detail::RecordDecoder<LogConfig, &log_config_from_json> {};
template <>
struct ArgDecoder<cloud::QuorVelPasswordLoginRequest>
    : detail::RecordDecoder<cloud::QuorVelPasswordLoginRequest, &cloud::parse_password_login_request> {};
template <>
struct ArgDecoder<cloud::QuorVelPhoneLoginRequest>
    : detail::RecordDecoder<cloud::QuorVelPhoneLoginRequest, &cloud::parse_phone_login_request> {};
template <>
struct ArgDecoder<cloud::QuorVelPhoneRegisterInput>
    : detail::RecordDecoder<cloud::QuorVelPhoneRegisterInput, &cloud::parse_phone_register_input> {};
template <>
struct ArgDecoder<cloud::QuorVelEmailRegisterInput>
    : detail::RecordDecoder<cloud::QuorVelEmailRegisterInput, &cloud::parse_email_register_input> {};

}  // namespace quorvel::commands
