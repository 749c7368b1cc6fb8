import { pageHoldsStill } from '../../shell';
import { distributionProfile } from '../edition';
import { dispatchWorkspaceStatus, type WorkspaceStatusInput } from './events';
import { isWorkspaceTaskActive, workspaceTaskRegistry, type WorkspaceTask, type WorkspaceTaskRegistry } from './registry';
import { pageRunsInProgress, type PageRun } from './pageRuns';
import { localizeStatusText } from './translate';

// A browser tab that is reloaded or closed ends its page, and with it every run in it, as closing
// the desktop window does. So while a run is in progress the tab asks before it is left (the
// browser's own prompt), and when it is left anyway the runs it stopped are kept under their
// project until a workspace of that project opens again, which names each once. A run is in
// progress while a job of the registry runs or while the task client works on a cloud task of
// the project (page runs): every run that leaving can stop is one or the other, and neither needs
// a line of the run's own. They are kept in local storage: a workspace opened again from the
// project list is a new tab, whose session storage starts empty, and a reloaded tab reads local
// storage all the same.

/** A run that was still in progress when its page was left. */
export interface StoppedRun {
  projectId: string;
  sectionId: string;
  /**
   * The job's name as the registry holds it (the interface language is applied when it is
   * shown); empty for a run outside the registry, which is named after its section.
   */
  label: string;
  /** The run was outside the registry: it worked on cloud tasks started from its section. */
  cloudWaits?: true;
  /** When the page was left, in milliseconds since 1970. */
  stoppedAt: number;
}

export type StoppedRunStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export const stoppedRunsKey = (projectId: string) =>
  `${distributionProfile.technicalName}.runs-stopped-by-leaving.${encodeURIComponent(projectId.trim())}`;

function pageStorage(): StoppedRunStorage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage refused to this page keeps no stopped runs, and none are named later
    return null;
  }
}

const isStoppedRun = (value: unknown): value is StoppedRun => {
  if (typeof value !== 'object' || value === null) return false;
  const run = value as Record<string, unknown>;
  return (
    typeof run.projectId === 'string' &&
    typeof run.sectionId === 'string' &&
    typeof run.label === 'string' &&
    (run.label.trim() !== '' || run.cloudWaits === true) &&
    typeof run.stoppedAt === 'number' &&
    Number.isFinite(run.stoppedAt)
  );
};

// The runs kept under a key; entries of another shape are left out.
function storedRuns(storage: StoppedRunStorage, key: string): StoppedRun[] {
  const text = storage.getItem(key);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(isStoppedRun) : [];
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: this page's own note that does not parse names no run; it is replaced or dropped, no file of the user's rests on it
    return [];
  }
}

/**
 * Keeps the jobs of `tasks` still running, and the cloud waits of `waits`, as stopped at `time`,
 * beside those already kept for their project (a workspace that has not opened since). The waits
 * of one section are one run; a section where a job of the registry runs is named by that job,
 * whose waits they are. Storage that refuses the write keeps nothing: the page is going, there is
 * no one left to tell.
 */
export function recordStoppedRuns(
  tasks: readonly WorkspaceTask[],
  time: number,
  storage: StoppedRunStorage | null = pageStorage(),
  waits: readonly PageRun[] = [],
): void {
  if (!storage) return;
  const byProject = new Map<string, StoppedRun[]>();
  const add = (run: StoppedRun) => byProject.set(run.projectId, [...(byProject.get(run.projectId) ?? []), run]);
  const named = new Set<string>();
  for (const task of tasks) {
    if (!isWorkspaceTaskActive(task)) continue;
    const projectId = task.projectId.trim();
    if (!projectId) continue;
    named.add(`${projectId}\n${task.sectionId}`);
    add({ projectId, sectionId: task.sectionId, label: task.label, stoppedAt: time });
  }
  for (const wait of waits) {
    const key = `${wait.projectId}\n${wait.sectionId}`;
    if (!wait.projectId || named.has(key)) continue;
    named.add(key);
    add({ projectId: wait.projectId, sectionId: wait.sectionId, label: '', cloudWaits: true, stoppedAt: time });
  }
  for (const [projectId, runs] of byProject) {
    const key = stoppedRunsKey(projectId);
    try {
      storage.setItem(key, JSON.stringify([...storedRuns(storage, key), ...runs]));
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: the page is going and its storage refused the note; no one is left to tell, and the next project's note is tried all the same
    } catch (error) {
      console.warn('[workspace] the runs stopped by leaving the page could not be kept', projectId, error);
    }
  }
}

