/*
 * Builds the style picker's data and carries out the commands that list, copy, save and delete
 * styles. Remote styles come from the service through the authorised request helpers, local ones
 * from the custom style file, and build_select_style merges both with the resolution settings. A
 * local record that overrides a remote style is laid over it by merge_remote_style; the rest are
 * listed on their own. Saves and deletes go to the file or the service depending on the arguments,
 * and changes to the file pass through CustomStyleFile::update(). Commands turn internal errors
 * into text for the user.
 */
#include "cloud/styles.hpp"

#include <system_error>

#include <fmt/format.h>

#include "cloud/account_commands.hpp"
#include "cloud/client_config.hpp"
#include "cloud/envelope.hpp"
#include "cloud/payments.hpp"
#include "cloud/pipeline.hpp"
#include "cloud/request_helpers.hpp"
#include "cloud/style_records.hpp"
#include "cloud/text.hpp"
#include "core/ascii.hpp"
#include "core/try.hpp"
#include "core/web_address.hpp"

namespace quorvel::cloud {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;

Json preset(std::string_view name, int width, int height, std::string_view ratio, std::string_view description) {
  Json p = Json::object();
  p["name"] = name;
  p["width"] = width;
  p["height"] = height;
  p["aspect_ratio"] = ratio;
  p["description"] = description;
  return p;
}

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Lays the first matching local override over a remote style and records its index in used, so
// build_select_style does not list that override a second time.
Json merge_remote_style(const Json& remote, const std::vector<Json>& local_overrides,
                        std::unordered_set<std::size_t>& used, const fs::path& assets_dir) {
  Json n = normalize_style_record(remote);
  std::optional<std::size_t> match;
  for (std::size_t i = 0; i < local_overrides.size() && !match; ++i) {
    const Json& o = local_overrides[i];
    if (!o.is_object()) continue;
    // An override with a readable remote id is matched by that id alone and never by name. The
    // original name counts only for overrides without one.
    if (auto remote_id = style_remote_id_text(o)) {
      if (!n.is_object()) continue;
      const Json* id = member(n, "id");
      if (id == nullptr) continue;
      // Ids are compared as text: a remote id of 7 becomes "7" and equals a stored remoteId of
      // "7".
      auto id_text = style_id_text(*id);
      if (id_text && *id_text == *remote_id) match = i;
    } else if (auto original = style_original_name(o); original && n.is_object()) {
      const Json* name = member(n, "name");
      if (name != nullptr && name->is_string() &&
          trim_unicode(name->get_ref<const std::string&>()) == trim_unicode(*original)) {
        match = i;
      }
    }
  }
  // Without an override the remote style is returned normalised but without the CUSTOM marks,
  // which is how it stays distinct from local ones.
  if (!match) return n;
  used.insert(*match);
  const Json& o = local_overrides[*match];
  Json m = n;
  // A null in the override does not erase the remote value; only real values replace it.
  auto copy_member = [&](const char* key) {
    if (const Json* v = member(o, key); v != nullptr && !v->is_null()) m[key] = *v;
  };
  for (const char* key : {"name", "description", "img_url", "imgUrl", "img_path", "imgPath", "bg_color", "bgColor"})
    copy_member(key);
  auto copy_pair = [&](const char* snake, const char* camel) {
    const Json* v = member(o, snake);
    if (v == nullptr) v = member(o, camel);
    if (v != nullptr && !v->is_null()) {
      Json value = *v;
      m[snake] = value;
      m[camel] = std::move(value);
    }
  };
  // The loop above copies each spelling separately. If the override has only img_url and the
  // remote style also has imgUrl, the old remote picture would remain under imgUrl; this step sets
  // both keys to the override's value.
  copy_pair("img_url", "imgUrl");
  copy_pair("img_path", "imgPath");
  for (const char* key : {"remoteId", "remote_id", "originalName", "original_name"}) copy_member(key);
  m["isLocalOverride"] = true;
  m["sourceType"] = "CUSTOM";
  m["source_type"] = "CUSTOM";
  // Run last, so the local path is worked out from the override's picture and not from the remote
  // one.
  return style_entry_for_frontend(std::move(m), assets_dir);
}

CoreError style_error(std::string_view key, std::string_view zh, std::string_view en) {
  return localized_error(key, zh, en);
}

// The picture reference of a local save; copies a local picture into imgs/ first.
Result<std::optional<std::string>> prepare_picture(const CustomStyleFile& file, const std::string& name,
                                                   const std::optional<std::string>& image_path) {
  // An empty result makes the caller leave img_url out of the record. The other successful results
  // are a reference to store: a web address, the text as given, or "imgs/" plus the copied file's
  // name.
  if (!image_path) return std::optional<std::string>{};
  const std::string trimmed(trim_unicode(*image_path));
  if (trimmed.empty()) return std::optional<std::string>{};
  if (is_remote_picture_reference(trimmed)) return std::optional<std::string>{trimmed};
  // Nothing can exist at a path holding NUL; asked as it stands, the system would answer for
  // the part before the NUL, another file than the one named.
  if (trimmed.find('\0') != std::string::npos) return std::optional<std::string>{trimmed};
  const fs::path source(trimmed);
  std::error_code ec;
  const auto status = fs::status(source, ec);
  // Nothing there (or nothing the file system can tell about), or a relative reference such as
  // a stored "imgs/..." one: kept as given, nothing is copied.
  if (ec || !fs::exists(status) || !source.is_absolute()) return std::optional<std::string>{trimmed};

  const fs::path folder = file.pictures_dir();
  // The copy is named after the style, not after the source file, so saving the style again with a
  // picture of the same extension replaces the earlier copy.
  const std::string file_name = copied_picture_name(name, source);
  const fs::path destination = folder / file_name;
  // The system cuts a file name at NUL, so "Abs.png\0" would overwrite another style's
  // imgs/Abs.png while the record named a file that does not exist; no control character
  // becomes part of a file name.
  if (file_name.empty() || file_name == "." || file_name == ".." || destination.parent_path() != folder ||
      contains_ascii_control(file_name)) {
    return std::unexpected(style_error("style.picture_name_invalid", "风格名称不能用作图片文件名",
                                       "The style name cannot be used as a picture file name"));
  }
  const auto copy_failed = [&](std::error_code cause) {
    return CoreError(
        CoreError::IoContext{fmt::format("复制风格图片失败: {} -> {}", source.string(), destination.string()), cause});
  };
  // Only a regular file is copied: a directory or device never lands in imgs/.
  if (!fs::is_regular_file(status)) {
    // A directory gets its own error code; other special files are reported as an invalid
    // argument.
    return std::unexpected(copy_failed(
        std::make_error_code(fs::is_directory(status) ? std::errc::is_a_directory : std::errc::invalid_argument)));
  }
  fs::create_directories(folder, ec);
  // create_directories also returns false when the folder already exists, so only ec tells whether
  // it failed.
  if (ec) return std::unexpected(io_error(folder, ec));
  std::error_code same_ec;
  // The user may pick the picture already stored for this style. Copying a file onto itself would
  // fail, so the existing one is kept. equivalent gets its own error code because a destination
  // that does not exist yet is normal here.
  if (source == destination || fs::equivalent(source, destination, same_ec)) {
    return std::optional<std::string>{"imgs/" + file_name};
  }
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(copy_failed(ec));
  // The stored reference is relative to the assets directory, which is the form
  // style_entry_for_frontend resolves to a full path.
  return std::optional<std::string>{"imgs/" + file_name};
}

}  // namespace

