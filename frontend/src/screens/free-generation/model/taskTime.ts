// When a free-generation task was made, read from whatever its record says: the stamps the
// studio writes ("20261217_143005_123", a video stamp adds "_001"), 14 digits without
// separators, epochs in seconds or milliseconds, or any date text. Records list newest first.

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** "YYYYMMDD_HHMMSS_mmm" of a local time. */
export function taskStamp(now: Date): string {
  return (
    `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}_` +
    `${pad(now.getHours())}${pad(now.getMinutes())}${pad(now.getSeconds())}_${pad(now.getMilliseconds(), 3)}`
  );
}

function localDate(digits: string, time: string, millis = '0'): number | null {
  const [y, mo, d] = [Number(digits.slice(0, 4)), Number(digits.slice(4, 6)), Number(digits.slice(6, 8))];
  const [h, mi, s] = [Number(time.slice(0, 2)), Number(time.slice(2, 4)), Number(time.slice(4, 6))];
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return null;
  const date = new Date(y, mo - 1, d, h, mi, s, Number(millis));
  // Dates that roll over (31 February) are not dates.
  return date.getDate() === d && date.getMonth() === mo - 1 ? date.getTime() : null;
}

/** The text a task's time is read from: `createdAt`, else the id without "task_" and ".json". */
export function taskTimeText(createdAt: unknown, taskId: unknown): string {
  const created = typeof createdAt === 'string' || typeof createdAt === 'number' ? String(createdAt).trim() : '';
  if (created) return created;
  return (typeof taskId === 'string' ? taskId : '')
    .trim()
    .replace(/\.json$/i, '')
    .replace(/^task_/i, '');
}

/** Milliseconds since the epoch, or null when the text says no time. */
export function parseTaskTime(text: unknown): number | null {
  const value =
    typeof text === 'string' || typeof text === 'number'
      ? String(text)
          .trim()
          .replace(/\.json$/i, '')
          .replace(/^task_/i, '')
      : '';
  if (!value) return null;
  const stamp = /^(\d{8})_(\d{6})(?:_(\d{3}))?(?:_\d+)?$/.exec(value);
  if (stamp) return localDate(stamp[1], stamp[2], stamp[3]);
  if (/^\d{14}$/.test(value)) return localDate(value.slice(0, 8), value.slice(8));
  if (/^\d{10}$/.test(value)) return Number(value) * 1000;
  if (/^\d{13}$/.test(value)) return Number(value);
  if (/^\d+$/.test(value)) return null;
  const parsed = Date.parse(value);
  return Number.isNaN(parsed) ? null : parsed;
}

export interface TimedTask {
  createdAt: string;
  taskId: string;
}

export const timeOfTask = (task: TimedTask): number | null => parseTaskTime(taskTimeText(task.createdAt, task.taskId));

/** Newest first; equal or unknown times by the time text, descending. */
export function sortNewestFirst<T extends TimedTask>(tasks: readonly T[]): T[] {
  const keyed = tasks.map((task) => ({ task, time: timeOfTask(task) ?? -Infinity, text: taskTimeText(task.createdAt, task.taskId) }));
  keyed.sort((a, b) => (a.time !== b.time ? b.time - a.time : a.text < b.text ? 1 : a.text > b.text ? -1 : 0));
  return keyed.map((entry) => entry.task);
}

/** The card's time: hours, minutes and seconds; empty when unknown. */
export function cardTime(task: TimedTask): string {
  const time = timeOfTask(task);
  if (time === null) return '';
  const date = new Date(time);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

// ---- task states ------------------------------------------------------------------------------

const RUNNING_STATES = new Set(['running', 'generating', 'pending', 'queued', 'processing']);
const CANCELLED_STATES = new Set(['cancelled', 'canceled']);

const lower = (status: unknown) => (typeof status === 'string' ? status.trim().toLowerCase() : '');
export const isRunningStatus = (status: unknown) => RUNNING_STATES.has(lower(status));
export const isCancelledStatus = (status: unknown) => CANCELLED_STATES.has(lower(status));
export const isSuccessStatus = (status: unknown) => lower(status) === 'success';
export const isFailedStatus = (status: unknown) => lower(status) === 'failed';

export const USER_CANCELLED_TEXT = '任务已被用户取消';
/** The model name of a record that names none. */
export const DEFAULT_MODEL_NAME = '默认模型';

/**
 * A running record the page does not run itself is stale when its time is unknown or older than
 * the limit: the program that ran it is gone.
 */
export function isStaleRunning(task: TimedTask & { status: string }, now: number, limitMs: number): boolean {
  if (!isRunningStatus(task.status)) return false;
  const time = timeOfTask(task);
  return time === null || now - time > limitMs;
}

export const IMAGE_STALE_MS = 15 * 60_000;
export const VIDEO_STALE_MS = 45 * 60_000;

/** A record's error text with runs of blanks collapsed. */
export function collapsedErrorText(...candidates: unknown[]): string {
  for (const value of candidates) {
    if (typeof value === 'string' && value.trim()) return value.replace(/\s+/g, ' ').trim();
  }
  return '';
}

/** The state badge of a task card: running work that has not started yet reads as pending. */
export type TaskBadge = 'success' | 'failed' | 'cancelled' | 'running' | 'pending';

export function taskBadgeOf(status: string): TaskBadge {
  if (isSuccessStatus(status)) return 'success';
  if (isFailedStatus(status)) return 'failed';
  if (isCancelledStatus(status)) return 'cancelled';
  const state = lower(status);
  if (isRunningStatus(state) && state !== 'pending' && state !== 'queued') return 'running';
  return 'pending';
}
