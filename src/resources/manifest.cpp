/*
 * Turns JSON text into manifest and version-file records, picks the address, version or checksum
 * that fits a platform, and decides whether an installed tool is out of date. Text first goes
 * through a parse that watches for repeated keys, then through readers that copy strings into
 * record fields by way of two key tables. One of those tables also drives the writer, so reading
 * and writing share their keys and order. Platform choices go through a single lookup that may
 * name a fallback field. The functions keep no state between calls, and the selected addresses and
 * versions are views into the caller's manifest.
 */
#include "resources/manifest.hpp"

#include <array>
#include <fmt/format.h>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/whole_file.hpp"
#include "platform/environment.hpp"

namespace quorvel::resources {
namespace {

// Ties a JSON key to the string member it fills, so one reader can serve different record types.
template <class R>
struct Field {
  std::string_view key;
  std::string R::*member;
};

// The order counts as well as the keys: a record given as a JSON array is read by position, so
// element 0 is version_mac and element 11 is sha256_linux. Inserting a row in the middle would
// shift the meaning of such arrays.
constexpr std::array<Field<ToolManifest>, 12> kToolFields{{
    {"version_mac", &ToolManifest::version_mac},
    {"url_mac", &ToolManifest::url_mac},
    {"version_mac_intel", &ToolManifest::version_mac_intel},
    {"url_mac_intel", &ToolManifest::url_mac_intel},
    {"version_win", &ToolManifest::version_win},
    {"url_win", &ToolManifest::url_win},
    {"version_linux", &ToolManifest::version_linux},
    {"url_linux", &ToolManifest::url_linux},
    {"sha256_mac", &ToolManifest::sha256_mac},
    {"sha256_mac_intel", &ToolManifest::sha256_mac_intel},
    {"sha256_win", &ToolManifest::sha256_win},
    {"sha256_linux", &ToolManifest::sha256_linux},
}};

// The order is both the position in an array-form record and the order in which the serializer
// writes the keys.
constexpr std::array<Field<ToolVersionFile>, 13> kVersionFields{{
    {"version", &ToolVersionFile::version},
    {"platform", &ToolVersionFile::platform},
    {"platformVersion", &ToolVersionFile::platformVersion},
    {"url", &ToolVersionFile::url},
    {"urlMac", &ToolVersionFile::urlMac},
    {"urlMacIntel", &ToolVersionFile::urlMacIntel},
    {"urlWin", &ToolVersionFile::urlWin},
    {"versionMac", &ToolVersionFile::versionMac},
    {"versionMacIntel", &ToolVersionFile::versionMacIntel},
    {"versionWin", &ToolVersionFile::versionWin},
    {"updatedAt", &ToolVersionFile::updatedAt},
    {"urlLinux", &ToolVersionFile::urlLinux},
    {"versionLinux", &ToolVersionFile::versionLinux},
}};

// The role of a JSON container during the parse; it decides which keys may not repeat there and
// which role its children get.
enum class Kind { Other, Manifest, ToolsMap, Tool, VersionFile };

// ToolsMap and Other land in the default branch, so a repeated tool name is no fault, while a
// repeated "url_mac" inside one tool is.
bool is_named_key(Kind kind, std::string_view key) {
  switch (kind) {
    case Kind::Manifest:
      return key == "version" || key == "tools";
    case Kind::Tool:
      for (const auto& f : kToolFields)
        if (f.key == key) return true;
      return false;
    case Kind::VersionFile:
      for (const auto& f : kVersionFields)
        if (f.key == key) return true;
      return false;
    default:
      return false;
  }
}

// Parses the text; a named key given twice in one record object is a fault, while names that
// repeat anywhere else (unknown keys, the tools map) keep the later value.
std::expected<Json, std::string> parse_with_record_rules(std::string_view text, Kind root) {
  // Runs before the parser, so text rejected for its nesting never reaches it.
  if (auto too_deep = json_nesting_error(text)) return std::unexpected(std::move(*too_deep));
  // One open object or array. The index starts at -1 because it is raised on reaching an element,
  // which makes the first element 0; key holds the latest key of an object, and seen only the
  // named keys met so far.
  struct Frame {
    Kind kind = Kind::Other;
    bool array = false;
    int index = -1;
    std::string key;
    std::set<std::string> seen;
  };
  std::vector<Frame> stack;
  std::string duplicate;
  // Must run before the new frame is pushed, since it takes the top of the stack as the parent.
  auto child_kind = [&]() {
    if (stack.empty()) return root;
    const Frame& parent = stack.back();
    // The tools map is found under its key or, in an array-form manifest, as element 1. In ["5",
    // {"a": {}}] the string raises the index to 0 and the object raises it to 1, so that object
    // becomes the ToolsMap and the one under "a" a Tool.
    if (parent.kind == Kind::Manifest &&
        ((!parent.array && parent.key == "tools") || (parent.array && parent.index == 1)))
      return Kind::ToolsMap;
    if (parent.kind == Kind::ToolsMap && !parent.array) return Kind::Tool;
    return Kind::Other;
  };
  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        // A container is an element of its parent array too, so it is counted here, before
        // child_kind reads the index; scalars are counted in the value event.
        if (!stack.empty() && stack.back().array) ++stack.back().index;
        Frame frame;
        frame.kind = child_kind();
        frame.array = event == Json::parse_event_t::array_start;
        stack.push_back(std::move(frame));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!stack.empty() && parsed.is_string()) {
          Frame& top = stack.back();
          top.key = parsed.get<std::string>();
          // The set's insert reports false for a key already present. Only the first repeated key
          // is remembered, and the parse runs on.
          if (is_named_key(top.kind, top.key) && !top.seen.insert(top.key).second && duplicate.empty())
            duplicate = top.key;
        }
        break;
      case Json::parse_event_t::value:
        if (!stack.empty() && stack.back().array) ++stack.back().index;
        break;
    }
    // Returning true keeps the parsed element; false would make the parser drop it from the
    // result.
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // Checked only after a complete parse, so a syntax error anywhere in the text is reported ahead
  // of a duplicate.
  if (!duplicate.empty()) return std::unexpected(fmt::format("duplicate field `{}`", duplicate));
  return value;
}

