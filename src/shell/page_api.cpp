#include "shell/page_api.hpp"

#include "core/json.hpp"

namespace quorvel::shell {

namespace {

// Answers come back as (call id, ok, JSON text); events as {event, id, handler, payload}, run
// through the callback the page registered with transformCallback.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__QUORVEL_INTERNALS__) return;
  const config = __CONFIG__;
  const callbacks = new Map();
  let nextCallback = 1;
  const pending = new Map();
  let nextCall = 1;

  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.fn === 'function') entry.fn(value);
  }
  function settle(id, ok, text) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let value;
    try { value = JSON.parse(text); } catch (e) { value = text; }
    if (ok) call.resolve(value); else call.reject(value);
  }
  function deliver(delivery) {
    runCallback(delivery.handler, { event: delivery.event, id: delivery.id, payload: delivery.payload });
  }

  let send;
  let ready = Promise.resolve();
  if (config.transport === 'webkit') {
    send = function (id, cmd, args) {
      window.webkit.messageHandlers.quorvelIpc.postMessage(JSON.stringify({ id: id, cmd: cmd, args: args }));
    };
  } else {
    // Invokes wait for the event stream, so a listener registered first never misses an event
    // emitted right after.
    const source = new EventSource(config.eventsUrl);
    ready = new Promise(function (resolve) {
      source.addEventListener('open', function () { resolve(); });
      setTimeout(resolve, 3000);
    });
    source.addEventListener('message', function (m) {
      const message = JSON.parse(m.data);
      // Control messages concern the tab itself: the window's title, and closing it.
      if (message.control === 'title') document.title = String(message.value);
      else if (message.control === 'close') { source.close(); window.close(); }
      else deliver(message);
    });
    send = function (id, cmd, args) {
      fetch(config.ipcBase + encodeURIComponent(cmd), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args === undefined ? {} : args),
        credentials: 'same-origin',
      }).then(function (response) {
        return response.text().then(function (text) { settle(id, response.ok, text); });
      }, function (error) { settle(id, false, JSON.stringify(String(error))); });
    };
  }

  function invoke(cmd, args, options) {
    void options;
    return new Promise(function (resolve, reject) {
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      ready.then(function () { send(id, cmd, args === undefined ? {} : args); });
    });
  }
  function convertFileSrc(path, protocol) {
    void protocol;
    return config.fileBase + encodeURIComponent(path);
  }
  function listen(event, handler) {
    const callback = transformCallback(handler);
    return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: callback })
      .then(function (eventId) {
        return function () {
          unregisterCallback(callback);
          return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
        };
      });
  }
  function emit(event, payload) { return invoke('plugin:event|emit', { event: event, payload: payload }); }

  const label = config.label;
  Object.defineProperty(window, '__QUORVEL_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      convertFileSrc: convertFileSrc,
      listen: listen,
      emit: emit,
      metadata: Object.freeze({
        currentWindow: Object.freeze({ label: label }),
        currentWebview: Object.freeze({ label: label, windowLabel: label }),
      }),
      __settle: settle,
      __deliver: deliver,
    }),
    writable: false,
    configurable: false,
  });
})();
)JS";

}  // namespace

std::string page_api_script(const PageApiConfig& config) {
  Json c = Json::object();
  c["transport"] = config.transport == PageApiConfig::Transport::WebKit ? "webkit" : "bridge";
  c["ipcBase"] = config.ipc_base;
  c["eventsUrl"] = config.events_url;
  c["fileBase"] = config.file_base;
  c["label"] = config.label;
  std::string script(kScript);
  const std::string placeholder = "__CONFIG__";
  script.replace(script.find(placeholder), placeholder.size(), c.dump(-1, ' ', false, Json::error_handler_t::replace));
  return script;
}

}  // namespace quorvel::shell
