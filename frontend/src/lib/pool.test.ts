import { describe, expect, it } from 'vitest';
import { clampToRange, createLimiter, runPool } from './pool';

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

describe('createLimiter', () => {
  const deferred = () => {
    let resolve!: () => void;
    let reject!: (error: Error) => void;
    const promise = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('runs at most k tasks at once, starts waiters in arrival order and frees a slot on failure', async () => {
    const limiter = createLimiter(2);
    const gates = [deferred(), deferred(), deferred(), deferred()];
    const started: number[] = [];
    const runs = gates.map((gate, index) =>
      limiter.run(async () => {
        started.push(index);
        await gate.promise;
        return index;
      }),
    );
    await settle();
    expect(started).toEqual([0, 1]);
    gates[1].reject(new Error('boom'));
    await expect(runs[1]).rejects.toThrow('boom');
    await settle();
    expect(started).toEqual([0, 1, 2]);
    gates[0].resolve();
    await settle();
    expect(started).toEqual([0, 1, 2, 3]);
    // A task that arrives now waits: both slots are held by 2 and 3.
    let lateStarted = false;
    const late = limiter.run(async () => {
      lateStarted = true;
      return 9;
    });
    await settle();
    expect(lateStarted).toBe(false);
    gates[2].resolve();
    gates[3].resolve();
    await expect(Promise.all([runs[0], runs[2], runs[3], late])).resolves.toEqual([0, 2, 3, 9]);
  });

  it('takes at least one slot', async () => {
    const limiter = createLimiter(0);
    let running = 0;
    let peak = 0;
    await Promise.all(
      [1, 2, 3].map(() =>
        limiter.run(async () => {
          running += 1;
          peak = Math.max(peak, running);
          await settle();
          running -= 1;
        }),
      ),
    );
    expect(peak).toBe(1);
  });
});

describe('clampToRange', () => {
  it.each([
    [50, 50],
    [1, 3],
    [0, 3],
    [-4, 3],
    [120, 96],
    [Infinity, 96],
    [NaN, 3],
    ['50', 3],
    [undefined, 3],
    [null, 3],
  ])('%j within 3..96 is %j', (value, clamped) => {
    expect(clampToRange(value, 3, 96)).toBe(clamped);
  });
});