std::expected<std::string, std::string> read_string(const Json& value) {
  // A JSON null is not a string either, so "version": null is an error and does not count as an
  // absent key.
  if (!value.is_string())
    return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(value)));
  return value.get<std::string>();
}

// Accepts a record as an object or as an array in table order. Keys or trailing elements that are
// absent leave their members at the default, and unknown object keys are ignored. The first value
// that is not a string fails the whole record.
template <class R, std::size_t N>
std::expected<R, std::string> read_string_record(const Json& value, const std::array<Field<R>, N>& fields,
                                                 std::string_view struct_name) {
  R record;
  if (value.is_array()) {
    // A shorter array is fine, a longer one is not: with the 12 tool fields, 13 elements are
    // refused. This bound also keeps fields[i] in range below.
    if (value.size() > N)
      return std::unexpected(
          fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), struct_name, N));
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto text = read_string(value[i]);
      if (!text) return std::unexpected(text.error());
      record.*(fields[i].member) = std::move(*text);
    }
    return record;
  }
  if (!value.is_object())
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct {}", describe_json_value(value), struct_name));
  for (const auto& field : fields) {
    auto it = value.find(std::string(field.key));
    if (it == value.end()) continue;
    auto text = read_string(*it);
    if (!text) return std::unexpected(text.error());
    record.*(field.member) = std::move(*text);
  }
  return record;
}

std::expected<std::map<std::string, ToolManifest>, std::string> read_tools(const Json& value) {
  if (!value.is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected a map", describe_json_value(value)));
  std::map<std::string, ToolManifest> tools;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // One malformed tool fails the whole map, so no partly read manifest is returned.
    auto entry = read_string_record(it.value(), kToolFields, "ToolManifest");
    if (!entry) return std::unexpected(entry.error());
    tools.insert_or_assign(it.key(), std::move(*entry));
  }
  return tools;
}

// The array form is [version, tools], with either the second or both elements left out; the object
// form may likewise lack either key.
std::expected<ResourceManifest, std::string> read_manifest(const Json& value) {
  ResourceManifest manifest;
  if (value.is_array()) {
    if (value.size() > 2)
      return std::unexpected(
          fmt::format("invalid length {}, expected struct ResourceManifest with 2 elements", value.size()));
    if (value.size() >= 1) {
      auto version = read_string(value[0]);
      if (!version) return std::unexpected(version.error());
      manifest.version = std::move(*version);
    }
    if (value.size() == 2) {
      auto tools = read_tools(value[1]);
      if (!tools) return std::unexpected(tools.error());
      manifest.tools = std::move(*tools);
    }
    return manifest;
  }
  if (!value.is_object())
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct ResourceManifest", describe_json_value(value)));
  if (auto it = value.find("version"); it != value.end()) {
    auto version = read_string(*it);
    if (!version) return std::unexpected(version.error());
    manifest.version = std::move(*version);
  }
  if (auto it = value.find("tools"); it != value.end()) {
    auto tools = read_tools(*it);
    if (!tools) return std::unexpected(tools.error());
    manifest.tools = std::move(*tools);
  }
  return manifest;
}

