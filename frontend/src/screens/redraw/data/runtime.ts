import { useCallback, useSyncExternalStore } from 'react';
import { createLimiter, type Limiter } from '../../../lib/pool';
import { analysisErrorKey, asrErrorKey, LOCAL_PREPARATION_LIMIT, REMOTE_TASK_LIMIT, type AnalysisRuntime } from '../model/analysis';
import { renameKey } from '../model/videoImport';
import { createKeyedListeners } from '../../../lib/keyedListeners';

// What the video import section of a project is doing, kept in memory for the whole page so it
// survives leaving the section and every view of the same project's section shows one state.
// Import, analysis, reordering and deletion hold one lock per project: while one of them runs,
// the others are refused. Readers get immutable snapshots (the same object until it changes).

export type RedrawJob = 'import' | 'analysis' | 'ordering' | 'deletion';

export interface ImportProgress {
  selectedCount: number;
  processedCount: number;
}

export interface RedrawRuntime extends AnalysisRuntime {
  /** The job holding the project's lock, null when idle. */
  job: RedrawJob | null;
  /**
   * The lock is held by one-episode analysis stages only ("台词分析", "视频理解" of an episode),
   * which share it: another episode may start its own meanwhile.
   */
  episodeAnalysis: boolean;
  /** The import is checking the selected videos' durations (before the long-video notice). */
  importPreparing: boolean;
  /** The import is transcoding and cutting. */
  importRunning: boolean;
  importProgress: ImportProgress;
}

/** A job's hold on the lock: changes go through it only while it still holds the lock. */
export interface RedrawJobHandle {
  readonly job: RedrawJob;
  /** True until `finish` (a stale handle changes nothing). */
  isActive(): boolean;
  /** Releases the lock; the import flags and progress go back to idle. */
  finish(): void;
}

type Listener = () => void;

const IDLE: RedrawRuntime = Object.freeze({
  job: null,
  episodeAnalysis: false,
  importPreparing: false,
  importRunning: false,
  importProgress: Object.freeze({ selectedCount: 0, processedCount: 0 }),
  asrRunning: new Set<string>(),
  analysisRunning: new Set<string>(),
  errors: Object.freeze({}),
});

const runtimes = new Map<string, RedrawRuntime>();
const listeners = createKeyedListeners();
const holders = new Map<string, object>();
// The one-episode analysis stages sharing a project's lock.
const episodeRuns = new Map<string, Set<object>>();

export const getRedrawRuntime = (projectId: string): RedrawRuntime => runtimes.get(projectId) ?? IDLE;

function store(projectId: string, next: RedrawRuntime) {
  runtimes.set(projectId, next);
  listeners.notify(projectId);
}

function change(projectId: string, update: (runtime: RedrawRuntime) => Partial<RedrawRuntime>) {
  const current = getRedrawRuntime(projectId);
  store(projectId, { ...current, ...update(current) });
}

export function subscribeRedrawRuntime(projectId: string, listener: Listener): () => void {
  return listeners.add(projectId, listener);
}

