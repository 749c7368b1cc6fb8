#pragma once
// The model lists the workspace's sections read from the client configuration: the eleven
// image-model groups, the four video-model groups and the lip-sync services, in both languages. They carry the shapes a
// reader must take: lists and objects holding the list under the group's code, `value` as an
// object or as its JSON text, flags as "yes", 1, 0, "false" and false, names from `name`, `title`,
// `value.title` or nowhere, and an item without a task code that no list may offer.
#include <optional>
#include <string_view>

#include "core/json.hpp"

namespace quorvel::testing::model_groups {

// The reply's `data` for a model group, or nothing when the group is not one of them.
std::optional<Json> config_items(std::string_view group, bool english);

}  // namespace quorvel::testing::model_groups
