import { describe, expect, it } from 'vitest';
import { createQuietReloader } from './quietReload';

/** A reload whose runs end when the test says so. */
function controlledReload() {
  const runs: { resolve: () => void; reject: (e: Error) => void }[] = [];
  const reload = () =>
    new Promise<void>((resolve, reject) => {
      runs.push({ resolve, reject });
    });
  return { runs, reload };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('quiet reload', () => {
  it('requests made while one runs share one follow-up, run after it', async () => {
    const { runs, reload } = controlledReload();
    const reloader = createQuietReloader(reload);
    const first = reloader.request();
    const a = reloader.request();
    const b = reloader.request();
    const c = reloader.request();
    expect(a).toBe(b);
    expect(b).toBe(c);
    expect(runs).toHaveLength(1);
    expect(reloader.running).toBe(true);

    runs[0].resolve();
    await first;
    await flush();
    expect(runs).toHaveLength(2);
    // A request while the follow-up runs waits for a new one.
    const d = reloader.request();
    expect(d).not.toBe(a);
    runs[1].resolve();
    await a;
    await flush();
    expect(runs).toHaveLength(3);
    runs[2].resolve();
    await d;
    expect(reloader.running).toBe(false);
    // Idle again: the next request starts at once.
    void reloader.request();
    expect(runs).toHaveLength(4);
  });

  it('a failed run rejects its own callers, and the follow-up still runs', async () => {
    const { runs, reload } = controlledReload();
    const reloader = createQuietReloader(reload);
    const first = reloader.request();
    const follow = reloader.request();
    runs[0].reject(new Error('读取失败'));
    await expect(first).rejects.toThrow('读取失败');
    await flush();
    expect(runs).toHaveLength(2);
    runs[1].resolve();
    await expect(follow).resolves.toBeUndefined();
  });

  it('puts the scroll position back after each reload, also a failed one', async () => {
    let top = 480;
    const restored: number[] = [];
    const { runs, reload } = controlledReload();
    const reloader = createQuietReloader(reload, () => ({ read: () => top, restore: (value) => restored.push(value) }));
    const first = reloader.request();
    top = 0; // the list re-rendered and jumped to the top
    runs[0].reject(new Error('x'));
    await first.catch(() => undefined);
    expect(restored).toEqual([480]);
    top = 120;
    const second = reloader.request();
    runs[1].resolve();
    await second;
    expect(restored).toEqual([480, 120]);
  });
});
