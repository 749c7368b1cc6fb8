/*
 * Joins videos without re-encoding, lengthens a short video by holding its last frame, and cuts a
 * video to the length of an audio file. Joining writes the canonical input paths to a temporary
 * list file that FFmpeg's concat demuxer reads, and that file must outlive the run. The other two
 * jobs never touch the input: they write a new sibling, remove it if FFmpeg fails, and return its
 * path for the caller to use.
 */
#include "media/concat.hpp"

#include <cerrno>
#include <cstdio>
#include <fmt/format.h>
#include <system_error>
#include <unistd.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "media/job_support.hpp"
#include "media/paths.hpp"
#include "media/probe.hpp"
#include "media/process_runner.hpp"

namespace quorvel::media {
namespace {

// The list file of one job: created unique in the temporary directory, removed with the job.
class TempListFile {
 public:
  TempListFile() = default;
  // The object owns a descriptor and a file; a copy would close and delete both a second time.
  TempListFile(const TempListFile&) = delete;
  TempListFile& operator=(const TempListFile&) = delete;
  ~TempListFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) remove_file_if_exists(path_);
  }

  // Meant to be called once, before write_all: a second call would overwrite the descriptor and
  // path the destructor needs.
  std::expected<void, std::error_code> create() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(ec);
    std::string name = (dir / "quorvel-concat-XXXXXX.txt").string();
    // mkstemps replaces the six X characters in the string's own buffer. The 4 is the length of
    // the ".txt" suffix it must leave alone.
    fd_ = ::mkstemps(name.data(), 4);
    if (fd_ < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    // Set only after the file exists, so the destructor never deletes a name this object did not
    // create.
    path_ = name;
    return {};
  }

