import { errorText } from '../../lib/errorText';
import { thrownText } from '../../lib/thrownText';
import { dispatchWorkspaceStatus, type WorkspaceStatusDetail, type WorkspaceStatusInput } from './events';

// The long jobs of one workspace window (identify characters, group shots, generate clips …),
// each with its progress and log. Every change replaces the registry's map and the changed task
// with new frozen objects, so a subscriber can compare snapshots by identity; changes that the
// user should see are also reported as status events for the status bar.

/** "warning": the job ended and did its work, but less than asked (it says what). */
export type WorkspaceTaskStatus = 'running' | 'cancelling' | 'success' | 'warning' | 'cancelled' | 'error';
export type WorkspaceTaskLogLevel = 'info' | 'warning' | 'success' | 'error';

export interface WorkspaceTaskLog {
  /** Milliseconds since 1970. */
  time: number;
  level: WorkspaceTaskLogLevel;
  message: string;
  detail?: string;
}

export interface WorkspaceTaskProgress {
  percent: number;
  completed: number;
  total: 100;
}

export interface WorkspaceTaskStart {
  projectId: string;
  /** The workspace module the job belongs to. */
  sectionId: string;
  /** The button or job within the module. */
  actionId: string;
  /** The job's name as the user sees it. */
  label: string;
  /**
   * First log line and the status line's first text: each job says in its own words that it
   * started (a Chinese text is shown through the workspace's English list in an English interface).
   */
  startMessage: string;
  backendTaskNoCreatedMessage?: string;
  backendTaskNoUpdatedMessage?: string;
}

export interface WorkspaceTask extends WorkspaceTaskStart {
  /** projectId:sectionId:actionId */
  key: string;
  status: WorkspaceTaskStatus;
  progress: WorkspaceTaskProgress;
  logs: readonly WorkspaceTaskLog[];
  cancelRequested: boolean;
  /** The cloud task the job currently waits for. */
  backendTaskNo?: string;
  errorMessage?: string;
  startedAt: number;
  updatedAt: number;
}

// What a job holds while it runs. A handle whose job was replaced by a later start under the
// same key changes nothing any more.
export interface WorkspaceTaskHandle {
  readonly key: string;
  isCancelRequested(): boolean;
  setBackendTaskNo(taskNo: unknown): void;
  progress(percent: number, message: string, detail?: string): void;
  success(message: string, detail?: string): void;
  /** Ends the job as done, but with less than asked: the status line shows a warning, never a success. */
  warning(message: string, detail?: string): void;
  cancelled(message: string, detail?: string): void;
  error(message: string, error?: unknown): void;
}

export const DEFAULT_CANCEL_MESSAGE = '已请求停止本地任务';
export const DEFAULT_PROJECT_CANCEL_MESSAGE = '已停止本地任务';
const TASK_NO_CREATED = '后端任务已创建';
const TASK_NO_UPDATED = '后端任务编号已更新';

export const workspaceTaskKey = (projectId: string, sectionId: string, actionId: string) => `${projectId}:${sectionId}:${actionId}`;

export const isWorkspaceTaskActive = (task: WorkspaceTask | undefined): boolean =>
  task?.status === 'running' || task?.status === 'cancelling';

const clampPercent = (percent: number, previous: number) => (Number.isFinite(percent) ? Math.min(99, Math.max(0, percent)) : previous);

function statusState(status: WorkspaceTaskStatus): WorkspaceStatusDetail['state'] {
  if (status === 'running' || status === 'cancelling') return 'running';
  if (status === 'success' || status === 'warning' || status === 'error') return status;
  return 'idle';
}

export function workspaceStatusOf(task: WorkspaceTask, message: string): WorkspaceStatusInput {
  return {
    projectId: task.projectId,
    sectionId: task.sectionId,
    taskKey: task.key,
    state: statusState(task.status),
    source: task.label,
    message,
    detail: task.logs[task.logs.length - 1]?.detail ?? '',
    progress: { completed: task.progress.completed, total: 100 },
  };
}

