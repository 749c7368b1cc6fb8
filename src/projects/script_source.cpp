#include "projects/script_source.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <set>

#include "core/ascii.hpp"
#include "projects/discovery.hpp"
#include "projects/lifecycle.hpp"
#include "projects/relative_paths.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

constexpr std::string_view kParagraphEnd = "</w:p>";
constexpr std::string_view kDocumentPart = "word/document.xml";
constexpr std::string_view kDefaultScriptLabelZh = "剧本文件 (*.txt *.doc *.docx)";
constexpr std::string_view kDefaultScriptLabelEn = "Script files (*.txt *.doc *.docx)";

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string archive_error_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

// Validates UTF-8 across chunk boundaries: an incomplete sequence at a chunk's end is held back.
class Utf8Stream {
 public:
  bool feed(std::string_view chunk) {
    carry_.append(chunk);
    std::size_t keep = 0;
    // At most three bytes can belong to a sequence that the next chunk completes.
    for (std::size_t back = 1; back <= 3 && back <= carry_.size(); ++back) {
      const auto b = static_cast<unsigned char>(carry_[carry_.size() - back]);
      if ((b & 0xC0U) == 0x80U) continue;
      const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (need > back) keep = back;
      break;
    }
    const bool ok = is_valid_utf8(std::string_view(carry_).substr(0, carry_.size() - keep));
    carry_.erase(0, carry_.size() - keep);
    return ok;
  }
  bool finish() const { return carry_.empty(); }

