#pragma once
// curl details shared by the JSON client and the notification stream; included by .cpp files
// of this folder only.
#include <curl/curl.h>

#include <string>

#include "cloud/api_client.hpp"
#include "core/curl_easy.hpp"

namespace quorvel::cloud::detail {

CurlSlist make_header_list(const HeaderList& headers);

// TLS verification (always on), the test CA when given, redirects limited to the base URL's
// scheme family, no signals, TCP keep-alive. The Authorization header stays with the first host:
// curl drops a custom Authorization header when a redirect leads elsewhere, and
// CURLOPT_UNRESTRICTED_AUTH is never set. A body with credentials stays on its origin too: see
// ApiRequest::carries_credentials.
void apply_common_options(CURL* easy, const ApiClientOptions& options);

TransportError transport_error(CURLcode code, const char* error_buffer);

}  // namespace quorvel::cloud::detail
