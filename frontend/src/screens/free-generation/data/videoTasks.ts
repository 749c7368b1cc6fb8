import { errorText } from '../../../lib/errorText';
import { queueFileWrite } from '../../../lib/writeQueue';
import {
  createTaskService,
  isRemoteReference,
  isSuccessfulStatus,
  type SmartEraseOptions,
  type SubmitTaskOptions,
  type TaskRecord,
  type WaitOptions,
} from '../../../services/cloud-tasks';
import {
  collectDisplayFallbacks,
  isProjectFileNotThere,
  projectStore,
  readProjectFileSettled,
  readProjectJsonFile,
  updateProjectJsonFile,
  type DisplayFallback,
} from '../../../services/projects';
import { s2v_generate_reference_video, type ReferenceVideoOptions } from '../../../services/reference-media';
import { projectCodeOf } from '../../../services/workspace-tasks';
import {
  assetConfigOf,
  createPercentProgress,
  renderProgressEstimate,
  shownRenderProgress,
  videoModelKind,
  type FreeVideoModelOption,
} from '../../workspace';
import { isTaskRunningHere, registerRunningTask, unregisterRunningTask, type TaskSlots } from '../model/runningTasks';
import { isStaleRunning, taskStamp, USER_CANCELLED_TEXT, VIDEO_STALE_MS } from '../model/taskTime';
import {
  absoluteInProject,
  afterDownload,
  cancelledStaleRecord,
  forgottenTaskRecord,
  formatRecord,
  isRemoteTerminal,
  isRunningRecord,
  isVideoRecord,
  isTaskNotFound,
  isWebUrl,
  mergeRemoteAnswer,
  progressOf,
  REMOTE_FAILED_TEXT,
  remoteTaskNoOf,
  TASK_RECORD_DIR,
  videoOutputPath,
  videoRecordPath,
  videoRefCopyPath,
  videoTaskId,
  videoTaskView,
  VIDEO_TASK_TYPE,
  videoUrlOf,
  withRemoteFields,
  type VideoMode,
  type VideoRecord,
} from '../model/videoRecords';
import {
  checkVideoRequest,
  collectVideoFiles,
  klingFileInfos,
  VIDEO_CHECK_TEXTS,
  videoReferenceDuration,
  type UploadedFile,
  type VideoInputLists,
} from '../model/videoValidation';

// The free video tasks of one section page: loading the records (and asking the cloud about
// those still running), resuming remote tasks, generating, and removing burnt-in subtitles.
// Everything outside (project files, the cloud, lengths of media, the clock) comes in through
// the context, so tests run it on fakes.

export interface VideoTaskStore {
  /** File names in `task_records` ending in ".json". */
  listRecordFiles(): Promise<string[]>;
  readText(relativePath: string): Promise<string>;
  writeText(relativePath: string, content: string): Promise<void>;
  copyIn(sourcePath: string, relativePath: string): Promise<void>;
  /** Fetches the address into the project file; the file is replaced only once all of it arrived. */
  download(relativePath: string, url: string): Promise<void>;
}

export interface VideoTaskClient {
  get_task_status(taskNo: string): Promise<TaskRecord>;
  wait_for_completion(taskNo: string, options: WaitOptions): Promise<TaskRecord>;
  upload_file(filePath: string): Promise<string>;
  submit_task_auto(options: SubmitTaskOptions): Promise<TaskRecord>;
  smart_erase_video(options: SmartEraseOptions): Promise<string>;
  /** The reference-video operation with its whitelisting. */
  generateReferenceVideo(options: ReferenceVideoOptions): Promise<string>;
}

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface StatusSink {
  running(message: string, detail?: string, progress?: { completed: number; total: number } | null): void;
  success(message: string, detail?: string, progress?: { completed: number; total: number } | null): void;
  warning(message: string, detail?: string, progress?: { completed: number; total: number } | null): void;
  error(message: string, detail?: string, progress?: { completed: number; total: number } | null): void;
}

