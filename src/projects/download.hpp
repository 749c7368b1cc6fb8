#pragma once
// Fetching a URL into a project file, with up to five attempts and growing pauses between them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "projects/messages.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {

struct DownloadOptions {
  // Waits between attempts; tests put a recorder here so that retries take no time.
  std::function<void(std::chrono::milliseconds)> pause;
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer that moves no byte for this long is abandoned (and retried like any failure).
  std::chrono::seconds idle_timeout{60};
};

inline constexpr int kDownloadAttempts = 5;

// "Service Unavailable" for 503 ...; "<unknown status code>" for a code without a standard phrase.
std::string_view http_reason_phrase(long status);

// 5xx, 404, 408, 425 and 429 are worth another attempt; any other status is final.
bool is_retryable_status(long status);

// GETs the URL (http and https only, redirects included, TLS verified) and stores the body at
// `target` through a temp file beside it, renamed only when the whole body has arrived.
TextVoid download_to_file(std::string_view url, const fs::path& target, const DownloadOptions& options = {});

// The command: resolves the project path (which must stay inside the project), creates its
// folders, downloads, and answers the file's path as text.
TextResult<std::string> download_project_file(const StorageLocation& location, std::string_view project_id,
                                              std::string_view relative_path, std::string_view url,
                                              const DownloadOptions& options = {});

}  // namespace quorvel::projects
