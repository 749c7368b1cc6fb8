#pragma once
// Member data, voices, announcements and notification lists: thin requests whose replies pass
// through, reshaped where the front end needs it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "cloud/account_commands.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

// The POST body of the transaction page: pageNum, pageSize, then the non-blank trimmed filters
// and includeRecharge when given, in that order.
Json build_transaction_filter(const TransactionFilter& filter);

// Integer `announcementId` members of the rows (an array, or an object's `rows` array) become
// decimal text in place; every other value passes unchanged.
Json normalize_announcement_ids(Json data);

// A signed 64-bit decimal integer: optional sign, digits only, nothing trimmed.
std::optional<std::int64_t> parse_item_id(std::string_view text);

}  // namespace quorvel::cloud
