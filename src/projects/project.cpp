/*
 * Converts project records between input JSON, the in-memory Project and the configuration file in
 * the project's folder. Input is decoded strictly, and the first mismatch ends it with a message;
 * the configuration is read tolerantly, with defaults for what is missing or malformed, so loading
 * a project always yields a record. Two values change form on the way to disk and back: the id
 * loses its hyphens and goes to upper case, and the image path becomes relative to the project
 * folder. Writing can fail, and it sets an unreadable configuration aside before replacing it.
 */
#include "projects/project.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "core/ascii.hpp"
#include "core/damaged_file.hpp"
#include "core/error.hpp"
#include "core/hex.hpp"
#include "core/json_file.hpp"
#include "core/log.hpp"
#include "projects/file_io.hpp"
#include "projects/project_paths.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::commands::project";

// ---- decoding of the input records, worded as the command dispatch's JSON reader words it ----

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

TextResult<std::string> decode_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Null counts as absent, but any other value that is not a string is still an error.
TextResult<std::optional<std::string>> decode_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = QV_TRY(decode_string(value));
  return std::optional<std::string>(std::move(text));
}

// Accepts 0 to 4294967295. An integer outside that range, such as 4294967296 or -1, is an invalid
// value and is quoted in the message; a fraction, or a whole number held as floating point such as
// 1280.0, is an invalid type.
TextResult<std::uint32_t> decode_u32(const Json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // The unsigned test must come first, because is_number_integer is true for unsigned values too,
  // and reading a large one as int64 could turn it negative.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > kMax) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > kMax) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
    }
    return static_cast<std::uint32_t>(n);
  }
  return std::unexpected(invalid_type(value, "u32"));
}

// One row of a record's table. Its position in the table is also the field's position when the
// record arrives as an array.
struct FieldDecoder {
  std::string_view key;
  bool optional;  // may be missing from an object (an array still needs it, see min_elements)
  std::function<TextVoid(const Json&)> assign;
};

// A record arrives as an object (keys in any order, unknown keys ignored, missing required
// fields reported in declaration order) or as an array of its field values in order.
TextVoid decode_record(const Json& value, std::string_view record_name, std::span<const FieldDecoder> fields,
                       std::size_t min_elements) {
  // ProjectInput has 8 fields and a minimum of 6: an array of 9 is refused at once, one of 6
  // leaves the last two fields untouched, and one of 5 fails at index 5. By then the first five
  // have been decoded, so a wrong type among them is reported before the short length.
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n > fields.size())
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", n));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= n) {
        if (i < min_elements) {
          return std::unexpected(
              fmt::format("invalid length {}, expected struct {} with {} elements", n, record_name, fields.size()));
        }
        break;
      }
      QV_TRY_VOID(fields[i].assign(value[i]));
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, fmt::format("struct {}", record_name)));
  // Tracks which fields were assigned, so that the missing ones can be looked for once the whole
  // object has been read. A value of the wrong type is therefore reported before a missing field.
  std::vector<bool> seen(fields.size(), false);
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (it.key() != fields[i].key) continue;
      QV_TRY_VOID(fields[i].assign(it.value()));
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && !fields[i].optional) return std::unexpected(fmt::format("missing field `{}`", fields[i].key));
  }
  return {};
}

// Binds a field to its decoder. The slot is captured by reference, so the record must outlive the
// returned function, and it is assigned only when decoding succeeds.
template <class T, class Decoder>
std::function<TextVoid(const Json&)> into(T& slot, Decoder decoder) {
  return [&slot, decoder](const Json& v) -> TextVoid {
    slot = QV_TRY(decoder(v));
    return {};
  };
}

// ---- reading project_config.json ----

std::string text_or(const Json* config, std::initializer_list<std::string_view> keys, std::string_view fallback) {
  // A null config, or one where no key holds usable text, gives the fallback exactly as passed;
  // text that is found comes back trimmed.
  if (config != nullptr) {
    if (auto text = json_first_string(*config, keys)) return std::move(*text);
  }
  return std::string(fallback);
}

