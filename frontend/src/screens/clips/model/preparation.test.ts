import { describe, expect, it } from 'vitest';
import {
  affectedGroupText,
  canGenerate,
  canRetry,
  cancelPending,
  doneCount,
  nextPendingIndex,
  preparationPlan,
  preparationStatus,
  resetUnfinished,
  taskFailed,
  taskKindText,
  taskStarted,
  taskSucceeded,
  taskUsageText,
  type PreparationTask,
  type PreparationTaskStatus,
} from './preparation';
import { planned } from './preparationFixture';

// The preparation dialog's task states as pure steps: the transitions, what the buttons allow and
// which footer line shows.

const tasks = (...statuses: PreparationTaskStatus[]): PreparationTask[] =>
  statuses.map((status, index) => ({ ...planned(`t${index}`), status, errorMessage: status === 'error' ? '坏了' : '' }));

const statuses = (list: readonly PreparationTask[]) => list.map((task) => task.status);

describe('task transitions', () => {
  it('a plan starts with every task pending and its errors cleared', () => {
    const plan = preparationPlan({ tasks: [planned('a', { errorMessage: 'old' })], affectedGroups: [] }, [
      { partNum: 1, summary: 's', affectedSceneIds: ['EP01_SC01'] },
    ]);
    expect(plan.tasks).toMatchObject([{ id: 'a', status: 'pending', errorMessage: '' }]);
    expect(plan.groupAdjustments).toHaveLength(1);
  });

  it.each<[string, PreparationTaskStatus[], (list: PreparationTask[]) => PreparationTask[], PreparationTaskStatus[]]>([
    ['start', ['success', 'pending'], (list) => taskStarted(list, 't1'), ['success', 'running']],
    ['success', ['running', 'pending'], (list) => taskSucceeded(list, 't0'), ['success', 'pending']],
    ['failure', ['running', 'pending'], (list) => taskFailed(list, 't0', 'x'), ['error', 'pending']],
    [
      'cancel keeps the running one',
      ['success', 'running', 'pending', 'pending'],
      cancelPending,
      ['success', 'running', 'cancelled', 'cancelled'],
    ],
    [
      'retry resets the unfinished',
      ['success', 'error', 'cancelled', 'pending'],
      resetUnfinished,
      ['success', 'pending', 'pending', 'pending'],
    ],
  ])('%s', (_, before, step, after) => {
    expect(statuses(step(tasks(...before)))).toEqual(after);
  });

  it('a failure keeps its message and a retry clears it', () => {
    const failed = taskFailed(tasks('running'), 't0', '合成失败');
    expect(failed[0]).toMatchObject({ status: 'error', errorMessage: '合成失败' });
    expect(resetUnfinished(failed)[0]).toMatchObject({ status: 'pending', errorMessage: '' });
  });

  it.each<[PreparationTaskStatus[], number]>([
    [['success', 'pending', 'pending'], 1],
    [['success', 'error', 'pending'], 2],
    [['success', 'cancelled'], -1],
    [[], -1],
  ])('the next task of %o is %i', (list, index) => {
    expect(nextPendingIndex(tasks(...list))).toBe(index);
  });
});

describe('buttons', () => {
  it.each<[PreparationTaskStatus[], boolean, boolean, boolean]>([
    // statuses, queue running, generate enabled, retry enabled
    [[], false, true, false],
    [['success', 'success'], false, true, false],
    [['success', 'running'], true, false, false],
    [['success', 'error', 'pending'], false, false, true],
    [['success', 'cancelled'], false, false, true],
    [['error'], true, false, false],
  ])('%o running=%s: generate %s, retry %s', (list, running, generate, retry) => {
    const state = { tasks: tasks(...list), running, cancelRequested: false };
    expect(canGenerate(state.tasks)).toBe(generate);
    expect(canRetry(state)).toBe(retry);
  });

  it('counts the finished tasks', () => {
    expect(doneCount(tasks('success', 'error', 'success', 'pending'))).toBe(2);
  });
});

describe('footer status', () => {
  it.each<[string, PreparationTaskStatus[], boolean, boolean, string, Record<string, number>?]>([
    ['all made', ['success', 'success'], false, false, 'statusReadyTasks'],
    ['adjustments only', [], false, false, 'statusReadyAdjusted'],
    ['cancel waits for the current task', ['success', 'running', 'cancelled'], true, true, 'statusCancelling'],
    ['running the second of three', ['success', 'running', 'pending'], true, false, 'statusRunning', { k: 2, n: 3 }],
    ['a failure', ['success', 'error', 'pending'], false, false, 'statusIncomplete'],
    ['cancelled items', ['success', 'cancelled'], false, false, 'statusIncomplete'],
    ['nothing started yet', ['pending', 'pending'], false, false, 'statusPreparing'],
  ])('%s', (_, list, running, cancelRequested, key, vars) => {
    expect(preparationStatus({ tasks: tasks(...list), running, cancelRequested })).toEqual(vars ? { key, vars } : { key });
  });
});

describe('labels', () => {
  it('kinds, usage and the counts sentence', () => {
    expect(taskKindText({ kind: 'wardrobe' }).key).toBe('kindWardrobe');
    expect(taskKindText({ kind: 'character' }).key).toBe('kindCharacter');
    expect(taskUsageText({ speakingSceneCount: 7, affectedGroupIds: ['a', 'b'] })).toEqual({ key: 'taskUsage', vars: { n: 7, m: 2 } });
    expect(
      affectedGroupText({
        groupId: 'EP01-1',
        label: '第一组',
        originalAudioCount: 4,
        originalImageCount: 9,
        finalAudioCount: 3,
        finalImageCount: 8,
        maxImageCount: 9,
        taskIds: ['t0'],
      }).vars,
    ).toEqual({ a: 4, i: 9, t: 1, fa: 3, fi: 8, max: 9 });
  });
});
