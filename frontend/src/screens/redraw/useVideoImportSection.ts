import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { projectStore, type Project, type ProjectInput } from '../../services/projects';
import { useSourceAssetProgress } from '../assets';
import { useUpdateProject } from '../projects';
import { useSectionStatusPublisher, languageMode, openVideoPlayer, pickPaths, type WorkspaceSection } from '../workspace';
import type { SourceShotView } from './section/ResultPane';
import type { RedrawRunContext } from './data/context';
import { useRedrawRuntime } from './data/runtime';
import { createVideoListLoaderForDisplay, refreshVideoMetadata, type LoadedVideoList } from './data/videoList';
import { analysisPaths, readAnalysisValue, workflowButtonText, type EpisodeAnalysisFiles } from './model/analysis';
import { redrawText } from './model/language';
import { fileStem, VIDEO_EXTENSIONS, type Episode } from './model/videoImport';
import type { VideoImportDeps } from './videoImportDeps';

// The state and the actions of the redraw video import section: the episode list with its
// background metadata, the chosen episode and its source shot, the redraw target and style prompt,
// and the jobs (import, analysis, ordering, deletion), which hold the project's one lock and
// report their own status and toasts. The runtime state belongs to the project, so leaving the
// section and coming back shows the same running jobs.

export interface VideoImportSectionInput {
  project: Project;
  section: WorkspaceSection;
  deps: VideoImportDeps;
}

const NO_FILES: EpisodeAnalysisFiles = Object.freeze({ asr: false, analysis: false, sourceShot: false });

/** The long-video notice waiting for the user's answer. */
export interface LongVideoQuestion {
  count: number;
  answer(proceed: boolean): void;
}

const pickedList = (picked: string | string[] | null): string[] => (picked === null ? [] : Array.isArray(picked) ? picked : [picked]);

