// Runs `worker` over `items` with at most `limit` calls in flight: each free worker takes the
// next item in list order. Results keep the items' order; the first failure rejects the whole
// run (callers that must not fail catch inside the worker).
export async function runPool<T, R>(items: readonly T[], limit: number, worker: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const lanes = Math.max(1, Math.min(Math.floor(limit) || 1, items.length));
  const lane = async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await worker(items[index], index);
    }
  };
  await Promise.all(Array.from({ length: lanes }, lane));
  return results;
}

export interface Limiter {
  /** Runs `task` once one of the slots is free; settles as the task does. */
  run<R>(task: () => Promise<R>): Promise<R>;
}

// Callers that start work at different times (each asking for a slot) share one limit: a task
// waits in arrival order for one of `slots` places and frees it when it settles, failed or not.
export function createLimiter(slots: number): Limiter {
  const size = Math.max(1, Math.floor(slots) || 1);
  let running = 0;
  const waiting: (() => void)[] = [];
  // A freed slot passes straight to the next waiter, so no later caller can take it first.
  const release = () => {
    const next = waiting.shift();
    if (next) next();
    else running -= 1;
  };
  return {
    async run<R>(task: () => Promise<R>): Promise<R> {
      if (running < size) running += 1;
      else await new Promise<void>((resolve) => waiting.push(resolve));
      try {
        return await task();
      } finally {
        release();
      }
    },
  };
}

/** The value within [min, max]; anything that is not a number (NaN included) gives `min`. */
export function clampToRange(value: unknown, min: number, max: number): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return min;
  return Math.min(max, Math.max(min, value));
}
