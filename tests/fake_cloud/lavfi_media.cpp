/*
 * Turns a request for a picture, clip or tone into one FFmpeg run over lavfi sources and hands the
 * result back as bytes in memory. The public makers clamp their numbers first, then build a cache
 * key and an argument list from the clamped values. They all end in made(), which looks up the
 * key, runs FFmpeg into a private temporary directory, reads the file back and deletes it.
 * Failures come back as error strings and are not cached, so a later request tries again.
 */
#include "fake_cloud/lavfi_media.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/process.hpp"

namespace quorvel::testing {
namespace fs = std::filesystem;
namespace {

// Options that keep FFmpeg's version, dates and random numbers out of the output.
const std::vector<std::string> kBitexact = {"-fflags",  "+bitexact", "-flags:v",      "+bitexact",
                                            "-flags:a", "+bitexact", "-map_metadata", "-1"};

// FFmpeg applies options to the next file named, so the bit-exact flags must follow the inputs to
// act on the output. made() appends the output path last. With -y, a retry can overwrite a partial
// file left by a failed run.
std::vector<std::string> with_common(std::vector<std::string> inputs, const std::vector<std::string>& outputs) {
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-v", "error", "-y"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), kBitexact.begin(), kBitexact.end());
  args.insert(args.end(), outputs.begin(), outputs.end());
  return args;
}

// Yields fps * seconds frames; the still makers pass 1 and 1 to get a single frame.
std::string testsrc(int width, int height, int fps, int seconds) {
  return fmt::format("testsrc2=size={}x{}:rate={}:duration={}", width, height, fps, seconds);
}

std::string tone(int sample_rate, int seconds) {
  return fmt::format("sine=frequency=440:sample_rate={}:duration={}", sample_rate, seconds);
}

// A directory can carry the execute bit too, hence the regular-file test. The error_code overload
// turns a failed lookup into false instead of an exception.
bool executable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

fs::path find_ffmpeg() {
  // A set directory without a usable ffmpeg is no error; the search goes on to PATH.
  if (const char* dir = std::getenv("QUORVEL_FFMPEG_DIR"); dir != nullptr && *dir != '\0') {
    if (executable(fs::path(dir) / "ffmpeg")) return fs::path(dir) / "ffmpeg";
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // With "/usr/bin:/bin" the first pass takes "/usr/bin" and leaves "/bin". The second finds no
    // colon, so substr(0, npos) takes everything and rest becomes empty, which ends the loop.
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!dir.empty() && executable(fs::path(dir) / "ffmpeg")) return fs::path(dir) / "ffmpeg";
  }
  return {};
}

LavfiMedia::LavfiMedia(fs::path ffmpeg) : ffmpeg_(std::move(ffmpeg)) {
  std::string pattern = (fs::temp_directory_path() / "qv-fake-cloud-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the writable string. On failure work_dir_ stays
  // empty, which made() reports and the destructor skips.
  if (::mkdtemp(pattern.data()) != nullptr) work_dir_ = pattern;
}

LavfiMedia::~LavfiMedia() {
  std::error_code ec;
  if (!work_dir_.empty()) fs::remove_all(work_dir_, ec);
}

// The key must name everything that shapes the output, because args are not compared on a hit. The
// lock is held through the FFmpeg run, so a second caller with the same key waits and then finds
// the cached entry.
std::expected<MediaBytes, std::string> LavfiMedia::made(const std::string& key, const std::string& file_name,
                                                        const std::string& content_type,
                                                        const std::vector<std::string>& args) {
  std::scoped_lock lock(mutex_);
  if (auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
  if (ffmpeg_.empty()) return std::unexpected("no ffmpeg");
  if (work_dir_.empty()) return std::unexpected("no work directory");
  const fs::path out = work_dir_ / file_name;
  std::vector<std::string> full = args;
  full.push_back(out.string());
  auto ran = platform::run_process({ffmpeg_, full, true});
  if (!ran) return std::unexpected("ffmpeg did not start: " + ran.error().message());
  if (!ran->status.success()) {
    return std::unexpected(fmt::format("ffmpeg failed ({}): {}", platform::describe_process_status(ran->status),
                                       ran->stderr_bytes.substr(0, 600)));
  }
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::error_code ec;
  fs::remove(out, ec);
  // A file that could not be opened also reads as empty and ends up here.
  if (bytes.empty()) return std::unexpected("ffmpeg wrote nothing");
  // The cached entry and the returned copies share one immutable buffer, which outlives this
  // object if a caller keeps it.
  MediaBytes media{std::make_shared<const std::string>(std::move(bytes)), content_type, file_name};
  cache_.emplace(key, media);
  return media;
}

std::expected<MediaBytes, std::string> LavfiMedia::picture(int width, int height) {
  // Clamping comes before the key, so widths 5000 and 4096 share one entry.
  width = std::clamp(width, 1, kMaxPictureSide);
  height = std::clamp(height, 1, kMaxPictureSide);
  const std::string key = fmt::format("picture-{}x{}", width, height);
  return made(key, key + ".png", "image/png",
              with_common({"-f", "lavfi", "-i", testsrc(width, height, 1, 1)},
                          {"-frames:v", "1", "-c:v", "png", "-f", "image2"}));
}

std::expected<MediaBytes, std::string> LavfiMedia::jpeg(int width, int height) {
  width = std::clamp(width, 1, kMaxPictureSide);
  height = std::clamp(height, 1, kMaxPictureSide);
  // The "-jpeg" suffix keeps this entry apart from the PNG of the same size in the shared cache.
  const std::string key = fmt::format("picture-{}x{}-jpeg", width, height);
  return made(key, fmt::format("picture-{}x{}.jpg", width, height), "image/jpeg",
              with_common({"-f", "lavfi", "-i", testsrc(width, height, 1, 1)},
                          {"-frames:v", "1", "-pix_fmt", "yuvj420p", "-c:v", "mjpeg", "-q:v", "4", "-f", "image2"}));
}

// Makes the video and its closing still as two separate cache entries. The still is cut from the
// source by frame index: 2 s at 24 fps gives frames 0 to 47, so the trim starts at 47. The mutex
// is not recursive, so it must not be held here around the made() calls.
std::expected<ClipBytes, std::string> LavfiMedia::clip(int width, int height, int seconds, int fps) {
  // Clearing the low bit rounds down to even, 321 to 320; the lower bound of 2 keeps the result
  // from reaching 0.
  width = std::clamp(width, 2, kMaxClipSide) & ~1;
  height = std::clamp(height, 2, kMaxClipSide) & ~1;
  seconds = std::clamp(seconds, kMinClipSeconds, kMaxClipSeconds);
  fps = std::clamp(fps, 1, kMaxFps);
  const std::string key = fmt::format("clip-{}x{}-{}s-{}fps", width, height, seconds, fps);
  auto video = made(key, key + ".mp4", "video/mp4",
                    with_common({"-f", "lavfi", "-i", testsrc(width, height, fps, seconds), "-f", "lavfi", "-i",
                                 tone(48000, seconds)},
                                {"-map",      "0:v",      "-map",      "1:a",       "-c:v",       "libx264", "-preset",
                                 "ultrafast", "-threads", "1",         "-pix_fmt",  "yuv420p",    "-c:a",    "aac",
                                 "-b:a",      "64k",      "-shortest", "-movflags", "+faststart", "-f",      "mp4"}));
  if (!video) return std::unexpected(video.error());
  // The source's last frame: what the clip ends on, before compression.
  auto last = made(key + "-last", key + "-last.png", "image/png",
                   with_common({"-f", "lavfi", "-i", testsrc(width, height, fps, seconds)},
                               {"-vf", fmt::format("trim=start_frame={}", seconds * fps - 1), "-frames:v", "1", "-c:v",
                                "png", "-f", "image2"}));
  // The video stays cached here, so a retry only has to make the still.
  if (!last) return std::unexpected(last.error());
  return ClipBytes{*video, *last};
}

std::expected<MediaBytes, std::string> LavfiMedia::speech(int seconds) {
  // Clamping before the multiplication keeps a huge seconds value from overflowing int.
  return speech_millis(std::clamp(seconds, kMinClipSeconds, kMaxClipSeconds) * 1000);
}

std::expected<MediaBytes, std::string> LavfiMedia::speech_millis(int millis) {
  millis = std::clamp(millis, 100, kMaxClipSeconds * 1000);
  // Whole seconds keep their short names ("speech-2s.wav"), so their addresses stay as they were.
  const std::string key =
      millis % 1000 == 0 ? fmt::format("speech-{}s", millis / 1000) : fmt::format("speech-{}ms", millis);
  // The fraction is padded to three digits: 1050 ms becomes "1.050", where an unpadded "1.50"
  // would mean a second and a half.
  const std::string source =
      fmt::format("sine=frequency=440:sample_rate=24000:duration={}.{:03d}", millis / 1000, millis % 1000);
  return made(key, key + ".wav", "audio/wav",
              with_common({"-f", "lavfi", "-i", source}, {"-ac", "1", "-c:a", "pcm_s16le", "-f", "wav"}));
}

}  // namespace quorvel::testing
