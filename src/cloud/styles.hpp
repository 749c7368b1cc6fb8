#pragma once
// The style catalogue (remote styles merged with the user's own and local overrides) and the
// custom-style operations that change the custom style file.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cloud/cloud_service.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

// The region's remote styles; a reply whose data is no array gives an empty list.
Result<std::vector<Json>> fetch_style_list(CloudService& cloud, const std::optional<std::string>& region);

// {video_resolutions, img_resolutions, styles: []} with the built-in presets.
Json default_resolution_presets();

// The picker's object: presets (replaced by the configuration's members when given) and the
// merged style list.
Json build_select_style(std::vector<Json> custom_styles, std::vector<Json> remote_styles,
                        const std::optional<Json>& config, const std::filesystem::path& assets_dir);

// The picture's file name in imgs/: the trimmed style name with space, "/", "\" and ":" made
// "_", then "." and the source's extension when it has one.
std::string copied_picture_name(std::string_view trimmed_name, const std::filesystem::path& source);

Result<Json> save_local_custom_style(CustomStyleFile& file, const std::string& name, const std::string& description,
                                     const std::optional<std::string>& image_path,
                                     std::optional<std::uint64_t> remote_id,
                                     const std::optional<std::string>& original_name);
VoidResult remove_local_custom_style(CustomStyleFile& file, std::uint64_t remote_id,
                                     const std::optional<std::string>& name);
VoidResult delete_local_custom_style(CustomStyleFile& file, const std::optional<std::string>& name);

}  // namespace quorvel::cloud
