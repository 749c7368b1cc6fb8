/*
 * Cuts script text into episodes and stores them as numbered text files in a project's script
 * folder. The text half works on byte offsets and views into the caller's string: markers decide
 * the cuts when present, otherwise paragraphs or lines are packed up to a word budget. The storing
 * half validates the name, creates the folder, takes the folder lock, finishes a pending swap and
 * only then reads the folder. New files are staged in one FileSwap and become visible through a
 * single commit. Appending and replacing share that path but differ in numbering, in the extra
 * files written and in what is removed.
 */
#include "projects/script_split.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "projects/discovery.hpp"
#include "projects/file_io.hpp"
#include "projects/file_swap.hpp"
#include "projects/lifecycle.hpp"
#include "projects/relative_paths.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

// The number between head and tail varies in length and script, so the text is searched for the
// head alone, and digits and tail are checked after each hit.
constexpr std::string_view kMarkerHead = "---分割标记";
constexpr std::string_view kMarkerTail = "---";

// One code point of UTF-8 text; an ill-formed byte is taken alone as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  // The lead byte's high bits give the sequence length: 0xE5 >> 4 is 0xE, so 3 bytes. A stray
  // continuation byte such as 0x88 matches no pattern and gets 0.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask drops the length bits of the lead byte, and each following byte adds six bits. For E5
  // 88 86: 0x05, then 0x148, then 0x5206.
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1FU) : len == 3 ? (b0 & 0x0FU) : (b0 & 0x07U);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0U) != 0x80U) {
      // Advances one byte, not `len`, so the byte that broke the sequence is read again as a
      // possible start of its own.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6U) | (b & 0x3FU);
  }
  i += len;
  return cp;
}

// Tests the Unicode category Nd: full-width and Arabic-Indic digits pass, while superscripts and
// numerals such as 一 do not. U+FFFD is not in it, so an ill-formed byte ends a digit run.
bool is_decimal_digit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

// Length in bytes of the run of Unicode decimal digits at the start of `text`.
std::size_t digit_run_length(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Decoding moves a copy, so `i` stays in front of the first non-digit. The result counts
    // bytes, not digits: two full-width digits give 6.
    std::size_t next = i;
    if (!is_decimal_digit(next_code_point(text, next))) break;
    i = next;
  }
  return i;
}

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Word pieces joined by an apostrophe (' or U+2019) or a hyphen-minus count once: "don't",
// "well-known".
std::uint64_t count_english_words(std::string_view text) {
  constexpr std::string_view kRightQuote = "\xE2\x80\x99";
  std::uint64_t words = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (!is_ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    ++words;
    while (i < n && is_ascii_alnum(text[i])) ++i;
    for (;;) {
      std::size_t joiner = 0;
      if (i < n && (text[i] == '\'' || text[i] == '-')) joiner = 1;
      else if (text.substr(i, 3) == kRightQuote) joiner = 3;
      // A joiner holds a word together only with a letter or digit right after it. "well--known"
      // therefore counts as two words, and a trailing hyphen or closing quote ends the word.
      if (joiner == 0 || i + joiner >= n || !is_ascii_alnum(text[i + joiner])) break;
      i += joiner;
      while (i < n && is_ascii_alnum(text[i])) ++i;
    }
  }
  return words;
}

// The numbers inside the markers are ignored; the order in the text decides. Blank pieces are
// dropped, so adjacent markers or one at either end make no empty episode.
std::vector<std::string> pieces_between_markers(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  auto take = [&](std::string_view piece) {
    const std::string_view t = trim_unicode(piece);
    if (!t.empty()) pieces.emplace_back(t);
  };
  for (const MarkerMatch& m : find_split_markers(text)) {
    // Matches come in ascending order without overlap, so `m.begin` is never below `start` and the
    // length cannot wrap around.
    take(text.substr(start, m.begin - start));
    start = m.end;
  }
  take(text.substr(start));
  return pieces;
}

// The parts are views into `text`, which must outlive them. `separator` must not be empty, or
// `start` would never advance. Empty parts are kept: "a", four line breaks and "b" split on a
// double break give "a", "" and "b".
std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// Units are joined by a blank line even when they were cut at single line breaks.
std::string join_units(const std::vector<std::string_view>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += units[i];
  }
  return out;
}

