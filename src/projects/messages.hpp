#pragma once
// The project store answers with texts: the Chinese or English text of a pair, chosen by the UI
// language, and for a detail message ": " and the detail's display text.
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "core/try.hpp"

namespace quorvel::projects {

template <class T>
using TextResult = std::expected<T, std::string>;
using TextVoid = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string_view zh, std::string_view en) {
  return std::unexpected(localized_text(zh, en));
}

template <class Detail>
std::unexpected<std::string> fail(std::string_view zh, std::string_view en, const Detail& detail) {
  return std::unexpected(localized_detail_message(zh, en, detail));
}

}  // namespace quorvel::projects
