// The free-generation tasks that run in this front end, per project and section. The registry
// outlives the page: a page opened again knows which records are still being worked on (and
// leaves them alone) and counts them against the limit of ten.

export const MAX_RUNNING_TASKS = 10;

const running = new Map<string, Set<string>>();
const listeners = new Set<() => void>();

const keyOf = (projectId: string, sectionId: string) => `${projectId}\u0000${sectionId}`;
const notify = () => listeners.forEach((listener) => listener());

export function registerRunningTask(projectId: string, sectionId: string, taskId: string): void {
  const key = keyOf(projectId, sectionId);
  const ids = running.get(key) ?? new Set<string>();
  ids.add(taskId);
  running.set(key, ids);
  notify();
}

export function unregisterRunningTask(projectId: string, sectionId: string, taskId: string): void {
  const key = keyOf(projectId, sectionId);
  const ids = running.get(key);
  if (!ids?.delete(taskId)) return;
  if (ids.size === 0) running.delete(key);
  notify();
}

export const isTaskRunningHere = (projectId: string, sectionId: string, taskId: string) =>
  running.get(keyOf(projectId, sectionId))?.has(taskId) ?? false;

export const runningTaskCount = (projectId: string, sectionId: string) => running.get(keyOf(projectId, sectionId))?.size ?? 0;

export function subscribeRunningTasks(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Tests start from nothing. */
export function resetRunningTasks(): void {
  running.clear();
  notify();
}

/**
 * The page's count of running tasks: it starts at the larger of the registry's count and the
 * loaded records that say they run; a new task reserves a slot before anything else happens and
 * always gives it back.
 */
export class TaskSlots {
  private used = 0;

  constructor(private readonly limit = MAX_RUNNING_TASKS) {}

  get count(): number {
    return this.used;
  }

  reset(registered: number, runningRecords: number): void {
    this.used = Math.max(registered, runningRecords);
  }

  /** False when every slot is taken. */
  tryReserve(): boolean {
    if (this.used >= this.limit) return false;
    this.used += 1;
    return true;
  }

  release(): void {
    this.used = Math.max(0, this.used - 1);
  }

  get full(): boolean {
    return this.used >= this.limit;
  }
}
