#pragma once
// Handler registration. A handler is a plain function of its decoded arguments; the registry
// wraps it with the argument decoding and the answer writing, and the command table decides
// where it runs (inline, task, or task with the body on the blocking pool).
//
//   reg.add("media_split_subtitle_text", handle_split, Key<std::string>{"text"}, Key<Count>{"maxChars"});
//
// Arguments are decoded in the order given; the first that fails answers the call and the
// handler does not run. A command whose subsystem is not built yet registers `not_built` in
// place of the handler, with the same parameters, so building it is a one-line change.
//
// What a handler may return: a value the JSON writer takes (Json, bool, numbers, texts, vectors,
// std::optional -> null when empty, records with a to_json), nothing (-> null), or a
// std::expected of one of these with a std::string (sent unchanged) or a CoreError (sent as its
// user message) as the failure. A "deferred" handler takes the Answer first and answers itself,
// possibly later from another thread.
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/args.hpp"
#include "commands/command_table.hpp"
#include "commands/invoke.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/runtime/runtime.hpp"

namespace quorvel::commands {

// What a runner needs besides the invoke.
class CallEnvironment {
 public:
  virtual ~CallEnvironment() = default;
  virtual Runtime& runtime() = 0;
  virtual std::shared_ptr<AppState> app_state() = 0;  // nullptr until managed
};

struct CallContext {
  const CommandInfo& info;
  Invoke& invoke;
  CallEnvironment& env;
};

// ---- parameter descriptors -------------------------------------------------------------------

namespace detail {
// The payload member under `key`: nullptr when absent; the error text for a bytes payload.
std::expected<const Json*, std::string> find_member(const CallContext& call, std::string_view key);
}  // namespace detail

// A required keyed argument.
template <class T>
struct Key {
  using value_type = T;
  std::string_view name;
  std::expected<T, std::string> decode(const CallContext& call) const {
    auto member = detail::find_member(call, name);
    if (!member) return std::unexpected(std::move(member).error());
    if (*member == nullptr)
      return std::unexpected(invalid_args_text(name, call.info.name, missing_key_text(call.info.name, name)));
    auto value = ArgDecoder<T>::decode(**member);
    if (!value) return std::unexpected(invalid_args_text(name, call.info.name, value.error()));
    return std::move(*value);
  }
};

// An optional keyed argument: absent or null decode as nullopt.
template <class T>
struct Opt {
  using value_type = std::optional<T>;
  std::string_view name;
  std::expected<std::optional<T>, std::string> decode(const CallContext& call) const {
    auto member = detail::find_member(call, name);
    if (!member) return std::unexpected(std::move(member).error());
    if (*member == nullptr || (*member)->is_null()) return std::optional<T>();
    auto value = ArgDecoder<T>::decode(**member);
    if (!value) return std::unexpected(invalid_args_text(name, call.info.name, value.error()));
    return std::optional<T>(std::move(*value));
  }
};

// Injected: the application handle.
struct AppParam {
  using value_type = std::shared_ptr<AppHandle>;
  std::expected<value_type, std::string> decode(const CallContext& call) const;
};

// Injected: the window that invoked the command.
struct WindowParam {
  using value_type = std::shared_ptr<platform::WindowHandle>;
  std::expected<value_type, std::string> decode(const CallContext& call) const;
};

// Injected: the managed AppState; `field` is the parameter's name in the refusal text.
struct StateParam {
  using value_type = std::shared_ptr<AppState>;
  std::string_view field = "state";
  std::expected<value_type, std::string> decode(const CallContext& call) const;
};

// Injected: the async runtime, for deferred handlers that schedule their own work.
struct RuntimeParam {
  using value_type = Runtime*;
  std::expected<value_type, std::string> decode(const CallContext& call) const { return &call.env.runtime(); }
};

struct NotBuilt {};
// Stands in for the handler of a command whose subsystem is not in this build.
inline constexpr NotBuilt not_built{};

// The failure text of a command that is not in this build.
std::string not_available_text(std::string_view command);

// ---- answers ---------------------------------------------------------------------------------

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
Json to_answer_json(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, Json>) {
    return std::forward<T>(value);
  } else if constexpr (IsOptional<V>::value) {
    if (!value) return Json(nullptr);
    return to_answer_json(*std::forward<T>(value));
  } else {
    return Json(std::forward<T>(value));
  }
}

// Sends a handler's return value.
template <class R>
void deliver(const Answer& answer, R&& result) {
  using V = std::remove_cvref_t<R>;
  if constexpr (IsExpected<V>::value) {
    if (!result.has_value()) {
      if constexpr (std::is_same_v<typename V::error_type, CoreError>) {
        answer.fail(result.error().user_message());
      } else {
        answer.fail(std::string_view(result.error()));
      }
      return;
    }
    if constexpr (std::is_void_v<typename V::value_type>) {
      answer.succeed(Json(nullptr));
    } else {
      answer.succeed(to_answer_json(std::move(*result)));
    }
  } else {
    answer.succeed(to_answer_json(std::forward<R>(result)));
  }
}