 private:
  std::string carry_;
};

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string size_limit_text(std::uint64_t bytes) {
  if (bytes >= (1U << 20) && bytes % (1U << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= (1U << 10) && bytes % (1U << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} B", bytes);
}

std::unexpected<std::string> too_large(std::uint64_t max_bytes) {
  return fail("剧本文件内容超过大小上限", "The script file's content exceeds the size limit",
              size_limit_text(max_bytes));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// The whole file, unless it holds more than `max_bytes` (then `too_big` is set and reading stops).
std::error_code read_capped(const fs::path& path, std::uint64_t max_bytes, std::string& out, bool& too_big) {
  too_big = false;
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    too_big = true;
    return {};
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = last_error();
      ::close(fd);
      return ec;
    }
    if (n == 0) break;
    // The size seen before is no promise: the file may grow, or report none at all.
    if (out.size() + static_cast<std::uint64_t>(n) > max_bytes) {
      too_big = true;
      out.clear();
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

}  // namespace

// Three stages in sequence, each seeing the output of the one before, exactly as if the whole
// text were first rid of "</w:p>", then of tags, then of entity references.
void WordXmlText::feed(std::string_view chunk) {
  for (char c : chunk) {
    pending_a_.push_back(c);
    if (kParagraphEnd.starts_with(pending_a_)) {
      if (pending_a_.size() == kParagraphEnd.size()) {
        pending_a_.clear();
        on_stage_b('\n');
      }
      continue;
    }
    // No match: release bytes until what is held back could start the pattern again.
    std::size_t release = 1;
    while (release < pending_a_.size() && !kParagraphEnd.starts_with(std::string_view(pending_a_).substr(release))) {
      ++release;
    }
    for (std::size_t i = 0; i < release; ++i) on_stage_b(pending_a_[i]);
    pending_a_.erase(0, release);
  }
}

void WordXmlText::on_stage_b(char c) {
  if (!in_tag_) {
    if (c == '<') {
      in_tag_ = true;
      tag_.assign(1, c);
    } else {
      on_stage_c(c);
    }
    return;
  }
  if (c != '>') {
    tag_.push_back(c);
    return;
  }
  in_tag_ = false;
  if (tag_.size() == 1) {
    // "<>" is no tag (one character at least between the brackets): both stay as text.
    on_stage_c('<');
    on_stage_c('>');
  }
  tag_.clear();
}

void WordXmlText::on_stage_c(char c) {
  static constexpr std::string_view kEntities[][2] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}};
  if (pending_c_.empty()) {
    if (c == '&') pending_c_.push_back(c);
    else out_.push_back(c);
    return;
  }
  pending_c_.push_back(c);
  bool prefix = false;
  for (const auto& entity : kEntities) {
    if (entity[0] == pending_c_) {
      out_.append(entity[1]);
      pending_c_.clear();
      return;
    }
    if (entity[0].starts_with(pending_c_)) prefix = true;
  }
  if (prefix) return;
  // Not a reference: the "&" is text, and the rest is looked at again (it may start one).
  std::string rest = pending_c_.substr(1);
  out_.push_back('&');
  pending_c_.clear();
  for (char r : rest) on_stage_c(r);
}

std::string WordXmlText::finish() {
  // Flush stage A, then an unclosed tag (no ">" followed: the regex leaves it as text), then C.
  std::string held = std::move(pending_a_);
  pending_a_.clear();
  for (char c : held) on_stage_b(c);
  if (in_tag_) {
    in_tag_ = false;
    std::string tag = std::move(tag_);
    tag_.clear();
    // The "<" stays as text; what follows it may hold further "<" that open nothing either.
    on_stage_c('<');
    for (std::size_t i = 1; i < tag.size(); ++i) on_stage_c(tag[i]);
  }
  out_.append(pending_c_);
  pending_c_.clear();
  return std::move(out_);
}

TextResult<std::string> extract_word_document_text(const fs::path& path, std::uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return fail("读取 Word 文档失败", "Failed to read the Word document",
                std::error_code(errno, std::generic_category()));
  }
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK) {
    std::string detail = archive_error_text(reader.get());
    reader.reset();
    ::close(fd);
    return fail("解析 Word 文档失败", "Failed to parse the Word document", detail);
  }
  // The descriptor is closed after the reader is freed, on every path below.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  };
  FdCloser closer{fd};
  auto close_reader = [&] { reader.reset(); };

  archive_entry* entry = nullptr;
  bool found = false;
  for (;;) {
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      std::string detail = archive_error_text(reader.get());
      close_reader();
      return fail("读取 Word 正文失败", "Failed to read the Word document body", detail);
    }
    const char* name = archive_entry_pathname(entry);
    if (name != nullptr && kDocumentPart == name) {
      found = true;
      break;
    }
  }
  if (!found) {
    close_reader();
    return fail("读取 Word 正文失败", "Failed to read the Word document body", "specified file not found in archive");
  }

  // The size the archive declares is checked first; what it really unpacks is counted below.
  if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0 &&
      static_cast<std::uint64_t>(archive_entry_size(entry)) > max_bytes) {
    close_reader();
    return too_large(max_bytes);
  }
  WordXmlText text;
  Utf8Stream utf8;
  std::uint64_t unpacked = 0;
  char buffer[1 << 16];
  for (;;) {
    const la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
    if (n < 0) {
      std::string detail = archive_error_text(reader.get());
      close_reader();
      return fail("读取 Word 正文内容失败", "Failed to read the Word document body content", detail);
    }
    if (n == 0) break;
    unpacked += static_cast<std::uint64_t>(n);
    if (unpacked > max_bytes) {
      close_reader();
      return too_large(max_bytes);
    }
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    if (!utf8.feed(chunk)) {
      close_reader();
      return fail("读取 Word 正文内容失败", "Failed to read the Word document body content",
                  "stream did not contain valid UTF-8");
    }
    text.feed(chunk);
  }
  close_reader();
  if (!utf8.finish()) {
    return fail("读取 Word 正文内容失败", "Failed to read the Word document body content",
                "stream did not contain valid UTF-8");
  }
  return text.finish();
}