ProjectResolution read_resolution(const Json* config) {
  if (config == nullptr) return default_project_resolution();
  // The first key present decides, whatever it holds; later keys are not consulted.
  const Json* found = nullptr;
  for (std::string_view key : {"videoResolution", "video_resolution", "imageResolution", "image_resolution"}) {
    auto it = config->find(key);
    if (it != config->end()) {
      found = &*it;
      break;
    }
  }
  if (found == nullptr || !found->is_object()) return default_project_resolution();
  const auto width = json_u32(*found, "width");
  const auto height = json_u32(*found, "height");
  // Width and height count only as a pair: with a width of 1920 and no usable height the whole
  // default is returned, never 1920 beside a default height.
  if (!width || !height) return default_project_resolution();
  ProjectResolution r;
  r.width = *width;
  r.height = *height;
  r.aspectRatio = text_or(found, {"aspectRatio", "aspect_ratio"}, "");
  r.description = text_or(found, {"description"}, "");
  r.name = text_or(found, {"name"}, "");
  return r;
}

// Without a style object the whole default applies. With one, only the name has a default, and the
// other fields stay absent when they hold no text.
ProjectStyle read_style(const Json* config, const std::filesystem::path& dir) {
  if (config == nullptr) return default_project_style();
  auto it = config->find("style");
  if (it == config->end() || !it->is_object()) return default_project_style();
  const Json& style = *it;
  ProjectStyle s;
  s.name = text_or(&style, {"name"}, default_project_style().name);
  s.description = json_first_string(style, {"description"});
  s.imgUrl = json_first_string(style, {"imgUrl", "img_url"});
  s.bgColor = json_first_string(style, {"bgColor", "bg_color"});
  // The file holds this path relative to the project folder, and it is joined to the folder the
  // project is in now, so it still fits after a move. Text that cannot be made relative, such as a
  // web address, leaves the field absent.
  if (auto stored = json_first_string(style, {"imgPath", "img_path"})) {
    if (auto relative = to_project_relative_path(dir, *stored)) {
      s.imgPath = path_text(dir / std::filesystem::path(*relative));
    }
  }
  return s;
}

// stat follows a link, so a linked project folder shows the time of the folder it leads to. If the
// folder cannot be examined, the current time stands in.
std::string modification_text(const std::filesystem::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return now_timestamp();
  return format_local_timestamp(info.st_mtime);
}

bool is_ascii_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The pieces are views into `text`, which
// must outlive them.
std::vector<std::string_view> split_non_empty(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // A start equal to the size is still allowed and yields nothing; the next start is one past the
  // size and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string join_pieces(std::span<const std::string_view> pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(pieces[i]);
  }
  return out;
}

// Sized up front: an ordered object is a vector whose growth would copy every key.
Json object_with_capacity(std::size_t members) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(members);
  return out;
}

// write_project_config stores the first name as the second, so a project saved with the V2 type
// reads back with the stored one. character_reference_image_mode_for treats both alike.
constexpr std::string_view kPipelineV2Type = "精品流程-流水线模式V2";
constexpr std::string_view kPipelineStoredType = "精品流程--流水线模式";

}  // namespace

// ---- records to JSON ----

Json to_json(const ProjectResolution& r) {
  Json out = object_with_capacity(5);
  out["width"] = r.width;
  out["height"] = r.height;
  out["aspectRatio"] = r.aspectRatio;
  out["description"] = r.description;
  out["name"] = r.name;
  return out;
}

Json to_json(const ProjectStyle& s) {
  // An absent field is written as null rather than left out, so the object has the same five keys
  // for any style.
  auto optional = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json out = object_with_capacity(5);
  out["name"] = s.name;
  out["description"] = optional(s.description);
  out["imgUrl"] = optional(s.imgUrl);
  out["bgColor"] = optional(s.bgColor);
  out["imgPath"] = optional(s.imgPath);
  return out;
}

