import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useTranslation, useUiLanguage } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { createLatestRequest, latestOnly } from '../../lib/latestRequest';
import { createTaskService } from '../../services/cloud-tasks';
import { distributionProfile } from '../../services/edition';
import { mediaApi } from '../../services/native';
import { projectStore, type Project } from '../../services/projects';
import { useStopWhenLeft } from './useStopOnProjectCancellation';
import { configGroupQuery, useSectionStatusPublisher, type WorkspaceSection } from '../workspace';
import {
  ensurePoster,
  loadClipScenes,
  MissingAudioError,
  generateChosenClips,
  type ClipFileStore,
  type ClipMedia,
  type ClipTasks,
  type StopToken,
} from './data/clips';
import {
  clipCounts,
  clipModeOf,
  clipRunTargets,
  readVideoServiceOptions,
  videoClipServiceGroup,
  type ClipMode,
  type ClipScene,
  type ClipTargetMode,
  type VideoResolution,
} from './model/clips';
import './model/language';

// The state and actions of the shot-clip section: the scenes, the run options, the service list
// of the chosen resolution, and one run at a time with its own stop.

export interface NarrationClipsDeps {
  store: ClipFileStore & { openLocalPath(path: string): Promise<boolean> };
  media: ClipMedia;
  tasks(): Promise<ClipTasks>;
}

export const narrationClipsDeps: NarrationClipsDeps = { store: projectStore, media: mediaApi, tasks: createTaskService };

