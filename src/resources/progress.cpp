/*
 * Reports tool bootstrap progress and the readiness of ffmpeg and ffprobe as plain records, which
 * the to_json overloads turn into objects for the caller. Progress is pushed through a
 * caller-supplied sink, while the status is returned after both tools are located and test-run
 * under the context's shared process limiter. Language choice rests on one tag test, which
 * localized_text applies and the failure text builds on. Nothing here keeps state between calls.
 */
#include "resources/progress.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "media/paths.hpp"
#include "media/process_runner.hpp"

namespace quorvel::resources {

Json to_json(const BootstrapProgress& p) {
  Json out = Json::object();
  out["name"] = p.name;
  out["phase"] = p.phase;
  out["progress"] = p.progress;
  out["message"] = p.message;
  return out;
}

void emit_bootstrap_progress(const ProgressSink& sink, std::string_view name, std::string_view phase,
                             std::int32_t progress, std::string_view message) {
  // An empty std::function throws when called, so a run without a listener stops here.
  if (!sink) return;
  sink(BootstrapProgress{std::string(name), std::string(phase), progress, std::string(message)});
}

bool is_english_language_tag(const std::optional<std::string>& tag) {
  if (!tag) return false;
  // ICU gives the full lower-case mapping and the White_Space property.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(*tag);
  // Both ends move by whole code points, so a surrogate pair is not split. "  EN-us " is cut to
  // "EN-us", lower-cased to "en-us" and accepted; a blank tag ends up empty and fails the length
  // test.
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t prev = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(prev))) break;
    end = prev;
  }
  icu::UnicodeString core = text.tempSubStringBetween(start, end);
  // The root locale keeps the result independent of the machine's own language settings.
  core.toLower(icu::Locale::getRoot());
  return core.length() >= 2 && core.charAt(0) == u'e' && core.charAt(1) == u'n';
}

std::string localized_text(const std::optional<std::string>& tag, std::string_view zh, std::string_view en) {
  return std::string(is_english_language_tag(tag) ? en : zh);
}

std::string status_check_failure_text(const std::optional<std::string>& tag, std::string_view detail) {
  return fmt::format("{}: {}", localized_text(tag, "资源状态查询任务执行失败", "Resource status check task failed"),
                     detail);
}

Json to_json(const MediaToolsStatus& s) {
  Json out = Json::object();
  out["ready"] = s.ready;
  // A tool that was not located is written as null, so the key is present either way.
  out["ffmpeg"] = s.ffmpeg ? Json(*s.ffmpeg) : Json(nullptr);
  out["ffprobe"] = s.ffprobe ? Json(*s.ffprobe) : Json(nullptr);
  out["message"] = s.message;
  return out;
}

bool run_tool_version_check(const std::filesystem::path& path, media::MediaProcessLimiter& limiter) {
  platform::ProcessRequest request{path, {"-version"}, true};
  auto output = media::output_with_media_process_limit(request, limiter);
  return output.has_value() && output->status.success();
}

MediaToolsStatus check_media_tools_status(const media::MediaToolContext& context, std::string ready_text,
                                          std::string not_ready_text) {
  auto ffmpeg = media::locate_ffmpeg(context);
  auto ffprobe = media::locate_ffprobe(context);
  MediaToolsStatus status;
  if (ffmpeg) status.ffmpeg = media::path_to_display_text(*ffmpeg);
  if (ffprobe) status.ffprobe = media::path_to_display_text(*ffprobe);
  // A located tool may still fail to run, so both paths can be filled in while ready is false.
  status.ready = ffmpeg && ffprobe && run_tool_version_check(*ffmpeg, context.process_limiter()) &&
                 run_tool_version_check(*ffprobe, context.process_limiter());
  status.message = status.ready ? std::move(ready_text) : std::move(not_ready_text);
  return status;
}

}  // namespace quorvel::resources
