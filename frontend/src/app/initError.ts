import { invoke } from '../shell';

// The start-up error record, or null when start-up went well.
export type InitError = { path: string; error: string } | null;

// Checked by hand rather than with a schema library: every window reads this record before its
// first render, so it stays out of what every window loads.
export function readInitError(answer: unknown): InitError {
  if (answer === null) return null;
  if (typeof answer === 'object' && answer !== null) {
    const { path, error } = answer as Record<string, unknown>;
    if (typeof path === 'string' && typeof error === 'string') return { path, error };
  }
  throw new TypeError(`get_init_error: unexpected answer ${JSON.stringify(answer)}`);
}

export const getInitError = async () => readInitError(await invoke('get_init_error', {}));
