/*
 * Changes several files of one folder through a journal that can be replayed. FileSwap stages new
 * contents in temp files and collects removals; commit writes both lists to the journal and runs
 * apply_journal. After an interruption, finish_pending_file_swap_locked reads the journal back and
 * runs the same apply_journal, whose steps tolerate having been done already. FolderSwapLock must
 * be held from staging through commit, so that no other thread of the process that takes it
 * finishes or starts a swap in between.
 */
#include "projects/file_swap.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <map>
#include <optional>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/whole_file.hpp"
#include "projects/file_io.hpp"
#include "projects/step_points.hpp"
#include "projects/text.hpp"

namespace quorvel::projects {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "quorvel_lib::commands::project";

std::error_code last_error() { return {errno, std::generic_category()}; }

// Looks at the entry itself, so a link whose destination is gone still counts as present.
bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Gives everyone who names the same folder the same mutex. The key is normalized as text, so
// "/p/./a" and "/p/a" share one. The registry holds weak pointers only: a mutex lives as long as
// some FolderSwapLock holds it.
std::shared_ptr<std::mutex> folder_mutex(const fs::path& folder) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> mutexes;  // guarded by registry_mutex
  const std::string key = folder.lexically_normal().native();
  std::scoped_lock lock(registry_mutex);
  // Entries whose mutex is gone are dropped on each call, which keeps the map from growing with
  // every folder ever used.
  for (auto it = mutexes.begin(); it != mutexes.end();) it = it->second.expired() ? mutexes.erase(it) : std::next(it);
  auto& slot = mutexes[key];
  if (auto existing = slot.lock()) return existing;
  auto created = std::make_shared<std::mutex>();
  slot = created;
  return created;
}

// A journal names only plain entries of its own folder; anything else is not ours.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Bare names without a folder. Each replacement is a temp name followed by the target it will
// become.
struct Journal {
  std::vector<std::pair<std::string, std::string>> replacements;
  std::vector<std::string> removals;
};

// Writes an object with "replace", a list of temp and target pairs, and "remove", a list of names.
// parse_journal expects just this shape, so the two must change together.
Json journal_json(const Journal& journal) {
  Json replace = Json::array();
  for (const auto& [temp, target] : journal.replacements) {
    Json item = Json::object();
    item["temp"] = temp;
    item["target"] = target;
    replace.push_back(std::move(item));
  }
  Json out = Json::object();
  out["replace"] = std::move(replace);
  out["remove"] = journal.removals;
  return out;
}

// All or nothing: one bad entry rejects the whole journal, so a change is never replayed in part
// from a damaged list.
std::optional<Journal> parse_journal(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto replace = value.find("replace");
  const auto remove = value.find("remove");
  if (replace == value.end() || !replace->is_array() || remove == value.end() || !remove->is_array()) {
    return std::nullopt;
  }
  Journal journal;
  for (const Json& item : *replace) {
    if (!item.is_object()) return std::nullopt;
    const auto temp = item.find("temp");
    const auto target = item.find("target");
    if (temp == item.end() || target == item.end() || !temp->is_string() || !target->is_string()) return std::nullopt;
    const auto& t = temp->get_ref<const std::string&>();
    const auto& g = target->get_ref<const std::string&>();
    // The source of a rename must also have the temp file form, so a foreign journal cannot move
    // an ordinary file of the folder.
    if (!is_plain_name(t) || !is_plain_name(g) || !is_temp_file_name(t)) return std::nullopt;
    journal.replacements.emplace_back(t, g);
  }
  for (const Json& item : *remove) {
    if (!item.is_string() || !is_plain_name(item.get_ref<const std::string&>())) return std::nullopt;
    journal.removals.push_back(item.get<std::string>());
  }
  return journal;
}

