#pragma once
// Running FFmpeg and ffprobe: every child goes through the process limiter, and the outcome
// becomes the tool's standard output or one failure text in the interface language.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "media/process_limiter.hpp"
#include "media/tool_locator.hpp"
#include "platform/process.hpp"

namespace quorvel::media {

// Runs a prepared request under a permit of `limiter` (standard input on the null device,
// both output streams captured). The permit is back before this returns, whatever happened.
std::expected<platform::ProcessOutput, std::error_code> output_with_media_process_limit(
    const platform::ProcessRequest& request, MediaProcessLimiter& limiter = media_process_limiter());

// Runs `tool` with `args` (each exactly one argument, in order). Exit code 0: the standard
// output decoded as UTF-8 (invalid bytes become U+FFFD), untrimmed. Otherwise the texts
// "执行命令失败: {tool}: {os error}" or "媒体处理命令失败: {exit status}\n{trimmed stderr}"
// (English: "Failed to execute media command" / "Media command failed").
std::expected<std::string, std::string> run_media_command(const fs::path& tool, std::span<const std::string> args,
                                                          MediaProcessLimiter& limiter = media_process_limiter());

// Locate the tool anew (the cache makes that cheap) and run it; a tool that cannot be found
// gives the locator's text and starts nothing.
std::expected<std::string, std::string> run_ffmpeg(const MediaToolContext& context, std::span<const std::string> args);
std::expected<std::string, std::string> run_ffprobe(const MediaToolContext& context, std::span<const std::string> args);

// The same with default_media_tool_context(): what command bodies call.
std::expected<std::string, std::string> run_ffmpeg(std::span<const std::string> args);
std::expected<std::string, std::string> run_ffprobe(std::span<const std::string> args);

}  // namespace quorvel::media
