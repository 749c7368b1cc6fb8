// The cloud's task record and what its status text means.

export interface TaskRecord {
  taskNo?: string;
  status?: string;
  projectCode?: string;
  taskCode?: string;
  memberId?: unknown;
  /** "SYNC" or "ASYNC"; absent means "ASYNC". */
  executionMode?: string;
  /** An object, a JSON text or a URL text. */
  resultData?: unknown;
  resultUrl?: string;
  errorMessage?: string;
  id?: unknown;
  taskName?: string;
  progress?: unknown;
  [field: string]: unknown;
}

const SUCCESSFUL = new Set(['success', 'succeeded', 'completed', 'complete', 'done']);
const FAILED = new Set(['failed', 'failure', 'error', 'cancelled', 'canceled', 'timeout', 'timed_out']);

const statusKey = (status: unknown) => (typeof status === 'string' ? status.trim().toLowerCase() : '');

export const isSuccessfulStatus = (status: unknown): boolean => SUCCESSFUL.has(statusKey(status));

// Any other text, the empty one included, means the task is still running.
export const isTerminalStatus = (status: unknown): boolean => SUCCESSFUL.has(statusKey(status)) || FAILED.has(statusKey(status));

/** A record's task number as text ("TaskNo: …" lines); empty while it has none. */
export const taskNoText = (record: TaskRecord | null | undefined): string => {
  const value = record?.taskNo;
  return typeof value === 'string' || typeof value === 'number' ? String(value).trim() : '';
};

export const isSuccessfulRecord = (record: TaskRecord | null | undefined): boolean => isSuccessfulStatus(record?.status);

// References the cloud can reach by themselves; anything else is a local file to upload first.
export function isRemoteReference(reference: unknown): boolean {
  return typeof reference === 'string' && /^(https?|data|blob|asset):/i.test(reference.trim());
}

export const CANCELLED_MESSAGE = '任务已被用户取消';
export const TIMED_OUT_MESSAGE = '任务超时';

/** Whether a failure says the cloud no longer knows the task (404, "not found", 任务不存在). */
export function isTaskNotFound(error: unknown): boolean {
  if (typeof error === 'object' && error !== null && (error as { status?: unknown }).status === 404) return true;
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return /\(404\)|not[ _-]?found|任务不存在|未找到任务/i.test(message);
}
