#pragma once
// Tiny media made by the real ffmpeg from lavfi sources for the job tests, and ways to look at
// what a job produced: durations, stream layout, and the RGB pixels of a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/temp_dir.hpp"
#include "media/paths.hpp"
#include "media/probe.hpp"
#include "media/process_runner.hpp"

namespace quorvel::media::testing {

namespace fs = std::filesystem;

// The jobs use the process-wide limiter, configured at its first use: no start gap in tests.
inline const int kNoStartGap = ::setenv("QUORVEL_MEDIA_PROCESS_START_GAP_MS", "0", 1);

inline void ffmpeg_ok(std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-y"});
  auto made = run_ffmpeg(args);
  ASSERT_TRUE(made) << made.error();
}

// 64x48, 25 fps, mpeg4; `colors` one after another, `seconds_each` each; AAC tone if `audio`.
inline std::string make_color_clip(const fs::path& path, std::vector<std::string> colors, double seconds_each,
                                   bool audio) {
  std::vector<std::string> args;
  std::string graph;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "color=c=" + colors[i] + ":s=64x48:r=25:d=" + std::to_string(seconds_each)});
    graph += "[" + std::to_string(i) + ":v]";
  }
  graph += "concat=n=" + std::to_string(colors.size()) + ":v=1:a=0[v]";
  const double total = seconds_each * static_cast<double>(colors.size());
  if (audio) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(total)});
  }
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]"});
  if (audio) args.insert(args.end(), {"-map", std::to_string(colors.size()) + ":a", "-c:a", "aac"});
  args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "2", "file:" + path.string()});
  ffmpeg_ok(args);
  return path.string();
}

inline std::string make_tone(const fs::path& path, double seconds) {
  ffmpeg_ok({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=24000:duration=" + std::to_string(seconds),
             "file:" + path.string()});
  return path.string();
}

inline std::string make_image(const fs::path& path, const std::string& color, int width, int height) {
  ffmpeg_ok({"-f", "lavfi", "-i",
             "color=c=" + color + ":s=" + std::to_string(width) + "x" + std::to_string(height) + ":d=0.04", "-frames:v",
             "1", "-update", "1", "file:" + path.string()});
  return path.string();
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The frame at `seconds` (or the only frame of an image), scaled to width x height, as RGB.
inline std::vector<Rgb> read_frame_rgb(const fs::path& media, int width, int height, double seconds = 0.0) {
  const fs::path raw = media.parent_path() / (media.filename().string() + ".rgb");
  ffmpeg_ok({"-ss", std::to_string(seconds), "-i", "file:" + media.string(), "-frames:v", "1", "-vf",
             "scale=" + std::to_string(width) + ":" + std::to_string(height), "-f", "rawvideo", "-pix_fmt", "rgb24",
             "file:" + raw.string()});
  const std::string bytes = quorvel::testing::read_text(raw);
  fs::remove(raw);
  std::vector<Rgb> out;
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    out.push_back({static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]),
                   static_cast<unsigned char>(bytes[i + 2])});
  }
  return out;
}

inline bool is_reddish(const Rgb& p) { return p.r > 180 && p.g < 80 && p.b < 80; }
inline bool is_bluish(const Rgb& p) { return p.b > 180 && p.r < 80 && p.g < 80; }

// Codec type of each stream, in order ("video", "audio").
inline std::vector<std::string> stream_types(const std::string& path) {
  const std::vector<std::string> args{"-v",  "quiet",   "-show_entries", "stream=codec_type",
                                      "-of", "csv=p=0", "file:" + path};
  auto out = run_ffprobe(args);
  std::vector<std::string> types;
  if (!out) return types;
  std::string line;
  for (const char c : *out) {
    if (c == '\n') {
      if (!line.empty()) types.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  if (!line.empty()) types.push_back(line);
  return types;
}

inline double duration_of(const std::string& path) { return probe_duration_or_zero(path); }

}  // namespace quorvel::media::testing
