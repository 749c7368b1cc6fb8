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
import { configGroupQuery, useSectionStatusPublisher, languageMode, type WorkspaceSection } from '../workspace';
import type { ClipFileStore, ClipMedia, StopToken } from './data/clips';
import {
  loadLipSyncScenes,
  detectChosenFaces,
  lipSyncChosen,
  saveFaceSelection,
  type LipSyncRunReport,
  type LipSyncTasks,
} from './data/lipSync';
import {
  ALL_PARTS,
  detectionTargets,
  inPart,
  isLipSyncReady,
  LIP_SYNC_SERVICE_GROUP,
  lipSyncRunTargets,
  readLipSyncOptions,
} from './model/clips';
import type { LipSyncCandidate } from './model/scriptRecords';
import './model/language';

// The state and actions of the lip-sync section: the scenes with their faces, the part and the
// ticked scenes, and one job at a time (face detection or lip sync) with its own stop.

export interface LipSyncDeps {
  store: ClipFileStore & { openLocalPath(path: string): Promise<boolean> };
  media: ClipMedia;
  tasks(): Promise<LipSyncTasks>;
}

export const lipSyncDeps: LipSyncDeps = { store: projectStore, media: mediaApi, tasks: createTaskService };

type Job = 'detect' | 'generate';

export function useLipSync({ project, section, deps }: { project: Project; section: WorkspaceSection; deps: LipSyncDeps }) {
  const { t } = useTranslation(undefined, { keyPrefix: 'reference-flow.clips.lipSync' });
  const tRef = useRef(t);
  tRef.current = t;
  const { uiLanguage } = useUiLanguage();
  const languageRef = useRef(languageMode(uiLanguage));
  languageRef.current = languageMode(uiLanguage);
  const projectId = project.id;
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const [record, setRecord] = useState<Project | null>(null);
  const [scenes, setScenes] = useState<LipSyncCandidate[]>([]);
  const [loading, setLoading] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [job, setJob] = useState<Job | null>(null);
  const [reloads, setReloads] = useState(0);
  const [part, setPart] = useState(ALL_PARTS);
  const [skipExisting, setSkipExisting] = useState(true);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const activeStop = useRef<StopToken | null>(null);

  const status = useSectionStatusPublisher(projectId, section);

  const services = useQuery(configGroupQuery(distributionProfile.region, uiLanguage, LIP_SYNC_SERVICE_GROUP));
  const options = useMemo(() => readLipSyncOptions(services.data ?? []), [services.data]);
  const option = options[0];
  const configProblem = services.isError ? 'failed' : services.isSuccess && options.length === 0 ? 'empty' : null;
  useEffect(() => {
    if (configProblem === 'failed') toast.error(tRef.current('config.failed'));
    if (configProblem === 'empty') toast.warning(tRef.current('config.empty'));
  }, [configProblem]);

  const latest = useMemo(() => createLatestRequest(), []);
  useEffect(() => () => latest.cancel(), [latest]);

  useEffect(() => {
    setLoading(true);
    const tr = tRef.current;
    status.running(tr('status.loading'), tr('status.loadingDetail'));
    latestOnly(latest, () => loadLipSyncScenes(depsRef.current.store, depsRef.current.media, projectId, languageRef.current)).then(
      (result) => {
        if (!result) return;
        const loadedScenes = result.value.scenes;
        setRecord(result.value.project);
        setScenes(loadedScenes);
        setTicked((current) => new Set([...current].filter((id) => loadedScenes.some((scene) => scene.sceneId === id))));
        setLoaded(true);
        setLoading(false);
        const ready = loadedScenes.filter(isLipSyncReady).length;
        const made = loadedScenes.filter((scene) => scene.hasOutput).length;
        if (!activeStop.current) status.success(tr('status.loaded'), tr('status.loadedDetail', { a: ready, b: made }));
      },
      (error: unknown) => {
        setLoading(false);
        const text = tRef.current('errors.load', { error: errorText(error) });
        status.error(text);
        toast.error(text);
      },
    );
  }, [projectId, status, latest, reloads]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  useStopWhenLeft(projectId, activeStop);

  const reporter = useCallback(
    (stop: StopToken, heading: string, taskHeading: string) => (report: LipSyncRunReport) => {
      if (stop.stopped) return;
      const tr = tRef.current;
      const progress = { completed: report.percent, total: 100 };
      if (report.kind === 'shot') status.running(tr(heading), tr('status.shotDetail', { ...report, id: report.sceneId }), progress);
      else status.running(tr(taskHeading), report.label, progress);
    },
    [status],
  );

  // Runs one job with a fresh stop token; the job's own texts tell its end.
  const runJob = useCallback(
    async (kind: Job, work: (stop: StopToken) => Promise<void>, failure: string) => {
      const stop: StopToken = { stopped: false };
      activeStop.current = stop;
      setJob(kind);
      try {
        await work(stop);
      } catch (error) {
        if (!stop.stopped) {
          const text = tRef.current(failure, { error: errorText(error) });
          status.error(text);
          toast.error(text);
        }
      } finally {
        // A job stopped by the button has already handed the section back; one stopped by closing
        // the workspace, or ended on its own, hands it back here.
        if (activeStop.current === stop) {
          activeStop.current = null;
          setJob(null);
        }
        reload();
      }
    },
    [status, reload],
  );

  const detectFaces = useCallback(async () => {
    const tr = tRef.current;
    const targets = detectionTargets(scenes, part, skipExisting);
    if (targets.length === 0) {
      const skipped = skipExisting && scenes.some((scene) => inPart(scene, part));
      toast.info(tr(skipped ? 'errors.allSkipped' : 'errors.noDetectScenes'));
      return;
    }
    if (!option) {
      toast.error(tr('errors.noService'));
      return;
    }
    await runJob(
      'detect',
      async (stop) => {
        const tasks = await depsRef.current.tasks();
        const env = { store: depsRef.current.store, media: depsRef.current.media, tasks };
        await detectChosenFaces(env, {
          projectId,
          part,
          skipExisting,
          language: languageRef.current,
          option,
          stop,
          report: reporter(stop, 'status.detecting', 'status.detecting'),
        });
        if (stop.stopped) return;
        status.success(tr('status.detectDone'));
        toast.success(tr('status.detectDone'));
      },
      'errors.detectFailed',
    );
  }, [scenes, part, skipExisting, option, runJob, projectId, status, reporter]);

  const generate = useCallback(
    async (card?: string) => {
      const tr = tRef.current;
      const targets = lipSyncRunTargets(scenes, { card, ticked, part, skipExisting });
      if (targets.length === 0) {
        toast.info(tr('errors.noTargets'));
        return;
      }
      if (!option) {
        toast.error(tr('errors.noService'));
        return;
      }
      await runJob(
        'generate',
        async (stop) => {
          const tasks = await depsRef.current.tasks();
          const env = { store: depsRef.current.store, media: depsRef.current.media, tasks };
          await lipSyncChosen(env, {
            projectId,
            card,
            ticked,
            part,
            skipExisting,
            language: languageRef.current,
            option,
            stop,
            report: reporter(stop, 'status.generating', 'status.taskProgress'),
          });
          if (stop.stopped) return;
          status.success(tr('status.done'));
          toast.success(tr('status.done'));
        },
        'errors.failed',
      );
    },
    [scenes, ticked, part, skipExisting, option, runJob, projectId, status, reporter],
  );

  const stopJob = useCallback(() => {
    const stop = activeStop.current;
    if (!stop) return;
    stop.stopped = true;
    activeStop.current = null;
    status.idle(tRef.current(job === 'detect' ? 'status.detectStopped' : 'status.stopped'));
    setJob(null);
  }, [status, job]);

  const chooseFace = useCallback(
    async (sceneId: string, index: number) => {
      try {
        await saveFaceSelection(depsRef.current.store, projectId, sceneId, index);
        reload();
      } catch (error) {
        toast.error(tRef.current('errors.saveFace', { error: errorText(error) }));
      }
    },
    [projectId, reload],
  );

  const parts = [...new Set(scenes.flatMap((scene) => (scene.part === null ? [] : [scene.part])))].sort((a, b) => a - b);
  const shown = scenes.filter((scene) => inPart(scene, part));
  const projectPath = (record ?? project).projectPath?.trim() ?? '';

  return {
    record,
    projectPath,
    scenes: shown,
    parts,
    counts: {
      current: shown.length,
      ready: shown.filter(isLipSyncReady).length,
      generated: shown.filter((scene) => scene.hasOutput).length,
    },
    loading,
    loaded,
    job,
    running: job !== null,
    reload,
    part,
    setPart,
    skipExisting,
    setSkipExisting,
    ticked,
    tick: (sceneId: string, on: boolean) =>
      setTicked((current) => {
        const next = new Set(current);
        if (on) next.add(sceneId);
        else next.delete(sceneId);
        return next;
      }),
    option,
    detectFaces,
    generate,
    stopJob,
    chooseFace,
  };
}
