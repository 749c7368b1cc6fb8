import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation, useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { frontendLog } from '../../services/native';
import type { Project } from '../../services/projects';
import { projectStore } from '../../services/projects';
import { onProjectCancellation } from '../../services/workspace-tasks';
import type { TextLanguage } from '../assets';
import { createSectionStatusPublisher, languageMode, type SectionStatusPublisher, type WorkspaceSection } from '../workspace';
import { episodeCounts, listLoadingDetail, MERGED_FOLDER, type CompositionSourceMode, type EpisodeEntry } from './model/episodes';
import { SYNTHESIS_LOG, SYNTHESIS_LOG_TARGET } from './model/logs';
import { defaultMergeOptions, fittedSubtitleFontSize, isPortraitSize, labelTextForLanguage, type MergeOptions } from './model/options';
import { selectAll, selectionForMode, selectionMode, toggleClip, toggleEpisode, type MergeSelection } from './model/selection';
import './model/language';

// The state and the actions of the episode merge section: the clip list by episode, the boxes
// and the drop-down over them, the run options, and a run with its stop. Reading the folders and
// running a merge are given from outside, so the section works over any source of both.

export interface MergeListRequest {
  projectId: string;
  mode: CompositionSourceMode;
}

export interface MergeList {
  /** The project record as read with the list; null when the project has none. */
  project: Project | null;
  entries: EpisodeEntry[];
}

export interface MergeRunRequest {
  projectId: string;
  /** The record the list was read with (its folder and video resolution). */
  project: Project | null;
  mode: CompositionSourceMode;
  entries: readonly EpisodeEntry[];
  selection: MergeSelection;
  options: MergeOptions;
  language: TextLanguage;
  status: SectionStatusPublisher;
}

export interface MergeRunResult {
  /** True when every chosen episode went through; the section then reloads the list and opens the output folder. */
  completed: boolean;
}

/**
 * What the section runs on. `loadList` only reads (the section reports the load itself).
 * `runMerge` reports its own steps (the checks before the run, progress, a stop, completion) and
 * resolves; it rejects, without reporting, when the run fails, and the section tells the failure.
 * `stopMerge` sets the stop flag of the running merge; it is also called when the project is cancelled.
 */
export interface VideoMergeDeps {
  loadList(request: MergeListRequest): Promise<MergeList>;
  runMerge(request: MergeRunRequest): Promise<MergeRunResult>;
  stopMerge(): void;
}

export interface VideoMergeSectionInput {
  project: Project;
  section: WorkspaceSection;
  mode: CompositionSourceMode;
  deps: VideoMergeDeps;
}

/** Where the list's scroll position is remembered. */
export const mergeListMemoryKey = (projectId: string, sectionId: string) => `premium-video-synthesis:${projectId}:${sectionId}:group-list`;

/** A path inside the project folder. */
export const inProject = (projectPath: string, relative: string) => `${projectPath.replace(/[\\/]+$/, '')}/${relative}`;

