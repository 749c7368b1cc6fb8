#pragma once
// Style records (remote or the user's own), the custom style file under the assets directory,
// and the matching rules that the style selection and the custom-style commands share.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

// assets/custom_style.json and assets/imgs. Reads never fail; every read-change-write goes
// through update(), which holds one lock so concurrent saves and deletes never lose a record.
class CustomStyleFile {
 public:
  explicit CustomStyleFile(std::filesystem::path assets_dir) : assets_dir_(std::move(assets_dir)) {}

  const std::filesystem::path& assets_dir() const { return assets_dir_; }
  std::filesystem::path file_path() const { return assets_dir_ / "custom_style.json"; }
  std::filesystem::path pictures_dir() const { return assets_dir_ / "imgs"; }

  // The elements of `styles`; empty when the file is missing, unreadable, not JSON or shaped
  // otherwise.
  std::vector<Json> read() const;

  // Runs change(list) under the file's lock and writes {"styles": list} when it returns true.
  // A file that exists but cannot be read or parsed is never replaced: its error is returned.
  template <class Change>
  VoidResult update(Change&& change) {
    std::scoped_lock lock(mutex_);
    auto list = read_for_update();
    if (!list) return std::unexpected(std::move(list).error());
    auto keep_going = change(*list);
    if (!keep_going) return std::unexpected(std::move(keep_going).error());
    if (!*keep_going) return {};
    return write_locked(*list);
  }

 private:
  Result<std::vector<Json>> read_for_update() const;
  VoidResult write_locked(const std::vector<Json>& list) const;

  std::filesystem::path assets_dir_;
  std::mutex mutex_;  // guards the file's read-change-write
};

// The id text of a value: a non-blank string trimmed, or an integer in decimal.
std::optional<std::string> style_id_text(const Json& value);
// remoteId, else remote_id (when remoteId is present it decides).
std::optional<std::string> style_remote_id_text(const Json& record);
// originalName, else original_name, counted only when a non-blank string (returned untrimmed).
std::optional<std::string> style_original_name(const Json& record);
bool is_remote_picture_reference(std::string_view text);

bool is_local_style_override(const Json& value);
Json normalize_style_record(Json value);
// Normalised, marked CUSTOM when unmarked, and a relative local picture resolved under the
// assets directory (only when the result stays inside it).
Json style_entry_for_frontend(Json record, const std::filesystem::path& assets_dir);
bool style_matches(const Json& record, std::optional<std::uint64_t> remote_id, const std::optional<std::string>& name);
std::vector<Json> prune_styles_before_save(std::vector<Json> styles, std::optional<std::uint64_t> remote_id,
                                           const std::optional<std::string>& original_name, const std::string& name);
void remove_styles_matching_name(std::vector<Json>& styles, const std::string& name);
std::vector<Json> remove_styles_matching_id(std::vector<Json> styles, std::uint64_t remote_id,
                                            const std::optional<std::string>& name);

}  // namespace quorvel::cloud
