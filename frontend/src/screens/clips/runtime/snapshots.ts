// The running state of the video clips section, one snapshot per "<project id>:<section id>".
// It lives at module level for the life of the window, so a section shown again finds the run it
// left; every change is announced on the window so that several components follow one run.

export const CLIP_RUNTIME_EVENT = 'quorvel:premium-pipeline-video-clip-generation-runtime';

/** One running task of a group: a clip, a subtitle removal and so on. */
export interface ClipGroupTask {
  groupId: string;
  type: string;
  startedAt: number;
}

export interface ClipRuntimeSnapshot {
  isGenerating: boolean;
  stopRequested: boolean;
  stopPendingRequested: boolean;
  pendingGroupCount: number;
  /** The older single-task form. */
  activeGroupTask: ClipGroupTask | null;
  activeGroupTasks: ClipGroupTask[];
  /** Milliseconds of the last change. */
  updatedAt: number;
}

export interface ClipRuntimeEventDetail {
  key: string;
  snapshot: ClipRuntimeSnapshot | null;
}

export type SnapshotPatch = Partial<ClipRuntimeSnapshot>;

/** The key of a section's runtime: "<project id>:<section id>". */
export const runtimeKey = (projectId: string, sectionId: string) => `${projectId}:${sectionId}`;

const defaults = (now: number): ClipRuntimeSnapshot => ({
  isGenerating: false,
  stopRequested: false,
  stopPendingRequested: false,
  pendingGroupCount: 0,
  activeGroupTask: null,
  activeGroupTasks: [],
  updatedAt: now,
});

const copyTask = (task: ClipGroupTask): ClipGroupTask => ({ ...task });

const copySnapshot = (snapshot: ClipRuntimeSnapshot): ClipRuntimeSnapshot => ({
  ...snapshot,
  activeGroupTask: snapshot.activeGroupTask ? copyTask(snapshot.activeGroupTask) : null,
  activeGroupTasks: snapshot.activeGroupTasks.map(copyTask),
});

// Stored snapshots are never changed in place: each change stores a new object, which is what a
// store read through `useSyncExternalStore` needs.
const snapshots = new Map<string, Readonly<ClipRuntimeSnapshot>>();
const serialChains = new Map<string, Promise<unknown>>();

function announce(key: string, snapshot: ClipRuntimeSnapshot | null) {
  if (typeof window === 'undefined') return;
  const detail: ClipRuntimeEventDetail = { key, snapshot: snapshot ? copySnapshot(snapshot) : null };
  window.dispatchEvent(new CustomEvent<ClipRuntimeEventDetail>(CLIP_RUNTIME_EVENT, { detail }));
}

function store(key: string, snapshot: ClipRuntimeSnapshot) {
  const frozen = Object.freeze(copySnapshot(snapshot));
  snapshots.set(key, frozen);
  announce(key, frozen);
  return copySnapshot(frozen);
}

/** A copy of the key's snapshot (task objects copied too), null when there is none. */
export function getSnapshot(key: string): ClipRuntimeSnapshot | null {
  const snapshot = snapshots.get(key);
  return snapshot ? copySnapshot(snapshot) : null;
}

/** The stored snapshot itself, the same object until the next change (for store readers). */
export function peekSnapshot(key: string): Readonly<ClipRuntimeSnapshot> | null {
  return snapshots.get(key) ?? null;
}

/**
 * Changes a key's snapshot: the defaults, overlaid with the old snapshot, overlaid with the patch
 * (or what the function makes of the current one), stamped now; stored and announced.
 */
export function updateSnapshot(
  key: string,
  patch: SnapshotPatch | ((current: ClipRuntimeSnapshot) => SnapshotPatch),
  now: number = Date.now(),
): ClipRuntimeSnapshot {
  const old = snapshots.get(key);
  const base = { ...defaults(now), ...(old ? copySnapshot(old) : {}) };
  const change = typeof patch === 'function' ? patch(copySnapshot(base)) : patch;
  return store(key, { ...base, ...change, updatedAt: now });
}

/** Removes a key's snapshot and announces that there is none. */
export function clearSnapshot(key: string): void {
  snapshots.delete(key);
  announce(key, null);
}

/** Marks a stop: nothing generating, pending or active any more; the last change time stays. */
export function markStopRequested(key: string, now: number = Date.now()): ClipRuntimeSnapshot {
  const old = snapshots.get(key);
  return store(key, {
    ...defaults(now),
    ...(old ? copySnapshot(old) : {}),
    isGenerating: false,
    stopRequested: true,
    stopPendingRequested: true,
    pendingGroupCount: 0,
    activeGroupTask: null,
    activeGroupTasks: [],
    updatedAt: old?.updatedAt ?? now,
  });
}

/** Calls back with the key's snapshot (a copy, or null once cleared) whenever it is announced; returns the unsubscribe. */
export function subscribeSnapshot(key: string, callback: (snapshot: ClipRuntimeSnapshot | null) => void): () => void {
  if (typeof window === 'undefined') return () => undefined;
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<ClipRuntimeEventDetail>).detail;
    if (detail?.key === key) callback(detail.snapshot);
  };
  window.addEventListener(CLIP_RUNTIME_EVENT, listener);
  return () => window.removeEventListener(CLIP_RUNTIME_EVENT, listener);
}

/** The running tasks of a snapshot: its list, else the older single task, else none. */
export function activeTasksOf(
  snapshot: Pick<ClipRuntimeSnapshot, 'activeGroupTasks' | 'activeGroupTask'> | null | undefined,
): ClipGroupTask[] {
  if (!snapshot) return [];
  if (snapshot.activeGroupTasks.length > 0) return snapshot.activeGroupTasks.map(copyTask);
  return snapshot.activeGroupTask ? [copyTask(snapshot.activeGroupTask)] : [];
}

/** The last task per "<type>:<group id>", ordered by start. */
export function mergeActiveTasks(tasks: readonly ClipGroupTask[]): ClipGroupTask[] {
  const last = new Map<string, ClipGroupTask>();
  for (const task of tasks) {
    const id = `${task.type}:${task.groupId}`;
    last.delete(id);
    last.set(id, copyTask(task));
  }
  return [...last.values()].sort((a, b) => a.startedAt - b.startedAt);
}

/**
 * Runs the work after the previous work of "<a>:<b>" has settled, failed or not; the chain of a
 * key is forgotten once it is idle.
 */
export function runSerial<T>(a: string, b: string, work: () => T | Promise<T>): Promise<T> {
  const key = `${a}:${b}`;
  const previous = serialChains.get(key) ?? Promise.resolve();
  const result = previous.then(() => work());
  const tail = result.then(
    () => undefined,
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: the chain only orders the work; each caller awaits its own result and sees its failure
    () => undefined,
  );
  serialChains.set(key, tail);
  void tail.then(() => {
    if (serialChains.get(key) === tail) serialChains.delete(key);
  });
  return result;
}

/** Whether a serial chain of "<a>:<b>" is waiting or running (for tests and busy checks). */
export const hasSerialWork = (a: string, b: string) => serialChains.has(`${a}:${b}`);
