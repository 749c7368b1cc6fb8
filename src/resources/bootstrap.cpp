/*
 * Finds a working ffmpeg and ffprobe for the application, first refreshing the installed copy when
 * the downloaded manifest asks for it. run() takes the lock and either answers from the remembered
 * result or enters run_locked(), which fetches the manifest, chooses between keeping and
 * downloading, and ends in verify_ffmpeg_tools(). When the manifest cannot be had or does not list
 * the tool, the tools already present are verified instead. Such a fallback result is not
 * remembered, and neither is a failure, so the next call starts over with the manifest.
 */
#include "resources/bootstrap.hpp"

#include <fmt/format.h>

#include "core/config_dir.hpp"
#include "core/log.hpp"
#include "media/media_text.hpp"
#include "media/paths.hpp"
#include "media/process_runner.hpp"
#include "resources/download.hpp"
#include "resources/manifest.hpp"

#ifndef QUORVEL_RESOURCE_MANIFEST_URL
#define QUORVEL_RESOURCE_MANIFEST_URL "https://resources.quorvel.example/quorvel/version.json"
#endif

namespace quorvel::resources {
namespace {

constexpr std::string_view kLogTarget = "quorvel_lib::resources::bootstrap";
constexpr std::string_view kToolEvent = "tools.ffmpeg";
constexpr std::string_view kToolName = "ffmpeg";

// Cuts white space from both ends and keeps what lies between. For "  a b\n", first is 2 and last
// is 4, so 3 characters from index 2 give "a b". Text of white space alone has no first character
// to keep and gives an empty string, which also keeps npos out of the length sum.
std::string trim_white(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return std::string(text.substr(first, last - first + 1));
}

std::string updater_name(const std::optional<std::string>& lang) {
  return localized_text(lang, "资源更新器", "Resource Updater");
}

}  // namespace

Json to_json(const BootstrapResult& r) {
  Json out = Json::object();
  out["updated"] = r.updated;
  out["ffmpeg"] = r.ffmpeg;
  out["ffprobe"] = r.ffprobe;
  return out;
}

std::string resource_manifest_url(const platform::Environment& env) {
  // A blank variable counts as unset, so the built-in address still applies. A set one is trimmed,
  // so a stray newline around it does not become part of the address.
  if (auto value = env.get("QUORVEL_RESOURCE_MANIFEST_URL"); value && !is_blank(*value)) return trim_white(*value);
  return QUORVEL_RESOURCE_MANIFEST_URL;
}

BootstrapOptions default_bootstrap_options() {
  BootstrapOptions options;
  options.manifest_url = resource_manifest_url(platform::system_environment());
  options.resource_root = app_config_dir();
  options.tools = media::default_media_tool_context();
  return options;
}

// Tells two failures apart: the process could not be run at all, which carries the system's error
// text, and it ran but ended unsuccessfully, which carries what it wrote to stderr. What the tool
// prints on success is not looked at.
std::expected<void, std::string> run_tool_version_probe(const std::filesystem::path& path, std::string_view tool,
                                                        const std::optional<std::string>& ui_language,
                                                        media::MediaProcessLimiter& limiter) {
  platform::ProcessRequest request{path, {"-version"}, true};
  auto output = media::output_with_media_process_limit(request, limiter);
  if (!output)
    return std::unexpected(localized_text(
        ui_language, fmt::format("{} 无法执行 {}: {}", tool, path.string(), platform::os_error_text(output.error())),
        fmt::format("{} cannot be executed {}: {}", tool, path.string(), platform::os_error_text(output.error()))));
  if (!output->status.success()) {
    // The tool's stderr is raw bytes in whatever encoding it chose, so it is decoded leniently
    // before it goes into a message.
    const std::string stderr_text = trim_white(media::decode_utf8_lossy(output->stderr_bytes));
    return std::unexpected(
        localized_text(ui_language, fmt::format("{} 验证失败 {}: {}", tool, path.string(), stderr_text),
                       fmt::format("{} verification failed {}: {}", tool, path.string(), stderr_text)));
  }
  return {};
}

// Both tools are located before either is started, so a missing ffprobe is reported without
// running ffmpeg. The first failure ends the check, and locator errors are passed on unchanged.
std::expected<BootstrapResult, std::string> verify_ffmpeg_tools(const ProgressSink& sink,
                                                                const media::MediaToolContext& tools,
                                                                const std::optional<std::string>& ui_language) {
  emit_bootstrap_progress(sink, kToolEvent, "verifying", 98,
                          localized_text(ui_language, "正在验证 FFmpeg", "Verifying FFmpeg"));
  auto ffmpeg = media::locate_ffmpeg(tools);
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  auto ffprobe = media::locate_ffprobe(tools);
  if (!ffprobe) return std::unexpected(ffprobe.error());
  auto& limiter = tools.process_limiter();
  if (auto ok = run_tool_version_probe(*ffmpeg, "ffmpeg", ui_language, limiter); !ok)
    return std::unexpected(ok.error());
  if (auto ok = run_tool_version_probe(*ffprobe, "ffprobe", ui_language, limiter); !ok)
    return std::unexpected(ok.error());
  return BootstrapResult{false, media::path_to_display_text(*ffmpeg), media::path_to_display_text(*ffprobe)};
}

std::expected<BootstrapResult, std::string> Bootstrapper::run(const BootstrapOptions& options, const ProgressSink& sink,
                                                              const std::optional<std::string>& ui_language) {
  std::scoped_lock lock(mutex_);
  // Tested under the lock, so a caller that waited for another run gets that run's result instead
  // of repeating the work. From then on the options, sink and language passed in have no effect.
  if (remembered_) return *remembered_;
  return run_locked(options, sink, ui_language);
}

// The caller must hold mutex_, because a complete run writes remembered_ at the end.
std::expected<BootstrapResult, std::string> Bootstrapper::run_locked(const BootstrapOptions& options,
                                                                     const ProgressSink& sink,
                                                                     const std::optional<std::string>& lang) {
  const fs::path& root = options.resource_root;
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec)
    return std::unexpected(
        fmt::format("{} {}: {}", localized_text(lang, "创建资源根目录失败", "Failed to create resource root directory"),
                    root.string(), ec.message()));
  emit_bootstrap_progress(sink, updater_name(lang), "checking", 0,
                          localized_text(lang, "开始检查本地媒体工具", "Checking local media tools"));