export function useNarrationClips({ project, section, deps }: { project: Project; section: WorkspaceSection; deps: NarrationClipsDeps }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.clips.video' });
  const tRef = useRef(t);
  tRef.current = t;
  const { uiLanguage } = useUiLanguage();
  const uiLanguageRef = useRef(uiLanguage);
  uiLanguageRef.current = uiLanguage;
  const projectId = project.id;
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const [record, setRecord] = useState<Project | null>(null);
  const [scenes, setScenes] = useState<ClipScene[]>([]);
  const [posters, setPosters] = useState<ReadonlySet<string>>(new Set());
  // Counts finished loads: a card reads its poster again after each one.
  const [loadNumber, setLoadNumber] = useState(0);
  const [loading, setLoading] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [running, setRunning] = useState(false);
  const [reloads, setReloads] = useState(0);
  // The mode starts from the project's own (story mode, else narration) until the user picks one.
  const [mode, pickMode] = useState<ClipMode>(() => clipModeOf(project.projectMode));
  const modePicked = useRef(false);
  const setMode = useCallback((next: ClipMode) => {
    modePicked.current = true;
    pickMode(next);
  }, []);
  const [target, setTarget] = useState<ClipTargetMode>('batch');
  const [chosen, setChosen] = useState('');
  const [skipExisting, setSkipExisting] = useState(true);
  const [resolution, setResolution] = useState<VideoResolution>('720P');
  const [serviceKey, setServiceKey] = useState('');
  const modeRef = useRef(mode);
  modeRef.current = mode;
  // The run under way; a later run gets a new token, so a stopped one never comes back to life.
  const activeStop = useRef<StopToken | null>(null);

  const status = useSectionStatusPublisher(projectId, section);

  const services = useQuery(configGroupQuery(distributionProfile.region, uiLanguage, videoClipServiceGroup(section.id)));
  const unnamed = t('unnamedService');
  const defaultMark = t('defaultServiceMark');
  const options = useMemo(
    () => readVideoServiceOptions(services.data ?? [], resolution, { unnamed, defaultMark }),
    [services.data, resolution, unnamed, defaultMark],
  );
  const option = options.find((entry) => `${entry.service}|${entry.task_code}|${entry.name}` === serviceKey) ?? options[0];

  const latest = useMemo(() => createLatestRequest(), []);
  useEffect(() => () => latest.cancel(), [latest]);

  useEffect(() => {
    setLoading(true);
    const tr = tRef.current;
    status.running(tr('status.loading'), tr('status.loadingDetail'));
    latestOnly(latest, () => loadClipScenes(depsRef.current.store, depsRef.current.media, projectId, uiLanguageRef.current)).then(
      (result) => {
        if (!result) return;
        setRecord(result.value.project);
        if (!modePicked.current && result.value.project) pickMode(clipModeOf(result.value.project.projectMode));
        setScenes(result.value.scenes);
        setPosters(result.value.posters);
        setLoadNumber((n) => n + 1);
        setLoaded(true);
        setLoading(false);
        const done = clipCounts(result.value.scenes, modeRef.current);
        if (!activeStop.current) status.success(tr('status.loaded'), tr('status.loadedDetail', { n: done.eligible, m: done.generated }));
      },
      (error: unknown) => {
        setLoading(false);
        const text = tRef.current('errors.load', { error: errorText(error) });
        status.error(text);
        toast.error(text);
      },
    );
  }, [projectId, status, latest, reloads]);

  const counts = clipCounts(scenes, mode);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  useStopWhenLeft(projectId, activeStop);

  const generate = useCallback(
    async (card?: string) => {
      const tr = tRef.current;
      if (!option) {
        toast.error(tr('errors.noService'));
        return;
      }
      const targets = clipRunTargets(scenes, { mode, card, target, chosen, skipExisting });
      if (targets.length === 0) {
        toast.warning(tr('errors.noScenes'));
        return;
      }
      const stop: StopToken = { stopped: false };
      activeStop.current = stop;
      setRunning(true);
      try {
        const tasks = await depsRef.current.tasks();
        await generateChosenClips(
          { store: depsRef.current.store, media: depsRef.current.media, tasks },
          {
            projectId,
            card,
            target,
            chosen,
            skipExisting,
            language: uiLanguageRef.current,
            mode,
            option,
            resolution,
            stop,
            report: (report) => {
              if (stop.stopped) return;
              if (report.kind === 'shot') {
                status.running(tr('status.generating'), tr('status.shotDetail', { ...report, id: report.sceneId }), {
                  completed: report.percent,
                  total: 100,
                });
              } else {
                status.running(tr('status.taskProgress'), report.label, { completed: report.percent, total: 100 });
              }
            },
          },
        );
        if (stop.stopped) return;
        status.success(tr('status.done'));
        toast.success(tr('status.done'));
      } catch (error) {
        if (stop.stopped) return;
        const text = tr('errors.failed', {
          error: error instanceof MissingAudioError ? tr('errors.missingAudio', { id: error.sceneId }) : errorText(error),
        });
        status.error(text);
        toast.error(text);
      } finally {
        // A run stopped by the button has already handed the section back; one stopped by closing
        // the workspace, or ended on its own, hands it back here.
        if (activeStop.current === stop) {
          activeStop.current = null;
          setRunning(false);
        }
        reload();
      }
    },
    [option, scenes, mode, target, chosen, skipExisting, projectId, resolution, status, reload],
  );

  const stopRun = useCallback(() => {
    const stop = activeStop.current;
    if (!stop) return;
    stop.stopped = true;
    activeStop.current = null;
    setRunning(false);
    status.idle(tRef.current('status.stopped'));
  }, [status]);

  const projectPath = (record ?? project).projectPath?.trim() ?? '';
  const loadPoster = useCallback(
    (sceneId: string) => ensurePoster(depsRef.current.media, posters, projectPath, sceneId),
    [posters, projectPath],
  );

  return {
    record,
    projectPath,
    scenes,
    loadNumber,
    loadPoster,
    counts,
    loading,
    loaded,
    running,
    reload,
    mode,
    setMode,
    target,
    setTarget,
    chosen,
    setChosen,
    skipExisting,
    setSkipExisting,
    resolution,
    setResolution,
    options,
    option,
    chooseService: setServiceKey,
    generate,
    stopRun,
  };
}

export const serviceKeyOf = (option: { service: string; task_code: string; name: string }) =>
  `${option.service}|${option.task_code}|${option.name}`;
