import type { JsonObject } from '../../../../lib/aiJson';
import { errorText } from '../../../../lib/errorText';
import { absoluteInProject, isWebUrl, recordPath } from '../../../../lib/recordPaths';
import {
  createTaskService,
  isSuccessfulStatus,
  type SmartEraseOptions,
  type SubmitTaskOptions,
  type TaskRecord,
  type TaskService,
} from '../../../../services/cloud-tasks';
import {
  s2v_generate_reference_video,
  videoReferenceDuration,
  type KlingFileInfo,
  type ReferenceVideoOptions,
} from '../../../../services/reference-media';
import {
  createProjectCancellationWatcher,
  projectCodeOf,
  workspaceTaskRegistry,
  type WorkspaceTaskHandle,
  type WorkspaceTaskRegistry,
} from '../../../../services/workspace-tasks';
import type { TextLanguage } from '../../../assets';
import { assetConfigOf } from '../../../workspace';
import { clipsText } from '../../model/language';
import { serialiseWithAliases, submittedDuration, tooManyRunningText } from '../model/checks';
import { SUPPLEMENT_TASK_LIMIT, TASKS_PATH, supplementGroupKey } from '../model/files';
import type { SupplementGroup } from '../model/groups';
import type { SupplementContextVideo } from '../model/contextVideos';
import { isKlingOmniTaskCode, type SupplementModelOption } from '../model/modelOptions';
import { supplementOutputPath } from '../model/outputName';
import type { SupplementMedia, SupplementReference } from '../model/references';
import {
  DEFAULT_ASPECT_RATIO,
  localTimestamp,
  newRecordId,
  runningEntryId,
  type RecordGroup,
  type RequestContextVideo,
  type RunningEntry,
  type SupplementTaskRecord,
} from '../model/taskRecords';
import { taskResultObject } from '../model/sync';
import { appendSupplementRequest, loadTasksFile, readSupplementRequests, writeTaskRecord, type TaskFileStore } from './taskFiles';
import type { SupplementNotices } from './openers';
import { supplementGenerationAction, type SupplementCardPatch } from './runtime';

export type { SupplementCardPatch };

// One clip revision from the press of "生成视频" to its outcome: the running entry, the task
// record and request log, the cloud task (a Kling omni task with uploaded references, or the
// reference-video operation with the model's whitelisting), the download into the revision's
// path, and the record's end. Each generation is a job of the workspace task registry of its
// own, so it belongs to the window rather than to the dialog that started it: a project
// cancellation (or a stop of the job) reaches it wherever the user is, and starting another
// generation never takes a cancellation back from one that is still running. Everything
// outside comes in through the env so tests run it on fakes or on the fake cloud.

/** The cloud operations a clip revision uses. */
export interface SupplementTaskClient {
  upload_file(filePath: string): Promise<string>;
  submit_task_auto(options: SubmitTaskOptions): Promise<TaskRecord>;
  smart_erase_video(options: SmartEraseOptions): Promise<string>;
  /** The reference-video operation with its whitelisting; answers the video address. */
  generateReferenceVideo(options: ReferenceVideoOptions): Promise<string>;
}

export interface SupplementStatusSink {
  running(message: string, detail?: string, percent?: number): void;
  success(message: string, detail?: string, percent?: number): void;
  warning(message: string, detail?: string): void;
  error(message: string, detail?: string): void;
}

/** The section's toasts: the openers' notices and a success one. */
export interface SupplementRunNotices extends SupplementNotices {
  success(text: string): void;
}

export type SupplementStore = TaskFileStore & {
  /** Fetches the address into the project file; the file is replaced only once all of it arrived. */
  downloadFile(projectId: string, relativePath: string, url: string): Promise<unknown>;
};

export type SupplementRegistry = Pick<WorkspaceTaskRegistry, 'start' | 'getByAction'>;

