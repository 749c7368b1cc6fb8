#pragma once
// Everything the cloud commands work on, in one object: the JSON client, the stored session, the
// custom style file and the notification stream. The program keeps one (cloud_service()); tests build their own
// against a loopback server and a temporary auth file.
#include <filesystem>
#include <optional>
#include <string>

#include "cloud/api_client.hpp"
#include "cloud/config_cache.hpp"
#include "cloud/notification_stream.hpp"
#include "cloud/session.hpp"
#include "cloud/style_records.hpp"

namespace quorvel::cloud {

struct CloudServiceOptions {
  ApiClientOptions api;
  std::filesystem::path auth_file;
  Edition edition;
  CrashUserSink crash_user;
  StreamTiming stream_timing;
  std::filesystem::path assets_dir;  // custom_style.json and imgs/
};

class CloudService {
 public:
  explicit CloudService(CloudServiceOptions options)
      : api(std::move(options.api)),
        session(std::move(options.auth_file), std::move(options.edition), std::move(options.crash_user)),
        custom_styles(std::move(options.assets_dir)),
        stream(api, session, std::move(options.stream_timing)) {}

  ApiClient api;
  SessionStore session;
  CustomStyleFile custom_styles;
  NotificationStream stream;  // declared last: its tasks use the two above
};

// The program's options: api_base_url(), the profile's region and authFile in the configuration
// directory, the process-wide configuration cache and the crash-report user.
CloudServiceOptions default_cloud_service_options();

// The program's service, built on first use and kept for the life of the process.
CloudService& cloud_service();

}  // namespace quorvel::cloud
