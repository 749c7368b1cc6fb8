#include "app/run.hpp"

#include <fmt/format.h>

#include "core/config_dir.hpp"
#include "core/profile.hpp"
#include "core/version.hpp"

namespace quorvel::app {

int run(int /*argc*/, char** /*argv*/) {
  const auto& profile = distribution_profile();
  fmt::print("{} {}\n", profile.productName, kAppVersion);
  fmt::print("configuration directory: {}\n", app_config_dir().string());
  return 0;
}

}  // namespace quorvel::app
