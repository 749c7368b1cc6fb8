/*
 * Makes curl handles after a one-time global set-up and puts the shared transfer rules on a handle
 * as a separate step.
 */
#include "core/curl_easy.hpp"

#include <mutex>

namespace quorvel {

void ensure_curl_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy make_curl_easy() {
  ensure_curl_initialized();
  return CurlEasy(curl_easy_init());
}

void apply_web_transfer_policy(CURL* easy, const WebTransferPolicy& policy) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes curl match the certificate's name against the host.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, policy.protocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, policy.redirect_protocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  // With 0 the first redirect fails the transfer; -1 would remove the limit.
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, policy.max_redirects);
}

}  // namespace quorvel
