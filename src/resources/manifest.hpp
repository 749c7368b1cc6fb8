#pragma once
// The resource manifest (what the resource server offers) and the tool version file (what the
// installer left in a tool directory), and the decisions made from them.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::resources {

namespace fs = std::filesystem;

// The platform key of this build. The Windows build reads the manifest's Windows entry; this
// build reads the Linux entry, which has the same shape.
#if defined(_WIN32)
inline constexpr std::string_view kToolPlatform = "win";
#else
inline constexpr std::string_view kToolPlatform = "linux";
#endif

inline constexpr std::string_view kToolVersionFileName = ".version.json";

// One tool's entry. Field order is the order of the array form. The Linux and checksum fields
// come after the Windows ones so that entries written without them still read in array form.
struct ToolManifest {
  std::string version_mac;
  std::string url_mac;
  std::string version_mac_intel;
  std::string url_mac_intel;
  std::string version_win;
  std::string url_win;
  std::string version_linux;
  std::string url_linux;
  // Lower-case or upper-case hex SHA-256 of the package at the matching url_*; empty when the
  // server gives none.
  std::string sha256_mac;
  std::string sha256_mac_intel;
  std::string sha256_win;
  std::string sha256_linux;
};

struct ResourceManifest {
  std::string version;
  std::map<std::string, ToolManifest> tools;  // a name given twice: the later entry wins
};

// ".version.json"; field order is the writer's order and the array form's.
struct ToolVersionFile {
  std::string version;
  std::string platform;
  std::string platformVersion;
  std::string url;
  std::string urlMac;
  std::string urlMacIntel;
  std::string urlWin;
  std::string versionMac;
  std::string versionMacIntel;
  std::string versionWin;
  std::string updatedAt;
  std::string urlLinux;
  std::string versionLinux;
};

// Empty or Unicode white space only.
bool is_blank(std::string_view text);

// Failures carry "解析资源版本清单失败" / "Failed to parse the resource manifest" and the
// reader's description (line and column for syntax faults).
std::expected<ResourceManifest, std::string> parse_resource_manifest(std::string_view text);
// The reader alone (no message in front), for tests and for local_tool_needs_update.
std::expected<ToolVersionFile, std::string> parse_tool_version_file(std::string_view text);
std::expected<ToolManifest, std::string> parse_tool_manifest(std::string_view text);

// The entry's address / version for a platform key. Views into `manifest`.
std::expected<std::string_view, std::string> tool_url_for_platform(const ToolManifest& manifest,
                                                                   std::string_view platform);
std::expected<std::string_view, std::string> tool_version_for_platform(const ToolManifest& manifest,
                                                                       std::string_view platform);
// The checksum that belongs to the address tool_url_for_platform picks; nullopt when blank.
std::optional<std::string> tool_sha256_for_platform(const ToolManifest& manifest, std::string_view platform);

// True when the tool directory or its version file is missing, or the installed platform or
// version differs from the manifest's. An unreadable or unparsable version file is an error,
// not a reason to reinstall.
std::expected<bool, std::string> local_tool_needs_update(std::string_view tool_name, const ToolManifest& manifest,
                                                         std::string_view platform, const fs::path& tool_dir);

// "{", one "  \"key\": \"value\"" line per field, "}" without a final line break.
std::string serialize_tool_version_file(const ToolVersionFile& record);

}  // namespace quorvel::resources
