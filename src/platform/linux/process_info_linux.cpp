/*
 * Reports the running process's executable and working directory and supplies the system clock,
 * using the error_code overloads so that file system errors become nullopt instead of exceptions.
 */
#include <system_error>

#include "platform/clock.hpp"
#include "platform/process_info.hpp"

namespace quorvel::platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> current_directory() {
  std::error_code ec;
  auto path = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return path;
}

namespace {
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};
}  // namespace

const Clock& system_clock() {
  // Built on the first call, thread-safely, then shared by later callers.
  static const SystemClock clock;
  return clock;
}

}  // namespace quorvel::platform