export interface SupplementEnv {
  projectId: string;
  /** The section the jobs are entered under in the task registry. */
  sectionId: string;
  /** The window's task registry unless given. */
  registry?: SupplementRegistry;
  projectPath: string;
  /** The project's video aspect ratio; "16:9" when empty. */
  aspectRatio?: string;
  language: TextLanguage;
  store: SupplementStore;
  client(): Promise<SupplementTaskClient>;
  /** Length in seconds of a local file or an address; anything not a number counts as unknown. */
  mediaDuration(path: string): Promise<number>;
  /** The section's running entries now. */
  runningEntries(): readonly RunningEntry[];
  addRunningEntry(entry: RunningEntry): void;
  removeRunningEntry(id: string): void;
  status: SupplementStatusSink;
  notices: SupplementRunNotices;
  /** A card changed ahead of the next load. */
  updateCard(groupId: string, patch: SupplementCardPatch): void;
  reloadGroups(): Promise<void> | void;
  now?(): Date;
  newRecordId?(): string;
  /** Seconds to wait after a Kling submission and between status reads: 30 and 3 unless a test says otherwise. */
  timing?: { sleepAfterSubmit: number; pollInterval: number };
}

/** A neighbouring or the current group's clip, as the dialog shows it. */
export interface SupplementGenerationRequest {
  selectedSceneIds: readonly string[];
  /** Trimmed. */
  prompt: string;
  references: readonly SupplementReference[];
  model: SupplementModelOption;
  /** Sum over the selected shots of max(1, duration). */
  durationSeconds: number;
  contextVideos: readonly SupplementContextVideo[];
}

export interface SupplementGenerationOutcome {
  recordId: string;
  status: 'success' | 'failed';
  outputPath: string;
  taskNo: string;
  error: string;
}

const KLING_SLEEP_AFTER_SUBMIT = 30;
const POLL_INTERVAL = 3;
const CATEGORY: Record<SupplementMedia, KlingFileInfo['Category']> = { image: 'Image', video: 'Video', audio: 'Audio' };
const ALIAS_WORD: Record<SupplementMedia, string> = { image: '图片', video: '视频', audio: '音频' };

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');
const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;
const isAbsolutePath = (path: string) => path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path);

/** What a reference is sent as: an address as it is, an absolute path as it is, a project path made absolute. */
export const sendablePath = (projectPath: string, path: string) =>
  isWebUrl(path) || isAbsolutePath(path) ? path.trim() : absoluteInProject(projectPath, path);

/** The group a card's records are kept under. */
export const recordGroupOf = (group: Pick<SupplementGroup, 'title' | 'sceneIds'>): RecordGroup => ({
  groupKey: supplementGroupKey(group.sceneIds),
  title: group.title,
  sceneIds: group.sceneIds,
});

/** The video of a finished Kling task: the result's `videoUrl` or `video_url`, else the task's `videoUrl`. */
export function klingVideoUrl(answer: TaskRecord): string {
  const result = taskResultObject(answer.resultData);
  return text(result.videoUrl) || text(result.video_url) || text((answer as Record<string, unknown>).videoUrl);
}

/** The progress shown for a task answer: its own progress held to `min`–`max`, `fallback` when it gives none. */
export function clampedProgress(answer: TaskRecord, min: number, max: number, fallback: number = min): number {
  const raw = (answer as Record<string, unknown>).progress;
  const value = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() ? Number(raw) : Number.NaN;
  return Number.isFinite(value) ? Math.min(max, Math.max(min, Math.round(value))) : fallback;
}

const contextVideoOf = (projectPath: string, video: SupplementContextVideo): RequestContextVideo => {
  const place = recordPath(projectPath, video.videoPath);
  return {
    role: video.role,
    title: video.title,
    video_path: place ? (place.kind === 'url' ? place.url : place.relative) : video.videoPath,
    scene_ids: [...video.sceneIds],
  };
};

/** A job's cancellation: its registry entry was stopped, or the project was cancelled after the job began. */
export function jobCancellation(handle: WorkspaceTaskHandle, projectId: string): () => boolean {
  const projectCancelled = createProjectCancellationWatcher(projectId);
  return () => handle.isCancelRequested() || projectCancelled();
}

