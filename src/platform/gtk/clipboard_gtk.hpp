#pragma once
// The desktop clipboard through GTK (the CLIPBOARD selection of the default display).
#include <expected>
#include <string>
#include <string_view>

#include "platform/clipboard.hpp"

namespace quorvel::platform::gtk {

class ClipboardGtk final : public Clipboard {
 public:
  // Blocking; call it off the main thread (the waits between tries must not stall the loop).
  // The toolkit work itself runs on the main thread. The text is also handed to the clipboard
  // manager when one runs, so it stays available after the program ends.
  std::expected<void, std::string> set_text(std::string_view text) override;
};

}  // namespace quorvel::platform::gtk
