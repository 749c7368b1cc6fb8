import { useCallback, useSyncExternalStore } from 'react';
import { createKeyedListeners } from '../../../../lib/keyedListeners';
import type { SupplementGroup } from '../model/groups';
import { mergeRunningEntries, type RunningEntry } from '../model/taskRecords';

// What the clip revisions of a project are doing in this window, kept for the whole page so that
// it outlives the section and its dialogs: the generations this window runs, the revisions whose
// subtitles are being removed, the card changes waiting for the next load, and the sections that
// load the groups again when a job ends. A section or dialog that mounts again reads the same
// state, so it shows the running jobs and cannot start a second removal beside one. Readers get
// immutable snapshots (the same object until it changes).

/** The card fields a generation or subtitle removal changes before the groups are read again. */
export type SupplementCardPatch = Partial<Pick<SupplementGroup, 'status' | 'statusText' | 'supplementCount' | 'outputPath' | 'taskNo'>>;

export interface SupplementRuntime {
  /** The generations this window started and still runs. */
  own: readonly RunningEntry[];
  /** Project-relative paths of the revisions whose subtitles are being removed. */
  erasing: ReadonlySet<string>;
  /** Card changes by group id, until the next load. */
  patches: ReadonlyMap<string, SupplementCardPatch>;
}

const IDLE: SupplementRuntime = Object.freeze({ own: Object.freeze([]), erasing: new Set<string>(), patches: new Map() });

const runtimes = new Map<string, SupplementRuntime>();
const listeners = createKeyedListeners();
const reloaders = new Map<string, Set<() => Promise<void> | void>>();

export const getSupplementRuntime = (projectId: string): SupplementRuntime => runtimes.get(projectId) ?? IDLE;

function change(projectId: string, update: (runtime: SupplementRuntime) => Partial<SupplementRuntime>) {
  const current = getSupplementRuntime(projectId);
  runtimes.set(projectId, Object.freeze({ ...current, ...update(current) }));
  listeners.notify(projectId);
}

export const subscribeSupplementRuntime = (projectId: string, listener: () => void) => listeners.add(projectId, listener);

/** The project's clip revision state, re-rendering on every change. */
export function useSupplementRuntime(projectId: string): SupplementRuntime {
  const subscribe = useCallback((listener: () => void) => subscribeSupplementRuntime(projectId, listener), [projectId]);
  const snapshot = useCallback(() => getSupplementRuntime(projectId), [projectId]);
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

/** Follows a generation of this window (a known id is replaced); it survives reloads and is never polled. */
export function trackSupplementRun(projectId: string, entry: RunningEntry): void {
  change(projectId, ({ own }) => ({ own: Object.freeze([...own.filter((item) => item.id !== entry.id), entry]) }));
}

export function untrackSupplementRun(projectId: string, entryId: string): void {
  if (!getSupplementRuntime(projectId).own.some((item) => item.id === entryId)) return;
  change(projectId, ({ own }) => ({ own: Object.freeze(own.filter((item) => item.id !== entryId)) }));
}

/** The running entries: the file's running records with this window's own generations kept. */
export const supplementRunningEntries = (projectId: string, fromFile: readonly RunningEntry[]): RunningEntry[] =>
  mergeRunningEntries(fromFile, getSupplementRuntime(projectId).own);

/** Marks a revision (project-relative path) as having its subtitles removed, or no longer. */
export function setSupplementErasing(projectId: string, relativePath: string, erasing: boolean): void {
  if (getSupplementRuntime(projectId).erasing.has(relativePath) === erasing) return;
  change(projectId, (current) => {
    const next = new Set(current.erasing);
    if (erasing) next.add(relativePath);
    else next.delete(relativePath);
    return { erasing: next };
  });
}

export function patchSupplementCard(projectId: string, groupId: string, patch: SupplementCardPatch): void {
  change(projectId, (current) => ({ patches: new Map(current.patches).set(groupId, { ...current.patches.get(groupId), ...patch }) }));
}

/** A load brought the files' own state: the card changes made before it are dropped. */
export function clearSupplementPatches(projectId: string): void {
  if (getSupplementRuntime(projectId).patches.size > 0) change(projectId, () => ({ patches: new Map() }));
}

/** A section loads its groups again when a job of its project asks; answers the removal. */
export function onSupplementReload(projectId: string, reload: () => Promise<void> | void): () => void {
  const set = reloaders.get(projectId) ?? new Set();
  set.add(reload);
  reloaders.set(projectId, set);
  return () => {
    set.delete(reload);
    if (set.size === 0 && reloaders.get(projectId) === set) reloaders.delete(projectId);
  };
}

/** Loads the groups again in every section of the project that is showing; resolves once they settled. */
export async function reloadSupplementSections(projectId: string): Promise<void> {
  const sections = [...(reloaders.get(projectId) ?? [])];
  // eslint-disable-next-line quorvel/no-failure-as-value -- display only: each section's load reports its own failure
  await Promise.all(sections.map((reload) => Promise.resolve(reload()).catch(() => undefined)));
}

/** The registry action of one generation (its running entry's id). */
export const supplementGenerationAction = (entryId: string) => `supplement-generate:${entryId}`;

/** The registry action of the subtitle removal of one revision (its project-relative path). */
export const supplementEraseAction = (relativePath: string) => `supplement-erase:${relativePath}`;

/** Forgets every project's state; for tests, which share one page. */
export function resetSupplementRuntime(): void {
  const projects = [...runtimes.keys()];
  runtimes.clear();
  for (const projectId of projects) listeners.notify(projectId);
}
