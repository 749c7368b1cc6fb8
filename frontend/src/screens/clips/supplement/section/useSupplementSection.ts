import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { errorText } from '../../../../lib/errorText';
import type { TextLanguage } from '../../../assets';
import {
  createSectionStatusPublisher,
  DEFAULT_VIDEO_PROFILE,
  type ModelOptionsState,
  type SectionStatusPublisher,
  type VideoClipModelOption,
  type VideoProfileId,
} from '../../../workspace';
import { clipsText } from '../../model/language';
import { createSupplementLoader, type LoadedSupplement, type SupplementLoadStore } from '../data/loadSupplement';
import type { SupplementGroup } from '../model/groups';
import {
  clearSupplementPatches,
  getSupplementRuntime,
  onSupplementReload,
  patchSupplementCard,
  supplementRunningEntries,
  trackSupplementRun,
  untrackSupplementRun,
  useSupplementRuntime,
  type SupplementCardPatch,
} from '../data/runtime';
import { startSupplementSync, SUPPLEMENT_SYNC_INTERVAL_MS } from '../data/syncRunning';
import { mergeRunningEntries, runningEntriesOf, type RunningEntry } from '../model/taskRecords';
import {
  readSupplementListMemory,
  rememberSupplementList,
  selectedEpisodeOf,
  supplementEpisodes,
  supplementListMemoryKey,
  type EpisodeEntry,
} from './sectionModel';

// The state of the clip revision section: the groups loaded from the project's files with the
// profile of the stored clip model, the generations under way, the chosen episode, and the
// polling of generations a previous window left running. The model list follows the region and
// the interface language, so a new list, a new language or another project loads again; only the
// newest load applies. The generations and removals this window runs are kept by the project's
// clip revision runtime, not here: a section that mounts again shows them, never polls them, and
// loads again when one of them ends.

/**
 * Asks the cloud about running generations this window did not start and writes what ended;
 * answers whether any record changed (the groups are then loaded again).
 */
export type SupplementSync = (
  entries: readonly RunningEntry[],
  groups: readonly SupplementGroup[],
  status: SectionStatusPublisher,
) => Promise<boolean>;

export interface UseSupplementSectionInput {
  projectId: string;
  sectionId: string;
  language: TextLanguage;
  store: SupplementLoadStore;
  /** The clip model options of the client configuration (region and interface language). */
  models: ModelOptionsState<VideoClipModelOption>;
  sync?: SupplementSync;
  /** Between two polls; the default unless given. */
  syncIntervalMs?: number;
}

export interface SupplementSectionState {
  projectId: string;
  /** The section the jobs are entered under in the task registry. */
  sectionId: string;
  status: SectionStatusPublisher;
  loaded: LoadedSupplement | null;
  groups: SupplementGroup[];
  /** The running entries: the file's with this window's own kept. */
  running: RunningEntry[];
  profileId: VideoProfileId;
  loading: boolean;
  episodes: EpisodeEntry[];
  /** The chosen episode while it has groups, else null (every group is shown). */
  episode: number | null;
  selectEpisode(episode: number | null): void;
  /** The key the episode and the list position are remembered under. */
  memoryKey: string;
  /** Loads again now; resolves once the load settled. */
  reload(): Promise<void>;
  /** Follows a generation this window started (a known id is replaced); it survives reloads and is never polled. */
  track(entry: RunningEntry): void;
  /** Stops following one of this window's generations. */
  untrack(entryId: string): void;
  /** The running entries as of now, this window's latest `track` / `untrack` included. */
  runningNow(): RunningEntry[];
  /** Shows a card's new state ahead of the next load (which replaces it). */
  patchGroup(groupId: string, patch: SupplementCardPatch): void;
}

