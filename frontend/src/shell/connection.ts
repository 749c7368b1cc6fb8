import { internals, type ConnectionEnd, type FrontDoor, type ShellInternals } from './internals';

// Which front door the page runs in. A browser (through the loopback bridge) cannot show local
// folders or files, and there a window is a tab that another tab of the same window can take over.
export function frontDoor(): FrontDoor {
  const shell = typeof window === 'undefined' ? undefined : window.__QUORVEL_INTERNALS__;
  return shell?.frontDoor === 'browser' ? 'browser' : 'desktop';
}

export const inBrowser = () => frontDoor() === 'browser';

/** Hears once how the page's connection to the program ended; the desktop's never does. */
export function onConnectionEnd(handler: (reason: ConnectionEnd) => void): () => void {
  return internals().onConnectionEnd?.(handler) ?? (() => undefined);
}

// How the connection of the page interface in place ended, once it has. A page interface put in
// place later (a test's next fake) starts over.
let watched: ShellInternals | undefined;
let ended: ConnectionEnd | null = null;

function connectionEnd(): ConnectionEnd | null {
  const shell = typeof window === 'undefined' ? undefined : window.__QUORVEL_INTERNALS__;
  if (shell !== watched) {
    watched = shell;
    ended = null;
    shell?.onConnectionEnd?.((reason) => {
      if (watched === shell) ended = reason;
    });
  }
  return ended;
}

/**
 * Whether the page holds still: another tab of its window took the window over. Such a page asks
 * nothing more of the program and fails nothing: what it asks, and what it was waiting for, stays
 * unanswered, and it no longer follows what other tabs change (stored settings, focus, visibility).
 * Only "Use here", which loads it again, brings it back.
 */
export function pageHoldsStill(): boolean {
  return connectionEnd() === 'replaced';
}

/** What a still page's calls answer: nothing, ever. */
export const stillAnswer = <T>() => new Promise<T>(() => undefined);

// Settings changed in another tab reach every tab of the origin as `storage` events, and coming
// back to a tab fires focus and visibility changes: a still page hears none of them. These
// listeners are the window's first, in the capture phase, placed when the page starts: they come
// before every other listener of these events.
const STILL_EVENTS = ['storage', 'focus', 'blur', 'visibilitychange', 'online', 'offline'];

if (typeof window !== 'undefined') {
  const stop = (event: Event) => {
    // The window's own events (at their target here) and the document's, not those of elements.
    const ofPage = event.eventPhase === Event.AT_TARGET || event.target === window.document;
    if (ofPage && pageHoldsStill()) event.stopImmediatePropagation();
  };
  for (const type of STILL_EVENTS) window.addEventListener(type, stop, true);
}

// What a command fails with once the connection has ended: the page interface rejects with a
// code, which this layer turns into an error worded in the page's language. The shell knows no
// texts: the page gives the wording when it starts (until then the code is the message).
export class ConnectionClosedError extends Error {
  readonly code = 'connection-closed';
  constructor() {
    super(closedWording());
    this.name = 'ConnectionClosedError';
  }
}

let closedWording: () => string = () => 'connection-closed';

export function setConnectionClosedWording(wording: () => string): void {
  closedWording = wording;
}

const isClosedCode = (value: unknown) =>
  value !== null && typeof value === 'object' && (value as { code?: unknown }).code === 'connection-closed';

/** The failure as callers see it: a closed connection as a worded error, anything else unchanged. */
export function shellFailure(value: unknown): unknown {
  return isClosedCode(value) ? new ConnectionClosedError() : value;
}

/**
 * A failed call as its caller meets it: on a still page a refusal for the ended connection is no
 * failure but an answer that never comes; otherwise it rejects as `shellFailure` words it.
 */
export async function failedCall<T>(value: unknown): Promise<T> {
  if (isClosedCode(value) && pageHoldsStill()) return stillAnswer<T>();
  throw shellFailure(value);
}
