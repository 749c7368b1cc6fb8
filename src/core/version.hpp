/*
 * Gives the program's version and package name as compile-time constants.
 */
#pragma once
#include <string_view>

namespace quorvel {

inline constexpr std::string_view kAppVersion = "3.3.2";
inline constexpr std::string_view kPackageName = "quorvel";

}  // namespace quorvel
