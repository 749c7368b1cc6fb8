#pragma once
// Pictures, clips and speech for the fake task API, made by the real FFmpeg from its lavfi test
// sources. Every output is bit-exact, so the same request always gives the same bytes; each
// distinct request is made once and kept in memory.
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::testing {

struct MediaBytes {
  std::shared_ptr<const std::string> bytes;
  std::string content_type;
  std::string name;  // file name that says what was made ("clip-320x180-2s-24fps.mp4")
};

struct ClipBytes {
  MediaBytes video;       // MP4: testsrc2 with a sine tone
  MediaBytes last_frame;  // PNG of the clip's last frame
};

// Sizes and lengths are clamped to what a test needs, so no request can make a large file.
inline constexpr int kMaxPictureSide = 4096;
inline constexpr int kMaxClipSide = 1920;
inline constexpr int kMinClipSeconds = 1;
inline constexpr int kMaxClipSeconds = 5;
inline constexpr int kMaxFps = 30;

class LavfiMedia {
 public:
  // An empty path: every request fails with "no ffmpeg".
  explicit LavfiMedia(std::filesystem::path ffmpeg);
  ~LavfiMedia();
  LavfiMedia(const LavfiMedia&) = delete;
  LavfiMedia& operator=(const LavfiMedia&) = delete;

  const std::filesystem::path& ffmpeg() const { return ffmpeg_; }

  std::expected<MediaBytes, std::string> picture(int width, int height);
  // The same picture as a baseline JPEG (full-range 4:2:0), for answers that carry photos.
  std::expected<MediaBytes, std::string> jpeg(int width, int height);
  // Even sides (H.264 with 4:2:0 wants them).
  std::expected<ClipBytes, std::string> clip(int width, int height, int seconds, int fps);
  // Mono 16-bit PCM WAV at 24 kHz.
  std::expected<MediaBytes, std::string> speech(int seconds);
  // The same, to the millisecond (0.1 s to 5 s), for answers that state a fractional length.
  std::expected<MediaBytes, std::string> speech_millis(int millis);

 private:
  std::expected<MediaBytes, std::string> made(const std::string& key, const std::string& file_name,
                                              const std::string& content_type, const std::vector<std::string>& args);

  std::filesystem::path ffmpeg_;
  std::filesystem::path work_dir_;
  std::mutex mutex_;  // one FFmpeg at a time; guards cache_
  std::map<std::string, MediaBytes> cache_;
};

// FFmpeg from QUORVEL_FFMPEG_DIR, else from PATH; empty when there is none.
std::filesystem::path find_ffmpeg();

}  // namespace quorvel::testing
