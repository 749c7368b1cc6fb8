#pragma once
// The application as a whole: its windows, its end and its restart.
#include <chrono>
#include <memory>
#include <string_view>

#include "platform/window.hpp"

namespace quorvel::platform {

class AppControl {
 public:
  virtual ~AppControl() = default;
  // The window with that label, or nullptr when there is none (never opened, or destroyed).
  virtual std::shared_ptr<WindowHandle> window(std::string_view label) = 0;
  // Asks the shell to end the program with the code; the run-event handler lets an exit that
  // carries a code through.
  virtual void exit(int code) = 0;
  // Returns at once; after the delay the shell cleans up, starts the program's own executable
  // again with this process's arguments and ends this process with code 0. Commands still
  // running then are cut off.
  virtual void restart_after(std::chrono::milliseconds delay) = 0;
};

}  // namespace quorvel::platform
