import { withoutUndefined } from '../../../lib/withoutUndefined';
import type { SubmitTaskOptions, TaskServiceBase } from '../base';
import { isSuccessfulRecord, type TaskRecord } from '../status';

// What every operation of the catalogue takes besides its own inputs, passed through to the
// task submission unchanged.
export interface TaskCallOptions {
  project_code: string;
  /** Overrides the operation's default task code, where the operation lets it. */
  task_code?: string | null;
  poll_interval?: number | null;
  sleep_after_submit?: number | null;
  /** Seconds the task may take in all; no limit unless positive. */
  timeout?: number | null;
  prefer_backend_timeout?: boolean | null;
  on_progress?: SubmitTaskOptions['on_progress'];
  on_submitted?: SubmitTaskOptions['on_submitted'];
  check_cancelled_callback?: SubmitTaskOptions['check_cancelled_callback'];
}

// One row of the catalogue's fixed values.
export interface TaskDefaults {
  /** Default task code; null leaves it to the caller. */
  taskCode: string | null;
  /** The caller cannot choose another task code. */
  fixedTaskCode?: boolean;
  poll: number;
  sleep: number;
}

export function taskCodeFor(row: TaskDefaults, given: string | null | undefined): string | undefined {
  if (row.fixedTaskCode) return row.taskCode ?? undefined;
  const chosen = typeof given === 'string' && given.trim() ? given.trim() : null;
  return chosen ?? row.taskCode ?? undefined;
}

export function submitOptions(
  row: TaskDefaults,
  options: TaskCallOptions,
  inputs: Record<string, unknown>,
  files: string[] | null = null,
): SubmitTaskOptions {
  return {
    project_code: options.project_code,
    task_code: taskCodeFor(row, options.task_code),
    input_params: withoutUndefined(inputs),
    files,
    poll_interval: options.poll_interval ?? row.poll,
    sleep_after_submit: options.sleep_after_submit ?? row.sleep,
    timeout: options.timeout,
    prefer_backend_timeout: options.prefer_backend_timeout,
    on_progress: options.on_progress,
    on_submitted: options.on_submitted,
    check_cancelled_callback: options.check_cancelled_callback,
  };
}

export function runTask(
  service: TaskServiceBase,
  row: TaskDefaults,
  options: TaskCallOptions,
  inputs: Record<string, unknown>,
  files: string[] | null = null,
): Promise<TaskRecord> {
  return service.submit_task_auto(submitOptions(row, options, inputs, files));
}

// An unsuccessful task (cancelled and timed-out ones included) fails with its own error text
// first, else with the operation's.
export function requireSuccess(record: TaskRecord, failureText: string): TaskRecord {
  if (isSuccessfulRecord(record)) return record;
  const own = typeof record.errorMessage === 'string' ? record.errorMessage.trim() : '';
  throw new Error(own || failureText);
}

export const GENERIC_FAILURE = '任务执行失败，未知错误';

export function parsedJsonOrText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}
