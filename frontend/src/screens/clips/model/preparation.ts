import type { LocalPlanAffectedGroup, LocalReferenceTask } from '../../groups';

// The preparation before a generation run: the automatic group adjustments that were saved, the
// groups that need local reference videos, and the queue of local syntheses the dialog drives.
// Everything here is pure: each step answers the next task list.

export type PreparationTaskStatus = 'pending' | 'running' | 'success' | 'error' | 'cancelled';

/** One local synthesis of the dialog: a planned task with its state. */
export interface PreparationTask extends Omit<LocalReferenceTask, 'status'> {
  status: PreparationTaskStatus;
}

/** One episode whose group boundaries were moved to fit the reference limits. */
export interface PreparationAdjustment {
  partNum: number;
  summary: string;
  affectedSceneIds: string[];
}

/** What the dialog receives: the local synthesis plan and the saved adjustments. */
export interface PreparationPlan {
  tasks: PreparationTask[];
  affectedGroups: LocalPlanAffectedGroup[];
  groupAdjustments: PreparationAdjustment[];
}

/** The queue's own state beside the task list: whether it runs, and whether a cancel waits for the current task. */
export interface PreparationQueueState {
  tasks: PreparationTask[];
  running: boolean;
  cancelRequested: boolean;
}

/** The plan as the dialog starts it: every task pending. */
export function preparationPlan(
  plan: { tasks: readonly LocalReferenceTask[]; affectedGroups: readonly LocalPlanAffectedGroup[] },
  adjustments: readonly PreparationAdjustment[] = [],
): PreparationPlan {
  return {
    tasks: plan.tasks.map((task) => ({ ...task, status: 'pending', errorMessage: '' })),
    affectedGroups: [...plan.affectedGroups],
    groupAdjustments: [...adjustments],
  };
}

const withStatus = (tasks: readonly PreparationTask[], id: string, status: PreparationTaskStatus, errorMessage = '') =>
  tasks.map((task) => (task.id === id ? { ...task, status, errorMessage } : task));

/** The index of the next task to run (the first pending one in list order), -1 when none. */
export const nextPendingIndex = (tasks: readonly PreparationTask[]) => tasks.findIndex((task) => task.status === 'pending');

export const taskStarted = (tasks: readonly PreparationTask[], id: string) => withStatus(tasks, id, 'running');

export const taskSucceeded = (tasks: readonly PreparationTask[], id: string) => withStatus(tasks, id, 'success');

export const taskFailed = (tasks: readonly PreparationTask[], id: string, message: string) => withStatus(tasks, id, 'error', message);

/** Cancel after the current task: every pending task becomes cancelled; the running one stays. */
export const cancelPending = (tasks: readonly PreparationTask[]) =>
  tasks.map((task) => (task.status === 'pending' ? { ...task, status: 'cancelled' as const } : task));

/** Retry: every unfinished task (failed, cancelled or still pending) becomes pending again, its error cleared. */
export const resetUnfinished = (tasks: readonly PreparationTask[]) =>
  tasks.map((task) =>
    task.status === 'error' || task.status === 'cancelled' || task.status === 'pending'
      ? { ...task, status: 'pending' as const, errorMessage: '' }
      : task,
  );

export const doneCount = (tasks: readonly PreparationTask[]) => tasks.filter((task) => task.status === 'success').length;

/** "生成视频" is offered only when every task succeeded, or there were none. */
export const canGenerate = (tasks: readonly PreparationTask[]) => tasks.every((task) => task.status === 'success');

/** Whether "重试未完成项" has anything to do: the queue stands and some task failed or was cancelled. */
export const canRetry = (state: PreparationQueueState) =>
  !state.running && state.tasks.some((task) => task.status === 'error' || task.status === 'cancelled');

/** A text of the `clips.preparation` table: its key and placeholders. */
export interface PreparationText {
  key: string;
  vars?: Record<string, string | number>;
}

/** The footer's status line, in the order the dialog weighs them. */
export function preparationStatus(state: PreparationQueueState): PreparationText {
  const { tasks } = state;
  if (canGenerate(tasks)) return { key: tasks.length > 0 ? 'statusReadyTasks' : 'statusReadyAdjusted' };
  if (state.running && state.cancelRequested) return { key: 'statusCancelling' };
  const current = tasks.findIndex((task) => task.status === 'running');
  if (state.running && current >= 0) return { key: 'statusRunning', vars: { k: current + 1, n: tasks.length } };
  if (tasks.some((task) => task.status === 'error' || task.status === 'cancelled')) return { key: 'statusIncomplete' };
  return { key: 'statusPreparing' };
}

const STATE_KEYS: Record<PreparationTaskStatus, string> = {
  success: 'stateSuccess',
  error: 'stateError',
  running: 'stateRunning',
  cancelled: 'stateCancelled',
  pending: 'statePending',
};

/** A task's state label. */
export const taskStateText = (status: PreparationTaskStatus): PreparationText => ({ key: STATE_KEYS[status] });

/** A task's kind label: a wardrobe character or a base character. */
export const taskKindText = (task: Pick<PreparationTask, 'kind'>): PreparationText => ({
  key: task.kind === 'wardrobe' ? 'kindWardrobe' : 'kindCharacter',
});

/** A task's usage line: its speaking shots in the series and the groups it serves. */
export const taskUsageText = (task: Pick<PreparationTask, 'speakingSceneCount' | 'affectedGroupIds'>): PreparationText => ({
  key: 'taskUsage',
  vars: { n: task.speakingSceneCount, m: task.affectedGroupIds.length },
});

/** An affected group's counts sentence: before and after, with the synthesis tasks it needs. */
export const affectedGroupText = (group: LocalPlanAffectedGroup): PreparationText => ({
  key: 'affectedCounts',
  vars: {
    a: group.originalAudioCount,
    i: group.originalImageCount,
    t: group.taskIds.length,
    fa: group.finalAudioCount,
    fi: group.finalImageCount,
    max: group.maxImageCount,
  },
});