  const std::string fetch_failed = localized_text(lang, "获取资源版本清单失败", "Failed to fetch resource manifest");
  // Starts as an error with empty text. Each branch below replaces it, so that transport, encoding
  // and parse failures all meet in the single check after them.
  std::expected<ResourceManifest, std::string> manifest = std::unexpected(std::string());
  auto body = http_get_text(options.manifest_url, options.http);
  if (!body) {
    const HttpFailure& f = body.error();
    // For this stage the text already holds the code and its reason, so the message ends like
    // "HTTP 404 Not Found".
    if (f.stage == HttpFailure::Stage::Status)
      manifest = std::unexpected(fmt::format("{}: HTTP {}", fetch_failed, f.text));
    else if (f.stage == HttpFailure::Stage::Body)
      manifest = std::unexpected(fmt::format(
          "{}: {}", localized_text(lang, "读取资源版本清单失败", "Failed to read resource manifest"), f.text));
    else manifest = std::unexpected(fmt::format("{}: {}", fetch_failed, f.text));
  } else if (!platform::is_valid_utf8(*body)) {
    manifest = std::unexpected(
        fmt::format("{}: {}", localized_text(lang, "读取资源版本清单失败", "Failed to read resource manifest"),
                    "the body is not valid UTF-8"));
  } else {
    manifest = parse_resource_manifest(*body);
  }

  if (!manifest) {
    const std::string& fault = manifest.error();
    log::warn(kLogTarget, "获取资源版本清单失败，将尝试使用本地媒体工具: {}", fault);
    // An unreachable or unreadable manifest is not fatal as long as local tools work. If they fail
    // too, both reasons go into the message, since either one could be the thing to repair.
    auto local = verify_ffmpeg_tools(sink, options.tools, lang);
    if (local) return local;
    return std::unexpected(
        localized_text(lang, fmt::format("获取资源版本清单失败: {}；本地媒体工具也不可用: {}", fault, local.error()),
                       fmt::format("Failed to fetch resource manifest: {}; local media tools are also unavailable: {}",
                                   fault, local.error())));
  }

  auto entry = manifest->tools.find(std::string(kToolName));
  if (entry == manifest->tools.end()) return verify_ffmpeg_tools(sink, options.tools, lang);

  const fs::path tool_dir = root / "tools" / "ffmpeg";
  auto needs_update = local_tool_needs_update(kToolName, entry->second, options.platform, tool_dir);
  if (!needs_update) return std::unexpected(needs_update.error());

  auto& limiter = options.tools.process_limiter();
  // The request keeps pointers to the manifest entry and the limiter, so both must outlive it. The
  // same request serves both download calls below.
  DownloadRequest download{sink, root, tool_dir, &entry->second, options.platform, lang, options.http, &limiter};
  bool updated = false;
  // When the version check already asks for an update, the short circuit avoids starting the old
  // tools. Otherwise a matching version is not enough: the binaries in tool_dir must also run.
  if (*needs_update || !tools_dir_runnable(tool_dir, limiter)) {
    updated = true;
    emit_bootstrap_progress(sink, kToolEvent, "checking", 30,
                            localized_text(lang, "检测到 FFmpeg 需要更新", "FFmpeg update required"));
    if (auto done = bootstrap_ffmpeg(download); !done) return std::unexpected(done.error());
  } else {
    emit_bootstrap_progress(sink, kToolEvent, "done", 90,
                            localized_text(lang, "FFmpeg 已是最新版本", "FFmpeg is already up to date"));
    // The check above looked in tool_dir, while this one probes what the locator finds, which is
    // what the application will use. A failure here leads to one new download, not to a loop.
    auto current = verify_ffmpeg_tools(sink, options.tools, lang);
    if (!current) {
      log::warn(kLogTarget, "本地 FFmpeg 版本匹配但验证失败，将重新下载: {}", current.error());
      updated = true;
      emit_bootstrap_progress(sink, kToolEvent, "checking", 35,
                              localized_text(lang, "本地 FFmpeg 验证失败，正在重新下载",
                                             "Local FFmpeg verification failed, redownloading"));
      if (auto done = bootstrap_ffmpeg(download); !done) return std::unexpected(done.error());
    }
  }

  // This decides the outcome on both paths. bootstrap_ffmpeg() also succeeds when the package did
  // not run, so it is here that a usable fallback is accepted or its absence reported.
  auto result = verify_ffmpeg_tools(sink, options.tools, lang);
  if (!result) return result;
  // Verification reports false for this field, so the flag gathered above is put in before the
  // result is stored and returned.
  result->updated = updated;
  emit_bootstrap_progress(sink, updater_name(lang), "done", 100,
                          localized_text(lang, "资源检查完成", "Resource check complete"));
  remembered_ = *result;
  return result;
}

Bootstrapper& process_bootstrapper() {
  // Built on first use, with initialisation that C++ makes thread-safe, so all callers share one
  // mutex and one remembered result.
  static Bootstrapper instance;
  return instance;
}

}  // namespace quorvel::resources
