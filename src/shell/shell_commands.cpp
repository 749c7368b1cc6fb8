// The shell's own commands ("plugin:<plugin>|<command>"): events, application facts, windows,
// dialogs, the opener and restart. The per-window permission check has already passed when one
// of these runs; they only decode, act and answer.
#include <fmt/format.h>

#include <utility>

#include "core/log.hpp"
#include "shell/shell_core.hpp"

namespace quorvel::shell {

namespace {

constexpr std::string_view kTarget = "quorvel_lib::shell";

using Reply = std::expected<Json, std::string>;

// A missing key, a null and a value of another type all come back as an empty string, so the
// caller cannot tell them from a text that is really empty. Use required_text where the value has
// to be there.
std::string text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A flag the page may leave out (or send as null): true only when it says true.
bool flag_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// An empty string counts as missing, so a handler that gets a value need not test it again. The
// error is already worded for the page, and handlers pass it on as it is.
std::expected<std::string, std::string> required_text(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::unexpected(fmt::format("missing required key {}", key));
  }
  return it->get<std::string>();
}

// Turns an outcome that carries no value into an answer: success becomes JSON null, and an error
// keeps its text.
Reply from(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

bool openable_url(std::string_view url) {
  std::string lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  // tolower is undefined for negative values other than EOF, and a plain char above 127 can be
  // negative, hence the cast to unsigned char first.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:") ||
         lower.starts_with("tel:");
}

// One picked path as a list of paths, so single and multiple picks are answered alike.
platform::PathsAnswer list_of(std::expected<std::optional<fs::path>, std::string> picked) {
  if (!picked) return std::unexpected(std::move(picked).error());
  // A cancelled pick is a success without a list, which keeps it apart from the error returned
  // above.
  if (!*picked) return std::optional<std::vector<fs::path>>();
  return std::optional<std::vector<fs::path>>(std::vector{std::move(**picked)});
}

// Lenient on purpose of shape: without a `filters` array there are no filters, and extensions that
// are not strings are dropped. `[{"name": "Images", "extensions": ["png", 3]}]` gives one filter,
// Images, with png alone. An entry without usable extensions still yields a filter with an empty
// list.
std::vector<platform::FileFilter> filters_from(const Json& options) {
  std::vector<platform::FileFilter> out;
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    platform::FileFilter filter{.name = text_arg(f, "name"), .extensions = {}};
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
      for (const auto& e : *ext) {
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// The `buttons` of a message box: a preset ("Ok", "OkCancel", "YesNo", "YesNoCancel", the
// system's words) or labels of the page's own ({"OkCustom": ok}, {"OkCancelCustom": [ok, cancel]},
// {"YesNoCancelCustom": [yes, no, cancel]}). An empty label leaves that button's word to the system.
std::expected<void, std::string> apply_message_buttons(const Json& buttons, platform::MessageBoxRequest& request) {
  // A label that is set but empty is not the same as one that is unset: the first asks for the
  // button in the system's words, the second leaves the button out of the request.
  const std::string empty;
  if (buttons.is_string()) {
    const auto& preset = buttons.get_ref<const std::string&>();
    if (preset == "Ok") return {};
    if (preset == "OkCancel") {
      request.cancel_label = empty;
    } else if (preset == "YesNo") {
      // Still two buttons: No takes the cancel place and deny_label stays unset, so the caller
      // goes on to show_message and not to choose_message.
      request.wording = platform::MessageWording::YesNo;
      request.cancel_label = empty;
    } else if (preset == "YesNoCancel") {
      // Here No has a place of its own beside Cancel, and setting deny_label is what later sends
      // the request to choose_message.
      request.wording = platform::MessageWording::YesNo;
      request.deny_label = empty;
      request.cancel_label = empty;
    } else {
      return std::unexpected(fmt::format("unknown message buttons `{}`", preset));
    }
    return {};
  }
  const auto invalid = std::unexpected(std::string("invalid message buttons"));
  // Exactly one key is required because only the first entry is read below; a second form in the
  // same object would otherwise go unnoticed.
  if (!buttons.is_object() || buttons.size() != 1) return invalid;
  const auto entry = buttons.begin();
  const std::string& form = entry.key();
  const Json& labels = entry.value();
  // Gives the labels only if there are exactly `count` of them and all are strings, so a form is
  // checked in full before the request is changed. `{"OkCancelCustom": ["Save"]}` is one label
  // short and ends as `invalid message buttons`.
  auto texts = [&labels](std::size_t count) -> std::optional<std::vector<std::string>> {
    if (!labels.is_array() || labels.size() != count) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& label : labels) {
      if (!label.is_string()) return std::nullopt;
      out.push_back(label.get<std::string>());
    }
    return out;
  };
  if (form == "OkCustom") {
    if (!labels.is_string()) return invalid;
    request.confirm_label = labels.get<std::string>();
  } else if (form == "OkCancelCustom") {
    auto given = texts(2);
    if (!given) return invalid;
    request.confirm_label = (*given)[0];
    request.cancel_label = (*given)[1];
  } else if (form == "YesNoCancelCustom") {
    auto given = texts(3);
    if (!given) return invalid;
    request.wording = platform::MessageWording::YesNo;
    request.confirm_label = (*given)[0];
    request.deny_label = (*given)[1];
    request.cancel_label = (*given)[2];
  } else {
    return std::unexpected(fmt::format("unknown message buttons `{}`", form));
  }
  return {};
}

}  // namespace

// Registering a name a second time replaces the earlier command, and that includes the built-in
// ones, which the constructor has already put in. `blocking` tells invoke where to run the
// handler: on a blocking worker of the runtime, or directly on the invoking thread.
void ShellCore::add_shell_command(std::string name, ShellCommandHandler handler, bool blocking) {
  std::unique_lock lock(commands_mutex_);
  shell_commands_.insert_or_assign(std::move(name), ShellCommand{std::move(handler), blocking});
}

// Runs from the constructor. Handlers receive the calling window's label and arguments that invoke
// has already checked to be a JSON object, which `args.value` relies on, as it throws for other
// types.
void ShellCore::register_shell_commands() {
  auto add = [this](std::string name, ShellHandler handler, bool blocking = false) {
    std::unique_lock lock(commands_mutex_);
    shell_commands_.insert_or_assign(std::move(name), ShellCommand{std::move(handler), blocking});
  };

  // Events. The target of an emit_to is a label, or {"label": ...}.
  add("plugin:event|listen", [this](const std::string& label, const Json& args) -> Reply {
    auto event = required_text(args, "event");
    if (!event) return std::unexpected(event.error());
    // This is the number the page got from transformCallback. Parsed JSON holds non-negative
    // integers as unsigned, so -1, 1.5 and "1" are refused. A Json built in C++ from a plain int
    // counts as signed and would be refused as well.
    auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_number_unsigned()) return std::unexpected("missing required key handler");
    return Json(events_.listen(label, *event, handler->get<std::uint64_t>()));
  });
  add("plugin:event|unlisten", [this](const std::string& label, const Json& args) -> Reply {
    auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_unsigned()) return std::unexpected("missing required key eventId");
    events_.unlisten(label, id->get<std::uint64_t>());
    return Json(nullptr);
  });
  add("plugin:event|emit", [this](const std::string&, const Json& args) -> Reply {
    auto event = required_text(args, "event");
    if (!event) return std::unexpected(event.error());
    // A payload that was left out is sent on as null, not treated as an error.
    events_.emit(*event, args.value("payload", Json(nullptr)));
    return Json(nullptr);
  });
  add("plugin:event|emit_to", [this](const std::string&, const Json& args) -> Reply {
    auto event = required_text(args, "event");
    if (!event) return std::unexpected(event.error());
    // For an object text_arg gives an empty string, which leads on to the second form: `"main"`
    // and `{"label": "main"}` both end up as main. An object without a label text stays empty and
    // gets the error below.
    std::string target = text_arg(args, "target");
    if (auto t = args.find("target"); target.empty() && t != args.end() && t->is_object())
      target = text_arg(*t, "label");
    if (target.empty()) return std::unexpected("missing required key target");
    events_.emit_to(target, *event, args.value("payload", Json(nullptr)));
    return Json(nullptr);
  });