// Each step may already have run before a kill: a temp file that is gone was renamed, a file to
// remove that is gone was removed.
std::expected<void, FileSwap::Failure> apply_journal(const fs::path& folder, const Journal& journal) {
  using Step = FileSwap::Failure::Step;
  // Replacements come before removals, so an old file goes only when the new contents are in
  // place.
  for (const auto& [temp, target] : journal.replacements) {
    const fs::path from = folder / temp;
    if (!exists_no_follow(from)) continue;
    if (::rename(from.c_str(), (folder / target).c_str()) != 0) {
      return std::unexpected(FileSwap::Failure{Step::Replace, last_error()});
    }
    reach_step("swap.replaced");
  }
  for (const std::string& name : journal.removals) {
    // A file that is already gone counts as removed, which lets a second run pass over work done
    // by the first.
    if (::unlink((folder / name).c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(FileSwap::Failure{Step::Remove, last_error()});
    }
    reach_step("swap.removed");
  }
  // The journal goes last. Each earlier return leaves it on disk, and the next run starts again
  // from the top.
  if (::unlink((folder / kFileSwapJournalName).c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(FileSwap::Failure{Step::Remove, last_error()});
  }
  return {};
}

}  // namespace

bool is_internal_file_name(std::string_view name) { return name == kFileSwapJournalName || is_temp_file_name(name); }

// mutex_ is declared before lock_, so it is set first and destroyed last: the lock is released
// while the mutex still exists. Construction waits until the folder is free.
FolderSwapLock::FolderSwapLock(const fs::path& folder) : mutex_(folder_mutex(folder)), lock_(*mutex_) {}

FileSwap::FileSwap(fs::path folder) : folder_(std::move(folder)) {}

// After a commit the journal still refers to any temp files left, so deleting them would lose
// contents that a later run has to put in place.
FileSwap::~FileSwap() {
  if (committed_) return;
  for (const auto& staged : staged_) ::unlink((folder_ / staged.first).c_str());
}

// Nothing is recorded if the write fails, and write_new_file_synced has then removed its own file.
// Since the bytes are flushed here, the journal written later names only contents already on disk.
std::error_code FileSwap::stage(std::string_view target_name, std::string_view bytes) {
  const fs::path temp = temp_path_beside(folder_ / std::string(target_name));
  if (auto ec = write_new_file_synced(temp, bytes)) return ec;
  staged_.emplace_back(temp.filename().native(), std::string(target_name));
  reach_step("swap.staged");
  return {};
}

// Touches nothing on disk until commit; naming a file that does not exist is no error there.
void FileSwap::remove_after(std::string name) { removals_.push_back(std::move(name)); }

std::expected<void, FileSwap::Failure> FileSwap::commit() {
  Journal journal{staged_, removals_};
  // The point of no return: once the journal is on disk the change is finished, now or at the
  // next access to the folder.
  auto text = dump_json_pretty(journal_json(journal));
  // There is no system error to pass on here, so a general one stands in. As with a failed journal
  // write, committed_ stays false and the destructor clears the temp files.
  if (!text) return std::unexpected(Failure{Failure::Step::Journal, std::make_error_code(std::errc::invalid_argument)});
  if (auto ec = write_file_atomically(folder_ / kFileSwapJournalName, *text)) {
    return std::unexpected(Failure{Failure::Step::Journal, ec});
  }
  // Set before the steps run, so that a failure among them leaves the remaining temp files for the
  // next attempt.
  committed_ = true;
  reach_step("swap.journal");
  return apply_journal(folder_, journal);
}

// Success means the folder can be used: there was no journal, it was finished, or it was unusable
// and set aside. An error means the change is still open.
TextVoid finish_pending_file_swap_locked(const fs::path& folder) {
  const fs::path journal_path = folder / kFileSwapJournalName;
  if (!exists_no_follow(journal_path)) return {};
  std::string bytes;
  if (auto ec = read_file_bytes(journal_path, bytes)) {
    if (ec == std::errc::no_such_file_or_directory) return {};  // finished meanwhile
    // The change it names may be committed: without the journal the folder would stay half
    // changed for good. It stays until it can be read, and the folder with it.
    log::warn(kLogTarget, "pending-change journal cannot be read, kept: {}: {}", path_text(journal_path),
              io_error_text(ec));
    return fail("未完成的文件更改记录无法读取", "The record of an unfinished file change cannot be read",
                fmt::format("{}: {}", path_text(journal_path), io_error_text(ec)));
  }
  // Stays empty for bytes that are not UTF-8, for text that is not JSON and for JSON of another
  // shape; all three are handled alike below.
  std::optional<Journal> journal;
  if (is_valid_utf8(bytes)) {
    if (auto value = parse_json_text(bytes, DuplicateKeys::LastWins)) journal = parse_journal(*value);
  }
  if (!journal) {
    // Read, but torn or not one of ours: nothing in it can be finished. Without it the temp files
    // stay hidden until they are swept.
    log::warn(kLogTarget, "damaged pending-change journal removed: {}", path_text(journal_path));
    // A failed removal is only logged, because no change can be finished from this journal; if it
    // stays, the next access meets it again.
    if (::unlink(journal_path.c_str()) != 0 && errno != ENOENT) {
      log::warn(kLogTarget, "damaged pending-change journal not removed: {}: {}", path_text(journal_path),
                io_error_text(last_error()));
    }
    return {};
  }
  auto applied = apply_journal(folder, *journal);
  if (!applied) {
    log::warn(kLogTarget, "interrupted file change not finished: {}: {}", path_text(folder),
              io_error_text(applied.error().error));
    return fail("未能完成中断的文件更改", "An interrupted file change could not be finished",
                fmt::format("{}: {}", path_text(folder), io_error_text(applied.error().error)));
  }
  log::info(kLogTarget, "interrupted file change finished: {}", path_text(folder));
  return {};
}

// For callers that do not hold the folder's lock. The mutex is not recursive, so a thread that
// already has it must call the locked form.
TextVoid finish_pending_file_swap(const fs::path& folder) {
  if (!exists_no_follow(folder / kFileSwapJournalName)) return {};
  // Another thread may finish the swap while this one waits, so the locked form looks for the
  // journal again and then succeeds without doing anything.
  FolderSwapLock lock(folder);
  return finish_pending_file_swap_locked(folder);
}

}  // namespace quorvel::projects
