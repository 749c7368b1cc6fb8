/*
 * Guards libcurl's global set-up with a once flag; concurrent callers wait for it.
 */
#include "core/curl_init.hpp"

#include <curl/curl.h>

#include <mutex>

namespace quorvel {

void ensure_curl_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace quorvel
