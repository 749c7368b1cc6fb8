/*
 * Turns failures into text in one of two languages. The factory functions wrap a failure in one
 * alternative of CoreError's variant, and display_text or user_message later visits that variant
 * to word it. Localized errors and the localized_* texts pick their language when they are built,
 * while user_message asks again at each call. Both go through is_ui_language_english, which looks
 * at the process-wide override first and at the profile only when none is set.
 */
#include "core/error.hpp"

#include <atomic>
#include <fmt/format.h>

#include "core/profile.hpp"

namespace quorvel {
namespace {

// -1: follow the profile; 0: Chinese; 1: English.
std::atomic<int> g_language_override{-1};

// In UTF-8 each byte of a non-ASCII character has its top bit set, so one such byte is enough to
// answer false.
bool is_all_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c & 0x80U) return false;
  }
  return true;
}

// Merges one lambda per alternative into a single visitor. No lambda here is generic, so an
// alternative added to CoreError::Value does not compile until both visits below handle it.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

bool is_english_language_tag(std::string_view ui_language) {
  return ui_language.size() >= 2 && ui_language[0] == 'e' && ui_language[1] == 'n';
}

bool is_ui_language_english() {
  // Relaxed order is enough: the flag is a lone value and no other data is published through it.
  const int forced = g_language_override.load(std::memory_order_relaxed);
  if (forced >= 0) return forced == 1;
  return is_english_language_tag(distribution_profile().uiLanguage);
}

void override_ui_language_for_testing(std::optional<bool> english) {
  g_language_override.store(english ? (*english ? 1 : 0) : -1, std::memory_order_relaxed);
}

std::string io_error_text(const std::error_code& ec) { return ec.message(); }

std::optional<std::string_view> CoreError::key() const {
  if (const auto* l = as<Localized>()) return l->key;
  return std::nullopt;
}

// Localized text comes back as it was built, so it is English here when the UI was English at that
// time.
std::string CoreError::display_text() const {
  return std::visit(Overloaded{
                        [](const Io& e) { return fmt::format("IO 错误: {}: {}", e.path, io_error_text(e.source)); },
                        [](const IoContext& e) { return fmt::format("{}: {}", e.context, io_error_text(e.source)); },
                        [](const Json& e) { return fmt::format("JSON 解析错误: {}: {}", e.path, e.source); },
                        [](const JsonSerialize& e) { return fmt::format("JSON 序列化失败: {}", e.source); },
                        [](const Lock& e) { return fmt::format("锁获取失败: {}", e.text); },
                        [](const Message& e) { return e.text; },
                        [](const HttpStatus& e) { return fmt::format("HTTP {}: {}", e.status, e.body); },
                        [](const Localized& e) { return e.message; },
                        [](const Database& e) { return fmt::format("数据库错误: {}", e.text); },
                    },
                    value_);
}

// The English branch leaves out the system's, parser's and database's own wording and the HTTP
// body; these details appear only in display_text.
std::string CoreError::user_message() const {
  if (!is_ui_language_english()) return display_text();
  return std::visit(Overloaded{
                        [](const Io& e) { return fmt::format("I/O error: {}", e.path); },
                        [](const IoContext&) { return std::string("I/O operation failed"); },
                        [](const Json& e) { return fmt::format("Failed to parse JSON: {}", e.path); },
                        [](const JsonSerialize&) { return std::string("Failed to serialize JSON"); },
                        [](const Lock&) { return std::string("Failed to acquire a lock"); },
                        // Server messages in Chinese stay out of an English interface.
                        [](const Message& e) { return is_all_ascii(e.text) ? e.text : std::string("Request failed"); },
                        [](const HttpStatus& e) { return fmt::format("HTTP request failed with status {}", e.status); },
                        [](const Localized& e) { return e.message; },
                        [](const Database&) { return std::string("Database error"); },
                    },
                    value_);
}

CoreError io_error(const std::filesystem::path& path, std::error_code source) {
  return CoreError(CoreError::Io{path.string(), source});
}

CoreError io_error(std::string_view path, std::error_code source) {
  return CoreError(CoreError::Io{std::string(path), source});
}

CoreError json_error(const std::filesystem::path& path, std::string parse_message) {
  return CoreError(CoreError::Json{path.string(), std::move(parse_message)});
}

CoreError message_error(std::string text) { return CoreError(CoreError::Message{std::move(text)}); }

CoreError database_error(std::string text) { return CoreError(CoreError::Database{std::move(text)}); }

std::string localized_text(std::string_view zh, std::string_view en) {
  return std::string(is_ui_language_english() ? en : zh);
}

// The key is kept as a view, not copied, so its characters must outlive the error and every copy
// of it.
CoreError localized_error(std::string_view key, std::string_view zh, std::string_view en) {
  return CoreError(CoreError::Localized{key, localized_text(zh, en)});
}

// Only the chosen text is moved into the error; the other is dropped with its parameter.
CoreError localized_error_owned(std::string_view key, std::string zh, std::string en) {
  return CoreError(CoreError::Localized{key, is_ui_language_english() ? std::move(en) : std::move(zh)});
}

std::string localized_detail_message(std::string_view zh, std::string_view en, std::string_view detail) {
  return fmt::format("{}: {}", is_ui_language_english() ? en : zh, detail);
}

std::string localized_detail_message(std::string_view zh, std::string_view en, const std::error_code& detail) {
  return localized_detail_message(zh, en, io_error_text(detail));
}

// With an English UI the prefix is English while the detail still uses display_text, so the two
// parts can differ in language.
std::string localized_detail_message(std::string_view zh, std::string_view en, const CoreError& detail) {
  return localized_detail_message(zh, en, detail.display_text());
}

}  // namespace quorvel