// Decodes one UTF-8 scalar at `i`; nullopt on an invalid sequence.
std::optional<char32_t> next_scalar(std::string_view s, std::size_t& i) {
  // The caller must pass i below s.size(). On success i moves past the sequence; on failure it
  // stays put, so a loop has to stop at nullopt or it would spin.
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The leading bits give the length, and 0 marks a byte that cannot start a sequence. For E3 80
  // 80 the length is 3 and the first byte contributes 3; two shifts by six bits then give 0x3000,
  // the ideographic space.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return std::nullopt;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Lets one platform table serve all three kinds of value, so their rows cannot drift apart.
enum class Pick { Url, Version, Sha };

// The row of the platform table: the field, and the fallback when the field is blank.
std::pair<const std::string*, const std::string*> platform_fields(const ToolManifest& m, std::string_view platform,
                                                                  Pick pick) {
  // Takes references and returns an address, so the arguments must be members of the manifest; a
  // temporary would leave the pointer dangling.
  auto sel = [pick](const std::string& url, const std::string& version, const std::string& sha) {
    return pick == Pick::Url ? &url : pick == Pick::Version ? &version : &sha;
  };
  const std::string* mac = sel(m.url_mac, m.version_mac, m.sha256_mac);
  if (platform == "win" || platform == "windows") return {sel(m.url_win, m.version_win, m.sha256_win), nullptr};
  if (platform == "linux") return {sel(m.url_linux, m.version_linux, m.sha256_linux), nullptr};
  if (platform == "mac" || platform == "macos" || platform == "darwin") return {mac, nullptr};
  if (platform == "mac_intel" || platform == "macos_intel" || platform == "darwin_x86_64")
    return {sel(m.url_mac_intel, m.version_mac_intel, m.sha256_mac_intel), mac};
  // An unrecognised platform name gets the Windows field, with the Mac field as its fallback,
  // while the explicit "win" row has no fallback.
  return {sel(m.url_win, m.version_win, m.sha256_win), mac};
}

std::expected<std::string_view, std::string> select_for_platform(const ToolManifest& manifest,
                                                                 std::string_view platform, Pick pick,
                                                                 std::string_view zh, std::string_view en) {
  // The fallback counts only when the platform's own field is blank: for "mac_intel" with
  // url_mac_intel set to spaces, url_mac is chosen. If the chosen field is blank as well, the
  // result is an error naming the platform. The returned view is valid only while the manifest
  // lives and is unchanged.
  auto [field, fallback] = platform_fields(manifest, platform, pick);
  const std::string* chosen = (fallback != nullptr && is_blank(*field)) ? fallback : field;
  if (is_blank(*chosen)) return std::unexpected(fmt::format("{} {}", localized_text(zh, en), platform));
  return std::string_view(*chosen);
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out.push_back(ch);
    }
  }
  out.push_back('"');
}

}  // namespace

// Empty text is blank. Text with an invalid UTF-8 sequence is not, so it counts as a filled field
// and does not trigger a fallback.
bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto cp = next_scalar(text, i);
    if (!cp || !is_unicode_white_space(*cp)) return false;
  }
  return true;
}

// Wraps both syntax and structure errors in the localized message, unlike the two parsers below,
// which return the bare detail.
std::expected<ResourceManifest, std::string> parse_resource_manifest(std::string_view text) {
  auto fail = [](const std::string& detail) {
    return std::unexpected(
        localized_detail_message("解析资源版本清单失败", "Failed to parse the resource manifest", detail));
  };
  // The root kind has to match the reader called next, since it selects the keys whose repetition
  // is refused.
  auto json = parse_with_record_rules(text, Kind::Manifest);
  if (!json) return fail(json.error());
  auto manifest = read_manifest(*json);
  if (!manifest) return fail(manifest.error());
  return manifest;
}

