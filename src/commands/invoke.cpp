/*
 * Carries one answer from a command to the page's sink and makes sure it is delivered at most
 * once. The copies of an Answer share one State, whose atomic flag decides which caller gets to
 * send. When the last copy goes unanswered, the State's destructor sends a cancellation failure.
 */
#include "commands/invoke.hpp"

#include <atomic>
#include <exception>

#include "commands/command_table.hpp"
#include "core/log.hpp"
#include "core/runtime/runtime.hpp"

namespace quorvel::commands {
namespace {
constexpr std::string_view kLogTarget = "quorvel_lib::commands";
}  // namespace

struct Answer::State {
  State(AnswerSink s, const CommandInfo* c) : sink(std::move(s)), info(c) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    // Without a CommandInfo there is no failure text to build, so nothing is sent.
    if (answered.load(std::memory_order_acquire) || info == nullptr) return;
    const JobFailure failure{.id = next_job_id(), .kind = JobFailure::Kind::Cancelled, .message = std::nullopt};
    log::warn(kLogTarget, "command {} ended without an answer ({})", info->name, failure.describe());
    send(false, json_string_text(background_failure_text(*info, failure.describe())));
  }

  bool send(bool ok, std::string json) {
    // The exchange picks one winner among racing threads, before the sink runs.
    if (answered.exchange(true, std::memory_order_acq_rel)) return false;
    try {
      sink(InvokeAnswer{ok, std::move(json)});
    } catch (const std::exception& e) {
      // Swallowed because send also runs in the destructor, where an escaping exception would
      // terminate the process.
      log::error(kLogTarget, "delivering the answer failed: {}", e.what());
    } catch (...) {
      log::error(kLogTarget, "delivering the answer failed");
    }
    return true;
  }

  AnswerSink sink;
  const CommandInfo* info;
  std::atomic<bool> answered{false};
};

Answer::Answer(AnswerSink sink, const CommandInfo* info) : state_(std::make_shared<State>(std::move(sink), info)) {}

bool Answer::succeed(const Json& value) const {
  auto text = dump_json_compact(value);
  // True here means that this answer was sent, even though it is a failure.
  if (!text) return state_->send(false, json_string_text(text.error()));
  return state_->send(true, std::move(*text));
}

bool Answer::fail(std::string_view text) const { return state_->send(false, json_string_text(text)); }

bool Answer::answered() const { return state_->answered.load(std::memory_order_acquire); }

std::string json_string_text(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvel::commands
