import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { elapsedSeconds, useElapsedSeconds } from './useElapsedSeconds';

describe('elapsedSeconds', () => {
  it.each<[number, number]>([
    [0, 1],
    [999, 1],
    [1000, 2],
    [61_500, 62],
    [-5000, 1], // a start in the future (clock moved) still reads 1
  ])('%s ms after the start → %s', (ms, expected) => {
    expect(elapsedSeconds(10_000, 10_000 + ms)).toBe(expected);
  });
});

describe('useElapsedSeconds', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(100_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('counts up every second from the task start, and stops counting without a task', () => {
    const { result, rerender } = renderHook<number | null, { startedAt: number | null }>(({ startedAt }) => useElapsedSeconds(startedAt), {
      initialProps: { startedAt: 97_500 },
    });
    expect(result.current).toBe(3);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(result.current).toBe(4);
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(result.current).toBe(9);

    rerender({ startedAt: null });
    expect(result.current).toBeNull();
    expect(vi.getTimerCount()).toBe(0);

    // A new task starts its own count from its own start.
    rerender({ startedAt: Date.now() });
    expect(result.current).toBe(1);
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(result.current).toBe(3);
  });
});