std::expected<ToolVersionFile, std::string> parse_tool_version_file(std::string_view text) {
  auto json = parse_with_record_rules(text, Kind::VersionFile);
  if (!json) return std::unexpected(json.error());
  return read_string_record(*json, kVersionFields, "ToolVersionFile");
}

std::expected<ToolManifest, std::string> parse_tool_manifest(std::string_view text) {
  auto json = parse_with_record_rules(text, Kind::Tool);
  if (!json) return std::unexpected(json.error());
  return read_string_record(*json, kToolFields, "ToolManifest");
}

std::expected<std::string_view, std::string> tool_url_for_platform(const ToolManifest& manifest,
                                                                   std::string_view platform) {
  return select_for_platform(manifest, platform, Pick::Url,
                             "未找到适合以下平台的工具下载地址:", "No tool download URL was found for platform");
}

std::expected<std::string_view, std::string> tool_version_for_platform(const ToolManifest& manifest,
                                                                       std::string_view platform) {
  return select_for_platform(manifest, platform, Pick::Version,
                             "未找到适合以下平台的工具版本号:", "No tool version was found for platform");
}

std::optional<std::string> tool_sha256_for_platform(const ToolManifest& manifest, std::string_view platform) {
  // The checksum follows the address: when the address fell back to the Mac entry, so does it.
  auto [url, url_fallback] = platform_fields(manifest, platform, Pick::Url);
  auto [sha, sha_fallback] = platform_fields(manifest, platform, Pick::Sha);
  // Tests the address, not the checksum. With a blank url_mac_intel the package is the Mac one, so
  // sha256_mac applies even if sha256_mac_intel is filled. With its own address but a blank
  // checksum the result is nullopt, as the Mac sum would belong to another package. Both fallbacks
  // come from the same table row, so they are null together.
  const std::string* chosen = (url_fallback != nullptr && is_blank(*url)) ? sha_fallback : sha;
  if (is_blank(*chosen)) return std::nullopt;
  return *chosen;
}

std::expected<bool, std::string> local_tool_needs_update(std::string_view tool_name, const ToolManifest& manifest,
                                                         std::string_view platform, const fs::path& tool_dir) {
  std::error_code ec;
  (void)fs::status(tool_dir, ec);
  // A tool directory or version file whose status cannot be read, a missing one included, means an
  // update is needed. A file that is there but cannot be read or parsed is an error instead.
  if (ec) return true;
  const fs::path file = tool_dir / kToolVersionFileName;
  (void)fs::status(file, ec);
  if (ec) return true;

  auto read_failure = [&](const std::string& os_text) {
    return std::unexpected(localized_detail_message(fmt::format("读取 {} 本地版本文件失败", tool_name),
                                                    fmt::format("Failed to read the local {} version file", tool_name),
                                                    fmt::format("{}: {}", file.string(), os_text)));
  };
  // A directory in the file's place is an error value here, not an exception.
  std::string text;
  if (auto read_ec = read_file_bytes(file, text)) return read_failure(read_ec.message());
  if (!platform::is_valid_utf8(text)) return read_failure("stream did not contain valid UTF-8");

  auto record = parse_tool_version_file(text);
  if (!record)
    return std::unexpected(localized_detail_message(fmt::format("解析 {} 本地版本文件失败", tool_name),
                                                    fmt::format("Failed to parse the local {} version file", tool_name),
                                                    record.error()));
  auto wanted = tool_version_for_platform(manifest, platform);
  if (!wanted) return std::unexpected(wanted.error());
  // The records built in install.cpp set platformVersion and not version, so version serves only
  // records whose platformVersion is blank.
  const std::string& installed = is_blank(record->platformVersion) ? record->version : record->platformVersion;
  // Plain string equality without ordering or trimming: installed "7.1" against wanted "7.0" also
  // asks for an update, and so does a record saying "mac" when the caller passes "macos".
  return !(record->platform == platform && installed == *wanted);
}

// Writes all the table's fields, empty ones included, in a form parse_tool_version_file reads
// back. There is no newline after the closing brace.
std::string serialize_tool_version_file(const ToolVersionFile& record) {
  std::string out = "{\n";
  bool first = true;
  for (const auto& field : kVersionFields) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    append_json_string(out, field.key);
    out += ": ";
    append_json_string(out, record.*(field.member));
  }
  out += "\n}";
  return out;
}

}  // namespace quorvel::resources
