import { distributionProfile } from '../edition';

// Tasks accepted by the cloud and not yet seen finished. Each window keeps them in memory and
// in local storage, which every window of the program shares, so the update flow of any window
// can refuse to install while a task started anywhere still runs remotely.

export interface ActiveRemoteTask {
  taskNo: string;
  projectCode?: string;
  taskCode?: string;
  memberId?: string;
  /** Milliseconds since the epoch. */
  submittedAt: number;
}

const STORAGE_PREFIX = `${distributionProfile.technicalName}.active-remote-task.`;

const memory = new Map<string, ActiveRemoteTask>();

export const activeRemoteTaskStorageKey = (taskNo: string) => STORAGE_PREFIX + encodeURIComponent(taskNo);

function storage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage refused to this page keeps the entries in memory
    return undefined; // storage refused to this page: memory alone keeps the entries
  }
}

export function registerActiveRemoteTask(entry: ActiveRemoteTask): void {
  const taskNo = String(entry.taskNo ?? '').trim();
  if (!taskNo) return;
  const record = { ...entry, taskNo };
  memory.set(taskNo, record);
  try {
    storage()?.setItem(activeRemoteTaskStorageKey(taskNo), JSON.stringify(record));
  } catch (error) {
    console.warn('[TaskService] Failed to persist active remote task', taskNo, error);
  }
}

export function removeActiveRemoteTask(taskNo: string): void {
  const key = String(taskNo ?? '').trim();
  if (!key) return;
  memory.delete(key);
  try {
    storage()?.removeItem(activeRemoteTaskStorageKey(key));
  } catch (error) {
    console.warn('[TaskService] Failed to remove active remote task', key, error);
  }
}

function decodedTaskNo(encoded: string): string {
  try {
    return decodeURIComponent(encoded);
  } catch {
    return encoded;
  }
}

// A stored value is the entry as JSON; anything else still marks a task as running, with an
// unknown start.
function storedEntry(taskNo: string, value: string | null): ActiveRemoteTask {
  try {
    const parsed: unknown = value === null ? null : JSON.parse(value);
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
      const entry = parsed as Partial<ActiveRemoteTask>;
      const submittedAt = Number(entry.submittedAt);
      return { ...entry, taskNo, submittedAt: Number.isFinite(submittedAt) ? submittedAt : 0 };
    }
  } catch {
    // not JSON: fall through
  }
  // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a stored entry that is not JSON still marks its task as running, with an unknown start
  return { taskNo, submittedAt: 0 };
}

// Every window's entries: this window's memory, then local storage, whose entry wins for the
// same task; oldest first.
export function listActiveRemoteTasks(): ActiveRemoteTask[] {
  const entries = new Map(memory);
  const store = storage();
  try {
    for (let index = 0; store && index < store.length; index += 1) {
      const key = store.key(index);
      if (!key?.startsWith(STORAGE_PREFIX)) continue;
      const taskNo = decodedTaskNo(key.slice(STORAGE_PREFIX.length));
      entries.set(taskNo, storedEntry(taskNo, store.getItem(key)));
    }
  } catch (error) {
    console.warn('[TaskService] Failed to read active remote tasks', error);
  }
  return [...entries.values()].sort((a, b) => a.submittedAt - b.submittedAt);
}
