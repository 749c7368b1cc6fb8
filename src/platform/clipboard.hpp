#pragma once
// The system clipboard.
#include <expected>
#include <string>
#include <string_view>

namespace quorvel::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with the UTF-8 text, stored as Unicode text. Blocking:
  // a clipboard held by another program is retried up to 6 times, 5 ms apart, before it fails
  // with "The native clipboard is not accessible due to being held by another party."; call it
  // from the blocking pool. The error is the clipboard's own description.
  virtual std::expected<void, std::string> set_text(std::string_view text) = 0;
};

}  // namespace quorvel::platform
