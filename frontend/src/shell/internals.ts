// The shell's page interface: the one object through which a page reaches the native side. The
// desktop window and the browser bridge install the same object before the page's script runs.
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type FrontDoor = 'desktop' | 'browser';
export type ConnectionEnd = 'replaced' | 'closed';

export interface ShellInternals {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback?(callback: (value: unknown) => void, once?: boolean): number;
  unregisterCallback?(id: number): void;
  runCallback?(id: number, value: unknown): void;
  listen?(event: string, handler: (event: ShellEvent) => void): Promise<() => Promise<unknown> | void>;
  emit?(event: string, payload?: unknown): Promise<unknown>;
  convertFileSrc?(path: string, protocol?: string): string;
  /** The desktop window, or a browser through the loopback bridge; the desktop when absent. */
  frontDoor?: FrontDoor;
  /**
   * Hears once how the page's connection to the program ended (a browser's socket): `replaced`
   * when another tab of the same window took it over, `closed` for any other end. Returns the
   * function that stops listening.
   */
  onConnectionEnd?(handler: (reason: ConnectionEnd) => void): () => void;
  metadata?: {
    currentWindow?: { label: string };
    currentWebview?: { label: string; windowLabel?: string };
  };
}

declare global {
  interface Window {
    __QUORVEL_INTERNALS__?: ShellInternals;
  }
}

export class ShellUnavailableError extends Error {
  constructor() {
    super('The native shell is not available in this page');
    this.name = 'ShellUnavailableError';
  }
}

export function hasShell(): boolean {
  return typeof window !== 'undefined' && window.__QUORVEL_INTERNALS__ !== undefined;
}

export function internals(): ShellInternals {
  const shell = typeof window === 'undefined' ? undefined : window.__QUORVEL_INTERNALS__;
  if (!shell) throw new ShellUnavailableError();
  return shell;
}