// Copies the project and passes the temporary to the overload below, which may then empty it.
Json to_json(const Project& p) { return to_json(Project(p)); }

// Moves the strings out of `p`, so the caller must not rely on their content afterwards; the
// resolution and the style are copied.
Json to_json(Project&& p) {
  Json out = object_with_capacity(13);
  out["id"] = std::move(p.id);
  out["projectName"] = std::move(p.projectName);
  out["projectType"] = std::move(p.projectType);
  out["projectMode"] = std::move(p.projectMode);
  out["videoResolution"] = to_json(p.videoResolution);
  out["style"] = to_json(p.style);
  out["scriptLanguage"] = std::move(p.scriptLanguage);
  out["redrawTarget"] = std::move(p.redrawTarget);
  out["redrawStylePrompt"] = std::move(p.redrawStylePrompt);
  out["characterReferenceImageMode"] = std::move(p.characterReferenceImageMode);
  out["projectPath"] = std::move(p.projectPath);
  out["createdAt"] = std::move(p.createdAt);
  out["updatedAt"] = std::move(p.updatedAt);
  return out;
}

// ---- decoding ----

TextResult<ProjectResolution> parse_project_resolution(const Json& value) {
  ProjectResolution r;
  // The rows hold references into `r`, so `r` is declared before them and returned only after
  // decoding has finished.
  const std::array<FieldDecoder, 5> fields = {{
      {"width", false, into(r.width, decode_u32)},
      {"height", false, into(r.height, decode_u32)},
      {"aspectRatio", false, into(r.aspectRatio, decode_string)},
      {"description", false, into(r.description, decode_string)},
      {"name", false, into(r.name, decode_string)},
  }};
  QV_TRY_VOID(decode_record(value, "ProjectResolution", fields, fields.size()));
  return r;
}

TextResult<ProjectStyle> parse_project_style(const Json& value) {
  ProjectStyle s;
  const std::array<FieldDecoder, 5> fields = {{
      {"name", false, into(s.name, decode_string)},
      {"description", true, into(s.description, decode_optional_string)},
      {"imgUrl", true, into(s.imgUrl, decode_optional_string)},
      {"bgColor", true, into(s.bgColor, decode_optional_string)},
      {"imgPath", true, into(s.imgPath, decode_optional_string)},
  }};
  // With the full field count as minimum, an array must carry all five values, using null for an
  // absent one, while an object may leave out the four optional keys.
  QV_TRY_VOID(decode_record(value, "ProjectStyle", fields, fields.size()));
  return s;
}

TextResult<ProjectInput> parse_project_input(const Json& value) {
  ProjectInput in;
  // The nested resolution and style go through their own parsers, so each of them may in turn be
  // an object or an array, and their error messages are passed up unchanged.
  const std::array<FieldDecoder, 8> fields = {{
      {"projectName", false, into(in.projectName, decode_string)},
      {"projectType", false, into(in.projectType, decode_string)},
      {"projectMode", false, into(in.projectMode, decode_string)},
      {"videoResolution", false, into(in.videoResolution, parse_project_resolution)},
      {"style", false, into(in.style, parse_project_style)},
      {"scriptLanguage", false, into(in.scriptLanguage, decode_string)},
      {"redrawTarget", true, into(in.redrawTarget, decode_optional_string)},
      {"redrawStylePrompt", true, into(in.redrawStylePrompt, decode_optional_string)},
  }};
  // The two redraw fields may be left off the end of an array.
  QV_TRY_VOID(decode_record(value, "ProjectInput", fields, 6));
  return in;
}

// ---- value rules ----

ProjectResolution default_project_resolution() {
  // The description is picked by UI language at each call, so the defaults must not be kept across
  // a language change.
  return {1280, 720, "16:9", localized_text("横屏 16:9", "Landscape 16:9"), "1280_720"};
}

ProjectStyle default_project_style() { return {localized_text("默认风格", "Default style"), {}, {}, {}, {}}; }