  std::expected<void, std::error_code> write_all(std::string_view text) {
    while (!text.empty()) {
      const auto n = ::write(fd_, text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(std::error_code(errno, std::generic_category()));
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  const fs::path& path() const { return path_; }

 private:
  int fd_ = -1;
  fs::path path_;
};

std::string input_video_role() { return "输入视频文件"; }

}  // namespace

std::string quote_concat_path(const fs::path& path) {
  std::string out;
  for (const char c : path_to_display_text(path)) {
    // Inside single quotes nothing can be escaped, so the quote is closed, an escaped one added
    // and the quoting reopened: it's.mp4 becomes it'\''s.mp4.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::expected<std::string, std::string> concat_list_line(const fs::path& path) {
  std::error_code ec;
  // The demuxer resolves relative entries against the list's own directory, which is the temporary
  // one, so an absolute path is needed. A path that cannot be resolved is used as given.
  fs::path canonical = fs::canonical(path, ec);
  if (ec) canonical = path;
  // The resolved text is checked, not the given one: a link with a harmless name can lead to a
  // path with a line break, which would split the entry in two.
  const std::string& text = canonical.native();
  if (text.find('\n') != std::string::npos || text.find('\r') != std::string::npos) {
    return std::unexpected(localized_detail_message(
        "视频路径不能包含换行符", "A video path cannot contain a line break", path_to_display_text(path)));
  }
  return fmt::format("file '{}'\n", quote_concat_path(canonical));
}

std::expected<void, std::string> concat_videos(const std::vector<std::string>& video_files,
                                               const std::string& output_file) {
  if (video_files.empty()) {
    return std::unexpected(localized_text("视频列表不能为空", "The video list cannot be empty"));
  }
  for (const auto& video : video_files) {
    if (auto ok = require_existing_file(video, input_video_role()); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = require_output_path(output_file); !ok) return std::unexpected(ok.error());
  // Every input is compared, since "-y" would let FFmpeg truncate a clip it has yet to read.
  for (const auto& video : video_files) {
    if (is_same_path_or_file(video, output_file)) return std::unexpected(output_overwrites_input_text(output_file));
  }
  if (auto ok = ensure_output_parent_dir(output_file); !ok) return std::unexpected(ok.error());
  // The list is built in memory first, so a refused path returns before a temporary file is
  // created. Entries keep the caller's order, and a video named twice is joined twice.
  std::string list;
  for (const auto& video : video_files) {
    auto line = concat_list_line(video);
    if (!line) return std::unexpected(std::move(line).error());
    list += *line;
  }
  TempListFile list_file;
  if (auto made = list_file.create(); !made) {
    return std::unexpected(
        localized_detail_message("创建临时列表失败", "Failed to create the temporary list", made.error()));
  }
  if (auto written = list_file.write_all(list); !written) {
    return std::unexpected(
        localized_detail_message("写入临时列表失败", "Failed to write the temporary list", written.error()));
  }
  // "-safe 0" is needed because the demuxer otherwise rejects absolute paths. The list was written
  // with unbuffered calls, so FFmpeg sees all of it although the descriptor is still open. Stream
  // copy relies on the clips sharing codecs and parameters.
  const std::vector<std::string> args{"-f",    "concat",
                                      "-safe", "0",
                                      "-i",    ffmpeg_file_arg(list_file.path()),
                                      "-c",    "copy",
                                      "-y",    ffmpeg_file_arg(output_file)};
  if (auto ran = run_ffmpeg(args); !ran) return std::unexpected(std::move(ran).error());
  log::info("quorvel_lib::media", "{} videos joined: {}", video_files.size(), output_file);
  return {};
}

std::expected<std::optional<std::string>, std::string> pad_video_to_duration(const std::string& video_file,
                                                                             double target_duration,
                                                                             double min_duration) {
  if (auto ok = require_existing_file(video_file, input_video_role()); !ok) return std::unexpected(ok.error());
  // The new file goes beside the video.
  if (auto ok = require_output_path(video_file); !ok) return std::unexpected(ok.error());
  // Negated comparisons also refuse NaN.
  if (!(target_duration > 0.0) || !(min_duration > 0.0)) {
    return std::unexpected(
        localized_text("目标时长和最小时长必须大于 0", "The target and minimum durations must be greater than 0"));
  }
  // FFmpeg holds the last frame for as long as the target says.
  for (const double seconds : {target_duration, min_duration}) {
    if (!is_job_duration_in_range(seconds)) {
      return std::unexpected(
          job_duration_range_text("目标时长和最小时长", "The target and minimum durations", seconds));
    }
  }
  // A video whose length cannot be read counts as 1 s. With a minimum of 3 s and a target of 5 s
  // it is then held for 4 s more.
  const double current = probe_media_duration(video_file).value_or(1.0);
  if (current >= min_duration) return std::optional<std::string>();
  double extra = target_duration - current;
  // The target may lie below the minimum: at 4.5 s with a minimum of 5 and a target of 4, extra is
  // -0.5 and nothing is done.
  if (!(extra > 0.0)) return std::optional<std::string>();
  const fs::path out = sibling_temp_path(video_file);
  const std::string extra_text = format_shortest_decimal(extra);
  // Picture and sound are extended by the same amount, so both tracks grow together.
  const std::vector<std::string> args{"-i",  ffmpeg_file_arg(video_file),
                                      "-vf", fmt::format("tpad=stop_mode=clone:stop_duration={}", extra_text),
                                      "-af", fmt::format("apad=pad_dur={}", extra_text),
                                      "-y",  ffmpeg_file_arg(out)};
  if (auto ran = run_ffmpeg(args); !ran) {
    remove_file_if_exists(out);
    return std::unexpected(std::move(ran).error());
  }
  log::info("quorvel_lib::media", "video held {} s longer: {}", extra_text, path_to_display_text(out));
  return std::optional<std::string>(path_to_display_text(out));
}

std::expected<std::string, std::string> trim_video_by_audio_duration(const std::string& video_file,
                                                                     const std::string& audio_file) {
  if (auto ok = require_existing_file(video_file, input_video_role()); !ok) return std::unexpected(ok.error());
  if (auto ok = require_existing_file(audio_file, "输入音频文件"); !ok) return std::unexpected(ok.error());
  // The new file goes beside the video.
  if (auto ok = require_output_path(video_file); !ok) return std::unexpected(ok.error());
  const double duration = probe_duration_or_zero(audio_file);
  // Catches a failed probe as well as NaN; a zero length would cut the video to nothing.
  if (!(duration > 0.0)) {
    return std::unexpected(localized_text("无法获取参考音频时长", "Unable to get the reference audio duration"));
  }
  const fs::path out = sibling_temp_path(video_file);
  // "-t" is only an upper limit: with 8 s of audio a 12 s video ends at 8 s, while a 5 s video
  // keeps its length. Both streams are re-encoded, so the cut does not depend on packet boundaries
  // in the source.
  const std::vector<std::string> args{"-i",      ffmpeg_file_arg(video_file),
                                      "-t",      format_shortest_decimal(duration),
                                      "-c:v",    "libx264",
                                      "-preset", "fast",
                                      "-crf",    "18",
                                      "-c:a",    "aac",
                                      "-b:a",    "192k",
                                      "-y",      ffmpeg_file_arg(out)};
  if (auto ran = run_ffmpeg(args); !ran) {
    remove_file_if_exists(out);
    return std::unexpected(std::move(ran).error());
  }
  log::info("quorvel_lib::media", "video cut to {} s: {}", duration, path_to_display_text(out));
  return path_to_display_text(out);
}

}  // namespace quorvel::media
