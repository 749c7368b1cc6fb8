/*
 * Gives cloud tests a common base: they script server_, act through cloud_, and then look at the
 * recorded requests, the auth file and the reported crash users. The helpers above the class
 * supply sessions that fit the CN edition the service is built with.
 */
#pragma once
// A cloud service wired to a fake cloud on loopback and an auth file in a fresh temp dir.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cloud/cloud_service.hpp"
#include "core/error.hpp"
#include "fake_cloud/fake_cloud.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::testing {

inline cloud::QuorVelAuthState cn_session(const std::string& token) {
  return {token, Json{{"memberId", "1001"}, {"username", "demo"}, {"region", "CN"}}};
}

// Valid for one hour from now, so the local expiry check lets it through to the server.
inline std::string future_jwt() {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return make_jwt(now.count() + 3600);
}

class CloudTest : public ::testing::Test {
 protected:
  // cloud_ is declared last, so the server, directory and cache it uses exist before it and
  // outlive it.
  CloudTest() : cloud_(make_service(server_.base_url())) {}
  ~CloudTest() override { override_ui_language_for_testing(std::nullopt); }

  std::unique_ptr<cloud::CloudService> make_service(const std::string& base_url,
                                                    std::optional<std::string> ca_pem = std::nullopt,
                                                    cloud::StreamTiming timing = {}) {
    cloud::CloudServiceOptions options;
    options.api.base_url = base_url;
    options.api.region = "CN";
    options.api.ca_pem = std::move(ca_pem);
    options.api.config_cache = &cache_;
    options.auth_file = dir_ / "config" / "quorvel_auth.json";
    options.edition = cloud::Edition{"CN", "cn"};
    options.assets_dir = dir_ / "config" / "assets";
    // The lock lets the service report from another thread while a test reads the list.
    options.crash_user = [this](const std::optional<Json>& record) {
      std::scoped_lock lock(crash_mutex_);
      crash_users_.push_back(record);
    };
    options.stream_timing = std::move(timing);
    return std::make_unique<cloud::CloudService>(std::move(options));
  }

  std::filesystem::path auth_file() const { return cloud_->session.auth_file_path(); }
  void store(const cloud::QuorVelAuthState& state) { ASSERT_TRUE(cloud_->session.store_login_state(state)); }
  // An outer nullopt means no report so far; an inner one means the last report cleared the
  // account.
  std::optional<std::optional<Json>> last_crash_user() {
    std::scoped_lock lock(crash_mutex_);
    if (crash_users_.empty()) return std::nullopt;
    return crash_users_.back();
  }

  FakeCloud server_;
  TempDir dir_{"qv-cloud"};
  cloud::ConfigCache cache_;
  std::mutex crash_mutex_;
  std::vector<std::optional<Json>> crash_users_;
  std::unique_ptr<cloud::CloudService> cloud_;
};

}  // namespace quorvel::testing
