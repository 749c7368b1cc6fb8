/*
 * Checks how the user's data directory is chosen from XDG_DATA_HOME and the home folder, using a
 * fake environment and fake folders so that the real machine has no influence.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_platform.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserDataHome, XdgDataHomeWhenAbsoluteElseUnderTheProfile) {
  testing::FakeEnvironment env;
  testing::FakeKnownFolders folders;
  struct Case {
    std::string name;
    std::optional<std::string> xdg_data_home;
    std::optional<fs::path> home;
    std::optional<fs::path> expected;
  };
  // An absolute variable wins even without a home folder; otherwise the result is .local/share
  // under home, or nothing when home is missing too.
  const Case cases[] = {
      {"set", "/data/xdg", "/home/u", fs::path("/data/xdg")},
      {"set, no profile folder", "/data/xdg", std::nullopt, fs::path("/data/xdg")},
      {"unset", std::nullopt, "/home/u", fs::path("/home/u/.local/share")},
      {"empty", "", "/home/u", fs::path("/home/u/.local/share")},
      {"relative: invalid, ignored", "data/xdg", "/home/u", fs::path("/home/u/.local/share")},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.vars.clear();
    // No value leaves the variable unset while "" sets it to empty, so the two cases stay
    // distinct. Clearing first stops one row leaking into the next.
    if (c.xdg_data_home) env.vars["XDG_DATA_HOME"] = *c.xdg_data_home;
    folders.home = c.home;
    EXPECT_EQ(user_data_home(env, folders), c.expected);
  }
}

}  // namespace
}  // namespace quorvel::platform