// A name that stays one plain file-name prefix inside the script folder. A control character
// (NUL above all, which the system cuts the name at) would write another file than the one named.
bool is_safe_project_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos && !contains_ascii_control(name);
}

// The part between "<name>_part" and ".txt", when the file name has that form.
std::optional<std::string_view> segment_digits(std::string_view project_name, std::string_view file_name) {
  if (!file_name.starts_with(project_name)) return std::nullopt;
  std::string_view rest = file_name.substr(project_name.size());
  // "_part" and ".txt" cannot overlap, so a name with both is at least 9 bytes past the prefix.
  if (!rest.starts_with("_part") || !rest.ends_with(".txt")) return std::nullopt;
  // 5 and 4 are the lengths of "_part" and ".txt". For "X_part07.txt" the rest is the 11 bytes
  // "_part07.txt", and substr(5, 2) leaves "07".
  rest = rest.substr(5, rest.size() - 5 - 4);
  if (rest.empty() || digit_run_length(rest) != rest.size()) return std::nullopt;
  return rest;
}

TextResult<std::vector<std::string>> script_folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail("读取剧本目录失败", "Failed to read the script directory", ec);
  // A failed increment also turns the iterator into the end iterator, so the loop stops as if the
  // folder were read through. The check of `ec` after the loop tells the two apart; without it a
  // partial listing would pass for a full one.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    // Names that are not valid UTF-8 are left out, so they neither count towards episode numbers
    // nor get removed.
    if (is_valid_utf8(name)) names.push_back(std::move(name));
  }
  if (ec) return fail("读取剧本目录项失败", "Failed to read a script directory entry", ec);
  return names;
}

// Only a folder that is not there holds no episodes; one that cannot be examined is a failure,
// never taken for empty (an append would number from one, a save would leave old parts).
TextResult<bool> script_folder_there(const fs::path& folder) {
  std::error_code ec;
  const auto status = fs::status(folder, ec);
  // The type is tested before `ec`, since a missing path can set both; the other order would
  // report an absent folder as a failure.
  if (status.type() == fs::file_type::not_found) return false;
  if (ec) return fail("读取剧本目录失败", "Failed to read the script directory", ec);
  return true;
}

std::error_code entry_is_directory_error(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder is not refused as a folder. A path that
  // cannot be examined, a missing one included, yields no error here.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  return {};
}

// Stages the episodes as "<name>_partNN.txt", numbered from `first`; the names in order.
TextResult<std::vector<std::string>> stage_episodes(FileSwap& swap, std::string_view name, std::uint64_t first,
                                                    const std::vector<std::string>& episodes) {
  std::vector<std::string> names;
  names.reserve(episodes.size());
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    std::string file = script_segment_file_name(name, first + i);
    // Staging stops at the first failure and returns without a commit, which is left to the
    // caller.
    if (auto ec = swap.stage(file, trim_unicode(episodes[i]))) {
      return fail("写入剧本分片失败", "Failed to write the script segment", ec);
    }
    names.push_back(std::move(file));
  }
  return names;
}

TextVoid commit_script_swap(FileSwap& swap) {
  auto committed = swap.commit();
  if (committed) return {};
  // Removal of old files is a step of its own in the swap, so it gets its own message; a failure
  // in another step is reported as a write failure.
  if (committed.error().step == FileSwap::Failure::Step::Remove) {
    return fail("删除旧剧本分片失败", "Failed to delete the previous script segment", committed.error().error);
  }
  return fail("写入剧本分片失败", "Failed to write the script segment", committed.error().error);
}

}  // namespace

// Each match is the byte range of a whole marker. For "---分割标记12---" at the start of the text, the
// head takes 15 bytes, the digits 2 and the tail 3, which gives {0, 20}.
std::vector<MarkerMatch> find_split_markers(std::string_view text) {
  std::vector<MarkerMatch> matches;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(kMarkerHead, from);
    if (at == std::string_view::npos) break;
    const std::size_t digits_at = at + kMarkerHead.size();
    const std::size_t digits = digit_run_length(text.substr(digits_at));
    if (digits > 0 && text.substr(digits_at + digits).starts_with(kMarkerTail)) {
      matches.push_back({at, digits_at + digits + kMarkerTail.size()});
      // Going on behind the tail means its dashes cannot also open the next marker:
      // "---分割标记1---分割标记2---" holds one match, not two.
      from = matches.back().end;
    } else {
      from = at + 1;
    }
  }
  return matches;
}

