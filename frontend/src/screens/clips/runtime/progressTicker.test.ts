import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createWorkspaceTaskRegistry } from '../../../services/workspace-tasks';
import { startProgressTicker } from './progressTicker';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function runningTask() {
  const registry = createWorkspaceTaskRegistry({ dispatch: () => undefined, anyKind: true });
  const handle = registry.start({
    projectId: 'p1',
    sectionId: 'clips',
    actionId: 'group-1',
    label: '生成 GROUP01',
    startMessage: '生成 GROUP01 开始',
  });
  return { registry, handle };
}

describe('progress ticker', () => {
  it('moves one point a second from the task percent, follows the task up, never back, never past 95', () => {
    const { registry, handle } = runningTask();
    handle.progress(40.7, 'submitted');
    const reported: number[] = [];
    startProgressTicker(handle.key, (p) => reported.push(p), registry);
    vi.advanceTimersByTime(3000);
    expect(reported).toEqual([41, 42, 43]);
    handle.progress(90, 'polling');
    vi.advanceTimersByTime(1000);
    handle.progress(20, 'odd report');
    vi.advanceTimersByTime(1000);
    expect(reported.slice(3)).toEqual([91, 92]);
    vi.advanceTimersByTime(10_000);
    expect(Math.max(...reported)).toBe(95);
    expect(reported.every((p, i) => i === 0 || p >= reported[i - 1])).toBe(true);
    handle.progress(98, 'downloading');
    const count = reported.length;
    vi.advanceTimersByTime(3000);
    expect(reported.length).toBe(count);
  });

  it('starts at 1 for a fresh task and stops once the task has ended or is gone', () => {
    const { registry, handle } = runningTask();
    const reported: number[] = [];
    startProgressTicker(handle.key, (p) => reported.push(p), registry);
    vi.advanceTimersByTime(2000);
    expect(reported).toEqual([2, 3]);
    handle.success('done');
    vi.advanceTimersByTime(5000);
    expect(reported).toEqual([2, 3]);
    expect(vi.getTimerCount()).toBe(0);

    startProgressTicker('p1:clips:unknown', (p) => reported.push(p), registry);
    vi.advanceTimersByTime(2000);
    expect(reported).toEqual([2, 3]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('the stop function ends the ticking', () => {
    const { registry, handle } = runningTask();
    const reported: number[] = [];
    const stop = startProgressTicker(handle.key, (p) => reported.push(p), registry);
    vi.advanceTimersByTime(1000);
    stop();
    vi.advanceTimersByTime(5000);
    expect(reported).toEqual([2]);
  });
});
