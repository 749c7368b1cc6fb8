#pragma once
// A change of several files in one folder that a kill cannot leave half done. The new contents
// are first written to hidden temp files beside their targets: a kill then leaves the folder as
// before (temp files are never listed and are swept once stale). Then a journal naming every
// rename and removal is written in one atomic step; then the temp files are renamed over their
// targets, the old files are removed and the journal goes. A kill after the journal exists is
// finished by finish_pending_file_swap, which every access to the folder runs first.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "projects/messages.hpp"

namespace quorvel::projects {

inline constexpr std::string_view kFileSwapJournalName = ".pending_file_swap.json";

// The store's own bookkeeping files: temp files and the journal. Listings never show them.
bool is_internal_file_name(std::string_view name);

// Swaps and their finishing in one folder run one at a time within the process.
class FolderSwapLock {
 public:
  explicit FolderSwapLock(const std::filesystem::path& folder);

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> lock_;
};

class FileSwap {
 public:
  struct Failure {
    enum class Step { Journal, Replace, Remove };
    Step step;
    std::error_code error;
  };

  // The caller holds the folder's FolderSwapLock from staging until commit returns.
  explicit FileSwap(std::filesystem::path folder);
  FileSwap(const FileSwap&) = delete;
  FileSwap& operator=(const FileSwap&) = delete;
  // Temp files of a swap that was never committed are removed.
  ~FileSwap();

  // Writes the bytes, flushed to disk, to a fresh temp file that will replace `target_name`.
  std::error_code stage(std::string_view target_name, std::string_view bytes);
  // A file of the folder that goes once every staged file is in place.
  void remove_after(std::string name);
  // Journal, renames, removals, then the journal removed. A failure after the journal was
  // written leaves it for finish_pending_file_swap.
  std::expected<void, Failure> commit();

 private:
  std::filesystem::path folder_;
  std::vector<std::pair<std::string, std::string>> staged_;  // temp name, target name
  std::vector<std::string> removals_;
  bool committed_ = false;
};

// With the folder's lock held: finishes the swap whose journal a kill left behind, if any. A
// journal that was read but is no whole journal of ours (torn, or foreign) is dropped. One whose
// bytes cannot be read (no access, a link loop, a folder in its place) is kept, as is one whose
// steps fail: the answer is then a text naming it, and the folder is not used until the change
// is finished, since its files are neither as before the change nor as after it.
TextVoid finish_pending_file_swap_locked(const std::filesystem::path& folder);

// Takes the folder's lock only when a journal is there.
TextVoid finish_pending_file_swap(const std::filesystem::path& folder);

}  // namespace quorvel::projects
