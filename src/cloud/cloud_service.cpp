/*
 * Fills the service's options from the distribution profile and the configuration directory, and
 * hands out one service built from them. Both are read just once, on the first cloud_service()
 * call, so a change made after that has no effect on the service.
 */
#include "cloud/cloud_service.hpp"

#include "core/config_dir.hpp"
#include "core/crash_report.hpp"
#include "core/profile.hpp"

namespace quorvel::cloud {

CloudServiceOptions default_cloud_service_options() {
  const auto& profile = distribution_profile();
  CloudServiceOptions options;
  options.api.base_url = api_base_url();
  options.api.region = profile.region;
  // A pointer to the process-wide cache, not a cache of its own.
  options.api.config_cache = &client_config_cache();
  options.auth_file = app_config_dir() / profile.authFile;
  options.edition = Edition::from_profile();
  options.assets_dir = app_config_dir() / "assets";
  options.crash_user = [](const std::optional<Json>& record) { set_crash_report_user(record); };
  return options;
}

CloudService& cloud_service() {
  // Never destroyed: detached stream tasks may still use it while the process ends.
  static CloudService* service = new CloudService(default_cloud_service_options());
  return *service;
}

}  // namespace quorvel::cloud
