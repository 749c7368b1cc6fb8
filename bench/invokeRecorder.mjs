// Records every invoke of a page with its arguments and times, whichever way the page interface
// sends it: over the page's WebSocket ({id, cmd, args} out, {reply, ok, value} back) or as an
// HTTP request to /ipc/<command>. Also records long tasks. Pass `recordInvokes` to
// addInitScript; the page then holds `window.__bench = {invokes, longTasks}`, each invoke
// `{command, args, at, answeredAt}` in the page's clock.
export function recordInvokes() {
  const bench = { invokes: [], longTasks: [] };
  window.__bench = bench;
  const original = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : input?.url ?? '';
    const match = /\/ipc\/([^/?]+)/.exec(url);
    if (!match) return original(input, init);
    let args = null;
    try {
      args = JSON.parse(init?.body ?? 'null');
    } catch {
      args = null;
    }
    const record = { command: decodeURIComponent(match[1]), args, at: performance.now(), answeredAt: null };
    bench.invokes.push(record);
    const answer = original(input, init);
    const answered = () => (record.answeredAt = performance.now());
    answer.then(answered, answered);
    return answer;
  };
  const NativeSocket = window.WebSocket;
  window.WebSocket = class extends NativeSocket {
    constructor(...socketArgs) {
      super(...socketArgs);
      const open = new Map();
      this.addEventListener('message', (m) => {
        let message = null;
        try {
          message = JSON.parse(m.data);
        } catch {
          return;
        }
        const record = typeof message?.reply === 'number' ? open.get(message.reply) : undefined;
        if (record) {
          record.answeredAt = performance.now();
          open.delete(message.reply);
        }
      });
      const send = this.send.bind(this);
      this.send = (text) => {
        try {
          const message = JSON.parse(text);
          if (typeof message.cmd === 'string') {
            const record = { command: message.cmd, args: message.args ?? null, at: performance.now(), answeredAt: null };
            bench.invokes.push(record);
            open.set(message.id, record);
          }
        } catch {
          // not an invoke
        }
        return send(text);
      };
    }
  };
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) bench.longTasks.push({ at: entry.startTime, duration: entry.duration });
    }).observe({ type: 'longtask', buffered: true });
  } catch {
    // no long-task timing in this browser
  }
}