export function useSupplementSection(input: UseSupplementSectionInput): SupplementSectionState {
  const { projectId, sectionId, language, store, models, syncIntervalMs = SUPPLEMENT_SYNC_INTERVAL_MS } = input;
  const status = useMemo(() => createSectionStatusPublisher({ projectId, sectionId, source: 'Supplement' }), [projectId, sectionId]);
  const text = useCallback((key: string, vars?: Record<string, string | number>) => clipsText(language, key, vars), [language]);

  const [loaded, setLoaded] = useState<LoadedSupplement | null>(null);
  const [loading, setLoading] = useState(true);
  const runtime = useSupplementRuntime(projectId);
  const own = runtime.own;
  const loadedRef = useRef(loaded);
  loadedRef.current = loaded;
  const syncRef = useRef(input.sync);
  syncRef.current = input.sync;
  const loader = useRef(createSupplementLoader());
  const alive = useRef(true);
  const syncing = useRef(false);

  // ---- the episode -------------------------------------------------------------------------------
  const memoryKey = supplementListMemoryKey(projectId, sectionId);
  const [remembered, setRemembered] = useState(() => readSupplementListMemory(memoryKey).episode);
  const selectEpisode = useCallback(
    (episode: number | null) => {
      setRemembered(episode);
      rememberSupplementList(memoryKey, { episode });
    },
    [memoryKey],
  );

  // ---- load and sync -------------------------------------------------------------------------------
  const syncableOf = (current: LoadedSupplement, owned: readonly RunningEntry[]) => {
    const ownIds = new Set(owned.map((entry) => entry.id));
    return runningEntriesOf(current.tasks).filter((entry) => !ownIds.has(entry.id));
  };

  const loadRef = useRef<() => Promise<void>>(async () => {});

  // One poll at a time: a poll asked for while one runs is skipped.
  const runSync = useCallback(async () => {
    const sync = syncRef.current;
    const current = loadedRef.current;
    if (!sync || !current || syncing.current) return;
    const entries = syncableOf(current, getSupplementRuntime(projectId).own);
    if (entries.length === 0) return;
    syncing.current = true;
    let changed = false;
    try {
      changed = await sync(entries, current.groups, status);
    } catch (error) {
      if (alive.current) status.warning(text('supplement.section.syncFailed'), errorText(error));
    } finally {
      syncing.current = false;
    }
    if (changed && alive.current) await loadRef.current();
  }, [status, text, projectId]);

  const { options, isLoading: modelsLoading } = models;
  const load = useCallback(async () => {
    status.running(text('supplement.loading.title'), text('supplement.loading.detail'));
    setLoading(true);
    try {
      const result = await loader.current.load({
        store,
        projectId,
        language,
        modelOptions: options,
        ownEntries: getSupplementRuntime(projectId).own,
      });
      if (!result || !alive.current) return;
      loadedRef.current = result;
      clearSupplementPatches(projectId);
      setLoaded(result);
      setLoading(false);
      if (result.tasksWarning) {
        toast.warning(result.tasksWarning);
        status.warning(text('supplement.loading.tasksDamaged'), result.tasksWarning);
      } else status.success(result.status.title, result.status.detail);
    } catch (error) {
      if (!alive.current) return;
      // The previous groups stay on screen.
      setLoading(false);
      toast.error(text('supplement.loading.failedToast', { error: errorText(error) }));
      status.error(text('supplement.loading.failed'), errorText(error));
      return;
    }
    await runSync();
  }, [status, text, store, projectId, language, options, runSync]);
  loadRef.current = load;

  // The first load once the model list is known, and again when the list (region, interface
  // language), the language or the project changes: the profile is read anew with every load.
  useEffect(() => {
    if (modelsLoading) return;
    void load();
  }, [modelsLoading, load]);

  const pollable = loaded ? syncableOf(loaded, own).length > 0 : false;
  useEffect(() => {
    if (!pollable || !input.sync) return;
    return startSupplementSync({ active: () => true, tick: runSync, interval: syncIntervalMs });
  }, [pollable, input.sync, syncIntervalMs, runSync]);

  // A job of this window ended: its records changed.
  useEffect(() => onSupplementReload(projectId, () => loadRef.current()), [projectId]);

  useEffect(() => {
    alive.current = true;
    const requests = loader.current;
    return () => {
      alive.current = false;
      requests.cancel();
    };
  }, []);

  // ---- this window's generations ------------------------------------------------------------------
  const track = useCallback((entry: RunningEntry) => trackSupplementRun(projectId, entry), [projectId]);
  const untrack = useCallback((entryId: string) => untrackSupplementRun(projectId, entryId), [projectId]);
  const runningNow = useCallback(
    () => supplementRunningEntries(projectId, loadedRef.current ? runningEntriesOf(loadedRef.current.tasks) : []),
    [projectId],
  );

  // Patches live until the next load brings the files' own state.
  const patches = runtime.patches;
  const patchGroup = useCallback(
    (groupId: string, patch: SupplementCardPatch) => patchSupplementCard(projectId, groupId, patch),
    [projectId],
  );

  const groups = useMemo(
    () => (loaded?.groups ?? []).map((group) => (patches.has(group.id) ? { ...group, ...patches.get(group.id) } : group)),
    [loaded, patches],
  );
  const running = useMemo(() => mergeRunningEntries(loaded ? runningEntriesOf(loaded.tasks) : [], own), [loaded, own]);
  const episodes = useMemo(() => supplementEpisodes(groups), [groups]);
  const reload = useCallback(() => loadRef.current(), []);

  return {
    projectId,
    sectionId,
    status,
    loaded,
    groups,
    running,
    profileId: loaded?.profileId ?? DEFAULT_VIDEO_PROFILE,
    loading,
    episodes,
    episode: selectedEpisodeOf(remembered, groups),
    selectEpisode,
    memoryKey,
    reload,
    track,
    untrack,
    runningNow,
    patchGroup,
  };
}