Result<std::vector<Json>> fetch_style_list(CloudService& cloud, const std::optional<std::string>& region) {
  std::string path = "/member/style/list";
  if (region) {
    // A blank region is left out of the query; " cn " is sent as "?region=CN".
    const auto trimmed = trim_unicode(*region);
    if (!trimmed.empty()) path += "?region=" + percent_encode(ascii_upper(trimmed));
  }
  auto data = QV_TRY(request_authorized_api_data(cloud.api, cloud.session, api_request(HttpMethod::Get, path, 30s)));
  // A successful reply whose data is not a list counts as no styles, not as an error.
  if (!data.is_array()) return std::vector<Json>{};
  return std::vector<Json>(data.begin(), data.end());
}

Json default_resolution_presets() {
  auto presets = [] {
    Json list = Json::array();
    list.push_back(preset("1280_960", 1280, 960, "4:3", "默认比例"));
    list.push_back(preset("1280_720", 1280, 720, "16:9", "Basic HD resolution"));
    list.push_back(preset("720_1280", 720, 1280, "1:1", "Square format"));
    return list;
  };
  Json result = Json::object();
  result["video_resolutions"] = presets();
  result["img_resolutions"] = presets();
  result["styles"] = Json::array();
  return result;
}

// The finished list holds the user's own styles first, then overrides that matched no remote
// style, then the remote styles in the order received. Only the two resolution keys are taken from
// config; a styles key there is ignored.
Json build_select_style(std::vector<Json> custom_styles, std::vector<Json> remote_styles,
                        const std::optional<Json>& config, const fs::path& assets_dir) {
  Json result = default_resolution_presets();
  if (config && config->is_object()) {
    for (const char* key : {"video_resolutions", "img_resolutions"}) {
      // The configured value replaces the default list as a whole; nothing is merged.
      if (const Json* v = member(*config, key)) result[key] = *v;
    }
  }
  std::vector<Json> local_overrides;
  for (const auto& style : custom_styles) {
    if (is_local_style_override(style)) local_overrides.push_back(style);
  }
  std::unordered_set<std::size_t> used;
  std::vector<Json> merged_remote;
  merged_remote.reserve(remote_styles.size());
  for (const auto& remote : remote_styles)
    merged_remote.push_back(merge_remote_style(remote, local_overrides, used, assets_dir));
  // Names are collected after merging, so a remote style renamed by an override is known here by
  // its new name.
  std::unordered_set<std::string> remote_names;
  for (const auto& style : merged_remote) {
    if (!style.is_object()) continue;
    if (const Json* name = member(style, "name"); name != nullptr && name->is_string())
      remote_names.insert(name->get<std::string>());
  }

  Json styles = Json::array();
  for (auto& style : custom_styles) {
    // Overrides are skipped because they were copied into local_overrides and are handled
    // separately.
    if (is_local_style_override(style) || !style.is_object()) continue;
    const Json* name = member(style, "name");
    // A remote style hides a user's own style with exactly the same name, and an entry without a
    // text name is not shown. If the remote list has "Ink", a local "Ink" is left out while "Ink
    // 2" stays.
    if (name == nullptr || !name->is_string() || remote_names.contains(name->get<std::string>())) continue;
    styles.push_back(style_entry_for_frontend(std::move(style), assets_dir));
  }
  for (std::size_t i = 0; i < local_overrides.size(); ++i) {
    // An override also stays visible when its remote style is absent, for instance after the
    // remote list failed to load. Unlike the user's own styles, it is not compared with the remote
    // names.
    if (!used.contains(i)) styles.push_back(style_entry_for_frontend(local_overrides[i], assets_dir));
  }
  for (auto& style : merged_remote) styles.push_back(std::move(style));
  result["styles"] = std::move(styles);
  return result;
}

