import type { ConnectionEnd, FrontDoor, ShellEvent, ShellInternals } from '../internals';

// A fake of the shell's page interface for tests: it records every invoke, answers commands as
// a test tells it, carries events among fake windows on one bus and refuses shell commands by
// window label the way the real permission check does. Events are delivered asynchronously, as
// they are by the real shell.

export interface InvokeCall {
  command: string;
  args: Record<string, unknown>;
}

export type AnswerFn = (args: Record<string, unknown>, label: string) => unknown;
/** A value to answer with, or a function of the arguments that may throw or reject to fail. */
export type Answer = unknown;

export interface FakeShellOptions {
  /** Label of the window the page runs in ("main" unless given). */
  label?: string;
  /** Commands refused to windows whose label matches one of the glob patterns ("*" = any run). */
  refuse?: Record<string, string[]>;
  /** Answers given from the start, as with `answer`. */
  answers?: Record<string, Answer>;
  appName?: string;
  appVersion?: string;
  /** Install the page interface as `window.__QUORVEL_INTERNALS__` (default true). */
  install?: boolean;
  /** The front door the page runs in (the desktop unless given). */
  frontDoor?: FrontDoor;
}

export interface FakeWindow {
  readonly label: string;
  readonly internals: ShellInternals;
  /** Every invoke of this window, in order. */
  readonly calls: InvokeCall[];
  /** The invokes of one command. */
  callsOf(command: string): Record<string, unknown>[];
}

export interface FakeShell extends FakeWindow {
  /** Answers a command from any window: a value, or a function of the arguments that may throw or reject. */
  answer(command: string, answer: AnswerFn): FakeShell;
  answer(command: string, answer: Answer): FakeShell;
  /** Refuses a command to windows matching the label patterns (default every window). */
  refuse(command: string, labels?: string[]): FakeShell;
  /** Another window on the same bus. */
  openWindow(label: string): FakeWindow;
  window(label: string): FakeWindow | undefined;
  /** The native side emitting to every window. */
  emit(event: string, payload?: unknown): void;
  /** The native side emitting to one window. */
  emitTo(label: string, event: string, payload?: unknown): void;
  listenerCount(event: string, label?: string): number;
  /** The page's connection ends as a browser tab's does: every later invoke fails, its listeners hear why. */
  endConnection(reason: ConnectionEnd): void;
  /** Resolves once every pending delivery has run. */
  flush(): Promise<void>;
  uninstall(): void;
}

interface Listener {
  id: number;
  event: string;
  handler: number;
}

interface WindowState extends FakeWindow {
  callbacks: Map<number, { fn: (value: unknown) => void; once: boolean }>;
  listeners: Listener[];
  ended?: ConnectionEnd;
  endListeners: Set<(reason: ConnectionEnd) => void>;
  /** Commands waiting for their answer, refused when the connection ends. */
  waiting: Set<(error: unknown) => void>;
}

const aclText = (command: string) => `Command ${command} not allowed by ACL`;
const notFoundText = (command: string) => `Command ${command} not found`;

function globMatches(pattern: string, label: string): boolean {
  const escaped = pattern.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*');
  return new RegExp(`^${escaped}$`).test(label);
}

