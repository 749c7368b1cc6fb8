#pragma once
// The wall clock, behind a seam so tests can fix "now".
#include <chrono>

namespace quorvel::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

const Clock& system_clock();

}  // namespace quorvel::platform
