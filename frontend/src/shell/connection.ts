import { internals, type ConnectionEnd, type FrontDoor } from './internals';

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