  // Application facts.
  add("plugin:app|name", [this](const std::string&, const Json&) -> Reply { return Json(info_.name); });
  add("plugin:app|version", [this](const std::string&, const Json&) -> Reply { return Json(info_.version); });
  add("plugin:app|identifier", [this](const std::string&, const Json&) -> Reply { return Json(info_.identifier); });

  // Windows: the target is the window named by "label", else the caller's own.
  using WindowOp = std::function<Reply(ShellWindow&, const Json&)>;
  // Wraps an operation on one window: it looks the window up, answers with the error if there is
  // none, and otherwise runs `op`. The shared pointer `w` keeps the window alive during the
  // operation even if it leaves the table meanwhile. window_op exists only during registration, so
  // the stored lambda owns its `op` and does not refer to a local.
  auto window_op = [&](std::string name, WindowOp op) {
    add(std::move(name), [this, op = std::move(op)](const std::string& caller, const Json& args) -> Reply {
      auto w = target_window(caller, args);
      if (!w) return std::unexpected(w.error());
      return op(**w, args);
    });
  };
  window_op("plugin:window|show", [](ShellWindow& w, const Json&) { return from(w.show()); });
  window_op("plugin:window|hide", [](ShellWindow& w, const Json&) { return from(w.hide()); });
  // A browser tab cannot be brought forward: the answer says where it stands, so the page that
  // asked can say so ({"tab": {"url", "state": "open" | "unopened" | "closed"}}; null on the desktop).
  window_op("plugin:window|set_focus", [](ShellWindow& w, const Json&) -> Reply {
    if (auto focused = w.set_focus(); !focused) return std::unexpected(focused.error());
    const auto tab = w.page_tab_state();
    if (!tab) return Json(nullptr);
    // `unopened` is what remains after the other two tests, so a state added to PageTabState would
    // be reported as unopened until it is named here.
    const char* state = *tab == PageTabState::Open ? "open" : *tab == PageTabState::Closed ? "closed" : "unopened";
    return Json{{"tab", Json{{"url", w.page_url()}, {"state", state}}}};
  });
  window_op("plugin:window|unminimize", [](ShellWindow& w, const Json&) { return from(w.unminimize()); });
  window_op("plugin:window|minimize", [](ShellWindow& w, const Json&) { return from(w.minimize()); });
  window_op("plugin:window|center", [](ShellWindow& w, const Json&) { return from(w.center()); });
  window_op("plugin:window|close", [](ShellWindow& w, const Json&) { return from(w.close()); });
  window_op("plugin:window|destroy", [](ShellWindow& w, const Json&) { return from(w.destroy()); });
  window_op("plugin:window|is_visible", [](ShellWindow& w, const Json&) -> Reply { return Json(w.is_visible()); });
  window_op("plugin:window|title", [](ShellWindow& w, const Json&) -> Reply { return Json(w.remembered_title()); });
  window_op("plugin:window|set_title", [](ShellWindow& w, const Json& args) {
    // A missing value, or one that is not text, becomes an empty title and is not refused.
    const std::string title = text_arg(args, "value");
    auto set = w.set_title(title);
    // Remembered only once the window has accepted it; otherwise `plugin:window|title` would
    // report a title that was never set.
    if (set) w.remember_title(title);
    return from(std::move(set));
  });
  window_op("plugin:window|set_skip_taskbar",
            [](ShellWindow& w, const Json& args) { return from(w.set_skip_taskbar(args.value("value", false))); });
  window_op("plugin:window|set_size", [](ShellWindow& w, const Json& args) -> Reply {
    // Both `{"Logical": {"width": 800, "height": 600}}` and the bare inner object are accepted.
    // value() returns a temporary; binding it to this reference keeps it alive for `dims`, which
    // refers into it. Fractions are cut off, so 800.9 becomes 800.
    const auto& size = args.value("value", Json::object());
    const auto& dims = size.contains("Logical") ? size["Logical"] : size;
    if (!dims.value("width", Json()).is_number() || !dims.value("height", Json()).is_number()) {
      return std::unexpected("invalid size");
    }
    return from(
        w.set_size(static_cast<int>(dims["width"].get<double>()), static_cast<int>(dims["height"].get<double>())));
  });
  add("plugin:window|get_all_windows",
      [this](const std::string&, const Json&) -> Reply { return Json(window_labels()); });

