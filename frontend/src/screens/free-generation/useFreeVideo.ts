import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { toast } from 'sonner';
import { useTranslation } from '../../i18n';
import { errorText } from '../../lib/errorText';
import type { DisplayFallback, Project } from '../../services/projects';
import { projectStore } from '../../services/projects';
import { onProjectCancellation } from '../../services/workspace-tasks';
import {
  chosenFreeVideoModel,
  clampOutputDuration,
  createSectionStatusPublisher,
  itemsInOrder,
  openVideoPlayer,
  outputDurationRange,
  useFreeVideoModelOptions,
  useReferenceLists,
  type FreeVideoModelOption,
  type ReferenceListsState,
  type WorkspaceSection,
} from '../workspace';
import {
  eraseVideoSubtitles,
  generateVideoTask,
  liveVideoTaskClient,
  loadVideoTasks,
  projectVideoTaskStore,
  resumeVideoTask,
  type VideoTaskContext,
  type VideoTaskClient,
  type VideoTaskStore,
} from './data/videoTasks';
import type { PosterStore } from './data/videoPosters';
import { runningTaskCount, subscribeRunningTasks, TaskSlots } from './model/runningTasks';
import { isRunningStatus, isSuccessStatus, sortNewestFirst } from './model/taskTime';
import { loadedVideoParams, rememberUnsentVideoInput, unsentVideoInput } from './model/videoParams';
import {
  absoluteInProject,
  createVideoStamper,
  DEFAULT_ASPECT_RATIO,
  DEFAULT_DURATION,
  DEFAULT_VIDEO_MODE,
  recordPath,
  subtitleRemovalTarget,
  summarizeVideoTasks,
  TASK_RECORD_DIR,
  videoFolderOf,
  videoTaskView,
  type VideoMode,
  type VideoRecord,
  type VideoTaskView,
} from './model/videoRecords';
import { useVideoPosters } from './useVideoPosters';
import './language';

// The state and actions of a free video section: the form with its references, the task
// records of the section, and what a card can do.

export interface FreeVideoDeps {
  store?: VideoTaskStore;
  client?: () => Promise<VideoTaskClient>;
  duration?: (path: string) => Promise<number>;
  now?: () => Date;
  posters?: PosterStore;
}

export interface FreeVideoInput {
  project: Project;
  section: WorkspaceSection;
  deps?: FreeVideoDeps;
}

export interface TaskEntry {
  fileName: string;
  record: VideoRecord;
  view: VideoTaskView;
}

const hasItems = (state: ReferenceListsState) => itemsInOrder(state.lists).length > 0;