// Applies the same test as find_split_markers but stops at the first hit. The two must change
// together, because callers choose the marker path with this one and cut with the other.
bool has_split_marker(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(kMarkerHead, from);
    if (at == std::string_view::npos) return false;
    const std::size_t digits_at = at + kMarkerHead.size();
    const std::size_t digits = digit_run_length(text.substr(digits_at));
    if (digits > 0 && text.substr(digits_at + digits).starts_with(kMarkerTail)) return true;
    from = at + 1;
  }
}

std::uint64_t count_script_words(std::string_view text) {
  std::uint64_t non_space = 0;
  std::uint64_t ideographs = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) continue;
      ++non_space;
      continue;
    }
    const char32_t cp = next_code_point(text, i);
    if (is_unicode_white_space(cp)) continue;
    ++non_space;
    // Only the block U+4E00..U+9FFF counts as ideographs. Chinese punctuation, for instance,
    // raises `non_space` alone.
    if (cp >= 0x4E00 && cp <= 0x9FFF) ++ideographs;
  }
  if (non_space == 0) return 0;
  // With 200 non-space characters the limit is 20: 20 ideographs return 20, while 19 hand the text
  // to the English count. A mostly English script with a few Chinese names is thus measured in
  // words.
  if (ideographs >= non_space / 10) return ideographs;
  return count_english_words(text);
}

ScriptSections parse_script_sections(std::string_view text) {
  ScriptSections sections;
  const std::string_view t = trim_unicode(text);
  if (t.empty()) return sections;
  // Only the first background marker is looked for; a later one stays in the text as ordinary
  // content.
  const std::size_t at = t.find(kBackgroundMarker);
  if (at == std::string_view::npos) {
    sections.segments = pieces_between_markers(t);
    return sections;
  }
  const std::string_view before = trim_unicode(t.substr(0, at));
  const std::string_view after = trim_unicode(t.substr(at + kBackgroundMarker.size()));
  sections.segments = pieces_between_markers(after);
  // Text before the marker goes to the front, so the step below takes it as the background;
  // without such text, the first piece after the marker is taken. "A---背景信息---B---分割标记1---C" gives
  // background A with segments B and C; without A, the background is B and C the only segment.
  if (!before.empty()) sections.segments.insert(sections.segments.begin(), std::string(before));
  if (!sections.segments.empty()) {
    sections.background = std::move(sections.segments.front());
    sections.segments.erase(sections.segments.begin());
  }
  return sections;
}

std::vector<std::string> split_script_into_episodes(std::string_view text, std::uint64_t budget) {
  const std::string_view t = trim_unicode(text);
  if (t.empty()) return {};
  // Marked text ignores the budget, and its background section is dropped here since only the
  // segments are returned. The result can be empty when nothing but markers is left.
  if (has_split_marker(t)) return parse_script_sections(t).segments;
  std::vector<std::string_view> units = split_on(t, "\n\n");
  // Text without a blank line would be one single unit, so it is cut at line breaks instead.
  if (units.size() == 1) units = split_on(t, "\n");

  std::vector<std::string> episodes;
  std::vector<std::string_view> current;
  std::uint64_t sum = 0;
  for (std::string_view raw : units) {
    const std::string_view unit = trim_unicode(raw);
    if (unit.empty()) continue;
    const std::uint64_t words = count_script_words(unit);
    sum += words;
    // The check for a non-empty `current` lets a unit larger than the whole budget become an
    // episode of its own instead of pushing an empty one first. Units are not cut further. With a
    // budget of 900 and units of 500, 300 and 200 words, the third brings the sum to 1000, so the
    // first two are closed and the sum restarts at 200.
    if (sum > budget && !current.empty()) {
      episodes.push_back(join_units(current));
      current.clear();
      sum = words;
    }
    current.push_back(unit);
  }
  if (!current.empty()) episodes.push_back(join_units(current));
  return episodes;
}

