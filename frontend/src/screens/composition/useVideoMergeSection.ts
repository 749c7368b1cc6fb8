import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import type { DisplayFallback, Project } from '../../services/projects';
import { isWorkspaceTaskActive, useWorkspaceTaskByAction } from '../../services/workspace-tasks';
import { useSectionStatusPublisher, languageMode, type VideoClipModelOption, type WorkspaceSection } from '../workspace';
import type { ClipListInput, LoadedClipList, SectionStatus } from './data/listLoad';
import { MERGE_ACTION_ID, onMergeListChanged, startMergeJob, stopMergeJob } from './data/mergeJobs';
import { openMergedFolder, type MergeEnv } from './data/mergeRun';
import { episodeCounts, type CompositionSourceMode, type EpisodeEntry } from './model/episodes';
import { defaultMergeOptions, fittedSubtitleFontSize, isPortraitSize, labelTextForLanguage, type MergeOptions } from './model/options';
import { selectAll, selectionForMode, selectionMode, toggleClip, toggleEpisode, type MergeSelection } from './model/selection';
import './model/language';

// The state and the actions of the episode merge section: the clip list by episode, the boxes
// and the drop-down over them, the run options, and a run with its stop. The list load and the
// run tell the user about their own steps; the section keeps the list, the selection and the
// merging lock.

/**
 * What the section runs on. `loadList` reads the list and publishes its status; it rejects with
 * the text to show. `mergeEnv` is the environment of a run and of opening the merged folder,
 * reporting to the section's status line.
 */
export interface VideoMergeDeps {
  loadList(input: ClipListInput): Promise<LoadedClipList>;
  mergeEnv(status: SectionStatus): MergeEnv;
}

/** The video model options the episode-groups layout settles its profile with. */
export interface MergeModelOptions {
  options: readonly VideoClipModelOption[];
  isLoading: boolean;
}

export interface VideoMergeSectionInput {
  project: Project;
  section: WorkspaceSection;
  mode: CompositionSourceMode;
  deps: VideoMergeDeps;
  /** Read before the list in the episode-groups layout; the list waits while they load. */
  models: MergeModelOptions;
}

/** Where the list's scroll position is remembered. */
export const mergeListMemoryKey = (projectId: string, sectionId: string) => `premium-video-synthesis:${projectId}:${sectionId}:group-list`;

/** A path inside the project folder. */
export const inProject = (projectPath: string, relative: string) => `${projectPath.replace(/[\\/]+$/, '')}/${relative}`;

export function useVideoMergeSection({ project, section, mode, deps, models }: VideoMergeSectionInput) {
  const { uiLanguage } = useUiLanguage();
  const language = languageMode(uiLanguage);
  const languageRef = useRef(language);
  languageRef.current = language;
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const modelOptionsRef = useRef(models.options);
  modelOptionsRef.current = models.options;
  const projectId = project.id;
  // Only the episode-groups layout waits for the model options.
  const modelsReady = mode !== 'episode-groups' || !models.isLoading;

  const [record, setRecord] = useState<Project | null>(null);
  const [entries, setEntries] = useState<EpisodeEntry[]>([]);
  const [displayFallbacks, setDisplayFallbacks] = useState<DisplayFallback[]>([]);
  const [selection, setSelection] = useState<MergeSelection>({ episodes: {}, clips: {} });
  const [options, setOptions] = useState<MergeOptions>(() => defaultMergeOptions(language));
  const [loading, setLoading] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [reloads, setReloads] = useState(0);

  const status = useSectionStatusPublisher(projectId, section);
  const env = useMemo(() => deps.mergeEnv(status), [deps, status]);

  // The label text follows the interface language while it is still one of the defaults.
  useEffect(() => setOptions((current) => ({ ...current, labelText: labelTextForLanguage(current.labelText, language) })), [language]);

  const portrait = isPortraitSize((record ?? project).videoResolution);
  useEffect(
    () => setOptions((current) => ({ ...current, subtitleFontSize: fittedSubtitleFontSize(current.subtitleFontSize, portrait) })),
    [portrait],
  );

  useEffect(() => {
    if (!modelsReady) return;
    let current = true;
    setLoading(true);
    depsRef.current
      .loadList({
        projectId,
        mode,
        language: languageRef.current,
        status,
        ...(mode === 'episode-groups' ? { modelOptions: modelOptionsRef.current } : {}),
      })
      .then(
        (list) => {
          if (!current) return;
          setRecord(list.project);
          setEntries(list.entries);
          setDisplayFallbacks(list.displayFallbacks);
          setSelection(selectAll(list.entries));
          setLoaded(true);
          setLoading(false);
        },
        (error: unknown) => {
          if (!current) return;
          setLoading(false);
          toast.error(errorText(error));
        },
      );
    return () => {
      current = false;
    };
  }, [projectId, mode, status, reloads, modelsReady]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  const openFolder = useCallback(() => openMergedFolder(env, record, language), [env, record, language]);

  // The merge is the workspace's job: a section that mounts again while it runs shows it merging
  // with its stop, and a completed merge reloads every mounted view of the section.
  const task = useWorkspaceTaskByAction(projectId, section.id, MERGE_ACTION_ID);
  const merging = isWorkspaceTaskActive(task);
  useEffect(() => onMergeListChanged(projectId, section.id, reload), [projectId, section.id, reload]);

  const startMerge = useCallback(async () => {
    const started = startMergeJob(env, { projectId, sectionId: section.id, mode, language, entries, selection, options });
    if (started.kind === 'started') await started.result;
  }, [env, projectId, section.id, mode, language, entries, selection, options]);

  const stopMerge = useCallback(() => stopMergeJob(projectId, section.id), [projectId, section.id]);

  const setOption = useCallback(<K extends keyof MergeOptions>(key: K, value: MergeOptions[K]) => {
    setOptions((current) => ({ ...current, [key]: value }));
  }, []);

  return {
    /** The project record the list was read with; null until read. */
    record,
    entries,
    /** What the list load read for showing and could not read, each shown as empty. */
    displayFallbacks,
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
    openMergedFolder: openFolder,
  };
}

export type VideoMergeSectionState = ReturnType<typeof useVideoMergeSection>;