export function useFreeVideo({ project, section, deps }: FreeVideoInput) {
  const { t } = useTranslation(undefined, { keyPrefix: 'freeVideo' });
  const projectId = project.id;
  const sectionId = section.id;
  const projectPath = project.projectPath ?? '';
  const remembered = useMemo(() => unsentVideoInput<ReferenceListsState>(projectId, sectionId), [projectId, sectionId]);

  const [prompt, setPrompt] = useState(remembered?.prompt ?? '');
  const [displayFallbacks, setDisplayFallbacks] = useState<DisplayFallback[]>([]);
  const [mode, setMode] = useState<VideoMode>(DEFAULT_VIDEO_MODE);
  const [aspectRatio, setAspectRatio] = useState(DEFAULT_ASPECT_RATIO);
  const [duration, setDuration] = useState(DEFAULT_DURATION);
  const [modelName, setModelName] = useState<string | null>(null);
  const [entries, setEntries] = useState<Map<string, VideoRecord>>(new Map());
  const [loading, setLoading] = useState(false);
  const [erasing, setErasing] = useState<string | null>(null);

  const promptRef = useRef(prompt);
  promptRef.current = prompt;
  const references = useReferenceLists({
    projectPath,
    initialState: remembered?.lists,
    onChange: (state) =>
      rememberUnsentVideoInput(projectId, sectionId, { prompt: promptRef.current, lists: state, hasItems: hasItems(state) }),
  });
  const listsRef = useRef(references.state);
  listsRef.current = references.state;
  const changePrompt = useCallback(
    (value: string) => {
      setPrompt(value);
      rememberUnsentVideoInput(projectId, sectionId, { prompt: value, lists: listsRef.current, hasItems: hasItems(listsRef.current) });
    },
    [projectId, sectionId],
  );

  const modelState = useFreeVideoModelOptions();
  const options = useMemo(() => (modelState.error ? [] : modelState.options), [modelState.error, modelState.options]);
  const model: FreeVideoModelOption | undefined = chosenFreeVideoModel(options, modelName);
  const profileId = model?.profile_id;
  const modelTitle = model?.name;
  const range = useMemo(() => outputDurationRange(profileId, modelTitle), [profileId, modelTitle]);
  // A new model keeps the duration inside its range.
  useEffect(() => {
    setDuration((current) => clampOutputDuration(current, range));
  }, [range]);

  const status = useMemo(
    () => createSectionStatusPublisher({ projectId, sectionId, source: section.title }),
    [projectId, sectionId, section.title],
  );
  const slots = useRef(new TaskSlots()).current;
  const cancel = useRef({ generation: false, erase: false }).current;
  useEffect(
    () =>
      onProjectCancellation(projectId, () => {
        cancel.generation = true;
        cancel.erase = true;
      }),
    [projectId, cancel],
  );
  const registered = useSyncExternalStore(subscribeRunningTasks, () => runningTaskCount(projectId, sectionId));

  const stamp = useMemo(() => createVideoStamper(deps?.now), [deps?.now]);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const ctx = useMemo<VideoTaskContext>(
    () => ({
      projectId,
      projectPath,
      projectName: project.projectName ?? '',
      sectionId,
      store: deps?.store ?? projectVideoTaskStore(projectId),
      client: deps?.client ?? liveVideoTaskClient,
      duration: deps?.duration ?? ((path) => references.probe.duration(path)),
      totalSeconds: (paths) => references.probe.totalSeconds(paths),
      now: deps?.now ?? (() => new Date()),
      stamp,
      slots,
      cancel,
      t: (key, values) => t(key, values),
      status,
      notices: { success: (text) => toast.success(text), warning: (text) => toast.warning(text), error: (text) => toast.error(text) },
      onRecord: (fileName, record) => {
        if (live.current) setEntries((current) => new Map(current).set(fileName, record));
      },
    }),
    // The probe belongs to the page; texts follow the language through `t`.
    [projectId, projectPath, project.projectName, sectionId, deps, stamp, slots, cancel, status, t, references.probe],
  );
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;

  const tasks = useMemo<TaskEntry[]>(() => {
    const list = [...entries].map(([fileName, record]) => ({ fileName, record, view: videoTaskView(record, fileName) }));
    return sortNewestFirst(list.map((entry) => ({ ...entry, createdAt: entry.view.createdAt, taskId: entry.view.taskId })));
  }, [entries]);
  const summary = useMemo(() => summarizeVideoTasks(tasks.map((task) => task.view.status)), [tasks]);

  // Texts follow the language; a new language is no reason to read the records again.
  const tRef = useRef(t);
  tRef.current = t;
  const refresh = useCallback(async () => {
    const context = ctxRef.current;
    const t = tRef.current;
    setLoading(true);
    status.running(t('status.loading'), `${TASK_RECORD_DIR}/*.json`);
    try {
      const loaded = await loadVideoTasks(context);
      if (!live.current) return;
      setEntries(new Map(loaded.records.map(({ fileName, record }) => [fileName, record])));
      setDisplayFallbacks(loaded.displayFallbacks);
      const runningRecords = loaded.records.filter(({ record }) => isRunningStatus(record.status)).length;
      slots.reset(runningTaskCount(projectId, sectionId), runningRecords);
      const counts = summarizeVideoTasks(loaded.records.map(({ record }) => record.status));
      status.success(t('status.loaded'), t(counts.total === 1 ? 'queue.summaryOne' : 'queue.summary', counts));
      for (const taskId of loaded.resume) {
        const found = loaded.records.find(({ record, fileName }) => videoTaskView(record, fileName).taskId === taskId);
        // The load counted the task as running; its slot is free once the wait ends.
        if (found) void resumeVideoTask(context, { task_id: taskId, ...found.record }).finally(() => slots.release());
      }
    } catch (error) {
      const message = t('status.loadFailed', { error: errorText(error) });
      toast.error(message);
      status.error(message);
    } finally {
      if (live.current) setLoading(false);
    }
  }, [projectId, sectionId, slots, status]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const generate = useCallback(async () => {
    const lists = references.state.lists;
    const paths = (key: keyof typeof lists) => lists[key].map((item) => item.path);
    await generateVideoTask(ctxRef.current, {
      prompt,
      mode,
      aspectRatio,
      duration,
      model,
      lists: { whitelist: paths('assetWhitelist'), images: paths('images'), videos: paths('videos'), audios: paths('audios') },
    });
  }, [references, prompt, mode, aspectRatio, duration, model]);

  const playable = useCallback(
    (view: VideoTaskView) => {
      const place = recordPath(projectPath, view.videoPath);
      if (!place) return null;
      const title = t('play.title', { name: view.prompt || view.stamp });
      return place.kind === 'url'
        ? { source: place.url, title, resourceUrl: place.url, isLocalFile: false }
        : {
            source: absoluteInProject(projectPath, place.relative),
            title,
            localPath: absoluteInProject(projectPath, place.relative),
            isLocalFile: true,
          };
    },
    [projectPath, t],
  );

  const play = useCallback(
    async (taskId: string) => {
      const items = tasks.map((task) => ({ id: task.view.taskId, item: playable(task.view) })).filter((entry) => entry.item);
      const index = items.findIndex((entry) => entry.id === taskId);
      if (items.length === 0 || index < 0) {
        toast.error(t('play.none'));
        return;
      }
      try {
        const playlist = items.map((entry) => entry.item as NonNullable<ReturnType<typeof playable>>);
        await openVideoPlayer({ ...playlist[index], playlistItems: playlist, currentIndex: index });
      } catch (error) {
        toast.error(t('play.failed', { error: errorText(error) }));
      }
    },
    [tasks, playable, t],
  );

  const openLocation = useCallback(
    async (view: VideoTaskView) => {
      const folder = videoFolderOf(view, projectPath);
      if (!folder) {
        toast.error(t('open.none'));
        return;
      }
      try {
        await projectStore.openLocalPath(folder);
      } catch (error) {
        toast.error(t('open.failed', { error: errorText(error) }));
      }
    },
    [projectPath, t],
  );

  const loadParameters = useCallback(
    (record: VideoRecord) => {
      const loaded = loadedVideoParams(record, projectPath);
      changePrompt(loaded.prompt);
      setMode(loaded.mode);
      setAspectRatio(loaded.aspectRatio);
      setDuration(loaded.duration);
      if (options.some((option) => option.name === loaded.modelName)) setModelName(loaded.modelName);
      references.clear();
      references.add('assetWhitelist', loaded.whitelist);
      references.add('images', loaded.images);
      references.add('videos', loaded.videos);
      references.add('audios', loaded.audios);
      if (loaded.dropped.length > 0) toast.warning(t('load.dropped', { n: loaded.dropped.length, paths: loaded.dropped.join(', ') }));
      toast.success(t('load.done'));
    },
    [projectPath, changePrompt, options, references, t],
  );

  // Posters of finished clips kept in the project; a clip kept as an address has none.
  const posters = useVideoPosters(projectId, projectPath, deps?.posters);
  const redrawPoster = posters.redraw;
  const posterVideoOf = useCallback(
    (view: VideoTaskView): string | null => {
      const place = isSuccessStatus(view.status) ? recordPath(projectPath, view.videoPath) : null;
      return place?.kind === 'local' && projectPath ? absoluteInProject(projectPath, place.relative) : null;
    },
    [projectPath],
  );

  /** The refusal text, or null when the clip may be processed (after confirmation). */
  const eraseRefusal = useCallback(
    (view: VideoTaskView): string | null => {
      const target = subtitleRemovalTarget(view, projectPath);
      return target.ok ? null : t(`erase.${target.refusal}`);
    },
    [projectPath, t],
  );

  const erase = useCallback(
    async (entry: TaskEntry) => {
      const target = subtitleRemovalTarget(entry.view, projectPath);
      if (!target.ok) {
        toast.error(t(`erase.${target.refusal}`));
        return;
      }
      setErasing(entry.view.taskId);
      try {
        const replaced = await eraseVideoSubtitles(ctxRef.current, { task_id: entry.view.taskId, ...entry.record }, target.relative);
        if (replaced && live.current) redrawPoster(absoluteInProject(projectPath, target.relative));
      } finally {
        if (live.current) setErasing(null);
      }
    },
    [projectPath, t, redrawPoster],
  );

  const runningHere = Math.max(registered, slots.count);
  return {
    t,
    prompt,
    setPrompt: changePrompt,
    mode,
    setMode,
    aspectRatio,
    setAspectRatio,
    duration,
    setDuration,
    range,
    models: { options, isLoading: modelState.isLoading, error: modelState.error ? errorText(modelState.error) : null },
    model,
    chooseModel: setModelName,
    references,
    tasks,
    summary,
    displayFallbacks,
    loading,
    erasing,
    full: runningHere >= 10,
    refresh,
    generate,
    play,
    openLocation,
    loadParameters,
    eraseRefusal,
    erase,
    posters,
    posterVideoOf,
  };
}
