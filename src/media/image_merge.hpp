#pragma once
// Still images composed into one 3840 x 2160 PNG: two side by side, or two to four on a grid
// (the prop reference board). The texts these jobs make themselves are Chinese only.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace quorvel::media {

std::string side_by_side_filter();
// count is 3 or 4.
std::string contact_sheet_filter(std::size_t count);

std::expected<std::string, std::string> merge_images_side_by_side(const std::string& left, const std::string& right,
                                                                  const std::string& output);
std::expected<std::string, std::string> merge_images_contact_sheet(const std::vector<std::string>& images,
                                                                   const std::string& output);

}  // namespace quorvel::media