// The failure answer (and crash-log entry) of background work that ended abnormally.
void answer_abnormal_end(const Answer& answer, const CommandInfo& info, const JobFailure& failure);

// ---- runners ---------------------------------------------------------------------------------

// Decodes and runs one call. Runs where the dispatcher puts it (calling thread or worker); for
// a TaskBlocking command it moves the body to the blocking pool and answers from there.
using Runner = std::function<void(CallContext& call, const Answer& answer)>;

template <class... P>
std::expected<std::tuple<typename P::value_type...>, std::string> decode_params(const CallContext& call,
                                                                                const P&... params) {
  std::tuple<std::optional<typename P::value_type>...> slots;
  std::string error;
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&](const auto& param, auto& slot) {
      auto value = param.decode(call);
      if (!value) {
        error = std::move(value).error();
        return false;
      }
      slot.emplace(std::move(*value));
      return true;
    }(params, std::get<I>(slots)) &&
            ...);
  }
  (std::index_sequence_for<P...>{});
  if (!ok) return std::unexpected(std::move(error));
  return std::apply([](auto&... slot) { return std::tuple<typename P::value_type...>(std::move(*slot)...); }, slots);
}

template <class Fn, class... P>
Runner make_runner(Fn fn, P... params) {
  return [fn = std::move(fn), params...](CallContext& call, const Answer& answer) {
    auto args = decode_params(call, params...);
    if (!args) {
      answer.fail(args.error());
      return;
    }
    if constexpr (std::is_same_v<Fn, NotBuilt>) {
      answer.fail(not_available_text(call.info.name));
    } else {
      using R = decltype(std::apply(fn, std::move(*args)));
      if (call.info.runs == Runs::TaskBlocking) {
        const CommandInfo& info = call.info;
        call.env.runtime().spawn_blocking([fn, a = std::move(*args)]() mutable { return std::apply(fn, std::move(a)); },
                                          [answer, &info](JobResult<R> outcome) {
                                            if (!outcome) {
                                              answer_abnormal_end(answer, info, outcome.error());
                                            } else if constexpr (std::is_void_v<R>) {
                                              answer.succeed(Json(nullptr));
                                            } else {
                                              deliver(answer, std::move(*outcome));
                                            }
                                          });
      } else if constexpr (std::is_void_v<R>) {
        std::apply(fn, std::move(*args));
        answer.succeed(Json(nullptr));
      } else {
        deliver(answer, std::apply(fn, std::move(*args)));
      }
    }
  };
}

template <class Fn, class... P>
Runner make_deferred_runner(Fn fn, P... params) {
  return [fn = std::move(fn), params...](CallContext& call, const Answer& answer) {
    auto args = decode_params(call, params...);
    if (!args) {
      answer.fail(args.error());
      return;
    }
    std::apply([&](auto&&... a) { fn(answer, std::move(a)...); }, std::move(*args));
  };
}

// ---- the registry ----------------------------------------------------------------------------

class CommandRegistry {
 public:
  struct Entry {
    const CommandInfo* info = nullptr;
    Runner runner;
    bool placeholder = false;
  };

  // Registers the handler of a command of the table. A name outside the table, or a second
  // registration of one name, is a programming error and panics.
  template <class Fn, class... P>
  void add(std::string_view name, Fn fn, P... params) {
    insert(name, make_runner(std::move(fn), params...), std::is_same_v<Fn, NotBuilt>, false);
  }

  // A handler that answers through the Answer it is given (first parameter).
  template <class Fn, class... P>
  void add_deferred(std::string_view name, Fn fn, P... params) {
    insert(name, make_deferred_runner(std::move(fn), params...), false, false);
  }

  // Replaces a registration: tests and benchmarks put their own handler in place.
  template <class Fn, class... P>
  void replace(std::string_view name, Fn fn, P... params) {
    insert(name, make_runner(std::move(fn), params...), std::is_same_v<Fn, NotBuilt>, true);
  }
  template <class Fn, class... P>
  void replace_deferred(std::string_view name, Fn fn, P... params) {
    insert(name, make_deferred_runner(std::move(fn), params...), false, true);
  }

  const Entry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  std::vector<std::string_view> names() const;
  std::vector<std::string_view> placeholder_names() const;

 private:
  void insert(std::string_view name, Runner runner, bool placeholder, bool replacing);
  // Keys point into the static command table.
  std::unordered_map<std::string_view, Entry> entries_;
};

// The modules, one per area; each registers every command of its area.
void register_settings_commands(CommandRegistry& registry);   // settings, log configuration, start at login
void register_misc_commands(CommandRegistry& registry);       // front-end log, tray, log archive, desktop
void register_project_commands(CommandRegistry& registry);    // project store
void register_media_commands(CommandRegistry& registry);      // media processing
void register_resources_commands(CommandRegistry& registry);  // media tool provisioning
void register_quorvel_commands(CommandRegistry& registry);    // cloud service client

// All of the above: a registry with every command of the table.
CommandRegistry build_command_registry();

}  // namespace quorvel::commands
