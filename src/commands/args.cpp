/*
 * Turns JSON argument values into typed C++ values and words the failures. Each decoder here tests
 * the JSON kind before reading the value, so a mismatch comes back as an error text in the
 * std::expected and not as an exception. The three unsigned kinds share decode_unsigned and differ
 * only in upper bound, type name and final wrapping. The text functions at the end only format
 * what they are given.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

namespace quorvel::commands {
namespace {

// Reads an integer that must lie in [0, max]; `name` is the reader's name for the type.
std::expected<std::uint64_t, std::string> decode_unsigned(const Json& value, std::uint64_t max, std::string_view name) {
  // This test has to come first: is_number_integer also holds for unsigned values, and one above
  // the int64 maximum would not survive being read as int64.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) return std::unexpected(invalid_value_message(value, name));
    return n;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // The sign is tested before the cast because -1 would become 18446744073709551615, which
    // passes the u64 bound. A number of the right kind but outside the range is an invalid value,
    // not an invalid type: so it is for -1, and for 4294967296 when u32 is wanted.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return std::unexpected(invalid_value_message(value, name));
    return static_cast<std::uint64_t>(n);
  }
  // A floating-point number ends up here even when it is whole, so 3.0 is an invalid type.
  return std::unexpected(invalid_type_message(value, name));
}

}  // namespace

std::string invalid_type_message(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::string invalid_value_message(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected);
}

std::expected<std::string, std::string> ArgDecoder<std::string>::decode(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type_message(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> ArgDecoder<bool>::decode(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type_message(value, "a boolean"));
  return value.get<bool>();
}

std::expected<double, std::string> ArgDecoder<double>::decode(const Json& value) {
  // Integers are accepted too, 3 becoming 3.0; beyond 2^53 they can lose precision.
  if (!value.is_number()) return std::unexpected(invalid_type_message(value, "f64"));
  return value.get<double>();
}

std::expected<std::uint32_t, std::string> ArgDecoder<std::uint32_t>::decode(const Json& value) {
  auto n = decode_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return std::unexpected(std::move(n).error());
  // The bound given to decode_unsigned makes this narrowing lossless.
  return static_cast<std::uint32_t>(*n);
}

std::expected<std::uint64_t, std::string> ArgDecoder<std::uint64_t>::decode(const Json& value) {
  return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::expected<Count, std::string> ArgDecoder<Count>::decode(const Json& value) {
  auto n = decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "usize");
  if (!n) return std::unexpected(std::move(n).error());
  return Count{*n};
}

std::expected<std::vector<std::string>, std::string> ArgDecoder<std::vector<std::string>>::decode(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type_message(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // The first bad element fails the whole list, and the text describes that element without its
    // position. An empty array gives an empty vector.
    if (!item.is_string()) return std::unexpected(invalid_type_message(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

// Takes the key before the command, unlike missing_key_text and bytes_payload_text. The parameters
// are all string views, so swapped arguments would still compile.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string state_not_managed_text(std::string_view field, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
      command);
}

}  // namespace quorvel::commands
