#include "app/setup_host.hpp"

#include <system_error>

#include "core/json_file.hpp"

namespace quorvel::app {

std::optional<fs::path> app_paths_store_path(const platform::Environment& env, const platform::KnownFolders& folders,
                                             std::string_view identifier) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
  if (auto data_home = env.get("XDG_DATA_HOME"); data_home && fs::path(*data_home).is_absolute()) {
    return fs::path(*data_home) / identifier / kAppPathsStoreName;
  }
  auto home = folders.profile();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / identifier / kAppPathsStoreName;
}

std::expected<Json, std::string> read_app_paths_store(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return Json::object();
  auto json = read_json_file(file);
  if (!json) return std::unexpected(json.error().display_text());
  if (!json->is_object()) return std::unexpected(file.string() + ": the store is not a JSON object");
  return std::move(*json);
}

}  // namespace quorvel::app
