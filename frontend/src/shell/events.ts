import { failedCall, pageHoldsStill, stillAnswer } from './connection';
import { internals, type ShellEvent } from './internals';
import { invoke } from './invoke';

export type { ShellEvent };
export type Unlisten = () => void;

// Listens to an event sent to every window (or to this one). The promise resolves once the
// shell has registered the listener; the returned function removes it and never fails.
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unlisten> {
  const shell = internals();
  if (pageHoldsStill()) return stillAnswer();
  let unlisten: () => Promise<unknown> | void;
  if (shell.listen) {
    unlisten = await shell.listen(event, handler as (e: ShellEvent) => void).catch((error: unknown) => failedCall<() => void>(error));
  } else {
    // An interface without the helper: register the callback and the listener by hand.
    const callback = requireCallbacks().transformCallback(handler as (value: unknown) => void);
    const eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
    unlisten = () => {
      shell.unregisterCallback?.(callback);
      return invoke('plugin:event|unlisten', { event, eventId });
    };
  }
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    void Promise.resolve()
      .then(unlisten)
      .catch(() => undefined);
  };
}

// Listens until the first delivery.
export async function once<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unlisten> {
  let done = false;
  const unlisten = await listen<T>(event, (e) => {
    if (done) return;
    done = true;
    unlisten();
    handler(e);
  });
  return unlisten;
}

// Sends an event to every window of the program, this one included.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

// Sends an event to the window with the given label only.
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target: label, event, payload: payload ?? null });
}

function requireCallbacks() {
  const shell = internals();
  if (!shell.transformCallback) throw new Error('The shell offers no callbacks');
  return { transformCallback: shell.transformCallback.bind(shell) };
}

// A callback the native side answers into, named in arguments as "__CHANNEL__:<id>" (the
// updater's download progress goes through one).
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => undefined) {
    this.onmessage = onmessage;
    this.id = requireCallbacks().transformCallback((value) => {
      // Deliveries arrive in the event envelope; the message is its payload.
      const message = value !== null && typeof value === 'object' && 'payload' in value ? (value as ShellEvent<T>).payload : (value as T);
      this.onmessage(message);
    });
  }

  close(): void {
    internals().unregisterCallback?.(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
