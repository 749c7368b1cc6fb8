import type { z } from 'zod';
import { internals } from './internals';

// Calls a native command with one argument object keyed by the command's camelCase argument
// names. A failure rejects with the native side's error text exactly as it came; nothing here
// retries, caches or translates. With a schema the answer is checked before anyone works on it.
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
export function invoke<S extends z.ZodType>(command: string, args: Record<string, unknown> | undefined, schema: S): Promise<z.infer<S>>;
export async function invoke(command: string, args?: Record<string, unknown>, schema?: z.ZodType): Promise<unknown> {
  const answer = await internals().invoke(command, args ?? {});
  return schema ? schema.parse(answer) : answer;
}
