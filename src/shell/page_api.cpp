/*
 * Builds the JavaScript that gives a page its link to the program: one fixed text with a JSON
 * object filled in. In the script, `invoke` stores a promise in `pending` under a fresh number and
 * hands number and command to `send`, which posts to WebKit or writes to a WebSocket. The answer
 * finds the promise again by that number, through `settle` or the socket's message listener.
 * Events go through a second table, `callbacks`, which counts on its own, so the first `listen` of
 * a page uses callback 1 and call 1 without a clash.
 */
#include "shell/page_api.hpp"

#include "core/json.hpp"

namespace quorvel::shell {

namespace {

// Answers come back as (call id, ok, JSON text) or, through the bridge's socket, as
// {reply, ok, value}; events as {event, id, handler, payload}, run through the callback the page
// registered with transformCallback.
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

  // How the page's connection to the program ended, once it has: 'replaced' when a newer page of
  // the same window (a second tab of it) took over, 'closed' for any other end. Listeners hear it
  // once; a listener added after the end hears it at once.
  let ended = null;
  const endListeners = new Set();
  function onConnectionEnd(handler) {
    if (typeof handler !== 'function') return function () {};
    if (ended) {
      const reason = ended;
      queueMicrotask(function () { handler(reason); });
      return function () {};
    }
    endListeners.add(handler);
    return function () { endListeners.delete(handler); };
  }

  let send;
  if (config.transport === 'webkit') {
    send = function (id, cmd, args) {
      window.webkit.messageHandlers.quorvelIpc.postMessage(JSON.stringify({ id: id, cmd: cmd, args: args }));
    };
  } else {
    // One WebSocket per page carries both ways: invokes out ({id, cmd, args}), their answers
    // back ({reply, ok, value}), and the window's events and control messages. Invokes made
    // before it opens wait for it, so a listener registered first never misses an event emitted
    // right after. It holds none of the browser's few HTTP connections to the bridge.
    const socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + config.socketPath);
    let state = 'connecting';
    let replaced = false;
    const queued = [];
    // A page whose socket ended (the program stopped, the window was closed, another tab took it
    // over) gets no more answers: what waits fails, as does every later invoke, with a code the
    // page words in its own language.
    function refuse(id) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      call.reject({ code: 'connection-closed' });
    }
    function gone() {
      if (state === 'closed') return;
      state = 'closed';
      queued.length = 0;
      for (const id of Array.from(pending.keys())) refuse(id);
      ended = replaced ? 'replaced' : 'closed';
      for (const handler of Array.from(endListeners)) {
        try { handler(ended); } catch (e) { console.error(e); }
      }
      endListeners.clear();
    }
    socket.addEventListener('open', function () {
      state = 'open';
      for (const text of queued.splice(0)) socket.send(text);
    });
    socket.addEventListener('close', gone);
    socket.addEventListener('message', function (m) {
      const message = JSON.parse(m.data);
      if (typeof message.reply === 'number') {
        const call = pending.get(message.reply);
        if (!call) return;
        pending.delete(message.reply);
        if (message.ok) call.resolve(message.value); else call.reject(message.value);
        return;
      }
      // Control messages concern the tab itself: the window's title, closing it, and another tab
      // taking the window over (the socket ends right after).
      if (message.control === 'title') document.title = String(message.value);
      else if (message.control === 'close') { socket.close(); window.close(); }
      else if (message.control === 'replaced') replaced = true;
      else deliver(message);
    });
    send = function (id, cmd, args) {
      const text = JSON.stringify({ id: id, cmd: cmd, args: args });
      if (state === 'closed') refuse(id);
      else if (state === 'open') socket.send(text); else queued.push(text);
    };
  }

  function invoke(cmd, args, options) {
    void options;
    return new Promise(function (resolve, reject) {
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      send(id, cmd, args === undefined ? {} : args);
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
      onConnectionEnd: onConnectionEnd,
      // Which front door the page runs in: the desktop window, or a browser through the bridge
      // (which cannot show local folders, and where a window is a tab).
      frontDoor: config.transport === 'webkit' ? 'desktop' : 'browser',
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

// Works on local data alone, so scripts for several windows share nothing. The four keys set here
// must match the names the script reads from `config`. A misspelt key raises no error on this
// side; the page would just find `undefined` there.
std::string page_api_script(const PageApiConfig& config) {
  Json c = Json::object();
  // The script compares this text with 'webkit' and takes anything else for the bridge. It settles
  // both how `send` works and whether `frontDoor` reads 'desktop' or 'browser', so a third
  // transport would need its own branch in the script too.
  c["transport"] = config.transport == PageApiConfig::Transport::WebKit ? "webkit" : "bridge";
  // The script joins this directly to `location.host`, so the path has to bring its own leading
  // slash, as in `/socket/main`. The WebKit branch does not read it, and an empty string does no
  // harm there.
  c["socketPath"] = config.socket_path;
  c["fileBase"] = config.file_base;
  // Shows up in the page as the label of both currentWindow and currentWebview, and as
  // windowLabel. A label that was not set is still sent, as an empty string, so the metadata keeps
  // its shape.
  c["label"] = config.label;
  std::string script(kScript);
  const std::string placeholder = "__CONFIG__";
  // The placeholder stands once in the script, unquoted, so the JSON text becomes a JavaScript
  // object literal with its quoting intact. If it were renamed on one side only, find would return
  // npos and replace would throw std::out_of_range. In dump, -1 keeps the text on one line, false
  // leaves non-ASCII characters as they are, and the `replace` handler puts U+FFFD in place of
  // invalid UTF-8, where the default handler would throw.
  script.replace(script.find(placeholder), placeholder.size(), c.dump(-1, ' ', false, Json::error_handler_t::replace));
  return script;
}

}  // namespace quorvel::shell