export interface WorkspaceTaskRegistryOptions {
  now?: () => number;
  /** Where status events go; the window's status event unless given. */
  dispatch?: (status: WorkspaceStatusInput) => unknown;
  /** Takes job kinds that the held-to check refuses: for tests of the registry itself. */
  anyKind?: boolean;
}

// The test set-up holds every registry's job kinds to the run catalogue, so a job of a kind the
// catalogue does not hold cannot start under test and a new run without its row in the
// damaged-input table fails the tests that run it. The program itself checks nothing.
let knownJobKind: ((actionId: string) => boolean) | null = null;

/** Holds the job kinds that may start to `known` (null: any kind). */
export function holdJobKindsTo(known: ((actionId: string) => boolean) | null): void {
  knownJobKind = known;
}

export type WorkspaceTaskRegistry = ReturnType<typeof createWorkspaceTaskRegistry>;

export function createWorkspaceTaskRegistry(options: WorkspaceTaskRegistryOptions = {}) {
  const now = options.now ?? Date.now;
  const dispatch = options.dispatch ?? dispatchWorkspaceStatus;
  let tasks: ReadonlyMap<string, WorkspaceTask> = new Map();
  let list: readonly WorkspaceTask[] | null = null;
  // Which start of a key is the current one, so stale handles can be told apart.
  const runs = new Map<string, number>();
  let nextRun = 1;
  const listeners = new Set<() => void>();

  function commit(task: WorkspaceTask): WorkspaceTask {
    const frozen = Object.freeze({ ...task, logs: Object.freeze(task.logs.map((entry) => Object.freeze(entry))) });
    const next = new Map(tasks);
    next.set(frozen.key, frozen);
    tasks = next;
    list = null;
    for (const listener of [...listeners]) listener();
    return frozen;
  }

  function withLog(task: WorkspaceTask, level: WorkspaceTaskLogLevel, message: string, detail?: string): WorkspaceTask['logs'] {
    const entry: WorkspaceTaskLog = { time: now(), level, message };
    if (detail !== undefined) entry.detail = detail;
    return [...task.logs, entry];
  }

  // Applies a change to the task of a handle's own run; reports it when a message is given.
  function change(key: string, run: number, update: (task: WorkspaceTask) => Partial<WorkspaceTask>, event?: string) {
    const task = tasks.get(key);
    if (!task || runs.get(key) !== run) return;
    const next = commit({ ...task, ...update(task), updatedAt: now() });
    if (event !== undefined) dispatch(workspaceStatusOf(next, event));
  }

  function handleFor(key: string, run: number): WorkspaceTaskHandle {
    return {
      key,
      isCancelRequested: () => (runs.get(key) === run ? (tasks.get(key)?.cancelRequested ?? false) : true),
      setBackendTaskNo(taskNo) {
        const number = typeof taskNo === 'string' ? taskNo.trim() : typeof taskNo === 'number' ? String(taskNo) : '';
        const task = tasks.get(key);
        if (!number || !task || runs.get(key) !== run || task.backendTaskNo === number) return;
        const update = task.backendTaskNo
          ? {
              backendTaskNo: number,
              logs: withLog(
                task,
                'warning',
                task.backendTaskNoUpdatedMessage ?? TASK_NO_UPDATED,
                `TaskNo: ${task.backendTaskNo} -> ${number}`,
              ),
            }
          : {
              backendTaskNo: number,
              logs: withLog(task, 'info', task.backendTaskNoCreatedMessage ?? TASK_NO_CREATED, `TaskNo: ${number}`),
            };
        change(key, run, () => update);
      },
      progress(percent, message, detail) {
        change(
          key,
          run,
          (task) => {
            const clamped = clampPercent(percent, task.progress.percent);
            return {
              status: task.cancelRequested ? 'cancelling' : 'running',
              progress: { percent: clamped, completed: Math.round(clamped), total: 100 },
              logs: withLog(task, 'info', message, detail),
            };
          },
          message,
        );
      },
      success(message, detail) {
        change(
          key,
          run,
          (task) => ({
            status: 'success',
            progress: { percent: 100, completed: 100, total: 100 },
            logs: withLog(task, 'success', message, detail),
          }),
          message,
        );
      },
      warning(message, detail) {
        change(
          key,
          run,
          (task) => ({
            status: 'warning',
            progress: { percent: 100, completed: 100, total: 100 },
            logs: withLog(task, 'warning', message, detail),
          }),
          message,
        );
      },
      cancelled(message, detail) {
        change(key, run, (task) => ({ status: 'cancelled', cancelRequested: true, logs: withLog(task, 'info', message, detail) }), message);
      },
      error(message, error) {
        const text = errorText(error) || thrownText(error);
        change(key, run, (task) => ({ status: 'error', errorMessage: text, logs: withLog(task, 'error', message, text) }), message);
      },
    };
  }

  function start(fields: WorkspaceTaskStart): WorkspaceTaskHandle {
    if (knownJobKind && !options.anyKind && !knownJobKind(fields.actionId)) {
      throw new Error(`The job kind "${fields.actionId}" is not in the run catalogue (services/workspace-tasks/runs)`);
    }
    const key = workspaceTaskKey(fields.projectId, fields.sectionId, fields.actionId);
    const current = tasks.get(key);
    const currentRun = runs.get(key);
    if (current && currentRun !== undefined && isWorkspaceTaskActive(current)) return handleFor(key, currentRun);
    const run = nextRun++;
    runs.set(key, run);
    const { startMessage } = fields;
    const time = now();
    const task = commit({
      ...fields,
      key,
      status: 'running',
      progress: { percent: 0, completed: 0, total: 100 },
      logs: [{ time, level: 'info', message: startMessage }],
      cancelRequested: false,
      startedAt: time,
      updatedAt: time,
    });
    dispatch(workspaceStatusOf(task, startMessage));
    return handleFor(key, run);
  }

  // Asks a running job to stop; it stops at its own next check. A finished job stays finished.
  function cancel(key: string, message: string = DEFAULT_CANCEL_MESSAGE): void {
    const task = tasks.get(key);
    const run = runs.get(key);
    if (!isWorkspaceTaskActive(task) || run === undefined) return;
    change(key, run, (current) => ({ status: 'cancelling', cancelRequested: true, logs: withLog(current, 'info', message) }), message);
  }

  // Marks every running job of the project as cancelled, one status event each.
  function cancelProjectTasks(projectId: string, message: string = DEFAULT_PROJECT_CANCEL_MESSAGE): void {
    const id = projectId.trim();
    for (const task of [...tasks.values()]) {
      const run = runs.get(task.key);
      if (task.projectId.trim() !== id || !isWorkspaceTaskActive(task) || run === undefined) continue;
      change(
        task.key,
        run,
        (current) => ({ status: 'cancelled', cancelRequested: true, logs: withLog(current, 'info', message) }),
        message,
      );
    }
  }

  return {
    start,
    cancel,
    cancelProjectTasks,
    get: (key: string): WorkspaceTask | undefined => tasks.get(key),
    getByAction: (projectId: string, sectionId: string, actionId: string): WorkspaceTask | undefined =>
      tasks.get(workspaceTaskKey(projectId, sectionId, actionId)),
    // The same list object until the next change, as a store snapshot must be.
    getAll(): readonly WorkspaceTask[] {
      list ??= Object.freeze([...tasks.values()]);
      return list;
    },
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

// The registry of this window.
export const workspaceTaskRegistry = createWorkspaceTaskRegistry();

// Whether an action's button must wait: its own job runs, or "identify-all" (which runs every
// "identify-" action) overlaps with it.
export function isWorkspaceActionBusy(actionId: string, tasks: Iterable<WorkspaceTask> | ReadonlyMap<string, WorkspaceTask>): boolean {
  const values: Iterable<WorkspaceTask> =
    tasks instanceof Map ? (tasks as ReadonlyMap<string, WorkspaceTask>).values() : (tasks as Iterable<WorkspaceTask>);
  const running = [...values].filter(isWorkspaceTaskActive);
  return running.some(
    (task) =>
      task.actionId === actionId ||
      task.actionId === 'identify-all' ||
      (actionId === 'identify-all' && task.actionId.startsWith('identify-')),
  );
}
