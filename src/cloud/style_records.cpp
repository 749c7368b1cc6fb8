/*
 * Reads and writes the custom style file and holds the rules that link a local style record to a
 * remote one. A record can carry snake_case or camelCase keys, so the helpers look up both
 * spellings, and the matching functions build on those helpers. Matching prefers the remote id and
 * falls back to names only when an id is lacking on either side or cannot be parsed. The prune and
 * remove functions work on plain lists, so callers run them inside CustomStyleFile::update() to
 * keep the read, the change and the write under one lock.
 */
#include "cloud/style_records.hpp"

#include <charconv>
#include <system_error>

#include "cloud/envelope.hpp"
#include "cloud/text.hpp"
#include "core/json_file.hpp"

namespace quorvel::cloud {
namespace fs = std::filesystem;
namespace {

std::vector<Json> styles_of(const Json& file) {
  if (!file.is_object()) return {};
  auto it = file.find("styles");
  if (it == file.end() || !it->is_array()) return {};
  return std::vector<Json>(it->begin(), it->end());
}

// A null pointer means the key is absent; a key holding JSON null gives a valid pointer. The
// pointer must not be used after a key has been added to the object.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Takes no lock and turns each failure into an empty list, so its result must not be written back:
// that would wipe a file that merely could not be read.
std::vector<Json> CustomStyleFile::read() const {
  auto file = read_json_file(file_path());
  if (!file) return {};
  return styles_of(*file);
}

Result<std::vector<Json>> CustomStyleFile::read_for_update() const {
  std::error_code ec;
  const auto status = fs::status(file_path(), ec);
  // A missing file may also set ec, so the type is tested as well; only other failures are errors.
  // A missing file starts an empty list.
  if (ec && status.type() != fs::file_type::not_found) return std::unexpected(io_error(file_path(), ec));
  if (status.type() == fs::file_type::not_found) return std::vector<Json>{};
  auto file = read_json_file(file_path());
  if (!file) return std::unexpected(std::move(file).error());
  return styles_of(*file);
}

// Writes the whole file from the list, so "styles" is its only top-level key afterwards. update()
// calls this with the mutex held.
VoidResult CustomStyleFile::write_locked(const std::vector<Json>& list) const {
  Json file = Json::object();
  file["styles"] = Json(list);
  return write_json_file(file_path(), file);
}

std::optional<std::string> style_id_text(const Json& value) {
  if (value.is_string()) {
    auto trimmed = trim_unicode(value.get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return json_id_to_string(value);
}

std::optional<std::string> style_remote_id_text(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  if (const Json* v = member(record, "remoteId")) return style_id_text(*v);
  if (const Json* v = member(record, "remote_id")) return style_id_text(*v);
  return std::nullopt;
}

std::optional<std::string> style_original_name(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  // The first spelling decides once it is present: an originalName holding null hides a valid
  // original_name.
  const Json* v = member(record, "originalName");
  if (v == nullptr) v = member(record, "original_name");
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const auto& text = v->get_ref<const std::string&>();
  if (trim_unicode(text).empty()) return std::nullopt;
  return text;
}

bool is_remote_picture_reference(std::string_view text) {
  const auto trimmed = trim_unicode(text);
  return trimmed.starts_with("http://") || trimmed.starts_with("https://");
}

bool is_local_style_override(const Json& value) {
  if (!value.is_object()) return false;
  const Json* flag = member(value, "isLocalOverride");
  if (flag == nullptr) flag = member(value, "is_local_override");
  // A boolean flag settles it, so false wins even when a remoteId is present. Without one, the
  // mere presence of a link key is enough, whatever its value.
  if (flag != nullptr && flag->is_boolean()) return flag->get<bool>();
  for (const char* key : {"remoteId", "remote_id", "originalName", "original_name"}) {
    if (member(value, key) != nullptr) return true;
  }
  return false;
}

Json normalize_style_record(Json value) {
  if (!value.is_object()) return value;
  if (auto it = value.find("id"); it != value.end()) {
    if (auto text = json_id_to_string(*it)) *it = *text;
  }
  if (const Json* url = member(value, "imgUrl"); url != nullptr && !value.contains("img_url")) {
    // Copied before the insert, because adding a key may move the members and leave url pointing
    // at freed memory.
    Json copy = *url;
    value["img_url"] = std::move(copy);
  }
  if (const Json* color = member(value, "bgColor"); color != nullptr && !value.contains("bg_color")) {
    Json copy = *color;
    value["bg_color"] = std::move(copy);
  }
  return value;
}

Json style_entry_for_frontend(Json record, const fs::path& assets_dir) {
  Json s = normalize_style_record(std::move(record));
  if (!s.is_object()) return s;
  if (!s.contains("sourceType")) s["sourceType"] = "CUSTOM";
  if (!s.contains("source_type")) s["source_type"] = "CUSTOM";
  const Json* picture = member(s, "img_url");
  if (picture == nullptr) picture = member(s, "imgUrl");
  if (picture == nullptr || !picture->is_string()) return s;
  const std::string reference(trim_unicode(picture->get_ref<const std::string&>()));
  if (reference.empty() || is_remote_picture_reference(reference)) return s;
  const fs::path relative(reference);
  // Joining a rooted path onto base would replace base instead of extending it, so such references
  // are returned unresolved.
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return s;
  // Only a picture inside the assets directory is offered as a local file.
  const fs::path base = assets_dir.lexically_normal();
  const fs::path local = (base / relative).lexically_normal();
  const fs::path inside = local.lexically_relative(base);
  // With base /a/assets, "imgs/x.png" stays "imgs/x.png", "../x.png" begins with ".." and
  // "imgs/.." becomes "."; only the first gets a local path. The test works on path text alone, so
  // the picture need not exist.
  if (inside.empty() || *inside.begin() == ".." || inside == ".") return s;
  const std::string text = decode_utf8_lossy(local.string());
  if (!s.contains("img_path")) s["img_path"] = text;
  if (!s.contains("imgPath")) s["imgPath"] = text;
  return s;
}

bool style_matches(const Json& record, std::optional<std::uint64_t> remote_id, const std::optional<std::string>& name) {
  if (!record.is_object()) return false;
  if (remote_id) {
    if (auto text = style_remote_id_text(record)) {
      // Once both ids are readable they decide alone: record id "8" against 7 is no match even if
      // the names are equal.
      if (auto parsed = parse_unsigned_digits(*text)) return *parsed == *remote_id;
    }
  }
  if (!name) return false;
  const auto wanted = trim_unicode(*name);
  if (auto original = style_original_name(record); original && trim_unicode(*original) == wanted) return true;
  if (const Json* n = member(record, "name");
      n != nullptr && n->is_string() && trim_unicode(n->get_ref<const std::string&>()) == wanted) {
    return true;
  }
  return false;
}

std::vector<Json> prune_styles_before_save(std::vector<Json> styles, std::optional<std::uint64_t> remote_id,
                                           const std::optional<std::string>& original_name, const std::string& name) {
  // When a style is renamed, older records are found by its original name; the new name serves
  // only when no original is given.
  const std::optional<std::string> match_name = original_name ? original_name : std::optional<std::string>(name);
  std::vector<Json> kept;
  kept.reserve(styles.size());
  for (auto& record : styles) {
    if (!record.is_object()) continue;
    if (style_matches(record, remote_id, match_name)) continue;
    // Catches what the match above lets through. Saving "Ink 2" with id 7 and original "Ink" also
    // drops a record with id 8 named exactly "Ink 2", so the new name stays unique in the list.
    if (const Json* n = member(record, "name");
        n != nullptr && n->is_string() && n->get_ref<const std::string&>() == name)
      continue;
    record.erase("eng_description");
    kept.push_back(std::move(record));
  }
  return kept;
}

void remove_styles_matching_name(std::vector<Json>& styles, const std::string& name) {
  const std::optional<std::string> wanted(name);
  // No id is passed, so a record linked to a remote style is also removed when its name or
  // original name matches.
  std::erase_if(styles, [&](const Json& record) { return style_matches(record, std::nullopt, wanted); });
}

std::vector<Json> remove_styles_matching_id(std::vector<Json> styles, std::uint64_t remote_id,
                                            const std::optional<std::string>& name) {
  std::erase_if(styles, [&](const Json& record) { return style_matches(record, remote_id, name); });
  return styles;
}

}  // namespace quorvel::cloud
