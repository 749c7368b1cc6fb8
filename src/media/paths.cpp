/*
 * Checks paths before a job uses them, prepares the places a job writes to, and turns paths and
 * times into FFmpeg arguments or message text. The checks build on one another: the output and
 * existing-file checks both run the control-character check first and pass its error on unchanged.
 * Failures come back as finished message text, while clean-up reports nothing.
 */
#include "media/paths.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <random>
#include <system_error>

#include "core/ascii.hpp"
#include "core/error.hpp"
#include "core/hex.hpp"
#include "media/media_text.hpp"
#include "platform/environment.hpp"

namespace quorvel::media {

// Decoding comes first, so invalid UTF-8 is already replaced when printable_text goes through the
// bytes for control characters.
std::string invalid_path_text(const fs::path& path) {
  return localized_detail_message("无效的路径", "Invalid path", printable_text(path_to_display_text(path)));
}

std::expected<void, std::string> require_clean_path(const fs::path& path) {
  if (contains_ascii_control(path.native())) return std::unexpected(invalid_path_text(path));
  return {};
}

std::expected<void, std::string> require_output_path(const fs::path& path) {
  if (auto clean = require_clean_path(path); !clean) return clean;
  if (!path.is_absolute()) return std::unexpected(invalid_path_text(path));
  return {};
}

std::expected<void, std::string> require_existing_file(const fs::path& path, std::string_view role) {
  if (auto clean = require_clean_path(path); !clean) return clean;
  std::error_code ec;
  // With an error code the test answers false instead of throwing, so a directory or a path whose
  // status cannot be read ends in the same "does not exist" text as a missing file.
  if (fs::is_regular_file(path, ec)) return {};
  if (is_ui_language_english()) {
    struct RoleName {
      std::string_view zh;
      std::string_view en;
    };
    static constexpr std::array<RoleName, 4> kRoles{{{"媒体文件", "Media file"},
                                                     {"字幕文件", "Subtitle file"},
                                                     {"输入视频文件", "Input video file"},
                                                     {"输入音频文件", "Input audio file"}}};
    std::string_view shown = role;
    for (const auto& r : kRoles) {
      if (r.zh == role) shown = r.en;
    }
    return std::unexpected(fmt::format("{} does not exist: {}", shown, path_to_display_text(path)));
  }
  return std::unexpected(fmt::format("{}不存在: {}", role, path_to_display_text(path)));
}

std::expected<void, std::string> ensure_output_parent_dir(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // A bare file name has no parent, and there is nothing to create for it.
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  // The error code decides, not the return value: create_directories also returns false when the
  // directory is already there.
  if (ec) {
    return std::unexpected(localized_detail_message("创建输出目录失败", "Failed to create the output directory",
                                                    fmt::format("{}: {}", path_to_display_text(parent), ec.message())));
  }
  return {};
}

std::string random_uuid_v4() {
  // random_device reads the kernel's random source on Linux.
  static thread_local std::random_device device;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = device();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8U * k));
  }
  // The version goes into the high half of byte 6 and the variant into the top two bits of byte 8:
  // 0xF7 becomes 0x47, and 0xFF becomes 0xBF. The other 122 bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | 0x40U);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);
  return uuid_text(bytes);
}

fs::path sibling_temp_path(const fs::path& path) {
  std::string suffix;
  const fs::path extension = path.extension();
  // Only the last extension is kept, so "a.tar.gz" yields ".gz". One that is not valid UTF-8 is
  // dropped, and the name is then the bare UUID.
  if (!extension.empty() && platform::is_valid_utf8(extension.native())) suffix = extension.string();
  return path.parent_path() / (random_uuid_v4() + suffix);
}

void remove_file_if_exists(const fs::path& path) {
  std::error_code ec;
  // The status follows links, but the removal below takes away the link itself and leaves its
  // target alone.
  if (!fs::exists(fs::status(path, ec))) return;
  fs::remove(path, ec);
}

std::string format_seconds_for_ffmpeg(double seconds) {
  // std::round rounds halves away from zero.
  const double rounded = std::round(seconds * 1000.0) / 1000.0;
  std::string text = fmt::format("{:.3f}", rounded);
  // Stripping stops at the point, so zeros of the whole part survive: 10.0 goes from "10.000" to
  // "10." and then to "10".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::string ffmpeg_file_arg(const fs::path& path) {
  std::error_code ec;
  // Makes the path absolute without resolving links or requiring the file to exist; if that fails,
  // the path is used as given.
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  return "file:" + absolute.string();
}

std::string path_to_display_text(const fs::path& path) { return decode_utf8_lossy(path.native()); }

}  // namespace quorvel::media
