import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  activeTasksOf,
  clearSnapshot,
  getSnapshot,
  hasSerialWork,
  markStopRequested,
  mergeActiveTasks,
  runSerial,
  subscribeSnapshot,
  updateSnapshot,
  type ClipRuntimeSnapshot,
} from './snapshots';

const KEY = 'p1:storyboard-group-videos';
const task = (groupId: string, type: string, startedAt: number) => ({ groupId, type, startedAt });

afterEach(() => {
  clearSnapshot(KEY);
  clearSnapshot('p2:storyboard-group-videos');
});

describe('runtime snapshots', () => {
  it('overlays defaults, the old snapshot and the patch, stamped with the time of the change', () => {
    updateSnapshot(KEY, { isGenerating: true, pendingGroupCount: 3 }, 1000);
    const next = updateSnapshot(KEY, (current) => ({ pendingGroupCount: current.pendingGroupCount - 1 }), 2000);
    expect(next).toEqual<ClipRuntimeSnapshot>({
      isGenerating: true,
      stopRequested: false,
      stopPendingRequested: false,
      pendingGroupCount: 2,
      activeGroupTask: null,
      activeGroupTasks: [],
      updatedAt: 2000,
    });
  });

  it('a stop clears the run and keeps the time of the last change', () => {
    updateSnapshot(KEY, { isGenerating: true, pendingGroupCount: 2, activeGroupTasks: [task('g1', 'generate', 5)] }, 1500);
    const stopped = markStopRequested(KEY, 9000);
    expect(stopped).toMatchObject({
      isGenerating: false,
      stopRequested: true,
      stopPendingRequested: true,
      pendingGroupCount: 0,
      activeGroupTask: null,
      activeGroupTasks: [],
      updatedAt: 1500,
    });
    expect(getSnapshot(KEY)?.updatedAt).toBe(1500);
  });

  it('hands out copies: changing one changes nothing stored', () => {
    updateSnapshot(KEY, { activeGroupTasks: [task('g1', 'generate', 5)] });
    const copy = getSnapshot(KEY)!;
    copy.activeGroupTasks[0].groupId = 'changed';
    copy.activeGroupTasks.push(task('g2', 'generate', 6));
    copy.isGenerating = true;
    expect(getSnapshot(KEY)).toMatchObject({ isGenerating: false, activeGroupTasks: [task('g1', 'generate', 5)] });
    expect(getSnapshot('nobody:here')).toBeNull();
  });

  it('a subscriber hears its own key only, null once cleared, nothing after unsubscribing', () => {
    const heard: (ClipRuntimeSnapshot | null)[] = [];
    const unsubscribe = subscribeSnapshot(KEY, (snapshot) => heard.push(snapshot));
    updateSnapshot('p2:storyboard-group-videos', { isGenerating: true });
    updateSnapshot(KEY, { pendingGroupCount: 4 });
    clearSnapshot(KEY);
    unsubscribe();
    updateSnapshot(KEY, { pendingGroupCount: 1 });
    expect(heard.map((snapshot) => snapshot?.pendingGroupCount ?? null)).toEqual([4, null]);
  });
});

describe('active tasks', () => {
  it.each([
    ['the list when it has tasks', { activeGroupTasks: [task('a', 't', 1)], activeGroupTask: task('b', 't', 2) }, ['a']],
    ['the older single task otherwise', { activeGroupTasks: [], activeGroupTask: task('b', 't', 2) }, ['b']],
    ['nothing without either', { activeGroupTasks: [], activeGroupTask: null }, []],
  ])('%s', (_, snapshot, groups) => {
    expect(activeTasksOf(snapshot).map((t) => t.groupId)).toEqual(groups);
  });

  it('merging keeps the last task per type and group, ordered by start', () => {
    const merged = mergeActiveTasks([
      task('g1', 'generate', 30),
      task('g2', 'generate', 10),
      task('g1', 'smart-erase', 5),
      task('g1', 'generate', 20),
    ]);
    expect(merged).toEqual([task('g1', 'smart-erase', 5), task('g2', 'generate', 10), task('g1', 'generate', 20)]);
  });
});

describe('serial work', () => {
  it('runs work of one key one after another, past failures, and forgets the idle key', async () => {
    const order: string[] = [];
    let release!: () => void;
    const first = runSerial('p1', 'EP01', async () => {
      order.push('first start');
      await new Promise<void>((resolve) => (release = resolve));
      order.push('first end');
      throw new Error('boom');
    });
    const second = runSerial('p1', 'EP01', () => {
      order.push('second');
      return 2;
    });
    const other = runSerial('p1', 'EP02', () => order.push('other'));
    await other;
    await vi.waitFor(() => expect(order).toContain('first start'));
    expect(order).not.toContain('second');
    release();
    await expect(first).rejects.toThrow('boom');
    await expect(second).resolves.toBe(2);
    expect(order).toEqual(['first start', 'other', 'first end', 'second']);
    await vi.waitFor(() => expect(hasSerialWork('p1', 'EP01')).toBe(false));
    expect(hasSerialWork('p1', 'EP02')).toBe(false);
  });
});