// The type is trimmed before it is compared, and any type not listed gives an empty mode.
std::string character_reference_image_mode_for(std::string_view project_type) {
  const std::string_view type = trim_unicode(project_type);
  if (type == "精品流程-流水线模式" || type == kPipelineStoredType || type == kPipelineV2Type || type == "转绘模式") {
    return "main_only";
  }
  return {};
}

// A stored code of exactly 32 hex digits becomes the id; any other code counts as none, and the id
// is then taken from a hash of the name. The same name gives the same id on every load, but a
// project without a code gets another id when its name changes.
std::string derive_project_id(const std::optional<std::string>& code, std::string_view name) {
  if (code && code->size() == 32) {
    bool hex = true;
    for (char c : *code) hex = hex && is_ascii_hex(c);
    if (hex) {
      std::string id;
      id.reserve(36);
      for (std::size_t i = 0; i < 32; ++i) {
        // Hyphens go in before digits 8, 12, 16 and 20, which gives groups of 8-4-4-4-12 and 32 +
        // 4 = 36 characters.
        if (i == 8 || i == 12 || i == 16 || i == 20) id.push_back('-');
        id.push_back(ascii_lower((*code)[i]));
      }
      return id;
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_len = 0;
  if (EVP_Digest(name.data(), name.size(), digest.data(), &digest_len, EVP_sha256(), nullptr) != 1) {
    digest.fill(0);  // not reachable with the built-in SHA-256; a zero id is still well formed
  }
  // SHA-256 yields 32 bytes, of which the id uses the first 16.
  return uuid_text(std::span<const unsigned char, 16>(digest.data(), 16));
}

// Tries its cases from the surest to the loosest and answers nothing when the text names no path
// that can be tied to the project. For the folder /data/projects/Demo,
// "/data/projects/Demo/img/a.png" and "/old/projects/Demo/img/a.png" both lead to "img/a.png",
// "/old/x/assets/a.png" gives "assets/a.png", "/other/a.png" gives nothing, and "img/a.png" stays
// as it is.
std::optional<std::string> to_project_relative_path(const std::filesystem::path& project_dir, std::string_view text) {
  const std::string t = normalize_path_separators(text);
  if (t.empty()) return std::nullopt;
  // This has to come before the anchor search, which would cut a web address with an "assets"
  // segment down to a path inside the project.
  if (t.starts_with("http://") || t.starts_with("https://")) return std::nullopt;
  std::string d = normalize_path_separators(path_text(project_dir));
  while (!d.empty() && d.back() == '/') d.pop_back();
  if (t == d) return std::nullopt;
  // The character after the prefix must be a slash; otherwise /data/projects/Demo2/a.png would
  // count as lying inside /data/projects/Demo.
  if (t.size() > d.size() && t.starts_with(d) && t[d.size()] == '/') {
    const auto rest = split_non_empty(std::string_view(t).substr(d.size() + 1));
    return join_path_components(rest);
  }
  const auto pieces = split_non_empty(t);
  // A path saved under an older name or location of this project: projects/<name>/...
  const std::filesystem::path last =
      project_dir.filename().empty() ? project_dir.parent_path().filename() : project_dir.filename();
  if (!last.empty() && last != ".." && last != "." && is_valid_utf8(last.native()) && pieces.size() >= 2) {
    const std::string& name = last.native();
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      // "projects" matches in any ASCII case but the folder name only exactly, and at least one
      // piece must follow it, since the project folder itself is no file path.
      if (ascii_iequals(pieces[i], "projects") && pieces[i + 1] == name && i + 2 < pieces.size()) {
        return join_pieces(std::span(pieces).subspan(i + 2));
      }
    }
  }
  // The whole path is searched for "assets" before "output" is tried, and the first match wins:
  // "x/output/assets/a.png" gives "assets/a.png".
  for (std::string_view anchor : {"assets", "output"}) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (ascii_iequals(pieces[i], anchor)) return join_pieces(std::span(pieces).subspan(i));
    }
  }
  // Tested only now, so that an absolute path from another place had its chance with the folder
  // name and the anchors above.
  if (looks_like_absolute_path(t)) return std::nullopt;
  if (pieces.empty()) return std::nullopt;
  return join_pieces(pieces);
}

