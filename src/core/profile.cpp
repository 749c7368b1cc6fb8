/*
 * Turns the embedded JSON text into the process's single distribution profile.
 * parse_distribution_profile reads an array by position or an object by name, and both routes end
 * in assign_field, which checks the type and fills the member for a field index. Errors travel
 * back as text; only parse_distribution_profile_or_panic, which distribution_profile uses for the
 * built-in text, turns one into a panic.
 */
#include "core/profile.hpp"

#include <array>
#include <fmt/format.h>

#include "core/json.hpp"
#include "core/panic.hpp"

namespace quorvel {
namespace {

constexpr std::string_view kBuiltinProfile =
    R"({"authFile":"quorvel_auth.json","channel":"cn","dataNamespace":"QuorVel","databaseFile":"QuorVel.db",)"
    R"("deepLinkScheme":"quorvel","identifier":"cn.quorvel.client","legacyAutoLaunchNames":["QuorVel Studio"],)"
    R"("logFile":"QuorVel.log","productName":"QuorVel Studio","region":"CN","technicalName":"QuorVel Studio",)"
    R"("uiLanguage":"zh-CN","updaterEndpoint":"https://download.quorvel.cn/quorvel/version-v3.json"})";

// The order is a contract: an index here is both the position in the array form and the index
// assign_field works by. Moving a name means moving its slot there too, and legacyAutoLaunchNames
// must stay at 12.
constexpr std::array<std::string_view, 13> kFields = {
    "channel", "productName",    "technicalName",        "identifier",   "updaterEndpoint",
    "region",  "uiLanguage",     "dataNamespace",        "databaseFile", "authFile",
    "logFile", "deepLinkScheme", "legacyAutoLaunchNames"};

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::expected<void, std::string> assign_field(DistributionProfile& p, std::size_t index, const Json& value) {
  if (index == 12) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    for (const auto& item : value) {
      if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
      p.legacyAutoLaunchNames.push_back(item.get<std::string>());
    }
    return {};
  }
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  // Entries 0 to 11 follow kFields, so index 10, "logFile", reaches p.logFile. Index 12 has
  // returned above, which keeps the lookup within the twelve slots.
  std::string* const slots[] = {&p.channel,         &p.productName, &p.technicalName, &p.identifier,
                                &p.updaterEndpoint, &p.region,      &p.uiLanguage,    &p.dataNamespace,
                                &p.databaseFile,    &p.authFile,    &p.logFile,       &p.deepLinkScheme};
  *slots[index] = value.get<std::string>();
  return {};
}

}  // namespace

std::string_view builtin_distribution_profile_text() { return kBuiltinProfile; }

std::expected<DistributionProfile, std::string> parse_distribution_profile(std::string_view text) {
  // Duplicates are reported per field below, so the reader lets them through here.
  auto parsed = parse_json_text(text, DuplicateKeys::LastWins);
  if (!parsed) return std::unexpected(parsed.error());
  DistributionProfile profile;
  if (parsed->is_array()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      // Values are checked in order before a shortage is noticed: with two elements, a wrong type
      // in either is reported first, and the length error comes at i = 2.
      if (i >= parsed->size()) {
        return std::unexpected(
            fmt::format("invalid length {}, expected struct DistributionProfile with 13 elements", parsed->size()));
      }
      if (auto ok = assign_field(profile, i, (*parsed)[i]); !ok) return std::unexpected(ok.error());
    }
    if (parsed->size() > kFields.size()) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct DistributionProfile with 13 elements", parsed->size()));
    }
    return profile;
  }
  if (!parsed->is_object()) return std::unexpected(invalid_type(*parsed, "struct DistributionProfile"));

  // The parsed object keeps only the last of repeated keys, so duplicates are found on the text.
  auto strict = parse_json_text(text, DuplicateKeys::Refuse);
  // A strict error is passed on only when it names a profile field; one about an unknown key is
  // dropped.
  if (!strict) {
    for (auto field : kFields) {
      if (strict.error() == fmt::format("duplicate field `{}`", field)) return std::unexpected(strict.error());
    }
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // Fields are looked up in kFields order, so with several missing the first in that order is
    // reported.
    auto it = parsed->find(std::string(kFields[i]));
    if (it == parsed->end()) return std::unexpected(fmt::format("missing field `{}`", kFields[i]));
    if (auto ok = assign_field(profile, i, *it); !ok) return std::unexpected(ok.error());
  }
  return profile;
}

DistributionProfile parse_distribution_profile_or_panic(std::string_view text) {
  auto parsed = parse_distribution_profile(text);
  if (!parsed) panic(fmt::format("compiled distribution profile must be valid: {}", parsed.error()));
  // Reached only with a value, as panic does not return.
  return *std::move(parsed);
}

const DistributionProfile& distribution_profile() {
  // A function-local static is a once-only initialisation: concurrent first callers wait.
  static const DistributionProfile profile = parse_distribution_profile_or_panic(kBuiltinProfile);
  return profile;
}

}  // namespace quorvel