  // New windows: the answer is the creation's outcome; every window also hears
  // "quorvel://window-created" with the new label.
  add("plugin:webview|create_webview_window", [this](const std::string&, const Json& args) -> Reply {
    auto options = window_options_from_json(args.value("options", Json::object()));
    if (!options) return std::unexpected(options.error());
    auto created = create_window(*options);
    if (!created) return std::unexpected(created.error());
    Json payload = Json::object();
    payload["label"] = options->label;
    // Sent before the url is added, so the event carries the label alone while the answer may
    // carry both. The window is in the table by now, and a listener that looks it up by label can
    // find it.
    events_.emit("quorvel://window-created", payload);
    if (auto url = (*created)->page_url(); !url.empty()) payload["url"] = url;
    return payload;
  });

  // Dialogs: what the user picks becomes readable through the asset scheme for this run. The
  // answer's shape follows `multiple`: a list of paths with it, one path without; null when the
  // user cancelled. A folder pick chooses one folder either way (with `multiple`, a list of one).
  add(
      "plugin:dialog|open",
      [this](const std::string&, const Json& args) -> Reply {
        const auto& options = args.value("options", Json::object());
        std::optional<fs::path> start;
        // An empty defaultPath counts as not given, so the dialog receives no start folder instead
        // of an empty path.
        if (auto p = text_arg(options, "defaultPath"); !p.empty()) start = fs::path(p);
        const bool multiple = flag_arg(options, "multiple");
        const platform::PickFileRequest file_request{
            .title = text_arg(options, "title"), .start_dir = start, .filters = filters_from(options)};
        platform::PathsAnswer picked;
        // `directory` is tested before `multiple`, so with both set the folder dialog opens. Its
        // request has no filters; those given by the page are not used then.
        if (flag_arg(options, "directory")) {
          picked = list_of(seams_.dialogs->pick_folder(
              platform::PickFolderRequest{.title = text_arg(options, "title"), .start_dir = start}));
        } else if (multiple) {
          picked = seams_.dialogs->pick_files(file_request);
        } else {
          picked = list_of(seams_.dialogs->pick_file(file_request));
        }
        if (!picked) return std::unexpected(picked.error());
        // Covers a cancelled dialog and an empty list alike, which also guarantees that front()
        // below has an element.
        if (!*picked || (*picked)->empty()) return Json(nullptr);
        // Done before the answer leaves, so a page that loads a picked file at once finds it
        // already allowed.
        for (const auto& path : **picked) files_.allow_picked(path);
        if (!multiple) return Json((*picked)->front().string());
        auto paths = Json::array();
        for (const auto& path : **picked) paths.push_back(path.string());
        return paths;
      },
      true);
  // Registered as blocking, like the file dialog: the call waits for the user, and run inline it
  // would hold up the invoking thread for that long.
  add(
      "plugin:dialog|message",
      [this](const std::string&, const Json& args) -> Reply {
        platform::MessageBoxRequest request;
        request.title = text_arg(args, "title");
        request.text = text_arg(args, "message");
        const auto kind = text_arg(args, "kind");
        // A kind that is missing or unknown is shown as Info.
        request.kind = kind == "error"     ? platform::MessageKind::Error
                       : kind == "warning" ? platform::MessageKind::Warning
                                           : platform::MessageKind::Info;
        if (auto ok = text_arg(args, "okButtonLabel"); !ok.empty()) request.confirm_label = ok;
        if (auto cancel = text_arg(args, "cancelButtonLabel"); !cancel.empty()) request.cancel_label = cancel;
        if (auto buttons = args.find("buttons"); buttons != args.end() && !buttons->is_null()) {
          // `buttons` wins over the two single labels, so what they set is cleared first. Without
          // this, an okButtonLabel of `Go` would stay on a `YesNo` box, since that preset does not
          // touch confirm_label.
          request.confirm_label.reset();
          request.cancel_label.reset();
          if (auto applied = apply_message_buttons(*buttons, request); !applied)
            return std::unexpected(applied.error());
        }
        // Tests whether deny_label is set, not whether it has text: `YesNoCancel` sets it to an
        // empty string and still means three buttons.
        if (!request.deny_label) return Json(seams_.dialogs->show_message(request));
        // Three buttons: yes true, no false, cancel (or the box closed) null.
        switch (seams_.dialogs->choose_message(request)) {
          case platform::MessageChoice::Confirm:
            return Json(true);
          case platform::MessageChoice::Deny:
            return Json(false);
          case platform::MessageChoice::Cancel:
            break;
        }
        return Json(nullptr);
      },
      true);

  // The opener: only web, mail and telephone links (the opener's allow list).
  add(
      "plugin:opener|open_url",
      [this](const std::string&, const Json& args) -> Reply {
        auto url = required_text(args, "url");
        if (!url) return std::unexpected(url.error());
        if (!openable_url(*url)) return std::unexpected(fmt::format("Not allowed to open url {}", *url));
        return from(seams_.opener->open_url(*url));
      },
      true);

  add("plugin:process|restart", [this](const std::string&, const Json&) -> Reply {
    log::info(kTarget, "restart requested by the page");
    app_->restart_after(std::chrono::milliseconds(0));
    return Json(nullptr);
  });
}

}  // namespace quorvel::shell