// The registry keeps its labels in Chinese and translates them where it shows them.
const GENERATION_LABEL = () => clipsText('zh', 'supplement.jobs.generateLabel');

/**
 * Runs one clip revision of `group`. Answers null when nothing was started (the project's limit
 * reached), else the outcome the task record was ended with.
 */
export async function generateSupplementVideo(
  env: SupplementEnv,
  group: SupplementGroup,
  request: SupplementGenerationRequest,
): Promise<SupplementGenerationOutcome | null> {
  const { language, status, notices } = env;
  const say = (key: string, vars?: Record<string, string | number>) => clipsText(language, `supplement.generate.${key}`, vars);
  const now = () => env.now?.() ?? new Date();
  const recordGroup = recordGroupOf(group);
  const recordId = env.newRecordId?.() ?? newRecordId(now().getTime());
  const model = request.model;
  const outputPath = supplementOutputPath(request.selectedSceneIds, model.task_code, recordId, now());
  const runningText = say('runningText');

  if (env.runningEntries().length >= SUPPLEMENT_TASK_LIMIT) {
    const warning = tooManyRunningText(language);
    notices.warning(warning);
    status.warning(say('concurrency'), warning);
    return null;
  }
  // The task records and the request log this generation adds to are read before anything is
  // written or sent: one that cannot be read or does not parse stops it, naming the file.
  try {
    await Promise.all([loadTasksFile(env.store, env.projectId, language), readSupplementRequests(env.store, env.projectId, language)]);
  } catch (error) {
    const message = errorText(error) || say('failed');
    status.error(say('failed'), message);
    notices.error(say('failedToast', { error: message }));
    return { recordId, status: 'failed', outputPath, taskNo: '', error: message };
  }
  const entry: RunningEntry = {
    id: runningEntryId(recordGroup.groupKey, recordId),
    recordId,
    groupKey: recordGroup.groupKey,
    status: 'running',
    statusText: runningText,
    outputPath,
    taskNo: '',
    selectedSceneIds: [...request.selectedSceneIds],
    updatedAt: localTimestamp(now()),
  };
  const handle = (env.registry ?? workspaceTaskRegistry).start({
    projectId: env.projectId,
    sectionId: env.sectionId,
    actionId: supplementGenerationAction(entry.id),
    label: GENERATION_LABEL(),
    startMessage: say('generating'),
  });
  // Each generation watches the project from its own start: an earlier cancellation is not its,
  // and a later one is never taken back by another generation starting.
  const cancelled = jobCancellation(handle, env.projectId);
  env.addRunningEntry(entry);
  const otherRunsInGroup = () => env.runningEntries().some((other) => other.groupKey === entry.groupKey && other.id !== entry.id);
  const record = (fields: Partial<SupplementTaskRecord>) =>
    writeTaskRecord(env.store, {
      projectId: env.projectId,
      projectPath: env.projectPath,
      group: recordGroup,
      fields,
      recordId,
      language,
    });

  // A record write that failed names the tasks file, whatever the store's own message says.
  const unwritten = (error: unknown) => {
    const reason = errorText(error);
    return reason.includes(TASKS_PATH) ? reason : say('recordNotWritten', { file: TASKS_PATH, error: reason });
  };
  let taskNo = '';
  let downloaded = false;
  let progressUntold = true;
  try {
    const references = serialiseWithAliases(request.references, env.projectPath);
    const contextVideos = request.contextVideos.map((video) => contextVideoOf(env.projectPath, video));
    status.running(say('generating'), request.selectedSceneIds.join(' '), 8);
    const completed = say('completed', { name: fileNameOf(outputPath) });
    try {
      // Nothing is sent before the running record is stored: a task the file does not know of
      // could not be followed after the window closes.
      await record({
        selected_scene_ids: [...request.selectedSceneIds],
        status: 'running',
        status_text: runningText,
        model_key: model.task_code,
        output_path: outputPath,
        task_no: '',
        error: '',
      }).catch((error: unknown) => {
        throw new Error(unwritten(error));
      });
      env.updateCard(group.id, { status: 'running', statusText: runningText, supplementCount: request.selectedSceneIds.length });
      await appendSupplementRequest(
        env.store,
        env.projectId,
        {
          task_record_id: recordId,
          group_title: group.title,
          scene_ids: [...group.sceneIds],
          selected_scene_ids: [...request.selectedSceneIds],
          prompt: request.prompt,
          reference_images: references,
          context_videos: contextVideos,
          model_key: model.task_code,
          model_config: model,
          duration_seconds: request.durationSeconds,
          aspect_ratio: env.aspectRatio || DEFAULT_ASPECT_RATIO,
          generate_audio: true,
          saved_at: localTimestamp(now()),
        },
        language,
      );
      handle.progress(8, say('generating'), request.selectedSceneIds.join(' '));

      const onProgress = async (answer: TaskRecord) => {
        const given = text(answer.taskNo);
        if (given) {
          taskNo = given;
          handle.setBackendTaskNo(given);
        }
        const percent = clampedProgress(answer, 10, 95);
        status.running(say('waiting'), runningText, percent);
        handle.progress(percent, say('waiting'), runningText);
        // The task is paid for by now: a mark that could not be stored does not stop the wait for
        // its clip (the next mark and the outcome write it again), but it is told, once.
        await record({ status: 'running', output_path: outputPath, task_no: taskNo }).catch((error: unknown) => {
          const message = unwritten(error);
          if (progressUntold) notices.warning(message);
          progressUntold = false;
          status.warning(say('waiting'), message);
        });
      };
      const url = await submit(env, request, references, onProgress, cancelled, say);
      if (!isWebUrl(url)) throw new Error(say('noVideoUrl'));
      await env.store.downloadFile(env.projectId, outputPath, url);
      downloaded = true;
      await record({ status: 'success', status_text: completed, output_path: outputPath, task_no: taskNo, error: '' });
    } catch (error) {
      const message = errorText(error) || say('failed');
      if (downloaded) {
        // The clip is paid for and in the project: it stays and is said so, never recorded as
        // failed (a record left running is followed again by the next load of the section).
        const kept = say('generatedNotRecorded', { file: TASKS_PATH });
        if (!otherRunsInGroup()) env.updateCard(group.id, { status: 'success', statusText: completed, outputPath, taskNo });
        status.warning(kept, message);
        notices.warning(kept);
        handle.warning(kept, message);
        return { recordId, status: 'success', outputPath, taskNo, error: message };
      }
      // Not a read: the failure is shown below whether or not its record could be stored.
      await record({ status: 'failed', status_text: message, error: message, task_no: taskNo }).catch(() => undefined);
      if (!otherRunsInGroup()) env.updateCard(group.id, { status: 'failed', statusText: message });
      status.error(say('failed'), message);
      notices.error(say('failedToast', { error: message }));
      if (cancelled()) handle.cancelled(say('failed'), message);
      else handle.error(say('failed'), error);
      return { recordId, status: 'failed', outputPath, taskNo, error: message };
    }
    if (otherRunsInGroup()) env.updateCard(group.id, { status: 'running', statusText: runningText });
    else env.updateCard(group.id, { status: 'success', statusText: completed, outputPath, taskNo });
    status.success(say('done'), outputPath, 100);
    notices.success(say('done'));
    handle.success(say('done'), outputPath);
    return { recordId, status: 'success', outputPath, taskNo, error: '' };
  } finally {
    env.removeRunningEntry(entry.id);
    // Display only: the section's load reports its own failure.
    await Promise.resolve(env.reloadGroups()).catch(() => undefined);
  }
}

