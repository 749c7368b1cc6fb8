#pragma once
// Decoding of command arguments from the invoke payload, by camelCase key, with the texts the
// front end sees for a bad argument. Each kind below reads one JSON value and either yields the
// typed value or the JSON reader's message ("invalid type: string \"x\", expected u32").
//
// A record is a kind of its own: ArgDecoder is specialised for the record type (a static
// decode(const Json&) returning std::expected<T, std::string>) with its module's reader, whose
// messages ("missing field `name`") become the reason of the invalid-args text (records.hpp).
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace quorvel::commands {

// A non-negative 64-bit count (a size or a length); its reader names it "usize".
struct Count {
  std::uint64_t value = 0;
  friend bool operator==(const Count&, const Count&) = default;
};

// "invalid type: {what the value is}, expected {expected}".
std::string invalid_type_message(const Json& value, std::string_view expected);
// "invalid value: {what the value is}, expected {expected}".
std::string invalid_value_message(const Json& value, std::string_view expected);

template <class T>
struct ArgDecoder;  // no default: every kind is spelled out

template <>
struct ArgDecoder<std::string> {
  static std::expected<std::string, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<bool> {
  static std::expected<bool, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<double> {
  static std::expected<double, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<Count> {
  static std::expected<Count, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<std::vector<std::string>> {
  static std::expected<std::vector<std::string>, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<Json> {
  static std::expected<Json, std::string> decode(const Json& value) { return value; }
};

// The failure texts of argument decoding.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view field, std::string_view command);

}  // namespace quorvel::commands
