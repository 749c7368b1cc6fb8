#pragma once
// One window of the shell, as commands and event handlers see it. Every operation is carried
// out on the main thread by the shell; the error is the shell's text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

enum class WindowTheme { Light, Dark };

class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::string label() const = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  virtual std::expected<void, std::string> set_skip_taskbar(bool skip) = 0;
  virtual std::expected<void, std::string> set_title(std::string_view title) = 0;
  // nullopt: no explicit theme, the window follows the system's.
  virtual std::expected<void, std::string> set_theme(std::optional<WindowTheme> theme) = 0;
};

}  // namespace quorvel::platform
