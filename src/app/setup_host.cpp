/*
 * Locates the shell's small path store and loads it: one function builds the file's path, the
 * other turns its content into a JSON object or an error text.
 */
#include "app/setup_host.hpp"

#include <system_error>

#include "core/json_file.hpp"
#include "platform/known_folders.hpp"

namespace quorvel::app {

std::optional<fs::path> app_paths_store_path(const platform::Environment& env, const platform::KnownFolders& folders,
                                             std::string_view identifier) {
  // The per-user data directory, by the same rule as the default projects folder.
  auto data_home = platform::user_data_home(env, folders);
  if (!data_home) return std::nullopt;
  return *data_home / identifier / kAppPathsStoreName;
}

std::expected<Json, std::string> read_app_paths_store(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  // Only a file known to be absent counts as empty. A status that fails for another reason goes on
  // to the read instead of passing for an empty store.
  if (status.type() == fs::file_type::not_found) return Json::object();
  auto json = read_json_file(file);
  if (!json) return std::unexpected(json.error().display_text());
  if (!json->is_object()) return std::unexpected(file.string() + ": the store is not a JSON object");
  return std::move(*json);
}

}  // namespace quorvel::app