TextResult<std::string> read_script_source_file(std::string_view path_text_in, std::uint64_t max_bytes) {
  const std::string text(trim_unicode(path_text_in));
  const fs::path path(text);
  std::error_code ec;
  // A control character makes the path malformed: the system would cut it at a NUL and read
  // another file than the one named.
  const auto status = contains_ascii_control(text) ? fs::file_status(fs::file_type::not_found) : fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return fail("剧本文件不存在", "The script file does not exist", text);
  // Only "no such entry" is a missing script: one that cannot be examined (no access on the way,
  // a link loop) is there, and the failure says why.
  if (ec) {
    return fail("读取剧本文件失败", "Failed to read the script file", fmt::format("{}: {}", text, io_error_text(ec)));
  }
  if (!fs::is_regular_file(status)) return fail("剧本路径不是文件", "The script path is not a file", text);
  const std::string name = path.filename().native();
  std::string extension;
  if (auto ext = file_extension(name); ext && is_valid_utf8(*ext)) extension = unicode_lower(*ext);
  if (extension == "docx") return extract_word_document_text(path, max_bytes);
  if (extension == "doc") {
    return fail("暂不支持旧版 .doc 文件，请先转为 .txt 或 .docx",
                "Legacy .doc files are not supported. Convert the file to .txt or .docx first");
  }
  std::string bytes;
  bool too_big = false;
  if (auto read_ec = read_capped(path, max_bytes, bytes, too_big)) {
    return fail("读取剧本文件失败", "Failed to read the script file", read_ec);
  }
  if (too_big) return too_large(max_bytes);
  // Another encoding (UTF-16, GBK) comes back with replacement characters rather than an error.
  if (is_valid_utf8(bytes)) return bytes;
  return utf8_lossy(bytes);
}

std::vector<std::string> normalize_dialog_extensions(const std::optional<std::vector<std::string>>& extensions) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  if (extensions) {
    for (const std::string& raw : *extensions) {
      std::string_view e = trim_unicode(raw);
      while (!e.empty() && e.front() == '.') e.remove_prefix(1);
      if (e.empty()) continue;
      std::string ext(e);
      bool plain = true;
      for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!is_ascii_alnum(c)) plain = false;
      }
      if (!plain || !seen.insert(ext).second) continue;
      out.push_back(std::move(ext));
    }
  }
  if (out.empty()) out = {"txt", "doc", "docx"};
  return out;
}

std::string script_filter_label(std::string_view title, const std::optional<std::string>& filter_label) {
  if (filter_label) return *filter_label;
  for (char c : title) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::string(kDefaultScriptLabelZh);
  }
  return std::string(kDefaultScriptLabelEn);
}

platform::PickFileRequest script_source_dialog_request(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& filter_label,
                                                       const std::optional<std::vector<std::string>>& extensions) {
  platform::PickFileRequest request;
  request.title = title ? *title : localized_text("选择剧本文件", "Select script file");
  const std::string label = script_filter_label(request.title, filter_label);
  auto exts = normalize_dialog_extensions(extensions);
  const bool default_set = exts == std::vector<std::string>{"txt", "doc", "docx"};
  request.filters.push_back({label, std::move(exts)});
  if (default_set) {
    std::string lowered = label;
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const bool english = label == kDefaultScriptLabelEn || lowered.find("script") != std::string::npos;
    request.filters.push_back({english ? "Text files (*.txt)" : "文本文件 (*.txt)", {"txt"}});
    request.filters.push_back({english ? "Word documents (*.doc *.docx)" : "Word文档 (*.doc *.docx)", {"doc", "docx"}});
  }
  return request;
}

TextResult<std::optional<std::string>> select_script_source_file(
    platform::Dialogs& dialogs, const std::optional<std::string>& title, const std::optional<std::string>& filter_label,
    const std::optional<std::vector<std::string>>& extensions) {
  auto answer = dialogs.pick_file(script_source_dialog_request(title, filter_label, extensions));
  if (!answer) return fail("读取所选文件路径失败", "Failed to read the selected file path", answer.error());
  if (!*answer) return std::optional<std::string>();
  return std::optional<std::string>(path_text(**answer));
}

TextResult<ScriptSaveResult> import_project_script_file(const StorageLocation& location, std::string_view project_id,
                                                        std::string_view source_file_path, bool append,
                                                        const std::optional<std::string>& ui_language) {
  const auto projects = QV_TRY(load_projects(location));
  const Project* project = QV_TRY(find_project(projects, project_id));
  const std::string text = QV_TRY(read_script_source_file(source_file_path));
  return save_script_text(*project, text, append, ui_language, std::nullopt, std::nullopt);
}

}  // namespace quorvel::projects
