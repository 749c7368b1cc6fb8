import { afterEach, describe, expect, it } from 'vitest';
import {
  cardTime,
  collapsedErrorText,
  isStaleRunning,
  parseTaskTime,
  sortNewestFirst,
  taskBadgeOf,
  taskStamp,
  IMAGE_STALE_MS,
  VIDEO_STALE_MS,
} from './taskTime';
import {
  isTaskRunningHere,
  registerRunningTask,
  resetRunningTasks,
  runningTaskCount,
  TaskSlots,
  unregisterRunningTask,
} from './runningTasks';

const local = (...parts: [number, number, number, number, number, number, number?]) =>
  new Date(parts[0], parts[1] - 1, parts[2], parts[3], parts[4], parts[5], parts[6] ?? 0).getTime();

describe('task times', () => {
  it.each([
    ['20261217_143005_123', local(2026, 12, 17, 14, 30, 5, 123)],
    ['task_20261217_143005_123', local(2026, 12, 17, 14, 30, 5, 123)],
    ['task_20261217_143005_123.json', local(2026, 12, 17, 14, 30, 5, 123)],
    ['20261217_143005', local(2026, 12, 17, 14, 30, 5)],
    ['20261217_143005_123_007', local(2026, 12, 17, 14, 30, 5, 123)],
    ['20261217143005', local(2026, 12, 17, 14, 30, 5)],
    ['1781706605', 1781706605000],
    ['1781706605123', 1781706605123],
    ['2026-12-17T14:30:05Z', Date.UTC(2026, 11, 17, 14, 30, 5)],
    ['20260231_120000', null],
    ['12345', null],
    ['not a time', null],
    ['', null],
  ])('%s', (text, expected) => expect(parseTaskTime(text)).toBe(expected));

  it('sorts newest first, unknown times last, ties by the text descending', () => {
    const tasks = [
      { taskId: 'task_a', createdAt: '20261217_100000_000' },
      { taskId: 'task_b', createdAt: 'garbage-1' },
      { taskId: 'task_c', createdAt: '20261217_120000_000' },
      { taskId: 'task_d', createdAt: 'garbage-2' },
      { taskId: 'task_20261217_110000_000', createdAt: '' },
    ];
    expect(sortNewestFirst(tasks).map((t) => t.taskId)).toEqual(['task_c', 'task_20261217_110000_000', 'task_a', 'task_d', 'task_b']);
  });

  it('writes stamps and card times in local time', () => {
    const now = new Date(2026, 0, 2, 3, 4, 5, 6);
    expect(taskStamp(now)).toBe('20260102_030405_006');
    expect(cardTime({ taskId: `task_${taskStamp(now)}`, createdAt: '' })).toBe('03:04:05');
    expect(cardTime({ taskId: 'task_x', createdAt: '' })).toBe('');
  });

  it('finds stale running records by their age', () => {
    const now = local(2026, 12, 17, 12, 0, 0);
    const at = (minutesAgo: number, status = 'running') => ({
      taskId: 't',
      createdAt: taskStamp(new Date(now - minutesAgo * 60_000)),
      status,
    });
    expect(isStaleRunning(at(14), now, IMAGE_STALE_MS)).toBe(false);
    expect(isStaleRunning(at(16), now, IMAGE_STALE_MS)).toBe(true);
    expect(isStaleRunning(at(44), now, VIDEO_STALE_MS)).toBe(false);
    expect(isStaleRunning(at(46), now, VIDEO_STALE_MS)).toBe(true);
    expect(isStaleRunning({ taskId: 't', createdAt: '?', status: 'Processing' }, now, IMAGE_STALE_MS)).toBe(true);
    expect(isStaleRunning(at(60, 'success'), now, IMAGE_STALE_MS)).toBe(false);
  });

  it.each([
    ['success', 'success'],
    ['FAILED', 'failed'],
    ['canceled', 'cancelled'],
    ['Running', 'running'],
    ['processing', 'running'],
    ['pending', 'pending'],
    ['queued', 'pending'],
    ['', 'pending'],
  ])('a task %j wears the badge %s', (status, badge) => expect(taskBadgeOf(status)).toBe(badge));

  it('collapses blanks of the first error text', () => {
    expect(collapsedErrorText('', '  a \n\n b  ', 'c')).toBe('a b');
    expect(collapsedErrorText(undefined, null)).toBe('');
  });
});

describe('running tasks', () => {
  afterEach(() => resetRunningTasks());

  it('keeps ids per project and section', () => {
    registerRunningTask('p', 's', 't1');
    registerRunningTask('p', 's', 't2');
    registerRunningTask('p', 'other', 't1');
    unregisterRunningTask('p', 's', 't1');
    expect(runningTaskCount('p', 's')).toBe(1);
    expect(isTaskRunningHere('p', 's', 't2')).toBe(true);
    expect(isTaskRunningHere('p', 's', 't1')).toBe(false);
    expect(runningTaskCount('p', 'other')).toBe(1);
  });

  it('counts slots from the larger start and refuses the eleventh', () => {
    const slots = new TaskSlots();
    slots.reset(3, 7);
    expect(slots.count).toBe(7);
    for (let i = 0; i < 3; i += 1) expect(slots.tryReserve()).toBe(true);
    expect(slots.tryReserve()).toBe(false);
    slots.release();
    expect(slots.tryReserve()).toBe(true);
  });
});