std::uint64_t script_word_budget(const std::optional<std::string>& split_mode,
                                 const std::optional<std::uint64_t>& split_length) {
  // The length check keeps the index within both the mode and the literal "length" in the loop
  // below.
  if (!split_mode || split_mode->size() != 6) return kDefaultWordBudget;
  for (std::size_t i = 0; i < 6; ++i) {
    char c = (*split_mode)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "length"[i]) return kDefaultWordBudget;
  }
  if (!split_length) return kDefaultWordBudget;
  // A length of 50 becomes 100 and one of 9000 becomes 5000.
  return std::clamp<std::uint64_t>(*split_length, 100, 5000);
}

std::string background_info_file_name(const Project& project, const std::optional<std::string>& language) {
  // The comparison is case-sensitive: "en" and "en-US" choose the English name, while "EN", other
  // languages and no language choose the Chinese one.
  const bool english = language && language->size() >= 2 && language->starts_with("en");
  return project.projectName + (english ? "_background_info.txt" : "_背景信息.txt");
}

std::string script_segment_file_name(std::string_view project_name, std::uint64_t number) {
  // Two digits are a minimum, not a limit: 7 gives "_part07" and 123 gives "_part123".
  return fmt::format("{}_part{:02}.txt", project_name, number);
}

std::optional<std::uint64_t> script_segment_number(std::string_view project_name, std::string_view file_name) {
  const auto digits = segment_digits(project_name, file_name);
  if (!digits) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
  // from_chars reads ASCII digits only and reports overflow, so full-width digits or a number
  // beyond 64 bits give nullopt here although is_script_segment_file accepts the name. Checking
  // `end` also refuses a mix of ASCII and other digits.
  if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  return value;
}

bool is_script_segment_file(std::string_view project_name, std::string_view file_name) {
  return segment_digits(project_name, file_name).has_value();
}

// Writes one episode directly, without FileSwap or FolderSwapLock, and returns the bare file name
// rather than the path.
TextResult<std::string> write_script_segment(const Project& project, const fs::path& folder, std::uint64_t number,
                                             std::string_view text) {
  std::string name = script_segment_file_name(project.projectName, number);
  if (auto ec = write_file_atomically(folder / name, trim_unicode(text))) {
    return fail("写入剧本分片失败", "Failed to write the script segment", ec);
  }
  return name;
}

