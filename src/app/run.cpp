#include "app/run.hpp"

#include <fmt/format.h>

#include "core/config_dir.hpp"
#include "core/crash_log.hpp"
#include "core/crash_report.hpp"
#include "core/profile.hpp"
#include "core/version.hpp"

namespace quorvel::app {

int run(int /*argc*/, char** /*argv*/) {
  // Crash reporting first, so nothing after this can fail without a record of it.
  auto crash_reports = start_crash_report_client(crash_report_options());
  configure_crash_report_scope();
  install_crash_hook();

  const auto& profile = distribution_profile();
  fmt::print("{} {}\n", profile.productName, kAppVersion);
  fmt::print("configuration directory: {}\n", app_config_dir().string());
  return 0;
}

}  // namespace quorvel::app