// A key that is missing, holds no string or holds only blanks is passed over for the next one,
// unlike in read_resolution, where the first key present decides.
std::optional<std::string> json_first_string(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  for (std::string_view key : keys) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) continue;
    const std::string_view text = trim_unicode(it->get_ref<const std::string&>());
    if (!text.empty()) return std::string(text);
  }
  return std::nullopt;
}

// A number that is negative, too large or held as floating point gives nothing instead of an
// error, so a caller cannot tell it from a missing key.
std::optional<std::uint32_t> json_u32(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (it->is_number_integer()) {
    const auto n = it->get<std::int64_t>();
    if (n >= 0 && n <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// ---- the configuration file ----

TextVoid write_project_config(const Project& project) {
  return write_project_config(project, std::filesystem::path(project.projectPath));
}

namespace {

// A configuration that exists but does not read as an object (a hand edit, a torn copy) has its
// bytes kept beside it before a sound one is written over it; the project shows defaults meanwhile,
// and writing those would otherwise lose what the user had.
TextVoid keep_unreadable_config(const std::filesystem::path& config_path) {
  auto read = read_json_file(config_path, DuplicateKeys::LastWins);
  // Nothing needs keeping when the file reads as an object or is simply missing. Valid JSON of
  // another kind, such as an array, goes on to be kept like a file that cannot be parsed.
  if (read ? read->is_object() : read.error().key() == std::optional<std::string_view>("config.file_missing")) {
    return {};
  }
  // Only a file's bytes can be lost: a folder in its place makes the write fail, and a link is
  // replaced, never written through. What cannot even be examined might be a file: not written.
  const auto not_kept = [&](const std::error_code& why) {
    return fail("项目配置无法读取，且未能保留其原内容，未写入",
                "The project configuration cannot be read and its content could not be kept, so it was not written",
                fmt::format("{}: {}", path_text(config_path), io_error_text(why)));
  };
  std::error_code ec;
  // symlink_status looks at the link itself, so a link is not taken for the regular file it may
  // lead to. Here too the type is tested before ec, as a missing file can set both.
  const auto type = std::filesystem::symlink_status(config_path, ec).type();
  if (type == std::filesystem::file_type::not_found) return {};
  if (ec) return not_kept(ec);
  if (type != std::filesystem::file_type::regular) return {};
  auto kept = keep_damaged_file(config_path);
  // Failing here makes write_project_config return before it replaces the file, so the old bytes
  // stay where they are.
  if (!kept) return not_kept(kept.error());
  log::warn(kLogTarget, "项目配置无法读取，原内容已保留: {} -> {}", path_text(config_path), path_text(kept->path));
  return {};
}

}  // namespace

// The file goes to `into_dir`, while the image path is worked out against project.projectPath.
// When a project is created, these are the hidden staging folder and the final one.
TextVoid write_project_config(const Project& project, const std::filesystem::path& into_dir) {
  // Paths are stored relative to where the project lives, which is not where a change that is
  // built aside (a new project, a rename) writes the file first.
  const std::filesystem::path dir(project.projectPath);
  QV_TRY_VOID(create_project_dirs(into_dir));

  // Reverse of derive_project_id: dropping the four hyphens of a 36-character id leaves the 32
  // digits that function requires, and it lowers their case again on reading.
  std::string code;
  for (char c : project.id) {
    if (c != '-') code.push_back(ascii_upper(c));
  }
  std::string type(trim_unicode(project.projectType));
  if (type == kPipelineV2Type) type = kPipelineStoredType;

  Json resolution = Json::object();
  resolution["width"] = project.videoResolution.width;
  resolution["height"] = project.videoResolution.height;
  resolution["aspect_ratio"] = project.videoResolution.aspectRatio;
  resolution["description"] = project.videoResolution.description;
  resolution["name"] = project.videoResolution.name;

  auto optional = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json style = Json::object();
  style["name"] = project.style.name;
  style["description"] = optional(project.style.description);
  style["img_url"] = optional(project.style.imgUrl);
  style["bg_color"] = optional(project.style.bgColor);
  // Stored as null when the path cannot be expressed relative to the project, so such an image is
  // gone after the next load.
  style["img_path"] =
      project.style.imgPath ? optional(to_project_relative_path(dir, *project.style.imgPath)) : Json(nullptr);

  Json config = Json::object();
  config["project_code"] = code;
  config["project_name"] = project.projectName;
  config["project_type"] = type;
  config["project_mode"] = project.projectMode;
  config["script_language"] = project.scriptLanguage;
  config["redraw_target"] = project.redrawTarget;
  config["redraw_style_prompt"] = project.redrawStylePrompt;
  // The same resolution is stored under both keys; read_resolution looks at the video key first.
  config["video_resolution"] = resolution;
  config["image_resolution"] = resolution;
  config["style"] = style;
  config["created_time"] = project.createdAt;
  config["character_reference_image_mode"] = project.characterReferenceImageMode;
  config["version"] = "1.0";

  // This comes right before the write, when the new content is complete, and a failure to keep the
  // old bytes stops the write.
  QV_TRY_VOID(keep_unreadable_config(into_dir / kProjectConfigFileName));
  if (auto written = write_json_atomically(into_dir / kProjectConfigFileName, config); !written) {
    return fail("写入项目配置失败", "Failed to write the project configuration", written.error());
  }
  return {};
}

// Never fails: without a usable configuration the project appears under its folder name with
// default values.
Project project_from_dir(const std::filesystem::path& dir, std::string_view dir_name) {
  const std::filesystem::path config_path = dir / kProjectConfigFileName;
  std::optional<Json> config;
  // Project files are read tolerantly: a repeated key keeps its last value.
  auto read = read_json_file(config_path, DuplicateKeys::LastWins);
  if (read) {
    // Valid JSON that is not an object is ignored without a log line, and the defaults apply.
    if (read->is_object()) config = std::move(*read);
  } else if (read.error().key() != std::optional<std::string_view>("config.file_missing")) {
    log::warn(kLogTarget, "项目配置无法读取，按默认值显示该项目: {}: {}", path_text(config_path),
              read.error().display_text());
  }
  // Points into `config`, which must stay in place until the record is filled; null tells the
  // readers below to use their defaults.
  const Json* c = config ? &*config : nullptr;
  // Serves as the update time, which the configuration does not hold, and as the creation time
  // when none is stored.
  const std::string modified = modification_text(dir);

  Project p;
  std::optional<std::string> code = c ? json_first_string(*c, {"projectCode", "project_code"}) : std::nullopt;
  p.projectName = text_or(c, {"projectName", "project_name"}, dir_name);
  p.createdAt = text_or(c, {"createdAt", "created_at", "createdTime", "created_time"}, modified);
  // The name must be settled first, because the id is hashed from it when there is no usable code.
  p.id = derive_project_id(code, p.projectName);
  p.projectType = text_or(c, {"projectType", "project_type"}, kDefaultProjectType);
  p.projectMode = text_or(c, {"projectMode", "project_mode"}, kDefaultProjectMode);
  p.videoResolution = read_resolution(c);
  p.style = read_style(c, dir);
  p.scriptLanguage = text_or(c, {"scriptLanguage", "script_language"}, kDefaultScriptLanguage);
  p.redrawTarget = text_or(c, {"redrawTarget", "redraw_target"}, "");
  p.redrawStylePrompt = text_or(c, {"redrawStylePrompt", "redraw_style_prompt", "转绘的风格提示词"}, "");
  // Taken as stored and left empty when absent; it is not worked out from the project type here.
  p.characterReferenceImageMode = text_or(c, {"characterReferenceImageMode", "character_reference_image_mode"}, "");
  p.projectPath = path_text(dir);
  p.updatedAt = modified;
  return p;
}

}  // namespace quorvel::projects
