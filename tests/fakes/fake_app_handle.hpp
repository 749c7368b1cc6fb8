/*
 * Hands the code under test the five desktop fakes through the AppHandle interface, while the test
 * scripts and inspects the same objects through the public members. Emitted events go into a
 * mutex-guarded list in the order they arrive.
 */
#pragma once
// The application handle of a test: the desktop fakes plus a record of emitted events.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/invoke.hpp"
#include "fakes/fake_desktop.hpp"

namespace quorvel::testing {

class FakeAppHandle final : public commands::AppHandle {
 public:
  FakeDialogs dialogs_fake;
  FakeOpener opener_fake;
  FakeClipboard clipboard_fake;
  FakeAppControl control_fake;
  FakeTrayHost tray_fake;

  platform::Dialogs& dialogs() override { return dialogs_fake; }
  platform::Opener& opener() override { return opener_fake; }
  platform::Clipboard& clipboard() override { return clipboard_fake; }
  platform::AppControl& control() override { return control_fake; }
  platform::TrayHost& tray() override { return tray_fake; }

  void emit(std::string_view event, const Json& payload) override {
    std::scoped_lock lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  // Returns a copy made under the lock, so the caller can walk it while another thread goes on
  // emitting.
  std::vector<std::pair<std::string, Json>> events() const {
    std::scoped_lock lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace quorvel::testing
