/*
 * Lets a test fix the variables, folders and time that code reads through these seams. Members are
 * read again at each call, so a change takes effect at once.
 */
#pragma once
// Fakes for the basic platform seams: answers are set by the test.
#include <map>

#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"

namespace quorvel::testing {

class FakeEnvironment final : public platform::Environment {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> get(std::string_view name) const override {
    auto it = vars.find(name);
    // A value that is not valid UTF-8 reads as absent, just like a missing name.
    if (it == vars.end() || !platform::is_valid_utf8(it->second)) return std::nullopt;
    return it->second;
  }
};

class FakeKnownFolders final : public platform::KnownFolders {
 public:
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> profile() const override { return home; }
  std::optional<std::filesystem::path> roaming_app_data() const override { return roaming; }
};

class FakeClock final : public platform::Clock {
 public:
  // Starts at the clock's epoch and moves only when the test assigns it.
  std::chrono::system_clock::time_point at{};
  std::chrono::system_clock::time_point now() const override { return at; }
};

}  // namespace quorvel::testing
