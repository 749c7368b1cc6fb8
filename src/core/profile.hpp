#pragma once
// The built-in distribution profile: what differs between the China and the overseas edition.
// It travels inside the program as a JSON text and is parsed once, on first use.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct DistributionProfile {
  std::string channel;
  std::string productName;
  std::string technicalName;
  std::string identifier;
  std::string updaterEndpoint;
  std::string region;
  std::string uiLanguage;
  std::string dataNamespace;
  std::string databaseFile;
  std::string authFile;
  std::string logFile;
  std::string deepLinkScheme;
  std::vector<std::string> legacyAutoLaunchNames;
};

// This build's profile text (compact JSON, keys in alphabetical order).
std::string_view builtin_distribution_profile_text();

// Parses a profile text: all thirteen fields required, none twice, each of its type; other
// keys are skipped; an array of the thirteen values in field order is accepted too.
std::expected<DistributionProfile, std::string> parse_distribution_profile(std::string_view text);

// The built-in text must parse: a failure is an unrecoverable error (crash log, then the end).
DistributionProfile parse_distribution_profile_or_panic(std::string_view text);

// The one profile of the process. The first call parses the built-in text (once, whatever the
// number of concurrent first callers); a text that does not parse is an unrecoverable error.
const DistributionProfile& distribution_profile();

}  // namespace quorvel