export function useVideoImportSection({ project, section, deps }: VideoImportSectionInput) {
  const { uiLanguage } = useUiLanguage();
  const language = languageMode(uiLanguage);
  const projectId = project.id;
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const runtime = useRedrawRuntime(projectId);
  const sourceAssets = useSourceAssetProgress(projectId);
  const status = useSectionStatusPublisher(projectId, section);

  // The latest project record: every project update sends it whole and answers the next one.
  const [record, setRecord] = useState(project);
  const recordRef = useRef(project);
  useEffect(() => {
    recordRef.current = project;
    setRecord(project);
  }, [project]);
  const keepRecord = useCallback((next: Project | null) => {
    if (!next) return;
    recordRef.current = next;
    setRecord(next);
  }, []);

  const context = useCallback(
    (): RedrawRunContext => ({
      projectId,
      projectPath: recordRef.current.projectPath ?? '',
      language,
      status,
      notices: depsRef.current.notices,
    }),
    [projectId, language, status],
  );

  // ---- the list ----------------------------------------------------------------------------

  const loader = useMemo(() => createVideoListLoaderForDisplay(), []);
  useEffect(() => () => loader.cancel(), [loader]);
  const [list, setList] = useState<LoadedVideoList | null>(null);
  const [loading, setLoading] = useState(true);
  const [reloads, setReloads] = useState(0);
  const reload = useCallback(() => setReloads((n) => n + 1), []);

  useEffect(() => {
    let active = true;
    setLoading(true);
    const projectPath = recordRef.current.projectPath ?? '';
    loader.load({ projectId, projectPath }).then(
      (loaded) => {
        if (!active || !loaded) return;
        setList(loaded);
        setLoading(false);
        const isCurrent = () => active && loader.isCurrent(loaded);
        void refreshVideoMetadata({
          projectId,
          list: loaded,
          isCurrent,
          onMetadata: (fileName, metadata) => {
            if (!isCurrent()) return;
            setList((current) => {
              if (!current) return current;
              const episodes = current.episodes.map((episode) =>
                episode.fileName === fileName
                  ? {
                      ...episode,
                      duration: typeof metadata.duration === 'number' ? metadata.duration : episode.duration,
                      fileSizeBytes: typeof metadata.fileSizeBytes === 'number' ? metadata.fileSizeBytes : episode.fileSizeBytes,
                    }
                  : episode,
              );
              return { ...current, episodes };
            });
          },
        }).catch(() => undefined);
      },
      (error: unknown) => {
        if (!active) return;
        setLoading(false);
        depsRef.current.notices.error(errorText(error));
      },
    );
    return () => {
      active = false;
    };
  }, [loader, projectId, reloads]);

  // The list is read again when the project's job ends and when an import has finished a source:
  // every run holds the project's lock, so this also covers runs an earlier view of the section
  // started, and the runs themselves need not reload.
  const lastJob = useRef({ job: runtime.job, processed: runtime.importProgress.processedCount });
  useEffect(() => {
    const before = lastJob.current;
    lastJob.current = { job: runtime.job, processed: runtime.importProgress.processedCount };
    if ((before.job !== null && runtime.job === null) || runtime.importProgress.processedCount > before.processed) reload();
  }, [runtime.job, runtime.importProgress.processedCount, reload]);

  const episodes = useMemo(() => {
    if (!list) return [];
    const byName = new Map(list.episodes.map((episode) => [episode.fileName, episode]));
    return list.order.map((name) => byName.get(name)).filter((episode): episode is Episode => !!episode);
  }, [list]);
  const analysisFiles = useMemo<ReadonlyMap<string, EpisodeAnalysisFiles>>(() => list?.analysisFiles ?? new Map(), [list]);

  const onFilesPresent = useCallback((fileName: string, present: Partial<EpisodeAnalysisFiles>) => {
    setList((current) => {
      if (!current) return current;
      const analysis = new Map(current.analysisFiles);
      analysis.set(fileName, { ...(analysis.get(fileName) ?? NO_FILES), ...present });
      return { ...current, analysisFiles: analysis };
    });
  }, []);

  // ---- the chosen episode and its source shot ---------------------------------------------

  const [chosen, setChosen] = useState<string | null>(null);
  const episode = episodes.find((e) => e.fileName === chosen) ?? episodes[0] ?? null;
  const files = (episode && analysisFiles.get(episode.fileName)) ?? NO_FILES;
  const [sourceShot, setSourceShot] = useState<SourceShotView>({ loading: false });
  const sourceShotPath = episode ? analysisPaths(fileStem(episode.fileName)).sourceShot : null;

  useEffect(() => {
    if (!sourceShotPath || !files.sourceShot) {
      setSourceShot({ loading: false });
      return;
    }
    let active = true;
    setSourceShot({ loading: true });
    projectStore.readProjectTextFile(projectId, sourceShotPath).then(
      (text) => active && setSourceShot({ loading: false, value: readAnalysisValue(text) }),
      (error: unknown) => active && setSourceShot({ loading: false, error: errorText(error) }),
    );
    return () => {
      active = false;
    };
  }, [projectId, sourceShotPath, files.sourceShot, reloads]);

  // ---- the redraw target and style prompt ---------------------------------------------------

  const mutation = useUpdateProject(projectId);
  const { mutateAsync } = mutation;
  const updateProject = useCallback((input: ProjectInput, base: ProjectInput) => mutateAsync({ input, base }), [mutateAsync]);
  const [generating, setGenerating] = useState<{ taskNo: string | null } | null>(null);
  const [savingPrompt, setSavingPrompt] = useState(false);

  const targetRequest = useCallback(
    () => ({
      projectId,
      language,
      status,
      notices: depsRef.current.notices,
      project: recordRef.current,
      updateProject,
    }),
    [projectId, language, status, updateProject],
  );

  /** "修改并重新生成提示词"; true when the style prompt was stored. */
  const saveTarget = useCallback(
    async (target: string): Promise<boolean> => {
      if (!target.trim()) {
        depsRef.current.notices.warning(redrawText(language, 'screen.warnings.fillRedrawTarget'));
        return false;
      }
      setGenerating({ taskNo: null });
      try {
        const saved = await depsRef.current.saveTargetAndRegenerate({
          ...targetRequest(),
          target,
          onGenerating: (taskNo) => setGenerating({ taskNo }),
        });
        keepRecord(saved);
        return saved !== null;
      } catch (error) {
        depsRef.current.notices.error(errorText(error));
        return false;
      } finally {
        setGenerating(null);
      }
    },
    [language, targetRequest, keepRecord],
  );

  /** "保存" of an edited style prompt; true when stored. */
  const savePrompt = useCallback(
    async (prompt: string): Promise<boolean> => {
      setSavingPrompt(true);
      try {
        const saved = await depsRef.current.saveStylePrompt({ ...targetRequest(), prompt });
        keepRecord(saved);
        return saved !== null;
      } catch (error) {
        depsRef.current.notices.error(errorText(error));
        return false;
      } finally {
        setSavingPrompt(false);
      }
    },
    [targetRequest, keepRecord],
  );

  // ---- import -------------------------------------------------------------------------------

  const [longVideos, setLongVideos] = useState<LongVideoQuestion | null>(null);
  const pendingAnswer = useRef<((proceed: boolean) => void) | null>(null);
  useEffect(
    () => () => {
      pendingAnswer.current?.(false);
      pendingAnswer.current = null;
    },
    [],
  );

  const confirmLongVideos = useCallback(
    (count: number) =>
      new Promise<boolean>((resolve) => {
        const answer = (proceed: boolean) => {
          if (pendingAnswer.current !== answer) return;
          pendingAnswer.current = null;
          setLongVideos(null);
          resolve(proceed);
        };
        pendingAnswer.current?.(false);
        pendingAnswer.current = answer;
        setLongVideos({ count, answer });
      }),
    [],
  );

  const importLocked = runtime.job !== null || sourceAssets.isRunning;

  const importPaths = useCallback(
    async (paths: readonly string[]) => {
      if (paths.length === 0) return;
      await depsRef.current.runVideoImport({ ...context(), paths, confirmLongVideos });
    },
    [context, confirmLongVideos],
  );

  const pick = useCallback(
    async (options: Record<string, unknown>): Promise<string[]> => {
      try {
        return pickedList(await pickPaths(options));
      } catch (error) {
        depsRef.current.notices.error(redrawText(language, 'screen.errors.pickFailed', { message: errorText(error) }));
        return [];
      }
    },
    [language],
  );

  const chooseFiles = useCallback(async () => {
    if (importLocked) return;
    const paths = await pick({
      title: redrawText(language, 'screen.dialogs.pickVideosTitle'),
      multiple: true,
      directory: false,
      filters: [{ name: redrawText(language, 'screen.dialogs.videoFilter'), extensions: [...VIDEO_EXTENSIONS] }],
    });
    await importPaths(paths);
  }, [importLocked, pick, language, importPaths]);

  const chooseFolder = useCallback(async () => {
    if (importLocked) return;
    const [folder] = await pick({ title: redrawText(language, 'screen.dialogs.scanFolderTitle'), directory: true, multiple: false });
    if (!folder) return;
    const paths = await depsRef.current.scanFolderForImport(context(), folder);
    if (paths) await importPaths(paths);
  }, [importLocked, pick, language, context, importPaths]);

  // ---- analysis ------------------------------------------------------------------------------

  const [skipCompleted, setSkipCompleted] = useState(true);
  const workflowEpisodeList = useMemo(
    () => episodes.map((e) => ({ fileName: e.fileName, files: analysisFiles.get(e.fileName) ?? NO_FILES })),
    [episodes, analysisFiles],
  );
  const workflow = workflowButtonText(language, workflowEpisodeList, skipCompleted);

  const analysisRequest = useCallback(
    () => ({ ...context(), scriptLanguage: recordRef.current.scriptLanguage, onFilesPresent }),
    [context, onFilesPresent],
  );

  const startWorkflow = useCallback(async () => {
    if (runtime.job !== null) return;
    await depsRef.current.runAnalysisWorkflow({ ...analysisRequest(), episodes, skipCompleted });
  }, [runtime.job, analysisRequest, episodes, skipCompleted]);

  const analyseOne = useCallback(
    async (stage: 'asr' | 'analysis') => {
      if (!episode) return;
      const run = stage === 'asr' ? depsRef.current.runDialogueAnalysis : depsRef.current.runVideoUnderstanding;
      await run({ ...analysisRequest(), episode });
    },
    [episode, analysisRequest],
  );

  // ---- playing, deleting, ordering ------------------------------------------------------------

  const play = useCallback(
    async (fileName: string) => {
      const items = episodes.map((e) => ({
        source: e.absolutePath,
        localPath: e.absolutePath,
        isLocalFile: true,
        title: fileStem(e.fileName),
      }));
      const index = Math.max(
        0,
        episodes.findIndex((e) => e.fileName === fileName),
      );
      if (items.length === 0) return;
      try {
        await openVideoPlayer({ ...items[index], playlistItems: items, currentIndex: index, quiet: true });
      } catch (error) {
        depsRef.current.notices.error(redrawText(language, 'screen.errors.playFailed', { message: errorText(error) }));
      }
    },
    [episodes, language],
  );

  const remove = useCallback(
    async (fileName: string) => {
      await depsRef.current.deleteEpisode({ ...context(), fileName });
    },
    [context],
  );

  const saveOrder = useCallback(
    async (order: string[]): Promise<boolean> => {
      const outcome = await depsRef.current.saveVideoOrder({ ...context(), order });
      if (outcome.kind !== 'saved') return false;
      setChosen((current) => (current === null ? null : (outcome.renames.get(current) ?? current)));
      return true;
    },
    [context],
  );

  return {
    record,
    runtime,
    episodes,
    /** The record files the list could not read and shows as holding nothing. */
    displayFallbacks: list?.displayFallbacks,
    analysisFiles,
    loading,
    reload,
    /** The chosen episode (the first when none is chosen). */
    episode,
    files,
    sourceShot,
    choose: setChosen,
    /** A style prompt is being generated ("TaskNo" when the task told one). */
    generating,
    savingPrompt,
    saveTarget,
    savePrompt,
    importLocked,
    sourceAssetsRunning: sourceAssets.isRunning,
    chooseFiles,
    chooseFolder,
    longVideos,
    skipCompleted,
    setSkipCompleted,
    workflow,
    startWorkflow,
    analyseDialogue: () => analyseOne('asr'),
    analyseVideo: () => analyseOne('analysis'),
    play,
    remove,
    saveOrder,
  };
}

export type VideoImportSectionState = ReturnType<typeof useVideoImportSection>;