export function useVideoMergeSection({ project, section, mode, deps }: VideoMergeSectionInput) {
  const { t } = useTranslation(undefined, { keyPrefix: 'composition.merge' });
  const { uiLanguage } = useUiLanguage();
  const language = languageMode(uiLanguage);
  const textsRef = useRef(t);
  textsRef.current = t;
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const projectId = project.id;

  const [record, setRecord] = useState<Project | null>(null);
  const [entries, setEntries] = useState<EpisodeEntry[]>([]);
  const [selection, setSelection] = useState<MergeSelection>({ episodes: {}, clips: {} });
  const [options, setOptions] = useState<MergeOptions>(() => defaultMergeOptions(language));
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [merging, setMerging] = useState(false);
  const [reloads, setReloads] = useState(0);

  const status = useMemo(
    () => createSectionStatusPublisher({ projectId, sectionId: section.id, source: section.title }),
    [projectId, section.id, section.title],
  );

  // The project's cancellation stops a running merge at its next check.
  useEffect(() => onProjectCancellation(projectId, () => depsRef.current.stopMerge()), [projectId]);

  // The label text follows the interface language while it is still one of the defaults.
  useEffect(() => setOptions((current) => ({ ...current, labelText: labelTextForLanguage(current.labelText, language) })), [language]);

  const portrait = isPortraitSize((record ?? project).videoResolution);
  useEffect(
    () => setOptions((current) => ({ ...current, subtitleFontSize: fittedSubtitleFontSize(current.subtitleFontSize, portrait) })),
    [portrait],
  );

  useEffect(() => {
    const t = textsRef.current;
    let current = true;
    setLoading(true);
    status.running(t('list.loading'), listLoadingDetail(mode));
    depsRef.current.loadList({ projectId, mode }).then(
      (list) => {
        if (!current) return;
        const counts = episodeCounts(list.entries);
        setRecord(list.project);
        setEntries(list.entries);
        setSelection(selectAll(list.entries));
        setLoaded(true);
        setLoading(false);
        status.success(t('list.loaded'), t('list.loadedDetail', { n: counts.files, k: counts.episodes, m: counts.merged }));
      },
      (error: unknown) => {
        if (!current) return;
        const text = errorText(error);
        setLoading(false);
        toast.error(t('list.loadFailedToast', { error: text }));
        status.error(t('list.loadFailed'), text);
      },
    );
    return () => {
      current = false;
    };
  }, [projectId, mode, status, reloads]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  const openMergedFolder = useCallback(async () => {
    const path = record?.projectPath?.trim();
    if (!path) {
      toast.error(t('folder.noProject'));
      return;
    }
    try {
      await projectStore.openLocalPath(inProject(path, MERGED_FOLDER));
    } catch (error) {
      const text = errorText(error);
      void frontendLog.error(SYNTHESIS_LOG.openFailed, { error: text }, SYNTHESIS_LOG_TARGET);
      toast.error(t('folder.openFailed', { error: text }));
    }
  }, [record, t]);

  // Each run has a number: a run left by a stop must not end the state of a later one.
  const runNumber = useRef(0);

  const startMerge = useCallback(async () => {
    const run = ++runNumber.current;
    setMerging(true);
    try {
      const result = await depsRef.current.runMerge({
        projectId,
        project: record,
        mode,
        entries,
        selection,
        options,
        language,
        status,
      });
      if (run !== runNumber.current) return;
      setMerging(false);
      if (result.completed) {
        reload();
        await openMergedFolder();
      }
    } catch (error) {
      if (run !== runNumber.current) return;
      setMerging(false);
      const text = errorText(error);
      void frontendLog.error(SYNTHESIS_LOG.failed, { error: text }, SYNTHESIS_LOG_TARGET);
      toast.error(t('run.failedToast', { error: text }));
      status.error(t('run.failed'), text);
    }
  }, [projectId, record, mode, entries, selection, options, language, status, reload, openMergedFolder, t]);

  const stopMerge = useCallback(() => {
    depsRef.current.stopMerge();
    runNumber.current += 1;
    setMerging(false);
    status.idle(t('run.stopRequested'));
    toast.info(t('run.stopRequested'));
  }, [status, t]);

  const setOption = useCallback(<K extends keyof MergeOptions>(key: K, value: MergeOptions[K]) => {
    setOptions((current) => ({ ...current, [key]: value }));
  }, []);

  return {
    /** The project record the list was read with; null until read. */
    record,
    entries,
    counts: episodeCounts(entries),
    selection,
    selectionMode: selectionMode(entries, selection),
    chooseMode: (choice: string) => setSelection(selectionForMode(entries, choice)),
    toggleEpisode: (episode: string, on: boolean) => setSelection((current) => toggleEpisode(entries, current, episode, on)),
    toggleClip: (episode: string, file: string, on: boolean) => setSelection((current) => toggleClip(entries, current, episode, file, on)),
    options,
    setOption,
    portrait,
    loading,
    loaded,
    merging,
    reload,
    startMerge,
    stopMerge,
    openMergedFolder,
  };
}

export type VideoMergeSectionState = ReturnType<typeof useVideoMergeSection>;