std::string copied_picture_name(std::string_view trimmed_name, const fs::path& source) {
  std::string name(trimmed_name);
  for (char& c : name) {
    // These characters would split the name into folders or, on Windows, name a drive or stream.
    // "Ink: v1/2" becomes "Ink__v1_2".
    if (c == ' ' || c == '/' || c == '\\' || c == ':') c = '_';
  }
  const std::string file = source.filename().string();
  const auto dot = file.rfind('.');
  // The extension is what follows the last dot, so "photo.tar.gz" adds ".gz". A leading dot marks
  // a hidden file, not an extension, so ".png" adds nothing.
  if (dot != std::string::npos && dot != 0) name += "." + file.substr(dot + 1);
  return name;
}

Result<Json> save_local_custom_style(CustomStyleFile& file, const std::string& name, const std::string& description,
                                     const std::optional<std::string>& image_path,
                                     std::optional<std::uint64_t> remote_id,
                                     const std::optional<std::string>& original_name) {
  // The picture is prepared before the list is touched, so a picture that cannot be copied leaves
  // the style file unchanged. It also keeps the copying outside the file's lock.
  auto picture = QV_TRY(prepare_picture(file, name, image_path));
  Json record = Json::object();
  record["name"] = name;
  record["description"] = description;
  if (picture) record["img_url"] = *picture;
  // Either link makes the record an override. With neither, it is stored as a style of the user's
  // own.
  if (remote_id || original_name) {
    record["isLocalOverride"] = true;
    // Stored as decimal text, the form in which merge_remote_style compares it with the remote
    // style's id.
    if (remote_id) record["remoteId"] = std::to_string(*remote_id);
    if (original_name) {
      const auto trimmed = trim_unicode(*original_name);
      if (!trimmed.empty()) record["originalName"] = std::string(trimmed);
    }
  }
  QV_TRY(file.update([&](std::vector<Json>& list) -> Result<bool> {
    // Dropping the old records and adding the new one happen in a single update(), so another save
    // or delete cannot come between them.
    list = prune_styles_before_save(std::move(list), remote_id, original_name, name);
    // The record goes to the front, so the latest save is listed first. It is inserted as a copy,
    // because the original is still needed for the reply.
    list.insert(list.begin(), record);
    return true;
  }));
  // Only the reply carries the full local path and the source marks; the file keeps the relative
  // reference.
  return style_entry_for_frontend(std::move(record), file.assets_dir());
}

