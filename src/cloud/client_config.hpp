#pragma once
// Client configuration values published by the account service under text keys, decoded and
// kept for five minutes in the configuration cache.
#include <string_view>

#include "cloud/cloud_service.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

// A text that holds one JSON document becomes that document; any other text stays as it is (a
// blank one becomes ""); null fails with config.value_empty; other values pass unchanged.
Result<Json> decode_config_value(const Json& raw);

// The decoded value of one key. With use_cache and without force_refresh a fresh cached value is
// answered without a request; with use_cache the fetched value is stored. The token is sent only
// when signed in. A failed fetch leaves the cache as it was.
Result<Json> fetch_client_config(CloudService& cloud, std::string_view config_key, bool use_cache, bool force_refresh);

// The cache the service's client empties on a region mismatch.
ConfigCache& config_cache_of(CloudService& cloud);

}  // namespace quorvel::cloud
