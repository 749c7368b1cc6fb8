// The program's own wiring of the shell: the command line, the context as the shell's asset
// source and permission check, the configured main window, and the close and exit requests
// routed through the studio's handlers on a real shell core.
#include <gtest/gtest.h>

#include <array>

#include <fmt/ranges.h>

#include "app/run.hpp"
#include "app/shell_setup_host.hpp"
#include "app/shell_wiring.hpp"
#include "context/app_context.hpp"
#include "shell/bridge_seams.hpp"
#include "shell/shell_core.hpp"
#include "settings/app_settings.hpp"
#include "shell/shell_fixture.hpp"

namespace quorvel::app {
namespace {

TEST(RunOptions, CommandLines) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    bool bridge;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {{}, true, false, std::nullopt},
      {{"--bridge"}, true, true, std::nullopt},
      {{"--bridge", "--port", "8123"}, true, true, 8123},
      {{"--port=9000", "--bridge"}, true, true, 9000},
      {{"quorvel://open?x=1"}, true, false, std::nullopt},  // a handed-over address is not an option
      {{"--port", "8123"}, false, false, std::nullopt},     // a port without the bridge
      {{"--bridge", "--port"}, false, false, std::nullopt},
      {{"--bridge", "--port", "0"}, false, false, std::nullopt},
      {{"--bridge", "--port", "65536"}, false, false, std::nullopt},
      {{"--bridge", "--port", "80x"}, false, false, std::nullopt},
      {{"--frobnicate"}, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"quorvel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto parsed = parse_run_options(static_cast<int>(argv.size()), argv.data());
    const std::string line = c.args.empty() ? "(none)" : fmt::format("{}", fmt::join(c.args, " "));
    ASSERT_EQ(parsed.has_value(), c.ok) << line;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->bridge, c.bridge) << line;
    EXPECT_EQ(parsed->port, c.port) << line;
  }
}

class ContextWiring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = new context::AppContext(context::create_app_context()); }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  static context::AppContext* context_;
};
context::AppContext* ContextWiring::context_ = nullptr;

TEST_F(ContextWiring, ServesTheEmbeddedFrontEndWithItsPolicy) {
  ContextAssetSource source(*context_->assets);
  auto document = shell::respond_asset(source, "/");
  ASSERT_EQ(document.status, 200);
  EXPECT_EQ(document.mime, "text/html; charset=utf-8");
  EXPECT_NE(document.body.find("<div id=\"root\">"), std::string::npos);
  ASSERT_TRUE(document.csp.has_value());
  EXPECT_EQ(*document.csp, context::content_security_policy_for("/index.html"));
  EXPECT_NE(document.csp->find("style-src 'self' 'unsafe-inline'"), std::string::npos);

  // Every file of the table is served whole; anything else is a 404, never partial data.
  for (const auto& entry : context_->assets->entries) {
    auto answer = shell::respond_asset(source, entry.path);
    EXPECT_EQ(answer.status, 200) << entry.path;
    EXPECT_FALSE(answer.body.empty()) << entry.path;
  }
  EXPECT_EQ(shell::respond_asset(source, "/assets/missing.js").status, 404);
  EXPECT_EQ(shell::respond_asset(source, "/../index.html").status, 404);
}

TEST_F(ContextWiring, PermissionCheckFollowsTheGrantTable) {
  auto allowed = permission_check(*context_);
  EXPECT_TRUE(allowed("main", "plugin:dialog|open"));
  EXPECT_TRUE(allowed("project-workspace-7", "plugin:window|destroy"));
  EXPECT_FALSE(allowed("main", "plugin:window|set_size"));
  EXPECT_TRUE(allowed("image-preview-1", "plugin:window|set_size"));
  EXPECT_FALSE(allowed("customer-service", "plugin:event|listen"));
  EXPECT_FALSE(allowed("main", "plugin:nothing|here"));
}

TEST_F(ContextWiring, MainWindowIsHiddenUntilSetupShowsIt) {
  const auto main = main_window_options(context_->config);
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  const auto info = shell_info(context_->config);
  EXPECT_EQ(info.name, "QuorVel Studio");
  EXPECT_EQ(info.version, "3.3.2");
}

// The shell's close and exit requests reach the studio's handlers: a workspace is destroyed, `main`
// hides to the tray (the default setting), other windows close, and once every window has gone
// the exit without a code is refused while one with a code goes through.
TEST(EventRouting, CloseAndExitRequestsGoThroughTheHandlers) {
  testing::ShellHarness shell;
  install_event_handlers(shell.core);
  for (const char* label : {"main", "project-workspace-3", "credits-detail"}) {
    shell::WindowOptions options;
    options.label = label;
    ASSERT_TRUE(shell.core.create_window(options).has_value()) << label;
  }
  ASSERT_TRUE(settings::current_settings().minimizeToTrayOnClose);

  shell.front_door.windows["main"]->close().value();
  EXPECT_EQ(shell.front_door.windows["main"]->ops(), (std::vector<std::string>{"close", "hide", "skip_taskbar"}));
  EXPECT_NE(shell.core.window("main"), nullptr);

  shell.front_door.windows["project-workspace-3"]->close().value();
  EXPECT_EQ(shell.front_door.windows["project-workspace-3"]->ops(), (std::vector<std::string>{"close", "destroy"}));
  shell.front_door.windows["credits-detail"]->close().value();
  EXPECT_EQ(shell.core.window_labels(), std::vector<std::string>{"main"});

  shell.front_door.windows["main"]->destroy().value();  // the last window gone: the shell asks without a code
  EXPECT_TRUE(shell.front_door.exit_codes.empty());
  shell.core.request_exit(0);
  EXPECT_EQ(shell.front_door.exit_codes, std::vector<int>{0});
}

}  // namespace
}  // namespace quorvel::app