VoidResult remove_local_custom_style(CustomStyleFile& file, std::uint64_t remote_id,
                                     const std::optional<std::string>& name) {
  return file.update([&](std::vector<Json>& list) -> Result<bool> {
    // The name serves for records that have no readable remote id; where an id can be read, it
    // decides alone.
    list = remove_styles_matching_id(std::move(list), remote_id, name);
    return true;  // written even when nothing matched: the file then exists
  });
}

VoidResult delete_local_custom_style(CustomStyleFile& file, const std::optional<std::string>& name) {
  // With no id at hand the name is the only way to find the record, so a blank one is refused
  // before the file is opened.
  if (!name || trim_unicode(*name).empty()) {
    return std::unexpected(
        style_error("style.identity_required", "缺少自定义风格 ID 或名称", "A custom style ID or name is required"));
  }
  const std::string wanted(trim_unicode(*name));
  return file.update([&](std::vector<Json>& list) -> Result<bool> {
    const auto before = list.size();
    remove_styles_matching_name(list, wanted);
    // Returning an error from the callback makes update() stop before writing, so an unknown name
    // leaves the file untouched.
    if (list.size() == before) {
      return std::unexpected(style_error("style.not_found", "自定义风格不存在", "The custom style does not exist"));
    }
    return true;
  });
}

// ---- commands ----

CommandResult quorvel_config_get(CloudService& cloud, const std::string& config_key, std::optional<bool> use_cache,
                                 std::optional<bool> force_refresh) {
  // Unless the caller says otherwise, the cache may be used and no refresh is forced.
  return to_command_result(
      fetch_client_config(cloud, config_key, use_cache.value_or(true), force_refresh.value_or(false)));
}

CommandResult quorvel_config_get_select_style(CloudService& cloud, std::optional<bool> force_refresh,
                                              const std::optional<std::string>& region) {
  // Each source that fails is left out: the picker still gets the defaults and the local styles.
  auto remote = fetch_style_list(cloud, region);
  // Read without an error path: a missing or broken file simply gives no local styles.
  auto custom = cloud.custom_styles.read();
  auto config = fetch_client_config(cloud, "select_style", true, force_refresh.value_or(false));
  std::optional<Json> config_value;
  // On failure config_value stays empty, and build_select_style keeps the default resolutions.
  if (config) config_value = std::move(*config);
  return build_select_style(std::move(custom), remote ? std::move(*remote) : std::vector<Json>{}, config_value,
                            cloud.custom_styles.assets_dir());
}

CommandResult quorvel_style_list(CloudService& cloud, const std::optional<std::string>& region) {
  auto list = fetch_style_list(cloud, region);
  // Unlike the picker, this command reports a failed request, so the caller can tell it from an
  // empty list.
  if (!list) return user_error_text(std::move(list).error());
  return Json(std::move(*list));
}

