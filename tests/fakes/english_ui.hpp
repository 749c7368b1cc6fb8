#pragma once
// A fixture for tests that check the English texts: the interface language is English for each
// test and back to the process's own afterwards.
#include <gtest/gtest.h>

#include <optional>

#include "core/error.hpp"

namespace quorvel::testing {

class EnglishUiTest : public ::testing::Test {
 protected:
  void SetUp() override { override_ui_language_for_testing(true); }
  void TearDown() override { override_ui_language_for_testing(std::nullopt); }
};

}  // namespace quorvel::testing
