/*
 * Fetches one configuration value by key, decodes it and caches the decoded form. The cache is
 * tried first, then the service; decoding comes before the store, so a value that fails to decode
 * is not cached.
 */
#include "cloud/client_config.hpp"

#include <string>

#include "cloud/pipeline.hpp"
#include "cloud/text.hpp"
#include "core/try.hpp"
#include "core/web_address.hpp"

namespace quorvel::cloud {

// Preferring the client's own cache makes the entries stored here the same ones a region mismatch
// empties.
ConfigCache& config_cache_of(CloudService& cloud) {
  if (ConfigCache* cache = cloud.api.options().config_cache; cache != nullptr) return *cache;
  return client_config_cache();
}

Result<Json> decode_config_value(const Json& raw) {
  if (raw.is_null()) {
    return std::unexpected(localized_error("config.value_empty", "配置获取失败：configValue 为空",
                                           "Failed to get configuration: configValue is empty"));
  }
  if (!raw.is_string()) return raw;
  const auto& text = raw.get_ref<const std::string&>();
  const auto trimmed = trim_unicode(text);
  if (trimmed.empty()) return Json("");
  // A value that merely looks like text is passed on as text; a parse failure is no error.
  auto parsed = parse_json_text(trimmed);
  // Returns `raw`, not the trimmed view: " hello " keeps its spaces, while " 12 " parses and
  // becomes the number 12.
  if (!parsed) return raw;
  return std::move(*parsed);
}

Result<Json> fetch_client_config(CloudService& cloud, std::string_view config_key, bool use_cache, bool force_refresh) {
  // The trimmed key serves both the cache and the path, so " a " and "a" share one entry.
  const std::string key(trim_unicode(config_key));
  if (key.empty()) {
    return std::unexpected(localized_error("config.key_required", "config_key 不能为空", "config_key is required"));
  }
  auto& cache = config_cache_of(cloud);
  if (use_cache && !force_refresh) {
    auto cached = QV_TRY(cache.get(key));
    if (cached) return std::move(*cached);
  }
  ApiRequest request;
  request.method = HttpMethod::Get;
  // The client appends the path unchanged, so the key has to be encoded here.
  request.path = "/client/config/" + percent_encode(key);
  request.token = QV_TRY(current_auth_token(cloud.session));
  request.timeout = std::chrono::seconds(30);
  // Not region-checked: a mismatch here empties the cache (in the client) but keeps the session.
  auto envelope = QV_TRY(send_and_read(cloud.api, request));
  if (!envelope.data || envelope.data->is_null()) {
    return std::unexpected(localized_error("config.response_missing_data", "配置获取失败：响应中缺少 data",
                                           "Failed to get configuration: response data is missing"));
  }
  // Stays null when data is not an object or lacks configValue, which decode_config_value then
  // reports as config.value_empty.
  Json raw(nullptr);
  if (envelope.data->is_object()) {
    if (auto it = envelope.data->find("configValue"); it != envelope.data->end()) raw = *it;
  }
  auto value = QV_TRY(decode_config_value(raw));
  // force_refresh skips only the read above; the new value still replaces the cached one.
  if (use_cache) QV_TRY(cache.put(key, value));
  return value;
}

}  // namespace quorvel::cloud
