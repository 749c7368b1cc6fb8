/*
 * Keeps the table of open windows and routes what pages call. invoke refuses calls from a foreign
 * origin, passes ordinary commands to the dispatcher, and runs those starting with `plugin:` from
 * its own table after a permission check. Windows are made by the front door, which must be
 * attached before create_window can succeed, and leave the table through window_destroyed, which
 * asks for the program's exit after the last one. mutex_ guards windows and pending labels,
 * commands_mutex_ the command table; neither is held while the front door creates a window or a
 * command runs.
 */
#include "shell/shell_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include "core/log.hpp"

namespace quorvel::shell {

namespace {

constexpr std::string_view kTarget = "quorvel_lib::shell";

// A missing or null option leaves `out` as it was, so width and height keep their defaults. Both 0
// and 100000 are accepted. The range is tested before the cast because converting a double that
// does not fit an int is undefined; 799.9 becomes 799.
std::expected<void, std::string> check_int(const Json& options, const char* key, int& out) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return {};
  if (!it->is_number()) return std::unexpected(fmt::format("invalid window option `{}`: expected a number", key));
  const double value = it->get<double>();
  if (value < 0 || value > 100000) return std::unexpected(fmt::format("invalid window option `{}`: out of range", key));
  out = static_cast<int>(value);
  return {};
}

std::string json_text(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string acl_refusal_text(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

std::string foreign_origin_refusal_text(std::string_view command) {
  return fmt::format("Command {} not allowed: the calling page is not the application's own", command);
}

std::expected<WindowOptions, std::string> window_options_from_json(const Json& options) {
  if (!options.is_object()) return std::unexpected("invalid window options: expected an object");
  WindowOptions out;
  out.label = json_text(options, "label");
  if (out.label.empty()) return std::unexpected("invalid window option `label`: expected a non-empty text");
  // Fixed ASCII ranges keep the result independent of the locale: `view:2/a-b` passes, while `my
  // view` fails at the space.
  for (char c : out.label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '/' || c == ':';
    if (!ok) return std::unexpected("invalid window option `label`: only letters, digits, -, /, : and _ are allowed");
  }
  if (auto url = json_text(options, "url"); !url.empty()) out.url = url;
  out.title = json_text(options, "title");
  int value = 0;
  if (auto r = check_int(options, "width", out.width); !r) return std::unexpected(r.error());
  if (auto r = check_int(options, "height", out.height); !r) return std::unexpected(r.error());
  if (options.contains("minWidth")) {
    if (auto r = check_int(options, "minWidth", value); !r) return std::unexpected(r.error());
    out.min_width = value;
  }
  if (options.contains("minHeight")) {
    if (auto r = check_int(options, "minHeight", value); !r) return std::unexpected(r.error());
    out.min_height = value;
  }
  // A flag of another type is ignored, whereas a bad number fails the whole request: `"visible":
  // "no"` leaves the default in place.
  auto flag = [&](const char* key, bool& slot) {
    if (auto it = options.find(key); it != options.end() && it->is_boolean()) slot = it->get<bool>();
  };
  flag("visible", out.visible);
  flag("center", out.center);
  flag("resizable", out.resizable);
  flag("decorations", out.decorations);
  flag("focus", out.focus);
  return out;
}

// ---- ShellAppHandle ------------------------------------------------------------------------

ShellAppHandle::ShellAppHandle(ShellSeams seams, ShellCore& core) : seams_(std::move(seams)), core_(core) {}

void ShellAppHandle::emit(std::string_view event, const Json& payload) { core_.emit(event, payload); }

std::shared_ptr<platform::WindowHandle> ShellAppHandle::window(std::string_view label) { return core_.window(label); }

void ShellAppHandle::exit(int code) { core_.request_exit(code); }

void ShellAppHandle::restart_after(std::chrono::milliseconds delay) {
  // The pause lets the command's own answer reach the page before the process goes.
  std::thread([this, delay] {
    std::this_thread::sleep_for(delay);
    core_.restart();
  }).detach();
}

// ---- ShellCore -----------------------------------------------------------------------------

ShellCore::ShellCore(commands::Dispatcher& dispatcher, Runtime& runtime, ShellSeams seams,
                     std::shared_ptr<const AssetSource> assets, AllowedRoots file_roots, PermissionCheck permissions,
                     ShellInfo info)
    : dispatcher_(dispatcher),
      runtime_(runtime),
      seams_(std::move(seams)),
      assets_(std::move(assets)),
      files_(std::move(file_roots)),
      permissions_(std::move(permissions)),
      info_(std::move(info)) {
  // Uses the member seams_, because the constructor's parameter has been moved from. The handle
  // holds a plain reference to this core, so sharing app_ does not keep the core alive.
  app_ = std::make_shared<ShellAppHandle>(seams_, *this);
  register_shell_commands();
}

ShellCore::~ShellCore() = default;

// The pointer is not owned, so the front door has to stay alive while it is attached. With none
// attached, create_window fails and exit and restart do nothing.
void ShellCore::attach_front_door(FrontDoor* front_door) { front_door_ = front_door; }
void ShellCore::set_close_request_handler(CloseRequestHandler handler) { close_handler_ = std::move(handler); }
void ShellCore::set_exit_request_handler(ExitRequestHandler handler) { exit_handler_ = std::move(handler); }

std::expected<std::shared_ptr<ShellWindow>, std::string> ShellCore::create_window(const WindowOptions& options) {
  if (!front_door_) return std::unexpected("the shell has no front door");
  {
    std::scoped_lock lock(mutex_);
    if (windows_.contains(options.label) ||
        std::ranges::find(pending_labels_, options.label) != pending_labels_.end()) {
      return std::unexpected(fmt::format("a window with label `{}` already exists", options.label));
    }
    // Reserves the label while the front door works without the lock. If two threads ask for
    // `viewer`, the second finds it here and is refused, although windows_ does not hold it yet.
    pending_labels_.push_back(options.label);
  }
  auto created = front_door_->create_window(options);
  std::scoped_lock lock(mutex_);
  // Released on success and failure alike, so a failed creation can be tried again under the same
  // label. On success the window enters windows_ under this same lock, leaving no gap in which the
  // label looks free.
  std::erase(pending_labels_, options.label);
  if (!created) {
    log::warn(kTarget, "window {} could not be created: {}", options.label, created.error());
    return created;
  }
  (*created)->remember_title(options.title);
  windows_.emplace(options.label, *created);
  log::info(kTarget, "window created: {}", options.label);
  return created;
}

std::shared_ptr<ShellWindow> ShellCore::window(std::string_view label) const {
  // The returned shared pointer keeps the window usable for the caller even if it is taken out of
  // the table right afterwards.
  std::scoped_lock lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> ShellCore::window_labels() const {
  std::scoped_lock lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

// An unknown window or an unset handler gives false. window() has let go of mutex_ by the time the
// handler runs, so the handler may look windows up itself.
bool ShellCore::close_requested(std::string_view label) {
  auto w = window(label);
  if (!w || !close_handler_) return false;
  return close_handler_(w);
}

void ShellCore::window_destroyed(std::string_view label) {
  bool last = false;
  {
    std::scoped_lock lock(mutex_);
    auto it = windows_.find(label);
    // A repeated report for the same label stops here, so the event and a possible exit request
    // are not issued twice.
    if (it == windows_.end()) return;
    windows_.erase(it);
    last = windows_.empty();
  }
  // From here on mutex_ is free, since an exit handler may call back into the core and look up
  // windows.
  events_.detach(label);
  log::info(kTarget, "window destroyed: {}", label);
  // The counterpart of "quorvel://window-created": a window that handed something to this one
  // (a gallery) learns it can let go.
  Json payload = Json::object();
  payload["label"] = std::string(label);
  events_.emit("quorvel://window-destroyed", payload);
  if (last) request_exit(std::nullopt);
}

void ShellCore::request_exit(std::optional<int> code) {
  // Without a handler, only a request that carries a code goes through: exit(3) ends the program
  // with 3, while the last window's closing passes no code and leaves it running. A handler
  // decides both cases, and an agreed exit without a code uses 0.
  const bool proceed = exit_handler_ ? exit_handler_(code) : code.has_value();
  if (proceed && front_door_) front_door_->exit(code.value_or(0));
}

void ShellCore::restart() {
  if (front_door_) front_door_->restart();
}

void ShellCore::invoke(PageInvoke call) {
  if (!call.app_origin) {
    log::warn(kTarget, "refused {} from a page that is not the application's own (window {})", call.command,
              call.window_label);
    commands::Answer(std::move(call.answer), nullptr).fail(foreign_origin_refusal_text(call.command));
    return;
  }
  // Ordinary commands leave here before the permission check below; the dispatcher receives the
  // caller's label along with them.
  if (!call.command.starts_with("plugin:")) {
    commands::Invoke invoke;
    invoke.command = std::move(call.command);
    invoke.body = std::move(call.body);
    invoke.caller = commands::CallerIdentity{.window_label = call.window_label, .app_origin = true};
    invoke.app = app_;
    invoke.window = window(call.window_label);
    invoke.answer = std::move(call.answer);
    dispatcher_.serve_invoke(std::move(invoke));
    return;
  }
  commands::Answer answer(std::move(call.answer), nullptr);
  // With no permission check installed, every plugin command is refused. The test comes before the
  // lookup, so a window that lacks permission gets the same refusal whether or not the command
  // exists.
  if (!permissions_ || !permissions_(call.window_label, call.command)) {
    log::warn(kTarget, "refused {} for window {}", call.command, call.window_label);
    answer.fail(acl_refusal_text(call.command));
    return;
  }
  ShellCommand command;
  {
    std::shared_lock lock(commands_mutex_);
    auto it = shell_commands_.find(call.command);
    if (it == shell_commands_.end()) {
      lock.unlock();
      answer.fail(commands::command_not_found_text(call.command));
      return;
    }
    // Copied so that the lock can go before the handler runs; a handler may then register
    // commands, which needs the lock exclusively.
    command = it->second;
  }
  const auto* args = std::get_if<Json>(&call.body);
  if (!args || !args->is_object()) {
    answer.fail(fmt::format("invalid args for command {}: expected an object", call.command));
    return;
  }
  // Captures copies because on a worker this outlives `call` and the local variables here.
  auto run = [handler = command.handler, label = call.window_label, a = *args, answer] {
    auto result = handler(label, a);
    if (result) {
      answer.succeed(*result);
    } else {
      answer.fail(result.error());
    }
  };
  if (command.blocking) {
    // Answers for a job that broke off before it could answer itself; without this the page's
    // promise would stay pending.
    runtime_.spawn_blocking(std::move(run), [answer](JobResult<void> outcome) {
      if (!outcome) answer.fail("the shell command ended abnormally");
    });
  } else {
    // Runs on the invoking thread, so a handler that waits for something should be registered as
    // blocking.
    run();
  }
}

std::expected<std::shared_ptr<ShellWindow>, std::string> ShellCore::target_window(const std::string& caller,
                                                                                  const Json& args) const {
  // A label that is missing, empty or not text means the caller's own window. A label that names
  // no window is an error and does not fall back to the caller.
  std::string label = json_text(args, "label");
  if (label.empty()) label = caller;
  auto w = window(label);
  if (!w) return std::unexpected(fmt::format("window not found: {}", label));
  return w;
}

}  // namespace quorvel::shell
