import { describe, expect, it } from 'vitest';
import { runPool } from './pool';

describe('runPool', () => {
  it('keeps at most the limit in flight, takes items in order and keeps result order', async () => {
    let running = 0;
    let peak = 0;
    const started: number[] = [];
    const results = await runPool([30, 5, 20, 1, 10], 2, async (delay, index) => {
      started.push(index);
      running += 1;
      peak = Math.max(peak, running);
      await new Promise((resolve) => setTimeout(resolve, delay));
      running -= 1;
      return delay * 2;
    });
    expect(peak).toBe(2);
    expect(started).toEqual([0, 1, 2, 3, 4]);
    expect(results).toEqual([60, 10, 40, 2, 20]);
  });

  it('handles an empty list and rejects with the first failure', async () => {
    await expect(runPool([], 3, async () => 1)).resolves.toEqual([]);
    await expect(
      runPool([1, 2], 3, async (n) => {
        if (n === 2) throw new Error('boom');
        return n;
      }),
    ).rejects.toThrow('boom');
  });
});
