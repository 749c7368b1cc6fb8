#include "projects/video_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/ascii.hpp"
#include "projects/relative_paths.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// One separator between a folder and a name, also when the folder text ends with one.
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

struct Walker {
  std::vector<std::string> found;  // path texts
  std::vector<DirId> ancestors;    // the folders being walked, outermost first

  // `path` is the byte path; `text` the same as shown (lossy UTF-8).
  TextVoid collect(const std::string& path, const std::string& text, DirId id) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      return std::unexpected(localized_detail_message("读取本地文件夹失败", "Failed to read the local folder",
                                                      std::string_view(text + ": " + io_error_text(last_error()))));
    }
    struct Entry {
      std::string name;
      unsigned char type;
    };
    // Read the folder whole and close it before descending: deep trees never hold many descriptors.
    std::vector<Entry> entries;
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (d == nullptr) {
        if (errno != 0) {
          const std::error_code ec = last_error();
          ::closedir(dir);
          return fail("读取本地文件夹条目失败", "Failed to read a local folder entry", ec);
        }
        break;
      }
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), d->d_type});
    }
    ::closedir(dir);

    ancestors.push_back(id);
    for (const Entry& entry : entries) {
      const std::string child = join(path, entry.name);
      unsigned char type = entry.type;
      struct stat st {};
      bool have_stat = false;
      if (type == DT_LNK || type == DT_UNKNOWN || type == DT_DIR) {
        // Links are followed; a link whose target is missing is skipped.
        if (::stat(child.c_str(), &st) != 0) continue;
        have_stat = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        const DirId child_id{st.st_dev, st.st_ino};
        // A folder already on the way down is a cycle (a link back up, or a bind mount).
        if (have_stat && std::find(ancestors.begin(), ancestors.end(), child_id) != ancestors.end()) continue;
        std::string child_text = join(text, utf8_lossy(entry.name));
        if (auto done = collect(child, child_text, child_id); !done) return done;
      } else if (type == DT_REG && is_video_file_name(entry.name)) {
        found.push_back(join(text, utf8_lossy(entry.name)));
      }
    }
    ancestors.pop_back();
    return {};
  }
};

}  // namespace

bool is_video_file_name(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kVideo = {"mp4",  "mov", "m4v", "mkv",  "avi",
                                                              "webm", "wmv", "flv", "mpeg", "mpg"};
  const auto ext = file_extension(name);
  if (!ext || ext->size() < 3 || ext->size() > 4) return false;
  for (std::string_view video : kVideo) {
    if (video.size() != ext->size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < video.size() && same; ++i) {
      char c = (*ext)[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == video[i];
    }
    if (same) return true;
  }
  return false;
}

TextResult<std::vector<std::string>> scan_video_folder(std::string_view folder) {
  const std::string path(folder);
  struct stat st {};
  // A path with a control character names no folder the user chose (the system would cut it at
  // a NUL and walk another one).
  if (contains_ascii_control(path) || ::stat(path.c_str(), &st) != 0) {
    return fail("本地文件夹不存在", "The local folder does not exist", folder);
  }
  if (!S_ISDIR(st.st_mode)) return fail("本地路径不是文件夹", "The local path is not a folder", folder);
  Walker walker;
  QV_TRY_VOID(walker.collect(path, utf8_lossy(path), DirId{st.st_dev, st.st_ino}));
  sort_names_ignoring_case(walker.found);
  return std::move(walker.found);
}

TextResult<std::vector<std::string>> scan_local_video_files(std::string_view directory_path) {
  const std::string_view folder = trim_unicode(directory_path);
  if (folder.empty()) return std::vector<std::string>{};
  return scan_video_folder(folder);
}

}  // namespace quorvel::projects
