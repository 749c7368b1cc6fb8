import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../shell/testing';
import { listActiveRemoteTasks, registerActiveRemoteTask, removeActiveRemoteTask } from '../cloud-tasks';
import { createFakeTaskApi, type FakeTaskApi } from '../cloud-tasks/testing/fakeTaskApi';
import { checkUpdateSafety } from './updateSafety';

// The safety check reads statuses through a real task client of the session, against a fake of
// the cloud's task API in place of the page's fetch.
let api: FakeTaskApi;
beforeEach(() => {
  api = createFakeTaskApi();
  installFakeShell()
    .answer('app_log', true)
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null })
    .answer('quorvel_get_base_url', api.baseUrl);
  vi.stubGlobal('fetch', api.fetch);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  for (const task of listActiveRemoteTasks()) removeActiveRemoteTask(task.taskNo);
});

const register = (...taskNos: string[]) =>
  taskNos.forEach((taskNo, index) =>
    registerActiveRemoteTask({ taskNo, projectCode: 'P1', taskCode: 'video', submittedAt: 1_000 + index }),
  );

const status = (taskNo: string, value: string) =>
  api.route('GET', `/member/task/status/${taskNo}`, { body: { code: 200, data: { taskNo, status: value } } });

const registered = () => listActiveRemoteTasks().map((task) => task.taskNo);

describe('checkUpdateSafety', () => {
  it('allows at once with no registered task, asking nothing', async () => {
    expect(await checkUpdateSafety()).toEqual({ canUpdate: true, blockReason: null, activeTasks: [] });
    expect(api.requests).toEqual([]);
  });

  it.each([
    {
      name: 'finished tasks leave the registry; one still running blocks',
      statuses: { T1: ' SUCCESS ', T2: 'running', T3: 'timed_out' },
      expected: { canUpdate: false, blockReason: 'active-remote-task', active: ['T2'] },
    },
    {
      name: 'every task ended, whichever way: allows',
      statuses: { T1: 'canceled', T2: 'Failed', T3: 'done' },
      expected: { canUpdate: true, blockReason: null, active: [] },
    },
    {
      name: 'an empty status still counts as running',
      statuses: { T1: '', T2: 'done', T3: 'done' },
      expected: { canUpdate: false, blockReason: 'active-remote-task', active: ['T1'] },
    },
  ])('$name', async ({ statuses, expected }) => {
    register('T1', 'T2', 'T3');
    for (const [taskNo, value] of Object.entries(statuses)) status(taskNo, value);
    const result = await checkUpdateSafety();
    expect(result).toMatchObject({ canUpdate: expected.canUpdate, blockReason: expected.blockReason });
    expect(result.activeTasks.map((task) => task.taskNo)).toEqual(expected.active);
    expect(registered()).toEqual(expected.active);
    // All queries went out together, with the session's token.
    expect(api.requestsTo(/^\/member\/task\/status\//)).toHaveLength(3);
    expect(api.requests[0].headers.get('authorization')).toBe('Bearer tok');
  });

  it('counts a task the cloud no longer knows (404) as finished', async () => {
    register('GONE', 'T2');
    status('T2', 'completed');
    // The fake API answers 404 for any task it has no route for.
    expect(await checkUpdateSafety()).toEqual({ canUpdate: true, blockReason: null, activeTasks: [] });
    expect(registered()).toEqual([]);
  });

  it('blocks with "status-check-failed" when a query times out or fails, keeping the entry', async () => {
    vi.useFakeTimers();
    register('SLOW', 'T2');
    api.route('GET', '/member/task/status/SLOW', () => new Promise(() => undefined));
    status('T2', 'running');
    const pending = checkUpdateSafety();
    await vi.advanceTimersByTimeAsync(14_999);
    let settled = false;
    void pending.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const result = await pending;
    expect(result).toMatchObject({ canUpdate: false, blockReason: 'status-check-failed' });
    expect(result.activeTasks.map((task) => task.taskNo)).toEqual(['SLOW', 'T2']);
    expect(registered()).toEqual(['SLOW', 'T2']);

    // A server error is a failed query too; a 404 is not.
    vi.useRealTimers();
    api.route('GET', '/member/task/status/SLOW', { status: 500, body: { code: 500, msg: 'down' } });
    status('T2', 'done');
    expect(await checkUpdateSafety()).toMatchObject({
      canUpdate: false,
      blockReason: 'status-check-failed',
      activeTasks: [{ taskNo: 'SLOW' }],
    });
  });
});
