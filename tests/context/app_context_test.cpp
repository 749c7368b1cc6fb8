/*
 * Checks the finished application context and the thread it is built on. The value tests build a
 * context, one of them from an empty asset table, and compare its window settings, identity,
 * version and permission answers with literals. The thread tests hand their own builder to
 * build_on_context_thread, one using deep stack and one throwing. The version parser and the icon
 * pixels are tested without a context.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/profile.hpp"

namespace quorvel::context {
namespace {

TEST(AppContext, BuildsOneHiddenMainWindowAndTheFullPermissionSet) {
  const auto context = create_app_context();
  // Asserted rather than expected, because front() on an empty vector is undefined.
  ASSERT_EQ(context.config.windows.size(), 1u);
  const auto& main = context.config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_TRUE(main.create);
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(main.title, "");
  EXPECT_EQ(main.width, 800);
  EXPECT_EQ(main.height, 600);
  EXPECT_EQ(main.min_width, 900);  // larger than the initial width on purpose
  EXPECT_EQ(main.min_height, 600);
  EXPECT_FALSE(main.max_width.has_value());
  EXPECT_FALSE(main.x.has_value());
  EXPECT_FALSE(main.theme.has_value());
  EXPECT_TRUE(main.resizable && main.decorations && main.drag_drop_enabled);
  EXPECT_FALSE(main.skip_taskbar || main.always_on_top || main.fullscreen || main.devtools);

  EXPECT_EQ(context.authority->manifests().size(), 17u);
  EXPECT_EQ(context.authority->resolved().allowed.size(), 117u);
  EXPECT_EQ(context.default_window_icon.size(), 256u * 256u * 4u);

  // The check the shell makes for every call from a page.
  EXPECT_TRUE(check_window_command(context, "image-preview-7", "plugin:window|set_size").has_value());
  // The same command passes for one label and is refused for another, so the grant depends on the
  // window and not only on the command.
  EXPECT_EQ(check_window_command(context, "video-player-7", "plugin:window|set_size").error(),
            "Command plugin:window|set_size not allowed by ACL");
  EXPECT_TRUE(check_window_command(context, "customer-service", "copy_text_to_clipboard").has_value());
}

TEST(AppContext, IdentityAndPackageVersionAgree) {
  const auto context = build_app_context(EmbeddedAssetTable{});
  EXPECT_EQ(context.config.product_name, "QuorVel Studio");
  EXPECT_EQ(context.config.main_binary_name, "QuorVel Studio");
  EXPECT_EQ(context.config.identifier, "cn.quorvel.client");
  EXPECT_EQ(context.config.version, "3.3.2");
  EXPECT_EQ(context.package_info.version, (SemanticVersion{3, 3, 2}));
  // The version is held as text and as three numbers; changing only one of them fails here.
  EXPECT_EQ(parse_semantic_version(context.config.version), context.package_info.version);
  EXPECT_EQ(context.package_info.name, "QuorVel Studio");
  EXPECT_EQ(context.package_info.description, "QuorVel Studio desktop client");
  EXPECT_EQ(context.package_info.crate_name, "quorvel");
  EXPECT_EQ(context.config.identifier, distribution_profile().identifier);
  EXPECT_EQ(context.config.build.dev_url, "http://localhost:4000/");
  EXPECT_EQ(context.config.build.frontend_dist, "../dist");
  EXPECT_EQ(context.config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
}

TEST(SemanticVersionParse, AcceptsOnlyPlainTriples) {
  EXPECT_EQ(parse_semantic_version("10.0.21"), (SemanticVersion{10, 0, 21}));
  // Among these, "03.3.2" fails for its leading zero although a lone 0 is a valid part, as in
  // "10.0.21".
  for (const auto* bad : {"", "3.3", "3.3.2.1", "03.3.2", "3.3.x", "3..2", "3.3.2-beta", " 3.3.2"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_semantic_version(bad).has_value());
  }
}

TEST(AppContext, ContextThreadHasAnEightMebibyteStack) {
  // 6 MiB of locals would overflow a thread with a typical small default stack.
  auto context = build_on_context_thread([] {
    // volatile keeps the compiler from dropping the array, and the writes touch both ends of it.
    // It is still live during the build below, which has the remaining 2 MiB.
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    big[sizeof(big) - 1] = 2;
    return build_app_context(EmbeddedAssetTable{});
  });
  EXPECT_EQ(context.config.windows.size(), 1u);
}

TEST(AppContextDeathTest, FailureWhileBuildingExitsWith101) {
  // This style runs the death test in a freshly started process, which matters because the
  // statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The lambda only throws, so without the written return type it would be deduced as void.
  EXPECT_EXIT(build_on_context_thread([]() -> AppContext { throw std::runtime_error("constant did not parse"); }),
              ::testing::ExitedWithCode(101), "generated application context panicked during creation");
}

TEST(DefaultWindowIcon, IsOpaqueInsideAndTransparentInTheCorners) {
  const auto icon = default_window_icon_rgba();
  ASSERT_EQ(icon.size(), 262'144u);
  // Pixels lie row by row, four bytes each with alpha last: (128, 20) is byte (20 * 256 + 128) * 4
  // + 3 = 20995.
  const auto alpha = [&](std::size_t x, std::size_t y) { return icon[(y * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(128, 20), 255);
  EXPECT_EQ(default_window_icon_rgba().data(), icon.data());  // built once, referenced after
}

}  // namespace
}  // namespace quorvel::context