export interface Notices {
  success(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export interface VideoTaskContext {
  projectId: string;
  projectPath: string;
  projectName: string;
  sectionId: string;
  store: VideoTaskStore;
  client: () => Promise<VideoTaskClient>;
  /** Length in seconds of one file. */
  duration(path: string): Promise<number>;
  /** Total length of files in whole seconds, rounded up. */
  totalSeconds(paths: readonly string[]): Promise<number>;
  now(): Date;
  /** The page's next task stamp. */
  stamp(): string;
  slots: TaskSlots;
  /** The page's cancel flags, set by a project cancellation. */
  cancel: { generation: boolean; erase: boolean };
  t: Translate;
  status: StatusSink;
  notices: Notices;
  /** A record changed (or appeared). */
  onRecord(fileName: string, record: VideoRecord): void;
  /** Seconds between status reads while waiting; 3 unless a test says otherwise. */
  pollSeconds?: number;
  /** Timer of the progress estimate. */
  every?(ms: number, tick: () => void): () => void;
}

const percent = (value: number) => createPercentProgress({ percent: value });
const fileNameOf = (taskId: string) => `${taskId}.json`;
const POLL_SECONDS = 3;
const DEFAULT_TASK_CODE = 'sd_reference';
const KLING_SERVICE = 'kling_omni_video';

/** Writes the record through the project's per-file queue. */
export function saveVideoRecord(ctx: Pick<VideoTaskContext, 'projectId' | 'store'>, record: VideoRecord): Promise<void> {
  const path = videoRecordPath(String(record.task_id));
  return queueFileWrite(`${ctx.projectId}/${path}`, () => ctx.store.writeText(path, formatRecord(record)));
}

// Merges that come with progress must not stop the task when a write fails.
// eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a progress write that fails must not stop the paid task; the next progress and the final state are written again, and a final write that fails is told (saveFinal)
const saveQuietly = (ctx: VideoTaskContext, record: VideoRecord) => saveVideoRecord(ctx, record).catch(() => undefined);

/**
 * Writes a task's final state. Answers what tells a write that failed, to be called once the
 * outcome is shown: the record on disk keeps its last saved state, and the section says so.
 */
async function saveFinal(
  ctx: VideoTaskContext,
  record: VideoRecord,
  save: () => Promise<unknown> = () => saveVideoRecord(ctx, record),
): Promise<() => void> {
  const saved = await readProjectFileSettled(save);
  if (saved.ok) return () => undefined;
  const text = ctx.t('status.recordNotSaved', { path: videoRecordPath(String(record.task_id)), error: errorText(saved.error) });
  return () => {
    ctx.status.warning(text);
    ctx.notices.warning(text);
  };
}

const publish = (ctx: VideoTaskContext, record: VideoRecord) => {
  ctx.onRecord(fileNameOf(String(record.task_id)), record);
};

/**
 * Merges a status answer and, for a finished task with an address, fetches the video to its
 * place; a failed download keeps the address as the video with the failure.
 */
export async function mergeAndFetch(ctx: VideoTaskContext, record: VideoRecord, answer: TaskRecord): Promise<VideoRecord> {
  const merged = mergeRemoteAnswer(record, answer, ctx.projectPath, taskStamp(ctx.now()));
  if (!merged.download) return merged.record;
  const { url, target } = merged.download;
  try {
    await ctx.store.download(target, url);
    return afterDownload(merged.record, url, target);
  } catch (error) {
    return afterDownload(merged.record, url, target, errorText(error));
  }
}

// ---------------------------------------------------------------------------------------------
// Load

export interface LoadedVideoTasks {
  records: { fileName: string; record: VideoRecord }[];
  /** Task ids to resume, each still running remotely. */
  resume: string[];
  /** The records that could not be read or parsed: not listed, rewritten or resumed; the section names them. */
  displayFallbacks: DisplayFallback[];
}

export async function loadVideoTasks(ctx: VideoTaskContext): Promise<LoadedVideoTasks> {
  const names = (await ctx.store.listRecordFiles())
    .filter((name) => /\.json$/i.test(name))
    .sort()
    .reverse();
  const records: LoadedVideoTasks['records'] = [];
  const resume: string[] = [];
  const fallbacks = collectDisplayFallbacks();
  const now = ctx.now().getTime();
  for (const fileName of names) {
    const path = `${TASK_RECORD_DIR}/${fileName}`;
    let record: unknown;
    try {
      record = JSON.parse(await ctx.store.readText(path));
    } catch (error) {
      // A record removed since the listing is gone; one that cannot be read or parsed is named.
      if (!isProjectFileNotThere(error)) fallbacks.tell({ path, reason: errorText(error) || String(error) });
      continue;
    }
    if (!isVideoRecord(record)) continue;
    const view = videoTaskView(record, fileName);
    let next: VideoRecord = record;
    if (isRunningRecord(record) && !isTaskRunningHere(ctx.projectId, ctx.sectionId, view.taskId)) {
      const taskNo = remoteTaskNoOf(record);
      if (taskNo) {
        try {
          const client = await ctx.client();
          const answer = await client.get_task_status(taskNo);
          next = await mergeAndFetch(ctx, record, answer);
          if (!isRemoteTerminal(answer.status)) resume.push(view.taskId);
        } catch (error) {
          const message = errorText(error);
          next = isTaskNotFound(error) ? forgottenTaskRecord(record, message) : { ...record, remote_recover_error: message };
        }
      } else if (isStaleRunning(view, now, VIDEO_STALE_MS)) {
        next = cancelledStaleRecord(record);
      }
      if (next !== record) {
        if (!next.task_id) next = { ...next, task_id: view.taskId };
        // Not a read: a recovered state that cannot be written is shown and written again by the next check
        await saveVideoRecord(ctx, next).catch(() => undefined);
      }
    }
    records.push({ fileName, record: next });
  }
  return { records, resume, displayFallbacks: fallbacks.list() };
}

// ---------------------------------------------------------------------------------------------
// Resume

export async function resumeVideoTask(ctx: VideoTaskContext, start: VideoRecord): Promise<VideoRecord> {
  const taskId = String(start.task_id ?? '');
  const taskNo = remoteTaskNoOf(start);
  if (!taskId || !taskNo || isTaskRunningHere(ctx.projectId, ctx.sectionId, taskId)) return start;
  const { t, status } = ctx;
  registerRunningTask(ctx.projectId, ctx.sectionId, taskId);
  let record = start;
  try {
    const stored = progressOf(start.remote_progress);
    const shown = stored !== null && stored >= 1 && stored <= 95 ? stored : 35;
    status.running(t('status.resuming'), t('status.taskNo', { no: taskNo }), percent(shown));
    const client = await ctx.client();
    const answer = await client.wait_for_completion(taskNo, {
      poll_interval: ctx.pollSeconds ?? POLL_SECONDS,
      timeout: null,
      check_cancelled_callback: () => ctx.cancel.generation,
      on_progress: async (progress) => {
        if (isRemoteTerminal(progress.status)) return;
        record = withRemoteFields(record, progress);
        publish(ctx, record);
        await saveQuietly(ctx, record);
        const remote = progressOf(progress.progress);
        status.running(t('status.waiting'), t('status.taskNo', { no: taskNo }), percent(shownRenderProgress(0, remote ?? shown)));
      },
    });
    record = await mergeAndFetch(ctx, record, answer);
    publish(ctx, record);
    const tellUnsaved = await saveFinal(ctx, record);
    const view = videoTaskView(record, fileNameOf(taskId));
    if (view.status === 'success') status.success(t('status.resumed'), view.videoPath, percent(100));
    else if (view.status === 'cancelled') status.warning(t('status.resumeCancelled'), view.errorMessage);
    else status.error(t('status.failed'), view.errorMessage);
    tellUnsaved();
  } catch (error) {
    const message = errorText(error);
    record = isTaskNotFound(error) ? forgottenTaskRecord(record, message) : { ...record, remote_recover_error: message };
    publish(ctx, record);
    const tellUnsaved = await saveFinal(ctx, record);
    status.warning(t('status.resumeInterrupted'), t('status.taskNoError', { no: taskNo, error: message }));
    tellUnsaved();
  } finally {
    unregisterRunningTask(ctx.projectId, ctx.sectionId, taskId);
  }
  return record;
}

// ---------------------------------------------------------------------------------------------
// Generate

export interface VideoGenerateInput {
  prompt: string;
  mode: VideoMode;
  aspectRatio: string;
  duration: number;
  model: FreeVideoModelOption | undefined;
  lists: VideoInputLists;
}

class StepFailure extends Error {}

/**
 * Where a reference is kept: an address as it is, a path in the project relative, another local
 * file copied into the project. Answers the stored form of every path.
 */
export async function storeVideoReferences(ctx: VideoTaskContext, stamp: string, paths: readonly string[]): Promise<Map<string, string>> {
  const stored = new Map<string, string>();
  const dir = ctx.projectPath
    .trim()
    .replace(/[\\/]+$/, '')
    .replace(/\\/g, '/');
  let copied = 0;
  for (const original of paths) {
    if (stored.has(original)) continue;
    const path = original.trim();
    if (isRemoteReference(path)) {
      stored.set(original, path);
      continue;
    }
    const normal = path.replace(/\\/g, '/');
    const absolute = normal.startsWith('/') || /^[A-Za-z]:\//.test(normal);
    if (!absolute && !normal.split('/').includes('..')) {
      stored.set(original, normal.replace(/^\.\//, ''));
      continue;
    }
    if (!dir) throw new StepFailure(ctx.t('generate.noProjectPath'));
    if (
      normal.startsWith(`${dir}/`) &&
      !normal
        .slice(dir.length + 1)
        .split('/')
        .includes('..')
    ) {
      stored.set(original, normal.slice(dir.length + 1));
      continue;
    }
    const target = videoRefCopyPath(stamp, copied, path);
    copied += 1;
    await ctx.store.copyIn(path, target);
    stored.set(original, target);
  }
  return stored;
}

const sendable = (ctx: VideoTaskContext, stored: string) =>
  isRemoteReference(stored) ? stored : absoluteInProject(ctx.projectPath, stored);

/** Steps 1 to 8 of a new task. Answers the final record, or null when nothing was started. */
export async function generateVideoTask(ctx: VideoTaskContext, input: VideoGenerateInput): Promise<VideoRecord | null> {
  const { t, status, notices } = ctx;
  if (!ctx.slots.tryReserve()) {
    notices.warning(t('generate.tooMany', { n: ctx.slots.count }));
    status.warning(t('status.concurrency'));
    return null;
  }
  let taskId = '';
  let stopEstimate = () => undefined as void;
  let record: VideoRecord | null = null;
  try {
    const files = collectVideoFiles(input.model, input.lists);
    const check = await checkVideoRequest({ prompt: input.prompt, mode: input.mode, model: input.model, files }, ctx.totalSeconds).catch(
      (error: unknown) => {
        throw new StepFailure(errorText(error));
      },
    );
    if (check) {
      notices.warning(t(`checks.${check.key}`, { n: 'n' in check ? check.n : undefined, defaultValue: VIDEO_CHECK_TEXTS[check.key] }));
      status.warning(t('status.checkFailed'));
      return null;
    }
    const model = input.model as FreeVideoModelOption;
    const stamp = ctx.stamp();
    taskId = videoTaskId(stamp);
    const outputPath = videoOutputPath(stamp);
    let stored: Map<string, string>;
    try {
      stored = await storeVideoReferences(ctx, stamp, [
        ...files.images,
        ...files.videos,
        ...files.audios,
        ...input.lists.images,
        ...input.lists.videos,
        ...files.whitelist,
      ]);
    } catch (error) {
      const message = t('generate.saveRefsFailed', { error: errorText(error) });
      notices.error(message);
      status.error(message);
      taskId = '';
      return null;
    }
    const keep = (paths: readonly string[]) => paths.map((path) => stored.get(path) ?? path);
    const params: Record<string, unknown> = {
      prompt: input.prompt,
      mode: input.mode,
      aspect_ratio: input.aspectRatio,
      duration: input.duration,
      model_config: model,
      image_files: keep(files.images),
      video_files: keep(files.videos),
      audio_files: keep(files.audios),
      reference_image_files: keep(input.lists.images),
      reference_video_files: keep(input.lists.videos),
      asset_whitelist_files: keep(files.whitelist),
    };
    if (files.whitelistPaths.length > 0) params.asset_whitelist_file_paths = keep(files.whitelistPaths);
    record = {
      task_id: taskId,
      timestamp: stamp,
      task_type: VIDEO_TASK_TYPE,
      status: 'running',
      output_path: outputPath,
      result_url: '',
      error: '',
      params,
    };
    registerRunningTask(ctx.projectId, ctx.sectionId, taskId);
    ctx.cancel.generation = false;
    publish(ctx, record);
    status.running(t('status.saved'), undefined, percent(1));

    const started = ctx.now().getTime();
    let remote: number | null = null;
    let remoteText = '';
    const showProgress = () => {
      const estimate = renderProgressEstimate(ctx.now().getTime() - started, input.duration);
      const shown = Math.round(shownRenderProgress(estimate, remote));
      if (remoteText) status.running(t('status.waiting'), remoteText, percent(shown));
      else
        status.running(
          t('status.progress'),
          t('status.progressDetail', { seconds: input.duration, minutes: input.duration }),
          percent(shown),
        );
    };
    stopEstimate = (ctx.every ?? defaultEvery)(1000, showProgress);
    await saveVideoRecord(ctx, record);

    let current: VideoRecord = record;
    const onAnswer = async (answer: TaskRecord) => {
      current = withRemoteFields(current, answer);
      publish(ctx, current);
      await saveQuietly(ctx, current);
      const progress = progressOf(answer.progress);
      if (progress !== null) remote = progress;
      const no = remoteTaskNoOf(current);
      remoteText = no ? t('status.taskNo', { no }) : t('status.processing');
      showProgress();
    };
    const cancelled = () => ctx.cancel.generation;
    const client = await ctx.client();
    let url: string;
    if (videoModelKind(model) === 'kling-omni' || model.request_type.toLowerCase() === KLING_SERVICE) {
      const upload = async (paths: string[]): Promise<UploadedFile[]> => {
        const out: UploadedFile[] = [];
        for (const path of paths) {
          if (cancelled()) throw new StepFailure(USER_CANCELLED_TEXT);
          const target = sendable(ctx, stored.get(path) ?? path);
          out.push({ path: target, url: isRemoteReference(target) ? target : await client.upload_file(target) });
        }
        return out;
      };
      const images = await upload(files.images);
      const videos = await upload(files.videos);
      const audios = await upload(files.audios);
      const seconds = await Promise.all(
        // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: a reference whose length cannot be probed counts 0 s, as a web address does; the service measures what it receives
        videos.map((file) => (isWebUrl(file.path) ? Promise.resolve(0) : ctx.duration(file.path).catch(() => 0))),
      );
      const answer = await client.submit_task_auto({
        project_code: projectCodeOf(ctx.projectId),
        task_code: model.task_code || DEFAULT_TASK_CODE,
        input_params: {
          type: KLING_SERVICE,
          prompt: input.prompt,
          fileInfos: klingFileInfos(images, videos, audios),
          videoReferenceDuration: videoReferenceDuration(seconds),
          durationSeconds: input.duration,
          aspectRatio: input.aspectRatio,
        },
        poll_interval: ctx.pollSeconds ?? POLL_SECONDS,
        sleep_after_submit: 2,
        check_cancelled_callback: cancelled,
        on_submitted: onAnswer,
        on_progress: onAnswer,
      });
      await onAnswer(answer);
      if (!isSuccessfulStatus(answer.status)) throw new StepFailure((answer.errorMessage ?? '').trim() || REMOTE_FAILED_TEXT);
      url = videoUrlOf(answer);
    } else {
      url = await client.generateReferenceVideo({
        project_code: projectCodeOf(ctx.projectId),
        prompt: input.prompt,
        task_code: model.task_code || DEFAULT_TASK_CODE,
        mode: input.mode,
        image_paths: files.images.map((path) => sendable(ctx, stored.get(path) ?? path)),
        video_paths: files.videos.map((path) => sendable(ctx, stored.get(path) ?? path)),
        audio_paths: files.audios.map((path) => sendable(ctx, stored.get(path) ?? path)),
        auto_asset_whitelist: files.autoWhitelist,
        asset_whitelist_paths: files.whitelistPaths.map((path) => sendable(ctx, stored.get(path) ?? path)),
        duration_seconds: input.duration,
        aspect_ratio: input.aspectRatio,
        generate_audio: true,
        poll_interval: ctx.pollSeconds ?? POLL_SECONDS,
        check_cancelled_callback: cancelled,
        cache_project_id: ctx.projectId,
        on_submitted: onAnswer,
        on_progress: onAnswer,
        whitelist_config: assetConfigOf(model) ?? null,
      });
    }
    if (!url || !isWebUrl(url)) throw new StepFailure(t('generate.noUrl'));
    stopEstimate();
    status.running(t('status.downloading'), outputPath, percent(96));
    await ctx.store.download(outputPath, url);
    current = { ...current, status: 'success', video_path: outputPath, result_url: url, error: '' };
    record = current;
    publish(ctx, current);
    const tellUnsaved = await saveFinal(ctx, current);
    status.success(t('status.done'), outputPath, percent(100));
    notices.success(t('generate.doneToast'));
    tellUnsaved();
    return current;
  } catch (error) {
    if (!record) {
      // Nothing was stored yet: the check itself could not run.
      const message = errorText(error);
      status.error(t('status.failed'), message);
      notices.error(t('generate.failedToast', { error: message }));
      return null;
    }
    const message = errorText(error) || REMOTE_FAILED_TEXT;
    const failed: VideoRecord = { ...record, status: 'failed', error: message };
    publish(ctx, failed);
    const tellUnsaved = await saveFinal(ctx, failed);
    status.error(t('status.failed'), message);
    notices.error(t('generate.failedToast', { error: message }));
    tellUnsaved();
    return failed;
  } finally {
    stopEstimate();
    if (taskId) unregisterRunningTask(ctx.projectId, ctx.sectionId, taskId);
    ctx.slots.release();
  }
}

function defaultEvery(ms: number, tick: () => void): () => void {
  const timer = setInterval(tick, ms);
  return () => clearInterval(timer);
}

// ---------------------------------------------------------------------------------------------
// Subtitle removal

/** The task records as project files, for the project store's JSON reads and changes. */
const recordFiles = (ctx: VideoTaskContext) => ({
  readProjectTextFile: (_projectId: string, relativePath: string) => ctx.store.readText(relativePath),
  writeProjectTextFile: (_projectId: string, relativePath: string, content: string) => ctx.store.writeText(relativePath, content),
});

const recordShape = (parsed: unknown) => (isVideoRecord(parsed) ? parsed : undefined);

/** A task's record as it is on disk: null where it went missing; one that cannot be read or parsed fails naming it. */
const readVideoRecordNow = (ctx: VideoTaskContext, path: string) =>
  readProjectJsonFile<VideoRecord | null>(recordFiles(ctx), ctx.projectId, path, { empty: () => null, shape: recordShape });

/**
 * Erases burnt-in subtitles of a project clip and puts the result over it. The download lands
 * in a temporary file that replaces the clip only once complete: a failure leaves clip and
 * record as they were.
 */
export async function eraseVideoSubtitles(ctx: VideoTaskContext, shown: VideoRecord, relative: string): Promise<VideoRecord | null> {
  const { t, status, notices } = ctx;
  const view = videoTaskView(shown, fileNameOf(String(shown.task_id)));
  const absolute = absoluteInProject(ctx.projectPath, relative);
  try {
    status.running(t('erase.running'), view.stamp, percent(5));
    // The record is written back with the result: it is read as it is now (a record that went
    // missing is the one shown), and one that cannot be read or parsed stops before the task.
    const path = videoRecordPath(String(shown.task_id));
    const onDisk = await readVideoRecordNow(ctx, path);
    const record: VideoRecord = onDisk ? { ...onDisk, task_id: shown.task_id } : shown;
    ctx.cancel.erase = false;
    // The task is sent with the clip's length: a clip that cannot be measured sends nothing.
    const seconds = await ctx.duration(absolute);
    const client = await ctx.client();
    const url = await client.smart_erase_video({
      project_code: projectCodeOf(ctx.projectId),
      video_path: absolute,
      duration_seconds: Math.max(1, Math.ceil(seconds || 1)),
      task_code: 'ai_smart_erase',
      timeout: null,
      check_cancelled_callback: () => ctx.cancel.erase,
      on_progress: (answer) => {
        const value = progressOf(answer.progress);
        status.running(t('erase.running'), view.stamp, percent(Math.min(95, Math.max(8, value ?? 35))));
      },
    });
    if (!isWebUrl(url)) throw new Error(t('generate.noUrl'));
    await ctx.store.download(relative, url);
    const done = { status: 'success', video_path: relative, error: '' } as const;
    const next: VideoRecord = { ...record, ...done };
    publish(ctx, next);
    // The task took minutes: the result goes onto the record as it is now (one that went missing
    // meanwhile is the one shown), and one damaged meanwhile is left as it is and named.
    const tellUnsaved = await saveFinal(ctx, next, () =>
      updateProjectJsonFile<VideoRecord>(
        recordFiles(ctx),
        ctx.projectId,
        path,
        { empty: () => record, shape: recordShape, format: formatRecord },
        (now) => ({ ...now, ...done, task_id: shown.task_id }),
      ),
    );
    status.success(t('erase.done'), relative, percent(100));
    notices.success(t('erase.doneToast', { stamp: view.stamp }));
    tellUnsaved();
    return next;
  } catch (error) {
    const message = t('erase.failed', { error: errorText(error) });
    status.error(message);
    notices.error(message);
    return null;
  }
}

// ---------------------------------------------------------------------------------------------
// The live project and cloud

export function projectVideoTaskStore(projectId: string): VideoTaskStore {
  return {
    listRecordFiles: () => projectStore.listProjectFiles(projectId, TASK_RECORD_DIR, 'json'),
    readText: (path) => projectStore.readProjectTextFile(projectId, path),
    writeText: async (path, content) => {
      await projectStore.writeProjectTextFile(projectId, path, content);
    },
    copyIn: async (source, path) => {
      await projectStore.copyLocalFileToProject(projectId, source, path);
    },
    download: async (path, url) => {
      await projectStore.downloadFile(projectId, path, url);
    },
  };
}

export async function liveVideoTaskClient(): Promise<VideoTaskClient> {
  const service = await createTaskService();
  return {
    get_task_status: (taskNo) => service.get_task_status(taskNo),
    wait_for_completion: (taskNo, options) => service.wait_for_completion(taskNo, options),
    upload_file: (path) => service.upload_file(path),
    submit_task_auto: (options) => service.submit_task_auto(options),
    smart_erase_video: (options) => service.smart_erase_video(options),
    generateReferenceVideo: (options) => s2v_generate_reference_video(service, options),
  };
}
