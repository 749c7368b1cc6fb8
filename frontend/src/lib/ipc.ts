import type { z } from 'zod';

// The shell's page-side interface: the one object through which the page reaches the native
// side. Commands take one argument object keyed by the command's camelCase argument names; a
// failure rejects with the native side's error text.
export interface ShellInternals {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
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

function internals(): ShellInternals {
  const shell = window.__QUORVEL_INTERNALS__;
  if (!shell) throw new ShellUnavailableError();
  return shell;
}

// Invokes a native command and checks its answer against `schema`, so a screen never works on
// an answer of the wrong shape. A rejection carries the native error text unchanged.
export async function invoke<S extends z.ZodTypeAny>(
  command: string,
  args: Record<string, unknown>,
  schema: S,
): Promise<z.infer<S>> {
  const answer = await internals().invoke(command, args);
  return schema.parse(answer);
}