/** The project's runtime state, re-rendering on every change. */
export function useRedrawRuntime(projectId: string): RedrawRuntime {
  const subscribe = useCallback((listener: Listener) => subscribeRedrawRuntime(projectId, listener), [projectId]);
  const snapshot = useCallback(() => getRedrawRuntime(projectId), [projectId]);
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

/** Takes the project's lock for a job; null while another job (or another run of the same one) holds it. */
export function beginRedrawJob(projectId: string, job: RedrawJob): RedrawJobHandle | null {
  if (holders.has(projectId) || episodeRuns.has(projectId)) return null;
  const token = {};
  holders.set(projectId, token);
  change(projectId, () => ({
    job,
    episodeAnalysis: false,
    importPreparing: false,
    importRunning: false,
    importProgress: IDLE.importProgress,
  }));
  return {
    job,
    isActive: () => holders.get(projectId) === token,
    finish() {
      if (holders.get(projectId) !== token) return;
      holders.delete(projectId);
      change(projectId, () => ({ job: null, importPreparing: false, importRunning: false, importProgress: IDLE.importProgress }));
    },
  };
}

/**
 * Takes the project's lock for one episode's analysis stage, sharing it with the stages of other
 * episodes; null while any other job holds it. The lock is free again when the last one finishes.
 */
export function beginEpisodeAnalysis(projectId: string): RedrawJobHandle | null {
  if (holders.has(projectId)) return null;
  const token = {};
  const runs = episodeRuns.get(projectId) ?? new Set<object>();
  runs.add(token);
  episodeRuns.set(projectId, runs);
  if (runs.size === 1) change(projectId, () => ({ job: 'analysis', episodeAnalysis: true }));
  return {
    job: 'analysis',
    isActive: () => episodeRuns.get(projectId)?.has(token) ?? false,
    finish() {
      if (!runs.delete(token) || runs.size > 0) return;
      episodeRuns.delete(projectId);
      change(projectId, () => ({ job: null, episodeAnalysis: false }));
    },
  };
}

/** Whether an episode is in one of its analysis stages now. */
export const isEpisodeAnalysing = (runtime: RedrawRuntime, fileName: string): boolean =>
  runtime.asrRunning.has(fileName) || runtime.analysisRunning.has(fileName);

/** The import's phase and progress; ignored unless the handle is the running import. */
export function setImportState(
  handle: RedrawJobHandle,
  projectId: string,
  state: { preparing?: boolean; running?: boolean; progress?: ImportProgress },
): void {
  if (handle.job !== 'import' || !handle.isActive()) return;
  change(projectId, (current) => ({
    importPreparing: state.preparing ?? current.importPreparing,
    importRunning: state.running ?? current.importRunning,
    importProgress: state.progress ? { ...state.progress } : current.importProgress,
  }));
}

const withName = (names: ReadonlySet<string>, fileName: string, on: boolean) => {
  const next = new Set(names);
  if (on) next.add(fileName);
  else next.delete(fileName);
  return next;
};

/** Marks an episode as in speech recognition (or no longer). */
export const setAsrRunning = (projectId: string, fileName: string, on: boolean) =>
  change(projectId, (current) => ({ asrRunning: withName(current.asrRunning, fileName, on) }));

/** Marks an episode as in video analysis (or no longer). */
export const setAnalysisRunning = (projectId: string, fileName: string, on: boolean) =>
  change(projectId, (current) => ({ analysisRunning: withName(current.analysisRunning, fileName, on) }));

/** Records a task error under its "asr:"/"analysis:" key; null clears it. */
export function setTaskError(projectId: string, key: string, message: string | null): void {
  change(projectId, (current) => {
    const errors = { ...current.errors };
    if (message === null) delete errors[key];
    else errors[key] = message;
    return { errors };
  });
}

/** Carries the per-episode state over to the new names after a reorder. */
export function renameRuntimeEpisodes(projectId: string, renames: ReadonlyMap<string, string>): void {
  if (renames.size === 0) return;
  const rename = (names: ReadonlySet<string>) => new Set([...names].map((name) => renames.get(name) ?? name));
  change(projectId, (current) => ({
    asrRunning: rename(current.asrRunning),
    analysisRunning: rename(current.analysisRunning),
    errors: Object.fromEntries(Object.entries(current.errors).map(([key, value]) => [renameKey(key, renames), value])),
  }));
}

/** Drops a deleted episode's running marks and errors. */
export function forgetRuntimeEpisode(projectId: string, fileName: string): void {
  change(projectId, (current) => ({
    asrRunning: withName(current.asrRunning, fileName, false),
    analysisRunning: withName(current.analysisRunning, fileName, false),
    errors: Object.fromEntries(
      Object.entries(current.errors).filter(([key]) => key !== asrErrorKey(fileName) && key !== analysisErrorKey(fileName)),
    ),
  }));
}

export interface RedrawLimiters {
  /** Audio extractions and uploads, shared by every stage. */
  local: Limiter;
  /** Cloud tasks in flight. */
  remote: Limiter;
}

const limiters = new Map<string, RedrawLimiters>();

/** The project's shared limits on local preparations and remote tasks. */
export function redrawLimiters(projectId: string): RedrawLimiters {
  let entry = limiters.get(projectId);
  if (!entry) {
    entry = { local: createLimiter(LOCAL_PREPARATION_LIMIT), remote: createLimiter(REMOTE_TASK_LIMIT) };
    limiters.set(projectId, entry);
  }
  return entry;
}
