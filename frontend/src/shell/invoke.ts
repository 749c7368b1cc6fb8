import type { z } from 'zod';
import { failedCall, pageHoldsStill, stillAnswer } from './connection';
import { internals } from './internals';

// Calls a native command with one argument object keyed by the command's camelCase argument
// names. A failure rejects with the native side's error text exactly as it came; nothing here
// retries or caches. Only a connection that ended (a browser tab's) fails with an error of the
// page's own, worded in its language; a page that another tab took over holds still instead:
// it sends nothing and its calls stay unanswered. With a schema the answer is checked before
// anyone works on it.
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
export function invoke<S extends z.ZodType>(command: string, args: Record<string, unknown> | undefined, schema: S): Promise<z.infer<S>>;
export async function invoke(command: string, args?: Record<string, unknown>, schema?: z.ZodType): Promise<unknown> {
  if (pageHoldsStill()) return stillAnswer();
  const answer = await internals()
    .invoke(command, args ?? {})
    .catch((error: unknown) => failedCall(error));
  return schema ? schema.parse(answer) : answer;
}
