import type { AssetKind } from './records';
import { createKeyedListeners } from '../../../lib/keyedListeners';

// Page-wide state of the assets family that outlives one mounted page: the identification runs
// of redraw projects, what each assets section is busy with (the workspace asks before it
// refreshes), the last loaded page data and the chosen list category. Readers get immutable
// snapshots, so components can watch them through useSyncExternalStore.

type Listener = () => void;

// ---- identification runs --------------------------------------------------------------------

export type IdentificationState = 'pending' | 'running' | 'success' | 'error' | 'cancelled';

export interface KindProgress {
  state: IdentificationState;
  error: string;
}

export interface IdentificationRun {
  isRunning: boolean;
  progress: Record<AssetKind, KindProgress>;
  updatedAt: number;
}

const KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

const pendingProgress = (): Record<AssetKind, KindProgress> => ({
  character: { state: 'pending', error: '' },
  scene: { state: 'pending', error: '' },
  prop: { state: 'pending', error: '' },
});

const copyRun = (run: IdentificationRun): IdentificationRun => ({
  isRunning: run.isRunning,
  updatedAt: run.updatedAt,
  progress: {
    character: { ...run.progress.character },
    scene: { ...run.progress.scene },
    prop: { ...run.progress.prop },
  },
});

export interface IdentificationRegistry {
  get(projectId: string): IdentificationRun;
  /** Starts a run for the kinds (all when none given); false when one is running. */
  start(projectId: string, kinds?: readonly AssetKind[]): boolean;
  /** Sets the kinds' state and error; the running flag stays as it is. */
  update(projectId: string, kinds: readonly AssetKind[], state: IdentificationState, error?: string): void;
  finish(projectId: string): void;
  subscribe(projectId: string, listener: Listener): () => void;
}

/** One registry per page context, keyed by project id. */
export function createIdentificationRegistry(now: () => number = Date.now): IdentificationRegistry {
  const runs = new Map<string, IdentificationRun>();
  const listeners = createKeyedListeners();
  const current = (projectId: string) => runs.get(projectId) ?? { isRunning: false, progress: pendingProgress(), updatedAt: 0 };
  const store = (projectId: string, run: IdentificationRun) => {
    runs.set(projectId, run);
    listeners.notify(projectId);
  };
  const withKinds = (run: IdentificationRun, kinds: readonly AssetKind[], state: IdentificationState, error: string) => {
    const next = copyRun(run);
    for (const kind of kinds) next.progress[kind] = { state, error };
    return next;
  };
  return {
    get: (projectId) => copyRun(current(projectId)),
    start(projectId, kinds = KINDS) {
      const run = current(projectId);
      if (run.isRunning) return false;
      store(projectId, { ...withKinds(run, kinds, 'running', ''), isRunning: true, updatedAt: now() });
      return true;
    },
    update(projectId, kinds, state, error = '') {
      store(projectId, { ...withKinds(current(projectId), kinds, state, error), updatedAt: now() });
    },
    finish(projectId) {
      store(projectId, { ...copyRun(current(projectId)), isRunning: false, updatedAt: now() });
    },
    subscribe(projectId, listener) {
      return listeners.add(projectId, listener);
    },
  };
}

// ---- section activity -----------------------------------------------------------------------

export const DEFAULT_ASSETS_SECTION = 'premium-pipeline-assets';

export interface AssetsActivity {
  runningActions: ReadonlySet<string>;
  /** Slots some run holds, queued or drawing: no other run may draw them until it lets go. */
  claimedSlots: ReadonlySet<string>;
  /** Slots being drawn now (the cards show them generating). */
  generatingSlots: ReadonlySet<string>;
  singleImageSlots: ReadonlySet<string>;
  stopRequested: boolean;
}

interface MutableActivity {
  runningActions: Set<string>;
  claimedSlots: Set<string>;
  generatingSlots: Set<string>;
  singleImageSlots: Set<string>;
  stopRequested: boolean;
}

const activities = new Map<string, Readonly<AssetsActivity>>();
const activityListeners = new Set<Listener>();

export const activityKey = (projectId: string, sectionId: string = DEFAULT_ASSETS_SECTION) => `${projectId}:${sectionId}`;

/** The section's activity, or undefined when it is idle. The same object until it changes. */
export function getAssetsActivity(projectId: string, sectionId: string = DEFAULT_ASSETS_SECTION): Readonly<AssetsActivity> | undefined {
  return activities.get(activityKey(projectId, sectionId));
}

/** Changes a section's activity; an entry with nothing running and no stop request is removed. */
export function updateAssetsActivity(projectId: string, sectionId: string, change: (activity: MutableActivity) => void): void {
  const key = activityKey(projectId, sectionId);
  const previous = activities.get(key);
  const draft: MutableActivity = {
    runningActions: new Set(previous?.runningActions),
    claimedSlots: new Set(previous?.claimedSlots),
    generatingSlots: new Set(previous?.generatingSlots),
    singleImageSlots: new Set(previous?.singleImageSlots),
    stopRequested: previous?.stopRequested ?? false,
  };
  change(draft);
  const idle =
    draft.runningActions.size === 0 &&
    draft.claimedSlots.size === 0 &&
    draft.generatingSlots.size === 0 &&
    draft.singleImageSlots.size === 0 &&
    !draft.stopRequested;
  if (idle) activities.delete(key);
  else activities.set(key, Object.freeze(draft));
  for (const listener of activityListeners) listener();
}

export function subscribeAssetsActivity(listener: Listener): () => void {
  activityListeners.add(listener);
  return () => activityListeners.delete(listener);
}

/** Whether generation or another action runs in the section (the workspace holds its refresh). */
export function isAssetsSectionBusy(projectId: string, sectionId: string = DEFAULT_ASSETS_SECTION): boolean {
  return activities.has(activityKey(projectId, sectionId));
}

/** For tests: forget every section's activity. */
export function resetAssetsActivity(): void {
  activities.clear();
  for (const listener of activityListeners) listener();
}

// ---- page cache and list memory --------------------------------------------------------------

/** A small least-recently-used cache: reading an entry makes it the newest. */
export class LruCache<T> {
  private readonly entries = new Map<string, T>();
  constructor(readonly limit: number) {}

  get(key: string): T | undefined {
    if (!this.entries.has(key)) return undefined;
    const value = this.entries.get(key) as T;
    this.entries.delete(key);
    this.entries.set(key, value);
    return value;
  }

  set(key: string, value: T): void {
    this.entries.delete(key);
    this.entries.set(key, value);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
  }

  delete(key: string): void {
    this.entries.delete(key);
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  clear(): void {
    this.entries.clear();
  }
}

export const ASSETS_PAGE_CACHE_SIZE = 4;

/** Cards carry interface texts, so loaded page data is kept per project and interface language. */
export const assetsPageCacheKey = (projectId: string, uiLanguage: string) => `${projectId}:${uiLanguage}`;

const listCategories = new Map<string, string>();

const categoryKey = (projectId: string, sectionId: string) => `${projectId}:${sectionId}:asset-list-filter`;

export function rememberAssetCategory(projectId: string, sectionId: string, category: string): void {
  listCategories.set(categoryKey(projectId, sectionId), category);
}

export function recalledAssetCategory(projectId: string, sectionId: string): string {
  return listCategories.get(categoryKey(projectId, sectionId)) ?? 'all';
}

/** For tests: forget every remembered category. */
export function resetAssetCategories(): void {
  listCategories.clear();
}