CommandResult quorvel_style_copy_to_custom(CloudService& cloud, const Json& id) {
  auto parsed = parse_id_argument(id, "id");
  if (!parsed) return std::unexpected(std::move(parsed).error());
  // parse_id_argument accepts an absent id and returns an empty value for it, so this command,
  // which cannot work without one, has to check for that itself.
  if (!*parsed) return std::unexpected(std::string("invalid id: id is required"));
  return to_command_result(request_authorized_api_data(
      cloud.api, cloud.session, api_request(HttpMethod::Post, fmt::format("/member/style/copy/{}", **parsed), 30s)));
}

CommandResult quorvel_style_save_custom(CloudService& cloud, const std::string& name, const std::string& description,
                                        const std::optional<std::string>& image_path,
                                        std::optional<bool> is_local_override, const std::optional<Json>& remote_id,
                                        const std::optional<std::string>& original_name) {
  // Parsed before the branch, so a malformed remoteId is refused even when the style goes to the
  // service, where the id is not used.
  auto remote = parse_id_argument(remote_id, "remoteId");
  if (!remote) return std::unexpected(std::move(remote).error());
  const std::string trimmed_name(trim_unicode(name));
  if (trimmed_name.empty())
    return user_error_text(style_error("style.name_required", "请输入风格名称", "Enter a style name"));
  const std::string trimmed_description(trim_unicode(description));
  if (trimmed_description.empty()) {
    return user_error_text(style_error("style.description_required", "请输入风格提示词", "Enter a style prompt"));
  }
  // Only an explicit true saves to the local file. An unset flag goes to the service, and
  // remote_id and original_name are then not sent.
  if (is_local_override.value_or(false)) {
    return to_command_result(save_local_custom_style(cloud.custom_styles, trimmed_name, trimmed_description, image_path,
                                                     *remote, original_name));
  }
  Json body = Json::object();
  body["name"] = trimmed_name;
  body["description"] = trimmed_description;
  std::string url;
  // A local picture is not uploaded: the service gets only a web address.
  if (image_path && is_remote_picture_reference(*image_path)) url = std::string(trim_unicode(*image_path));
  // The key is sent even without a web picture, as empty text.
  body["imgUrl"] = url;
  auto data = request_authorized_api_data(cloud.api, cloud.session,
                                          api_request(HttpMethod::Post, "/member/style/custom", 30s, body));
  if (!data) return user_error_text(std::move(data).error());
  // The service's record gets the same shape as a local one, so callers can treat both results
  // alike.
  return style_entry_for_frontend(std::move(*data), cloud.custom_styles.assets_dir());
}

CommandResult quorvel_style_delete_custom(CloudService& cloud, const std::optional<Json>& id,
                                          const std::optional<std::string>& name) {
  auto parsed = parse_id_argument(id, "id");
  if (!parsed) return std::unexpected(std::move(parsed).error());
  // Without an id the style can only be a local one, so it is deleted by name and neither a
  // sign-in nor a request is needed.
  if (!*parsed) {
    auto done = delete_local_custom_style(cloud.custom_styles, name);
    if (!done) return user_error_text(std::move(done).error());
    return Json(nullptr);
  }
  // The sign-in is checked before the request is built; without a token nothing is sent and
  // nothing local is removed.
  auto token = require_signed_in_token(cloud.session);
  if (!token) return user_error_text(std::move(token).error());
  auto request = api_request(HttpMethod::Delete, fmt::format("/member/style/custom/{}", **parsed), 30s);
  request.token = std::move(*token);
  auto envelope = send_and_read(cloud.api, request);
  // Leaving here on failure keeps the local record as long as the service has not confirmed the
  // delete.
  if (!envelope) return user_error_text(std::move(envelope).error());
  // The local counterpart goes too, otherwise an override of the deleted style would appear in the
  // picker as an entry of its own. Finding no such record is not an error here.
  auto removed = remove_local_custom_style(cloud.custom_styles, **parsed, name);
  if (!removed) return user_error_text(std::move(removed).error());
  return Json(nullptr);
}

}  // namespace quorvel::cloud
