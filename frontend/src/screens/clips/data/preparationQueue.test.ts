import { afterEach, describe, expect, it, vi } from 'vitest';
import { ARTIFACT_UPDATED_EVENT } from '../../workspace';
import type { PreparationTask, PreparationTaskStatus } from '../model/preparation';
import { planned } from '../model/preparationFixture';
import { createPreparationQueue, type Synthesise } from './preparationQueue';

// The local synthesis queue with a synthesiser the test controls: order, skipping made tasks,
// stopping on a failure, cancelling after the current task, retrying, and what it announces.

const task = (id: string, status: PreparationTaskStatus = 'pending'): PreparationTask => ({ ...planned(id), status });

/** A synthesiser whose calls wait until the test settles them. */
function gated() {
  const calls: { id: string; resolve(): void; reject(error: unknown): void }[] = [];
  const synthesise: Synthesise = (t) =>
    new Promise<void>((resolve, reject) => {
      calls.push({ id: t.id, resolve, reject });
    });
  return { calls, synthesise };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function listenAnnouncements() {
  const seen: unknown[] = [];
  const listener = (event: Event) => seen.push((event as CustomEvent).detail);
  window.addEventListener(ARTIFACT_UPDATED_EVENT, listener);
  return { seen, stop: () => window.removeEventListener(ARTIFACT_UPDATED_EVENT, listener) };
}

let stopListening: (() => void) | null = null;
afterEach(() => stopListening?.());

describe('local synthesis queue', () => {
  it('runs pending tasks in list order, skips made ones, announces each and refreshes the index once', async () => {
    const { seen, stop } = listenAnnouncements();
    stopListening = stop;
    const order: string[] = [];
    const refreshIndex = vi.fn();
    const queue = createPreparationQueue({
      projectId: 'p1',
      tasks: [task('a'), task('b', 'success'), task('c')],
      synthesise: async (t) => {
        order.push(t.id);
        expect(
          queue
            .state()
            .tasks.filter((x) => x.status === 'running')
            .map((x) => x.id),
        ).toEqual([t.id]);
      },
      refreshIndex,
    });
    await queue.run();
    expect(order).toEqual(['a', 'c']);
    expect(queue.state()).toMatchObject({ running: false, cancelRequested: false });
    expect(queue.state().tasks.map((t) => t.status)).toEqual(['success', 'success', 'success']);
    expect(refreshIndex).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([
      {
        projectId: 'p1',
        artifact: 'video-groups',
        changedFiles: ['assets/characters/videos/a.mp4', 'assets/characters/videos/thumbnails/a.jpg'],
      },
      {
        projectId: 'p1',
        artifact: 'video-groups',
        changedFiles: ['assets/characters/videos/c.mp4', 'assets/characters/videos/thumbnails/c.jpg'],
      },
    ]);
  });

  it('stops at a failure; a retry runs the unfinished tasks and then refreshes the index', async () => {
    const refreshIndex = vi.fn();
    const order: string[] = [];
    let failB = true;
    const queue = createPreparationQueue({
      projectId: 'p1',
      tasks: [task('a'), task('b'), task('c')],
      synthesise: async (t) => {
        order.push(t.id);
        if (t.id === 'b' && failB) throw new Error('图片不存在');
      },
      refreshIndex,
    });
    await queue.run();
    expect(queue.state().tasks.map((t) => [t.status, t.errorMessage])).toEqual([
      ['success', ''],
      ['error', '图片不存在'],
      ['pending', ''],
    ]);
    expect(refreshIndex).not.toHaveBeenCalled();
    failB = false;
    await queue.retry();
    expect(order).toEqual(['a', 'b', 'b', 'c']);
    expect(queue.state().tasks.map((t) => t.status)).toEqual(['success', 'success', 'success']);
    expect(refreshIndex).toHaveBeenCalledTimes(1);
  });

  it('cancel after current lets the running task finish and starts no other', async () => {
    const { calls, synthesise } = gated();
    const refreshIndex = vi.fn();
    const states: string[] = [];
    const queue = createPreparationQueue({
      projectId: 'p1',
      tasks: [task('a'), task('b'), task('c')],
      synthesise,
      refreshIndex,
      onChange: (state) => states.push(`${state.running ? 'run' : 'idle'}${state.cancelRequested ? '+cancel' : ''}`),
    });
    const done = queue.run();
    await flush();
    queue.cancelAfterCurrent();
    expect(queue.state()).toMatchObject({ running: true, cancelRequested: true });
    expect(queue.state().tasks.map((t) => t.status)).toEqual(['running', 'cancelled', 'cancelled']);
    calls[0].resolve();
    await done;
    expect(calls.map((c) => c.id)).toEqual(['a']);
    expect(queue.state().tasks.map((t) => t.status)).toEqual(['success', 'cancelled', 'cancelled']);
    expect(queue.state()).toMatchObject({ running: false, cancelRequested: false });
    expect(states.at(-1)).toBe('idle');
    expect(refreshIndex).not.toHaveBeenCalled();

    const retried = queue.retry();
    await flush();
    calls[1].resolve();
    await flush();
    calls[2].resolve();
    await retried;
    expect(calls.map((c) => c.id)).toEqual(['a', 'b', 'c']);
    expect(refreshIndex).toHaveBeenCalledTimes(1);
  });

  it('a second run while running shares the first; one task at a time', async () => {
    const { calls, synthesise } = gated();
    const queue = createPreparationQueue({ projectId: 'p1', tasks: [task('a'), task('b')], synthesise, refreshIndex: () => undefined });
    const first = queue.run();
    expect(queue.run()).toBe(first);
    expect(queue.retry()).toBe(first);
    await flush();
    expect(calls).toHaveLength(1);
    calls[0].resolve();
    await flush();
    expect(calls).toHaveLength(2);
    calls[1].resolve();
    await first;
  });

  it('an index refresh that fails leaves the tasks made', async () => {
    const queue = createPreparationQueue({
      projectId: 'p1',
      tasks: [task('a')],
      synthesise: async () => undefined,
      refreshIndex: () => Promise.reject(new Error('列目录失败')),
    });
    await queue.run();
    expect(queue.state().tasks[0].status).toBe('success');
  });

  it('the default synthesis fails without a project folder', async () => {
    const queue = createPreparationQueue({ projectId: 'p1', tasks: [task('a')], refreshIndex: () => undefined });
    await queue.run();
    expect(queue.state().tasks[0]).toMatchObject({ status: 'error', errorMessage: '项目目录不存在，无法合成参考视频' });
  });
});
