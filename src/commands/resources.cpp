// Media tool provisioning commands: the tool status (its check on the blocking pool) and the
// bootstrap. The bootstrap holds its lock across network transfers, a download and process
// runs, so the whole run goes to the blocking pool and no runtime worker waits on it.
#include <exception>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>

#include "commands/recovered_failure.hpp"
#include "commands/registry.hpp"
#include "media/tool_locator.hpp"
#include "resources/bootstrap.hpp"
#include "resources/progress.hpp"

namespace quorvel::commands {
namespace {

using Language = std::optional<std::string>;

// The check runs on the blocking pool; its failure is worded in the caller's language, so the
// handler answers itself rather than through the table's text.
void handle_get_status(const Answer& answer, Language ui_language, Runtime* runtime) {
  auto ready = resources::localized_text(ui_language, "媒体工具已就绪", "Media tools are ready");
  auto not_ready = resources::localized_text(ui_language, "媒体工具未就绪", "Media tools are not ready");
  runtime->spawn_blocking(
      [ready = std::move(ready), not_ready = std::move(not_ready)]() mutable {
        return resources::check_media_tools_status(media::default_media_tool_context(), std::move(ready),
                                                   std::move(not_ready));
      },
      [answer, ui_language](JobResult<resources::MediaToolsStatus> outcome) {
        if (outcome) {
          answer.succeed(resources::to_json(*outcome));
          return;
        }
        if (outcome.error().kind == JobFailure::Kind::Panicked)
          record_recovered_failure(fmt::format("command resource_get_status: {}", outcome.error().describe()));
        answer.fail(resources::status_check_failure_text(ui_language, outcome.error().describe()));
      });
}

// Events go to every window; a failed delivery never changes the run.
resources::ProgressSink broadcast_to(std::shared_ptr<AppHandle> app) {
  return [app = std::move(app)](const resources::BootstrapProgress& progress) {
    if (!app) return;
    try {
      app->emit(resources::kProgressEvent, resources::to_json(progress));
    } catch (const std::exception&) {
    }
  };
}

void handle_start_bootstrap(const Answer& answer, std::shared_ptr<AppHandle> app, Language ui_language,
                            Runtime* runtime) {
  runtime->spawn_blocking(
      [app = std::move(app), ui_language]() {
        return resources::process_bootstrapper().run(resources::default_bootstrap_options(), broadcast_to(app),
                                                     ui_language);
      },
      [answer](JobResult<std::expected<resources::BootstrapResult, std::string>> outcome) {
        if (!outcome) {
          answer.fail(outcome.error().describe());
        } else if (!*outcome) {
          answer.fail(outcome->error());
        } else {
          answer.succeed(resources::to_json(**outcome));
        }
      });
}

}  // namespace

void register_resources_commands(CommandRegistry& reg) {
  reg.add_deferred("resource_get_status", handle_get_status, Opt<std::string>{"uiLanguage"}, RuntimeParam{});
  reg.add_deferred("resource_start_bootstrap", handle_start_bootstrap, AppParam{}, Opt<std::string>{"uiLanguage"},
                   RuntimeParam{});
}

}  // namespace quorvel::commands
