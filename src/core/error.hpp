#pragma once
// The application error and the bilingual (Chinese/English) messages.
//
// Every failure ends as a text a person reads: a command's failure answer, a log line or a
// dialog. A CoreError has a Chinese display text (logs, dialogs, detail messages) and a user
// message that follows the UI language (the text error of IPC commands). Handlers that need no
// CoreError build their texts with localized_detail_message.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace quorvel {

// The UI language is the profile's uiLanguage: English when its first two bytes are exactly
// "en" (byte-wise, case-sensitive, untrimmed); Chinese otherwise.
bool is_english_language_tag(std::string_view ui_language);
bool is_ui_language_english();

// Tests switch the language for the whole process; nullopt restores the profile's choice.
void override_ui_language_for_testing(std::optional<bool> english);

class CoreError {
 public:
  struct Io {
    std::string path;
    std::error_code source;
  };
  struct IoContext {
    std::string context;
    std::error_code source;
  };
  struct Json {
    std::string path;
    std::string source;  // the JSON reader's message
  };
  struct JsonSerialize {
    std::string source;
  };
  struct Lock {
    std::string text;
  };
  struct Message {
    std::string text;
  };
  struct HttpStatus {
    std::uint16_t status = 0;
    std::string body;
  };
  struct Localized {
    std::string_view key;  // static dotted key, area.reason
    std::string message;   // already in the UI language chosen when it was built
  };
  struct Database {
    std::string text;
  };
  using Value = std::variant<Io, IoContext, Json, JsonSerialize, Lock, Message, HttpStatus, Localized, Database>;

  CoreError(Value value) : value_(std::move(value)) {}  // NOLINT: implicit by design

  const Value& value() const { return value_; }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // The Localized key, if any; no other alternative carries one.
  std::optional<std::string_view> key() const;

  // Chinese display text: what logs, dialogs and detail messages show.
  std::string display_text() const;
  // English text when the UI is English, else the display text.
  std::string user_message() const;
  // The text error of an IPC command; consumes the error.
  std::string into_user_message() && { return user_message(); }

 private:
  Value value_;
};

template <class T>
using Result = std::expected<T, CoreError>;
using VoidResult = std::expected<void, CoreError>;

// The operating system's description of an input/output error.
std::string io_error_text(const std::error_code& ec);

CoreError io_error(const std::filesystem::path& path, std::error_code source);
CoreError io_error(std::string_view path, std::error_code source);
CoreError json_error(const std::filesystem::path& path, std::string parse_message);
CoreError message_error(std::string text);
CoreError database_error(std::string text);

// key and both texts are static; the message is the text of the UI language.
CoreError localized_error(std::string_view key, std::string_view zh, std::string_view en);
// The same with texts made at run time (both are made before the choice).
CoreError localized_error_owned(std::string_view key, std::string zh, std::string en);

// Chooses the text of the UI language.
std::string localized_text(std::string_view zh, std::string_view en);

// "{chosen text}: {detail's display text}". One overload per kind of detail; they differ only
// in how the detail is shown. A CoreError shows its Chinese display text, not its user message.
std::string localized_detail_message(std::string_view zh, std::string_view en, std::string_view detail);
std::string localized_detail_message(std::string_view zh, std::string_view en, const std::error_code& detail);
std::string localized_detail_message(std::string_view zh, std::string_view en, const CoreError& detail);

}  // namespace quorvel
