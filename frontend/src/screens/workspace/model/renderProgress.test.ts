import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderProgressEstimate, shownRenderProgress, useRenderProgress } from './renderProgress';

const MINUTE = 60_000;

describe('render progress estimate', () => {
  it.each([
    ['at the start', 0, 5, 2],
    ['half-way through a 5 s clip (2.5 min)', 2.5 * MINUTE, 5, 48.5],
    ['a 10 s clip after one minute', MINUTE, 10, 11.3],
    ['at the full span', 5 * MINUTE, 5, 95],
    ['long after it', 60 * MINUTE, 5, 95],
    ['a clock that went back', -MINUTE, 5, 2],
    ['an unusable duration counts as 1 s', 0.5 * MINUTE, 0, 48.5],
    ['a duration that is not a number', 0.5 * MINUTE, Number.NaN, 48.5],
  ])('%s', (_name, elapsed, duration, percent) => {
    expect(renderProgressEstimate(elapsed, duration)).toBeCloseTo(percent, 6);
  });

  it.each([
    ['the estimate when it is ahead', 40, 10, 40],
    ['the service’s figure when it is ahead', 40, 70, 70],
    ['never above 95, whatever the service says', 40, 100, 95],
    ['the estimate without a figure', 30, null, 30],
    ['the estimate when the figure is unreadable', 30, Number.NaN, 30],
  ])('shows %s', (_name, estimate, remote, shown) => {
    expect(shownRenderProgress(estimate, remote)).toBe(shown);
  });
});

describe('useRenderProgress', () => {
  afterEach(() => vi.useRealTimers());

  it('advances every second while a render runs and shows nothing otherwise', () => {
    vi.useFakeTimers();
    let clock = 1_000_000;
    const now = () => clock;
    type Props = { started: number | null; remote?: number };
    const { result, rerender } = renderHook<number | null, Props>(
      (props) => useRenderProgress({ startedAtMs: props.started, durationSeconds: 1, remotePercent: props.remote, now }),
      { initialProps: { started: clock } },
    );
    expect(result.current).toBeCloseTo(2);
    clock += 30_000;
    act(() => void vi.advanceTimersByTime(999));
    expect(result.current).toBeCloseTo(2); // not yet recomputed
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBeCloseTo(48.5);
    rerender({ started: 1_000_000, remote: 80 });
    expect(result.current).toBe(80);
    rerender({ started: null });
    expect(result.current).toBeNull();
  });

  it('never recomputes more often than every 250 ms', () => {
    vi.useFakeTimers();
    let reads = 0;
    const now = () => {
      reads += 1;
      return 0;
    };
    renderHook(() => useRenderProgress({ startedAtMs: 0, durationSeconds: 5, tickMs: 10, now }));
    const before = reads;
    act(() => void vi.advanceTimersByTime(1_000));
    expect(reads - before).toBe(4);
  });
});
