/*
 * Runs FFmpeg and ffprobe as child processes and turns what comes back into text. run_ffmpeg and
 * run_ffprobe look up the executable and pass it, with the context's limiter, to
 * run_media_command. That waits for a permit, runs the child and sorts the outcome into standard
 * output, a start failure or a failed exit.
 */
#include "media/process_runner.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "media/media_text.hpp"
#include "media/paths.hpp"

namespace quorvel::media {
namespace {
constexpr std::string_view kLogTarget = "quorvel_lib::media";
}  // namespace

std::expected<platform::ProcessOutput, std::error_code> output_with_media_process_limit(
    const platform::ProcessRequest& request, MediaProcessLimiter& limiter) {
  // The permit goes back when this returns: after the pipes are drained and the child reaped.
  auto permit = limiter.acquire();
  return platform::run_process(request);
}

std::expected<std::string, std::string> run_media_command(const fs::path& tool, std::span<const std::string> args,
                                                          MediaProcessLimiter& limiter) {
  platform::ProcessRequest request{tool, std::vector<std::string>(args.begin(), args.end()), true};
  auto outcome = output_with_media_process_limit(request, limiter);
  // An error here means there is no exit status to report, so the text carries the system's error.
  // A child that ran and failed is handled further down, with its own standard error.
  if (!outcome) {
    log::warn(kLogTarget, "media command cannot start: {}: {}", path_to_display_text(tool),
              platform::os_error_text(outcome.error()));
    return std::unexpected(localized_detail_message(
        "执行命令失败", "Failed to execute media command",
        fmt::format("{}: {}", path_to_display_text(tool), platform::os_error_text(outcome.error()))));
  }
  if (!outcome->status.success()) {
    // Kept in a named string because the trimmed text is a view into it and must stay valid
    // through the format call.
    const std::string stderr_text = decode_utf8_lossy(outcome->stderr_bytes);
    const std::string status = platform::describe_process_status(outcome->status);
    log::warn(kLogTarget, "media command failed: {}: {}", path_to_display_text(tool), status);
    return std::unexpected(fmt::format("{}: {}\n{}", localized_text("媒体处理命令失败", "Media command failed"), status,
                                       trim_unicode_whitespace(stderr_text)));
  }
  return decode_utf8_lossy(outcome->stdout_bytes);
}

std::expected<std::string, std::string> run_ffmpeg(const MediaToolContext& context, std::span<const std::string> args) {
  auto tool = locate_ffmpeg(context);
  // The lookup ends before this run asks for a permit. The locator's trial runs hold permits too,
  // so with a limit of 1 a permit kept across the lookup could leave them waiting for good.
  if (!tool) return std::unexpected(std::move(tool).error());
  return run_media_command(*tool, args, context.process_limiter());
}

std::expected<std::string, std::string> run_ffprobe(const MediaToolContext& context,
                                                    std::span<const std::string> args) {
  auto tool = locate_ffprobe(context);
  if (!tool) return std::unexpected(std::move(tool).error());
  return run_media_command(*tool, args, context.process_limiter());
}

std::expected<std::string, std::string> run_ffmpeg(std::span<const std::string> args) {
  return run_ffmpeg(default_media_tool_context(), args);
}

std::expected<std::string, std::string> run_ffprobe(std::span<const std::string> args) {
  return run_ffprobe(default_media_tool_context(), args);
}

}  // namespace quorvel::media
