#pragma once
// The resource://progress payload, the language rule of the resource commands, and the tool
// status check.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "media/tool_locator.hpp"

namespace quorvel::resources {

inline constexpr std::string_view kProgressEvent = "resource://progress";

struct BootstrapProgress {
  std::string name;
  std::string phase;  // checking, downloading, extracting, verifying, done, error
  std::int32_t progress = 0;
  std::string message;
  friend bool operator==(const BootstrapProgress&, const BootstrapProgress&) = default;
};

Json to_json(const BootstrapProgress& progress);

// Where a run's events go. The command passes one that broadcasts to every window; a sink must
// not fail the run, so whatever it does with a delivery failure stays inside it.
using ProgressSink = std::function<void(const BootstrapProgress&)>;

void emit_bootstrap_progress(const ProgressSink& sink, std::string_view name, std::string_view phase,
                             std::int32_t progress, std::string_view message);

// The resource commands' own language rule: the caller's tag, trimmed of Unicode white space
// and lower-cased, starts with "en". Absent means Chinese.
bool is_english_language_tag(const std::optional<std::string>& tag);
std::string localized_text(const std::optional<std::string>& tag, std::string_view zh, std::string_view en);

struct MediaToolsStatus {
  bool ready = false;
  std::optional<std::string> ffmpeg;
  std::optional<std::string> ffprobe;
  std::string message;
};

Json to_json(const MediaToolsStatus& status);

// The status check's failure when its background job ended abnormally (threw or was
// cancelled), "资源状态查询任务执行失败: {}" / "Resource status check task failed: {}" in the
// caller's language, whatever the application's own.
std::string status_check_failure_text(const std::optional<std::string>& tag, std::string_view detail);

// "path -version" ran under a limiter permit and exited with 0.
bool run_tool_version_check(const std::filesystem::path& path, media::MediaProcessLimiter& limiter);

// Both tools located (both look-ups always run), then checked: ffmpeg, and ffprobe only when
// ffmpeg passed. Blocks; runs on the blocking pool.
MediaToolsStatus check_media_tools_status(const media::MediaToolContext& context, std::string ready_text,
                                          std::string not_ready_text);

}  // namespace quorvel::resources