type Say = (key: string, vars?: Record<string, string | number>) => string;

/** Sends the task and waits for it; answers the video address. */
async function submit(
  env: SupplementEnv,
  request: SupplementGenerationRequest,
  references: readonly JsonObject[],
  onProgress: (answer: TaskRecord) => Promise<void>,
  cancelled: () => boolean,
  say: Say,
): Promise<string> {
  const model = request.model;
  const client = await env.client();
  const poll = env.timing?.pollInterval ?? POLL_INTERVAL;
  const aspectRatio = env.aspectRatio || DEFAULT_ASPECT_RATIO;
  const duration = submittedDuration(request.durationSeconds);
  const pathOf = (item: JsonObject) => sendablePath(env.projectPath, text(item.path));
  const mediaOf = (item: JsonObject) => text(item.media_type) as SupplementMedia;

  if (isKlingOmniTaskCode(model.task_code)) {
    const seconds: number[] = [];
    for (const item of references) {
      if (mediaOf(item) !== 'video') continue;
      const path = pathOf(item);
      const length = await env.mediaDuration(path).catch(() => Number.NaN);
      if (typeof length !== 'number' || !Number.isFinite(length) || length < 0) throw new Error(say('invalidVideoDuration', { path }));
      seconds.push(length);
    }
    const positions: Record<SupplementMedia, number> = { image: 0, video: 0, audio: 0 };
    const fileInfos: KlingFileInfo[] = [];
    for (const item of references) {
      if (cancelled()) throw new Error(say('cancelled'));
      const media = mediaOf(item);
      positions[media] += 1;
      const path = pathOf(item);
      fileInfos.push({
        Type: 'Url',
        Category: CATEGORY[media],
        Url: isWebUrl(path) ? path : await client.upload_file(path),
        ObjectId: text(item.prompt_alias) || `@${ALIAS_WORD[media]}${positions[media]}`,
      });
    }
    const answer = await client.submit_task_auto({
      project_code: projectCodeOf(env.projectId),
      task_code: model.task_code,
      input_params: {
        type: 'kling_omni_video',
        prompt: request.prompt,
        fileInfos,
        videoReferenceDuration: videoReferenceDuration(seconds),
        durationSeconds: duration,
        aspectRatio,
      },
      sleep_after_submit: env.timing?.sleepAfterSubmit ?? KLING_SLEEP_AFTER_SUBMIT,
      poll_interval: poll,
      check_cancelled_callback: cancelled,
      on_submitted: onProgress,
      on_progress: onProgress,
    });
    if (text(answer.taskNo)) await onProgress(answer);
    if (!isSuccessfulStatus(answer.status))
      throw new Error(text(answer.errorMessage) || say('remoteFailed', { status: text(answer.status) }));
    const url = klingVideoUrl(answer);
    if (!url) throw new Error(say('noVideoUrl'));
    return url;
  }

  const autoWhitelist = model.assetEnabled !== false;
  const pathsOf = (media: SupplementMedia) => references.filter((item) => mediaOf(item) === media).map(pathOf);
  return client.generateReferenceVideo({
    project_code: projectCodeOf(env.projectId),
    prompt: request.prompt,
    task_code: model.task_code,
    mode: 'reference_image',
    image_paths: pathsOf('image'),
    video_paths: pathsOf('video'),
    audio_paths: pathsOf('audio'),
    auto_asset_whitelist: autoWhitelist,
    asset_whitelist_paths: autoWhitelist ? references.filter((item) => item.requires_asset === true).map(pathOf) : [],
    duration_seconds: duration,
    aspect_ratio: aspectRatio,
    generate_audio: true,
    poll_interval: poll,
    on_submitted: onProgress,
    on_progress: onProgress,
    check_cancelled_callback: cancelled,
    cache_project_id: env.projectId,
    whitelist_config: assetConfigOf(model) ?? null,
  });
}

// ---------------------------------------------------------------------------------------------
// The live cloud

/** The clip revision operations of a task client. */
export const supplementTaskClient = (service: TaskService): SupplementTaskClient => ({
  upload_file: (path) => service.upload_file(path),
  submit_task_auto: (options) => service.submit_task_auto(options),
  smart_erase_video: (options) => service.smart_erase_video(options),
  generateReferenceVideo: (options) => s2v_generate_reference_video(service, options),
});

export const liveSupplementClient = async (): Promise<SupplementTaskClient> => supplementTaskClient(await createTaskService());