TextResult<ScriptSaveResult> save_script_text(const Project& project, std::string_view content, bool append,
                                              const std::optional<std::string>& ui_language,
                                              const std::optional<std::string>& split_mode,
                                              const std::optional<std::uint64_t>& split_length) {
  const std::string_view t = trim_unicode(content);
  if (t.empty()) return fail("剧本内容为空", "The script content is empty");
  // The name is the prefix of every file written or deleted here; one holding a separator
  // (a configuration edited by hand) would reach outside the script folder.
  const std::string& name = project.projectName;
  if (!is_safe_project_name(name)) return fail("项目名称无效", "The project name is invalid");
  const fs::path folder = QV_TRY(resolve_project_write_path(project, kScriptFolder));
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("创建剧本目录失败", "Failed to create the script directory", ec);
  }
  const std::uint64_t budget = script_word_budget(split_mode, split_length);
  // One save or finish at a time per folder: an append reads the highest episode number and
  // writes after it, and a second append in between would take the same numbers.
  FolderSwapLock lock(folder);
  // Runs under the lock and before the folder is listed, so the highest number and the list of
  // earlier files come from a folder with no half-done swap in it.
  if (auto finished = finish_pending_file_swap_locked(folder); !finished) {
    return fail("写入剧本分片失败", "Failed to write the script segment", finished.error());
  }

  // Every new file is staged under a hidden temp name and swapped in at once; the old episodes
  // go last. A kill at any point leaves the folder as before, or as after once it is next opened.
  FileSwap swap(folder);
  ScriptSaveResult result;
  result.appendMode = append;
  if (append) {
    // Appending adds episode files only: the original script and the background file are not
    // touched, even if the new text has a background section.
    const auto episodes = split_script_into_episodes(t, budget);
    if (episodes.empty()) return fail("未识别到可追加的有效分集内容", "No valid episode content was found to append");
    std::uint64_t highest = 0;
    if (QV_TRY(script_folder_there(folder))) {
      for (const std::string& entry : QV_TRY(script_folder_names(folder))) {
        // Gaps are not filled: with parts 01, 02 and 05 present, the new episodes start at 06.
        // Files whose number cannot be read are passed over, and a folder without episodes starts
        // at 1.
        if (auto number = script_segment_number(name, entry)) highest = std::max(highest, *number);
      }
    }
    result.savedFiles = QV_TRY(stage_episodes(swap, name, highest + 1, episodes));
    QV_TRY_VOID(commit_script_swap(swap));
    log::info("quorvel_lib::commands::project", "script appended: {} ({} episodes from {})", name,
              result.savedFiles.size(), highest + 1);
    return result;
  }

  // The earlier files, found before anything is written: a folder of such a name cannot be
  // removed and ends the call with the folder as it was.
  std::vector<std::string> earlier;
  if (QV_TRY(script_folder_there(folder))) {
    const std::string zh_background = name + "_背景信息.txt";
    const std::string en_background = name + "_background_info.txt";
    for (std::string& entry : QV_TRY(script_folder_names(folder))) {
      // Both background names are matched, whatever `ui_language` is, so a background saved under
      // the other language does not survive next to the new one.
      if (entry != zh_background && entry != en_background && !is_script_segment_file(name, entry)) continue;
      if (auto ec = entry_is_directory_error(folder / entry)) {
        return fail("删除旧剧本分片失败", "Failed to delete the previous script segment", ec);
      }
      earlier.push_back(std::move(entry));
    }
  }
  const std::string origin = name + "_origin.txt";
  if (auto ec = entry_is_directory_error(folder / origin)) {
    return fail("写入原始剧本失败", "Failed to write the original script", ec);
  }
  // The original keeps the whole trimmed text, markers included. It is neither listed in
  // `savedFiles` nor added to `earlier`, so a replace overwrites it but never schedules its
  // removal.
  if (auto ec = swap.stage(origin, t)) return fail("写入原始剧本失败", "Failed to write the original script", ec);

  std::vector<std::string> episodes;
  // The background marker has an effect only when a split marker is present too; otherwise it
  // stays in the episode text.
  if (has_split_marker(t)) {
    ScriptSections sections = parse_script_sections(t);
    if (sections.background) {
      std::string file = background_info_file_name(project, ui_language);
      if (auto ec = swap.stage(file, *sections.background)) {
        return fail("写入背景信息失败", "Failed to write the background information", ec);
      }
      result.savedFiles.push_back(std::move(file));
    }
    episodes = std::move(sections.segments);
  } else if (count_script_words(t) > budget) {
    episodes = split_script_into_episodes(t, budget);
  } else {
    // Text within the budget is kept whole as episode 1, with its own line breaks, instead of
    // being rejoined from units.
    episodes.emplace_back(t);
  }
  auto staged = QV_TRY(stage_episodes(swap, name, 1, episodes));
  result.savedFiles.insert(result.savedFiles.end(), staged.begin(), staged.end());
  for (std::string& old : earlier) {
    // Removals run after the new files are in place, so a name that was just written again must be
    // left out or the new file would be deleted. With old parts 01 to 05 and new parts 01 to 03,
    // only 04 and 05 are removed; an old "_part1.txt" goes too, because its name differs from
    // "_part01.txt".
    if (std::find(result.savedFiles.begin(), result.savedFiles.end(), old) == result.savedFiles.end()) {
      swap.remove_after(std::move(old));
    }
  }
  QV_TRY_VOID(commit_script_swap(swap));
  log::info("quorvel_lib::commands::project", "script saved: {} ({} files)", name, result.savedFiles.size());
  return result;
}

Json serialize_script_save_result(const ScriptSaveResult& result) {
  Json out = Json::object();
  out["savedFiles"] = result.savedFiles;
  out["savedCount"] = result.savedFiles.size();
  out["appendMode"] = result.appendMode;
  return out;
}

TextResult<ScriptSaveResult> process_project_script_text(const StorageLocation& location, std::string_view project_id,
                                                         std::string_view content, bool append,
                                                         const std::optional<std::string>& ui_language,
                                                         const std::optional<std::string>& split_mode,
                                                         const std::optional<std::uint64_t>& split_length) {
  const auto projects = QV_TRY(load_projects(location));
  // `projects` stays a named local because the project found in it is used until the save returns.
  const Project* project = QV_TRY(find_project(projects, project_id));
  return save_script_text(*project, content, append, ui_language, split_mode, split_length);
}

}  // namespace quorvel::projects
