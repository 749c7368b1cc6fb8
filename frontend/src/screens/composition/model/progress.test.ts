import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { episodeProgressRange, nextProgress, startEpisodeProgress } from './progress';

describe('episode progress', () => {
  it.each([
    [0, 1, { start: 2, cap: 92, finish: 95 }],
    [0, 3, { start: 2, cap: 29, finish: 32 }],
    [1, 3, { start: 32, cap: 60, finish: 63 }],
    [2, 3, { start: 63, cap: 92, finish: 95 }],
    [0, 100, { start: 1, cap: 1, finish: 1 }],
  ])('episode %i of %i → %j', (index, total, range) => {
    expect(episodeProgressRange(index, total)).toEqual(range);
  });

  it('steps by 7, 5, 3 and 1 as the cap nears, never past it', () => {
    expect([nextProgress(0, 40), nextProgress(10, 30), nextProgress(20, 30), nextProgress(25, 30), nextProgress(30, 30)]).toEqual([
      7, 15, 23, 26, 30,
    ]);
    expect(nextProgress(91, 92)).toBe(92);
  });
});

describe('episode progress over time', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('one episode: starts at 2, steps every 1.2 s, stops at the cap', () => {
    const shown: number[] = [];
    startEpisodeProgress(0, 1, (percent) => shown.push(percent));
    expect(shown).toEqual([2]);
    vi.advanceTimersByTime(1199);
    expect(shown).toEqual([2]);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual([2, 9]);
    vi.advanceTimersByTime(1200 * 60);
    expect(shown.at(-1)).toBe(92);
    expect(shown.filter((percent) => percent === 92)).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('second of three: creeps from 32, jumps to its end when done and stops stepping', () => {
    const shown: number[] = [];
    const progress = startEpisodeProgress(1, 3, (percent) => shown.push(percent));
    vi.advanceTimersByTime(1200 * 3);
    expect(shown).toEqual([32, 37, 42, 47]);
    progress.finish();
    vi.advanceTimersByTime(1200 * 5);
    expect(shown).toEqual([32, 37, 42, 47, 63]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stop leaves the percent where it is', () => {
    const shown: number[] = [];
    const progress = startEpisodeProgress(0, 3, (percent) => shown.push(percent));
    vi.advanceTimersByTime(1200);
    progress.stop();
    vi.advanceTimersByTime(1200 * 5);
    expect(shown).toEqual([2, 7]);
  });
});
