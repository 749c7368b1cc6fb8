/*
 * Holds the parts of command registration that need no templates: finding payload members,
 * supplying injected arguments, answering abnormal ends and keeping the table of runners. Building
 * the registry runs each module's registration, which passes through one insert that checks names.
 * At call time the descriptors decode through the functions here, and a failed decode becomes the
 * answer.
 */
#include "commands/registry.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "commands/recovered_failure.hpp"
#include "core/panic.hpp"

namespace quorvel::commands {

namespace detail {

// A body that is not an object is treated like an absent key. A member holding null gives a
// non-null pointer to a null Json, which lets Opt accept it and Key pass it to its decoder. The
// pointer refers into the invoke's body and must not outlive it.
std::expected<const Json*, std::string> find_member(const CallContext& call, std::string_view key) {
  if (std::holds_alternative<RawBytes>(call.invoke.body)) {
    return std::unexpected(invalid_args_text(key, call.info.name, bytes_payload_text(call.info.name, key)));
  }
  const Json& body = std::get<Json>(call.invoke.body);
  if (!body.is_object()) return nullptr;
  const auto it = body.find(key);
  if (it == body.end()) return nullptr;
  return &*it;
}

}  // namespace detail

// The shell always hands these over; a missing one is a fault of the caller, answered rather
// than dereferenced.
std::expected<AppParam::value_type, std::string> AppParam::decode(const CallContext& call) const {
  if (!call.invoke.app) return std::unexpected(fmt::format("command {} needs the application handle", call.info.name));
  return call.invoke.app;
}

std::expected<WindowParam::value_type, std::string> WindowParam::decode(const CallContext& call) const {
  if (!call.invoke.window) return std::unexpected(fmt::format("command {} needs the calling window", call.info.name));
  return call.invoke.window;
}

std::expected<StateParam::value_type, std::string> StateParam::decode(const CallContext& call) const {
  auto state = call.env.app_state();
  if (!state) return std::unexpected(state_not_managed_text(field, call.info.name));
  return state;
}

std::string not_available_text(std::string_view command) {
  return localized_text(fmt::format("命令 {} 在此版本中不可用", command),
                        fmt::format("The command {} is not available in this build", command));
}

void answer_abnormal_end(const Answer& answer, const CommandInfo& info, const JobFailure& failure) {
  const std::string text = background_failure_text(info, failure.describe());
  // Only a panic leaves a crash-log entry; other kinds of abnormal end are still answered as
  // failures.
  if (failure.kind == JobFailure::Kind::Panicked) {
    record_recovered_failure(fmt::format("command {}: {}", info.name, failure.describe()));
  }
  answer.fail(text);
}

// Adding needs a free name and replacing needs a taken one, so a misspelt or repeated registration
// panics instead of silently changing the set.
void CommandRegistry::insert(std::string_view name, Runner runner, bool placeholder, bool replacing) {
  const CommandInfo* info = find_command(name);
  if (info == nullptr) panic(fmt::format("registering a command that is not in the table: {}", name));
  const bool present = entries_.contains(info->name);
  if (present && !replacing) panic(fmt::format("command registered twice: {}", name));
  if (!present && replacing) panic(fmt::format("replacing a command that is not registered: {}", name));
  // The key is the table's own name, not the argument: the map stores a view, and the caller's
  // text may be gone later.
  entries_.insert_or_assign(info->name, Entry{info, std::move(runner), placeholder});
}

const CommandRegistry::Entry* CommandRegistry::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> CommandRegistry::names() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(name);
  // The map has no fixed order, so sorting gives callers a stable list.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string_view> CommandRegistry::placeholder_names() const {
  std::vector<std::string_view> out;
  for (const auto& [name, entry] : entries_) {
    if (entry.placeholder) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The modules share one registry, so a name registered by two of them panics here.
CommandRegistry build_command_registry() {
  CommandRegistry registry;
  register_settings_commands(registry);
  register_misc_commands(registry);
  register_project_commands(registry);
  register_media_commands(registry);
  register_resources_commands(registry);
  register_quorvel_commands(registry);
  return registry;
}

}  // namespace quorvel::commands
