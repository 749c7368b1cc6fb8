#include <gtest/gtest.h>

#include "core/error.hpp"

namespace quorvel {
namespace {

// Restores the profile's language when a test ends.
class LanguageScope {
 public:
  explicit LanguageScope(bool english) { override_ui_language_for_testing(english); }
  ~LanguageScope() { override_ui_language_for_testing(std::nullopt); }
};

TEST(UiLanguage, EnglishOnlyForALeadingLowerCaseEn) {
  struct Case {
    std::string_view tag;
    bool english;
  };
  constexpr Case cases[] = {{"en", true},      {"en-US", true}, {"english", true}, {"EN-US", false},
                            {" en-US", false}, {"e", false},    {"", false},       {"zh-CN", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(is_english_language_tag(c.tag), c.english);
  }
}

TEST(UiLanguage, BuiltInProfileIsChinese) { EXPECT_FALSE(is_ui_language_english()); }

TEST(CoreErrorText, DisplayAndUserMessagesPerAlternative) {
  const auto not_found = std::make_error_code(std::errc::no_such_file_or_directory);
  const std::string os_text = not_found.message();
  struct Case {
    const char* name;
    CoreError error;
    std::string display;
    std::string english;
  };
  const Case cases[] = {
      {"io", io_error(std::string_view("/a/b.json"), not_found), "IO 错误: /a/b.json: " + os_text,
       "I/O error: /a/b.json"},
      {"io context", CoreError(CoreError::IoContext{"原子替换失败: /t.tmp -> /t", not_found}),
       "原子替换失败: /t.tmp -> /t: " + os_text, "I/O operation failed"},
      {"json", json_error("/c.json", "syntax error"), "JSON 解析错误: /c.json: syntax error",
       "Failed to parse JSON: /c.json"},
      {"serialize", CoreError(CoreError::JsonSerialize{"bad utf-8"}), "JSON 序列化失败: bad utf-8",
       "Failed to serialize JSON"},
      {"lock", CoreError(CoreError::Lock{"poisoned lock: another task failed inside"}),
       "锁获取失败: poisoned lock: another task failed inside", "Failed to acquire a lock"},
      {"ascii message", message_error("Token expired"), "Token expired", "Token expired"},
      {"chinese message", message_error("令牌已过期"), "令牌已过期", "Request failed"},
      {"empty message", message_error(""), "", ""},
      {"http", CoreError(CoreError::HttpStatus{404, "not here"}), "HTTP 404: not here",
       "HTTP request failed with status 404"},
      {"database", database_error("disk I/O error"), "数据库错误: disk I/O error", "Database error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.display_text(), c.display);
    {
      LanguageScope zh(false);
      EXPECT_EQ(c.error.user_message(), c.display);
    }
    {
      LanguageScope en(true);
      EXPECT_EQ(c.error.user_message(), c.english);
      EXPECT_EQ(CoreError(c.error).into_user_message(), c.english);
    }
    EXPECT_FALSE(c.error.key().has_value());
  }
}

TEST(CoreErrorText, LocalizedKeepsTheLanguageItWasBuiltIn) {
  CoreError zh = [] {
    LanguageScope scope(false);
    return localized_error("config.invalid_path", "无效的路径", "Invalid path");
  }();
  LanguageScope en(true);
  EXPECT_EQ(zh.key(), "config.invalid_path");
  EXPECT_EQ(zh.user_message(), "无效的路径");
  EXPECT_EQ(zh.display_text(), "无效的路径");

  auto owned = localized_error_owned("config.file_missing", "文件不存在: /x", "File does not exist: /x");
  EXPECT_EQ(owned.user_message(), "File does not exist: /x");
}

TEST(DetailMessage, ChosenTextColonDetail) {
  const auto detail = localized_error("module.read", "读取失败", "Read failed");  // built in the Chinese UI
  {
    LanguageScope en(true);
    EXPECT_EQ(localized_detail_message("读取模块状态失败", "Failed to read the module state", detail),
              "Failed to read the module state: 读取失败");
    EXPECT_EQ(localized_detail_message("剪贴板任务执行失败", "Failed to run the clipboard task", ""),
              "Failed to run the clipboard task: ");
  }
  LanguageScope zh(false);
  // A CoreError detail shows its Chinese display text, not its user message.
  const auto io = io_error(std::string_view("/p"), std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(localized_detail_message("获取开机自启状态失败", "Failed to get auto launch status", io),
            "获取开机自启状态失败: " + io.display_text());
  EXPECT_EQ(localized_detail_message("打开失败", "Open failed", std::make_error_code(std::errc::is_a_directory)),
            "打开失败: " + std::make_error_code(std::errc::is_a_directory).message());
}

}  // namespace
}  // namespace quorvel
