#pragma once
// The whole program gets a home of its own before anything reads the configuration directory:
// settings, projects, logs and the stored sign-in all land in it. A test program registers one
// (or a subclass) with ::testing::AddGlobalTestEnvironment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "core/config_dir.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::testing {

class ProgramHome : public ::testing::Environment {
 public:
  explicit ProgramHome(std::string name) : name_(std::move(name)) {}

  void SetUp() override {
    home_ = std::make_unique<TempDir>(name_);
    ::setenv("HOME", home_->path().c_str(), 1);
    ::setenv("QUORVEL_TEST_HOME", home_->path().c_str(), 1);
    config_dir_ = home_->path() / "config";
    std::filesystem::create_directories(config_dir_);
    set_config_dir_override(config_dir_);
    set_resolved_config_dir(config_dir_);
  }
  void TearDown() override { home_.reset(); }

  const std::filesystem::path& home() const { return home_->path(); }
  const std::filesystem::path& config_dir() const { return config_dir_; }

 private:
  std::string name_;
  std::unique_ptr<TempDir> home_;
  std::filesystem::path config_dir_;
};

}  // namespace quorvel::testing
