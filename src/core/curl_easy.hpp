#pragma once
// libcurl's process-wide set-up and what every HTTP client of the program shares: owning handles
// and the web transfer basics (no signals, TLS verified, redirects bounded by scheme and count).
#include <curl/curl.h>

#include <memory>

namespace quorvel {

// curl_global_init is not safe to run from two threads at once, so every part of the program
// that makes HTTP requests calls this (make_curl_easy does), which runs it once.
void ensure_curl_initialized();

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A new easy handle after the global set-up; null when libcurl cannot make one.
CurlEasy make_curl_easy();

// The schemes a transfer may speak (curl's comma lists, e.g. "http,https"), before and after a
// redirect, and how many redirects it follows.
struct WebTransferPolicy {
  const char* protocols;
  const char* redirect_protocols;
  long max_redirects;
};

// No signals (transfers run on worker threads), TLS peer and host name always verified, redirects
// followed within the policy.
void apply_web_transfer_policy(CURL* easy, const WebTransferPolicy& policy);

}  // namespace quorvel
