#pragma once
// The invoke handler: every call of the front end passes through dispatch_invoke, which finds
// the command by its exact name, checks the caller, and runs the command inline or as a task on
// the async runtime. Every invoke it accepts is answered exactly once.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/invoke.hpp"
#include "commands/registry.hpp"
#include "core/runtime/runtime.hpp"

namespace quorvel::commands {

// Whether the caller may run the command. The table's commands are for the application's own
// front end; the default lets exactly those pages through.
using AccessPolicy = std::function<bool(const CallerIdentity& caller, const CommandInfo& command)>;
bool allow_app_origin_only(const CallerIdentity& caller, const CommandInfo& command);

// "Command {} not found": what the shell answers for a name dispatch_invoke does not handle.
std::string command_not_found_text(std::string_view command);
// What a caller the access policy refuses is answered.
std::string command_not_allowed_text(std::string_view command);

class Dispatcher {
 public:
  // The runtime must outlive every task the dispatcher starts on it.
  Dispatcher(CommandRegistry registry, Runtime& runtime, AccessPolicy policy = allow_app_origin_only);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // True when the name is in the table: then the invoke is taken (moved from) and answered,
  // before the return for an inline command, later for a task. False when it is not: the invoke
  // is left untouched and unanswered for the shell to answer with command_not_found_text.
  bool dispatch_invoke(Invoke&& invoke);

  // The shell's entry: dispatch_invoke, and the not-found answer when it declines.
  void serve_invoke(Invoke invoke);

  // Setup manages the application state once; commands that take it refuse until then.
  void manage_app_state(std::shared_ptr<AppState> state);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // tasks hold it, so it outlives the dispatcher when needed
};

}  // namespace quorvel::commands
