#pragma once
// Sends the process's log records to a file in a temp dir for the life of the object, so a test
// can read back what the code under test logged.
#include <gtest/gtest.h>

#include <string>

#include "core/logging.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::testing {

class LogCapture {
 public:
  LogCapture() {
    auto installed = install_log_output(dir_.path(), "capture");
    EXPECT_TRUE(installed.has_value());
  }
  ~LogCapture() { remove_log_output(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const { return read_text(dir_ / "capture.log"); }

 private:
  TempDir dir_{"log-capture"};
};

}  // namespace quorvel::testing
