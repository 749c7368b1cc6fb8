#pragma once
// libcurl's process-wide set-up. curl_global_init is not safe to run from two threads at once,
// so every part of the program that makes HTTP requests calls this, which runs it once.

namespace quorvel {

void ensure_curl_initialized();

}  // namespace quorvel
