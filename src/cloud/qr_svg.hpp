#pragma once
// Payment links drawn as QR codes in SVG, for the front end to show beside an order.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace quorvel::cloud {

// The modules of the smallest QR symbol (level M) that holds the text's bytes; true is dark.
// payment.qrcode when the text does not fit any version.
Result<std::vector<std::vector<bool>>> encode_qr_modules(std::string_view text);

// A standalone SVG 1.1 document: 4-module quiet zone, modules of ceil(256 / (n + 8)) pixels,
// dark "#111827" on "#ffffff".
Result<std::string> render_qr_svg(std::string_view text);

// The SVG drawing of a module grid (used by render_qr_svg).
std::string qr_modules_to_svg(const std::vector<std::vector<bool>>& modules);

}  // namespace quorvel::cloud