export function installFakeShell(options: FakeShellOptions = {}): FakeShell {
  const answers = new Map<string, Answer>(Object.entries(options.answers ?? {}));
  const refusals = new Map<string, string[]>(Object.entries(options.refuse ?? {}));
  const windows = new Map<string, WindowState>();
  let nextListener = 1;
  let nextCallback = 1;
  let pending: Promise<unknown> = Promise.resolve();

  const later = (fn: () => void) => {
    pending = pending.then(() => new Promise<void>((resolve) => setTimeout(() => (fn(), resolve()), 0)));
  };

  function deliver(target: WindowState, event: string, payload: unknown) {
    for (const listener of target.listeners.filter((l) => l.event === event)) {
      later(() => {
        if (!target.listeners.includes(listener)) return;
        const entry = target.callbacks.get(listener.handler);
        const envelope: ShellEvent = { event, id: listener.id, payload: structuredCloneSafe(payload) };
        entry?.fn(envelope);
      });
    }
  }

  function broadcast(event: string, payload: unknown) {
    for (const w of windows.values()) deliver(w, event, payload);
  }

  function refused(command: string, label: string) {
    return (refusals.get(command) ?? []).some((pattern) => globMatches(pattern, label));
  }

  // The shell's own commands that the fake carries out itself.
  function builtIn(w: WindowState, command: string, args: Record<string, unknown>): { value: unknown } | undefined {
    switch (command) {
      case 'plugin:event|listen': {
        const listener = { id: nextListener++, event: String(args.event), handler: Number(args.handler) };
        w.listeners.push(listener);
        return { value: listener.id };
      }
      case 'plugin:event|unlisten':
        w.listeners = w.listeners.filter((l) => l.id !== args.eventId);
        return { value: null };
      case 'plugin:event|emit':
        broadcast(String(args.event), args.payload ?? null);
        return { value: null };
      case 'plugin:event|emit_to': {
        const target = typeof args.target === 'object' && args.target ? (args.target as { label?: string }).label : args.target;
        const to = windows.get(String(target));
        if (to) deliver(to, String(args.event), args.payload ?? null);
        return { value: null };
      }
      case 'plugin:app|name':
        return { value: options.appName ?? 'QuorVel Studio' };
      case 'plugin:app|version':
        return { value: options.appVersion ?? '3.3.2' };
      case 'plugin:window|get_all_windows':
        return { value: [...windows.keys()] };
      case 'plugin:webview|create_webview_window': {
        const label = String((args.options as { label?: unknown } | undefined)?.label ?? '');
        if (!label) throw 'missing required key label';
        if (windows.has(label)) throw `a window with label \`${label}\` already exists`;
        openWindow(label);
        broadcast('quorvel://window-created', { label });
        return { value: { label } };
      }
      case 'plugin:window|close':
      case 'plugin:window|destroy': {
        const label = typeof args.label === 'string' ? args.label : w.label;
        if (!windows.has(label)) throw `window not found: ${label}`;
        windows.delete(label);
        broadcast('quorvel://window-destroyed', { label });
        return { value: null };
      }
      default:
        return undefined;
    }
  }

  async function run(w: WindowState, command: string, args: Record<string, unknown>): Promise<unknown> {
    w.calls.push({ command, args });
    await Promise.resolve();
    // What the page interface rejects with once its socket has ended.
    if (w.ended) throw { code: 'connection-closed' };
    if (command.startsWith('plugin:') && refused(command, w.label)) throw aclText(command);
    if (answers.has(command)) {
      const answer = answers.get(command);
      if (typeof answer !== 'function') return answer;
      // Refused, as the page interface refuses what waits, when the connection ends meanwhile.
      return new Promise((resolve, reject) => {
        w.waiting.add(reject);
        Promise.resolve()
          .then(() => (answer as AnswerFn)(args, w.label))
          .then(resolve, reject)
          .finally(() => w.waiting.delete(reject));
      });
    }
    const done = builtIn(w, command, args);
    if (done) return done.value;
    throw notFoundText(command);
  }

  function openWindow(label: string): WindowState {
    const state = {
      label,
      calls: [] as InvokeCall[],
      callbacks: new Map(),
      listeners: [] as Listener[],
      endListeners: new Set(),
      waiting: new Set(),
      callsOf: (command: string) => state.calls.filter((c) => c.command === command).map((c) => c.args),
    } as unknown as WindowState;
    const transformCallback = (fn: (value: unknown) => void, once = false) => {
      const id = nextCallback++;
      state.callbacks.set(id, { fn, once });
      return id;
    };
    const internals: ShellInternals = {
      invoke: (command, args) => run(state, command, args ?? {}),
      transformCallback,
      unregisterCallback: (id) => void state.callbacks.delete(id),
      runCallback: (id, value) => {
        const entry = state.callbacks.get(id);
        if (entry?.once) state.callbacks.delete(id);
        entry?.fn(value);
      },
      listen: async (event, handler) => {
        const callback = transformCallback(handler as (value: unknown) => void);
        const eventId = await internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
        return () => {
          state.callbacks.delete(callback);
          return internals.invoke('plugin:event|unlisten', { event, eventId });
        };
      },
      emit: (event, payload) => internals.invoke('plugin:event|emit', { event, payload }),
      convertFileSrc: (path) => `http://asset.localhost/${encodeURIComponent(path)}`,
      frontDoor: options.frontDoor ?? 'desktop',
      onConnectionEnd: (handler) => {
        const ended = state.ended;
        if (ended) {
          queueMicrotask(() => handler(ended));
          return () => undefined;
        }
        state.endListeners.add(handler);
        return () => void state.endListeners.delete(handler);
      },
      metadata: { currentWindow: { label }, currentWebview: { label, windowLabel: label } },
    };
    Object.assign(state, { internals });
    windows.set(label, state);
    return state;
  }

  const own = openWindow(options.label ?? 'main');
  if (options.install !== false) window.__QUORVEL_INTERNALS__ = own.internals;

  const fake: FakeShell = {
    get label() {
      return own.label;
    },
    get internals() {
      return own.internals;
    },
    get calls() {
      return own.calls;
    },
    callsOf: (command) => own.callsOf(command),
    answer(command: string, answer: Answer) {
      answers.set(command, answer);
      return fake;
    },
    refuse(command, labels = ['*']) {
      refusals.set(command, labels);
      return fake;
    },
    openWindow: (label) => openWindow(label),
    window: (label) => windows.get(label),
    emit: (event, payload = null) => broadcast(event, payload),
    emitTo(label, event, payload = null) {
      const to = windows.get(label);
      if (to) deliver(to, event, payload);
    },
    endConnection(reason) {
      if (own.ended) return;
      // As the page interface does: what waits is refused first, then the end is told.
      for (const refuse of [...own.waiting]) refuse({ code: 'connection-closed' });
      own.waiting.clear();
      own.ended = reason;
      for (const handler of [...own.endListeners]) handler(reason);
      own.endListeners.clear();
    },
    listenerCount: (event, label = own.label) => windows.get(label)?.listeners.filter((l) => l.event === event).length ?? 0,
    async flush() {
      // Deliveries may queue further deliveries; settle until nothing new arrived.
      for (;;) {
        const current = pending;
        await current;
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (current === pending) return;
      }
    },
    uninstall() {
      if (window.__QUORVEL_INTERNALS__ === own.internals) delete window.__QUORVEL_INTERNALS__;
    },
  };
  return fake;
}

// Payloads travel as JSON in the real shell: a listener never shares an object with the sender.
function structuredCloneSafe(value: unknown): unknown {
  return value === undefined ? null : JSON.parse(JSON.stringify(value));
}
