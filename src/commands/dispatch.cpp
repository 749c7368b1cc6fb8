/*
 * Turns an invoke into one run of its command: the name is looked up in the registry, the caller
 * is checked against the access policy, and the handler runs on the calling thread or in a spawned
 * task. Dispatcher itself holds only a shared pointer; registry, policy, runtime reference and
 * application state sit in Shared, which each task also keeps alive. Handlers reach the runtime
 * and the state through Shared as their call environment.
 */
#include "commands/dispatch.hpp"

#include <exception>
#include <fmt/format.h>
#include <mutex>

#include "core/log.hpp"

namespace quorvel::commands {
namespace {
constexpr std::string_view kLogTarget = "quorvel_lib::commands";
}  // namespace

bool allow_app_origin_only(const CallerIdentity& caller, const CommandInfo& /*command*/) { return caller.app_origin; }

std::string command_not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

std::string command_not_allowed_text(std::string_view command) {
  return fmt::format("Command {} not allowed for this caller", command);
}

struct Dispatcher::Shared final : CallEnvironment {
  Shared(CommandRegistry r, Runtime& rt, AccessPolicy p)
      : registry(std::move(r)), runtime_ref(rt), policy(std::move(p)) {}

  Runtime& runtime() override { return runtime_ref; }
  std::shared_ptr<AppState> app_state() override {
    // Returns a copy made under the lock, so a running command keeps its state even if
    // manage_app_state replaces it meanwhile.
    std::scoped_lock lock(state_mutex);
    return state;
  }

  // Runs one call on the current thread. An exception that leaves the handler is answered
  // like background work that ended abnormally, so the page's promise still settles.
  void run(const CommandRegistry::Entry& entry, Invoke& invoke, const Answer& answer) {
    CallContext call{*entry.info, invoke, *this};
    try {
      entry.runner(call, answer);
    } catch (...) {
      // If the handler had already answered before it threw, this second answer is dropped by
      // Answer.
      const JobFailure failure = failure_from_current_exception(next_job_id());
      answer_abnormal_end(answer, *entry.info, failure);
    }
  }

  // Const because dispatch_invoke hands tasks bare pointers to its entries; a change here would
  // need locking and could leave them dangling.
  const CommandRegistry registry;
  Runtime& runtime_ref;
  const AccessPolicy policy;
  std::mutex state_mutex;
  std::shared_ptr<AppState> state;  // guarded by state_mutex
};

Dispatcher::Dispatcher(CommandRegistry registry, Runtime& runtime, AccessPolicy policy)
    : shared_(std::make_shared<Shared>(std::move(registry), runtime, std::move(policy))) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::manage_app_state(std::shared_ptr<AppState> state) {
  std::scoped_lock lock(shared_->state_mutex);
  shared_->state = std::move(state);
}

bool Dispatcher::dispatch_invoke(Invoke&& invoke) {
  const CommandRegistry::Entry* entry = shared_->registry.find(invoke.command);
  if (entry == nullptr) return false;

  // The sink is moved out only once the name is found: serve_invoke still needs it for the
  // not-found answer.
  Answer answer(std::move(invoke.answer), entry->info);
  if (shared_->policy && !shared_->policy(invoke.caller, *entry->info)) {
    log::warn(kLogTarget, "refused command {} from window {}", entry->info->name, invoke.caller.window_label);
    answer.fail(command_not_allowed_text(entry->info->name));
    return true;
  }

  if (entry->info->runs == Runs::Inline) {
    shared_->run(*entry, invoke, answer);
    return true;
  }
  // The captured shared pointer keeps the registry, and with it entry, valid until the task ends.
  shared_->runtime_ref.spawn(
      [shared = shared_, entry, invoke = std::move(invoke), answer]() mutable { shared->run(*entry, invoke, answer); });
  return true;
}

void Dispatcher::serve_invoke(Invoke invoke) {
  // std::move is only a cast here; when dispatch_invoke returns false nothing was taken, so
  // command and answer are still usable below.
  if (dispatch_invoke(std::move(invoke))) return;
  Answer(std::move(invoke.answer), nullptr).fail(command_not_found_text(invoke.command));
}

}  // namespace quorvel::commands
