import { errorText } from '../../lib/errorText';
import {
  createTaskService,
  isTerminalStatus,
  listActiveRemoteTasks,
  removeActiveRemoteTask,
  TaskHttpError,
  type ActiveRemoteTask,
  type TaskRecord,
} from '../cloud-tasks';
import { frontendLog } from '../native';

// Installing an update restarts the program, and a restart loses the results of AI tasks still
// running on the cloud for this user. Before installing, every task in the shared registry of
// running remote tasks is asked for its status; only when none still runs may the update go on.

export type UpdateBlockReason = 'active-remote-task' | 'status-check-failed';

export interface UpdateSafetyResult {
  canUpdate: boolean;
  blockReason: UpdateBlockReason | null;
  /** The registered tasks that still run (or whose status could not be read). */
  activeTasks: ActiveRemoteTask[];
}

export interface UpdateSafetyOptions {
  /** Limit for each status query, in milliseconds. */
  timeoutMs?: number;
  /** Reads one task's status; by default through a task client of the signed-in session. */
  readTaskStatus?: (taskNo: string) => Promise<TaskRecord>;
  listTasks?: () => ActiveRemoteTask[];
}

export const UPDATE_SAFETY_TIMEOUT_MS = 15_000;
const LOG_TARGET = 'frontend.update';

type Outcome = 'finished' | 'running' | 'failed';

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`任务状态查询超时（${ms} ms）`)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(errorText(error) || String(error)));
      },
    );
  });
}

// One task client for all the queries of one check, made only when there is something to ask.
function defaultStatusReader(timeoutMs: number): (taskNo: string) => Promise<TaskRecord> {
  let service: ReturnType<typeof createTaskService> | null = null;
  return async (taskNo) => {
    service ??= createTaskService();
    return (await service).get_task_status(taskNo, { timeout: timeoutMs / 1000 });
  };
}

export async function checkUpdateSafety(options: UpdateSafetyOptions = {}): Promise<UpdateSafetyResult> {
  const tasks = (options.listTasks ?? listActiveRemoteTasks)();
  if (tasks.length === 0) return { canUpdate: true, blockReason: null, activeTasks: [] };

  const timeoutMs = options.timeoutMs ?? UPDATE_SAFETY_TIMEOUT_MS;
  const readStatus = options.readTaskStatus ?? defaultStatusReader(timeoutMs);
  const outcomes = await Promise.all(
    tasks.map(async (task): Promise<Outcome> => {
      try {
        const record = await withTimeout(
          Promise.resolve().then(() => readStatus(task.taskNo)),
          timeoutMs,
        );
        if (!isTerminalStatus(record?.status)) return 'running';
        removeActiveRemoteTask(task.taskNo);
        return 'finished';
      } catch (error) {
        // The cloud no longer knows the task (the task client has dropped it from the registry):
        // it runs nowhere, so it cannot hold the update back.
        if (error instanceof TaskHttpError && error.status === 404) {
          removeActiveRemoteTask(task.taskNo);
          return 'finished';
        }
        void frontendLog.warn(
          'Failed to read a remote task status before updating',
          { taskNo: task.taskNo, error: errorText(error) },
          LOG_TARGET,
        );
        return 'failed';
      }
    }),
  );

  const activeTasks = tasks.filter((_task, index) => outcomes[index] !== 'finished');
  if (activeTasks.length === 0) return { canUpdate: true, blockReason: null, activeTasks };
  const blockReason: UpdateBlockReason = outcomes.includes('failed') ? 'status-check-failed' : 'active-remote-task';
  void frontendLog.info('The update waits for remote tasks', { blockReason, taskNos: activeTasks.map((t) => t.taskNo) }, LOG_TARGET);
  return { canUpdate: false, blockReason, activeTasks };
}
