#pragma once
// resource_start_bootstrap: compare the installed FFmpeg package with the resource manifest,
// download and install it when it is missing, outdated or broken, verify what the locator then
// finds, and remember the first complete result for the rest of the process.
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "media/tool_locator.hpp"
#include "platform/environment.hpp"
#include "resources/http_fetch.hpp"
#include "resources/manifest.hpp"
#include "resources/progress.hpp"

namespace quorvel::resources {

struct BootstrapResult {
  bool updated = false;
  std::string ffmpeg;
  std::string ffprobe;
  friend bool operator==(const BootstrapResult&, const BootstrapResult&) = default;
};

Json to_json(const BootstrapResult& result);

// The manifest address: QUORVEL_RESOURCE_MANIFEST_URL when set and not blank, else the address
// built in at configure time (the CMake cache variable of the same name).
std::string resource_manifest_url(const platform::Environment& env);

struct BootstrapOptions {
  std::string manifest_url;
  std::filesystem::path resource_root;  // tools/ffmpeg and temp/ live here
  media::MediaToolContext tools;        // where verification looks, and the limiter it uses
  std::string platform{kToolPlatform};
  HttpLimits http;
};

// app_config_dir(), default_media_tool_context(), resource_manifest_url() of the process.
BootstrapOptions default_bootstrap_options();

// "{tool} -version" under a limiter permit: nothing on exit code 0, else the failure text in
// the caller's language.
std::expected<void, std::string> run_tool_version_probe(const std::filesystem::path& path, std::string_view tool,
                                                        const std::optional<std::string>& ui_language,
                                                        media::MediaProcessLimiter& limiter);

// Emits the verifying event, locates both tools and probes them; `updated` is false.
std::expected<BootstrapResult, std::string> verify_ffmpeg_tools(const ProgressSink& sink,
                                                                const media::MediaToolContext& tools,
                                                                const std::optional<std::string>& ui_language);

// One per process in the application; tests make their own. At most one run works at a time;
// the first run that completes is remembered and answers every later call without events.
class Bootstrapper {
 public:
  std::expected<BootstrapResult, std::string> run(const BootstrapOptions& options, const ProgressSink& sink,
                                                  const std::optional<std::string>& ui_language);

 private:
  std::expected<BootstrapResult, std::string> run_locked(const BootstrapOptions& options, const ProgressSink& sink,
                                                         const std::optional<std::string>& ui_language);
  std::mutex mutex_;                           // held for a whole run, transfers included
  std::optional<BootstrapResult> remembered_;  // guarded by mutex_
};

Bootstrapper& process_bootstrapper();

}  // namespace quorvel::resources
