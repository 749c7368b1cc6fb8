#pragma once
// WeChat Pay orders and subscription orders: identifiers given as numbers or digit texts, yuan
// amounts sent in fen, and the order bodies.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvel::cloud {

// A non-negative JSON integer or a text of decimal digits (trimmed, one optional "+"); nothing
// for absent, null or a blank text; otherwise the plain text "invalid {name}: ...".
std::expected<std::optional<std::uint64_t>, std::string> parse_id_argument(const std::optional<Json>& value,
                                                                           std::string_view name);

// Yuan to fen, rounded to the nearest fen (halves away from zero). Negative, zero, non-finite
// amounts and amounts below half a fen are refused: an order for nothing is never created.
Result<std::uint64_t> yuan_to_fen(double amount_yuan);

// The shortest decimal text that reads back as the same double, without an exponent.
std::string format_yuan(double amount_yuan);

// Trimmed, or subscription.order_no_required when empty.
Result<std::string> require_subscription_order_no(std::string_view order_no);

}  // namespace quorvel::cloud