/** The runs kept for the project, oldest first; they are forgotten once taken. */
export function takeStoppedRuns(projectId: string, storage: StoppedRunStorage | null = pageStorage()): StoppedRun[] {
  const id = projectId.trim();
  if (!storage || !id) return [];
  const key = stoppedRunsKey(id);
  try {
    const runs = storedRuns(storage, key).filter((run) => run.projectId === id);
    storage.removeItem(key);
    return runs;
  } catch (error) {
    console.warn('[workspace] the runs stopped by leaving the page could not be read', id, error);
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: storage refused to this page names no stopped run; nothing is written or sent on it
    return [];
  }
}

export interface AnnounceStoppedRunsOptions {
  storage?: StoppedRunStorage | null;
  dispatch?: (status: WorkspaceStatusInput) => unknown;
}

/** How a stopped run is told: its name, and the sentence that says it was stopped. */
export interface StoppedRunTexts {
  /** The name of a run outside the registry, from its section ('' when none was shown). */
  cloudWaitsName(sectionId: string): string;
  message(name: string): string;
}

/**
 * Enters each run kept for the project in the status history as a warning under its own name and
 * at the time it was stopped, in the interface language. Returns what was said, one sentence per
 * run, oldest first: the workspace also shows them where no one has to look for them.
 */
export function announceStoppedRuns(
  projectId: string,
  texts: StoppedRunTexts,
  { storage = pageStorage(), dispatch = dispatchWorkspaceStatus }: AnnounceStoppedRunsOptions = {},
): string[] {
  return takeStoppedRuns(projectId, storage).map((run) => {
    const name = run.cloudWaits ? texts.cloudWaitsName(run.sectionId) : localizeStatusText(run.label);
    const message = texts.message(name);
    dispatch({
      projectId: run.projectId,
      sectionId: run.sectionId,
      state: 'warning',
      source: run.cloudWaits ? name : run.label,
      message,
      detail: '',
      progress: null,
      timestamp: run.stoppedAt,
    });
    return message;
  });
}

export interface LeavingGuardOptions {
  registry?: Pick<WorkspaceTaskRegistry, 'getAll'>;
  /** The cloud waits of the page in progress. */
  waits?: () => readonly PageRun[];
  target?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  storage?: () => StoppedRunStorage | null;
  now?: () => number;
}

/**
 * Asks before the page is left while a run is in progress (a job of the registry, a cloud wait),
 * and keeps the runs that leaving stopped. A page that another tab took over asks nothing: its jobs wait for answers that never
 * come, so leaving it loses nothing more (its "Use here" loads it again), yet they are kept as
 * stopped all the same. Returns the function that removes the guard.
 */
export function guardLeaving({
  registry = workspaceTaskRegistry,
  waits = pageRunsInProgress,
  target = window,
  storage = pageStorage,
  now = Date.now,
}: LeavingGuardOptions = {}): () => void {
  const running = () => registry.getAll().some(isWorkspaceTaskActive) || waits().length > 0;
  const ask = (event: BeforeUnloadEvent) => {
    if (!running() || pageHoldsStill()) return;
    event.preventDefault();
    // Browsers before the prompt followed preventDefault() asked only when this was set.
    event.returnValue = true;
  };
  const keep = () => {
    if (running()) recordStoppedRuns(registry.getAll(), now(), storage(), waits());
  };
  // Heard from now on, so a take-over before the page is left is known when it is.
  pageHoldsStill();
  target.addEventListener('beforeunload', ask);
  target.addEventListener('pagehide', keep);
  return () => {
    target.removeEventListener('beforeunload', ask);
    target.removeEventListener('pagehide', keep);
  };
}
