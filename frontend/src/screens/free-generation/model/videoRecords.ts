import { isSuccessfulStatus, isTaskNotFound, type TaskRecord } from '../../../services/cloud-tasks';
import { taskResultUrl } from '../../../lib/taskResult';
import { absoluteInProject, isWebUrl, recordPath } from '../../../lib/recordPaths';
import {
  collapsedErrorText,
  DEFAULT_MODEL_NAME,
  isCancelledStatus,
  isFailedStatus,
  isRunningStatus,
  isSuccessStatus,
  taskStamp,
  USER_CANCELLED_TEXT,
} from './taskTime';

// The records of free video tasks: which JSON files are video tasks, the view a card shows, the
// stamp and file names a new task gets, where record paths may lead, and how an answer of the
// cloud is merged into a record.

export const TASK_RECORD_DIR = 'task_records';
export const VIDEO_REFS_DIR = 'assets/script/free_video_refs';
export const VIDEO_TASK_TYPE = 'free_video_generation';
export const VIDEO_MODES = ['reference_image', 'first_last_frames'] as const;
export type VideoMode = (typeof VIDEO_MODES)[number];
export const DEFAULT_VIDEO_MODE: VideoMode = 'reference_image';
export const VIDEO_ASPECT_RATIOS = ['9:16', '16:9', '3:4', '4:3'] as const;
export const DEFAULT_ASPECT_RATIO = '9:16';
export const DEFAULT_DURATION = 5;
export { DEFAULT_MODEL_NAME };
export const REMOTE_FAILED_TEXT = '远端视频任务失败';
export const NO_VIDEO_URL_TEXT = '远端任务完成但没有返回视频 URL';

export type VideoRecord = Record<string, unknown>;

const isFields = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');
const firstText = (source: Record<string, unknown>, keys: readonly string[]) => {
  for (const key of keys) {
    const value = text(source[key]);
    if (value) return value;
  }
  return '';
};
export const textList = (value: unknown): string[] => (Array.isArray(value) ? value.map(text).filter(Boolean) : []);

export const paramsOf = (record: VideoRecord): Record<string, unknown> => (isFields(record.params) ? record.params : {});

const FILE_LIST_KEYS = [
  'image_files',
  'video_files',
  'audio_files',
  'reference_image_files',
  'reference_video_files',
  'asset_whitelist_files',
  'asset_whitelist_file_paths',
] as const;

/**
 * A video task record: typed as one, or, written before records had a type, one without a
 * picture that has a video, video/audio/whitelist files or a duration.
 */
export function isVideoRecord(record: unknown): record is VideoRecord {
  if (!isFields(record)) return false;
  const type = text(record.task_type);
  if (type) return type === VIDEO_TASK_TYPE;
  if (record.image_path !== undefined && record.image_path !== null) return false;
  const params = paramsOf(record);
  if (text(record.video_path)) return true;
  const lists = ['video_files', 'audio_files', 'asset_whitelist_files'];
  if (lists.some((key) => textList(params[key]).length > 0 || textList(record[key]).length > 0)) return true;
  return params.duration !== undefined || record.duration !== undefined;
}

export interface VideoTaskView {
  taskId: string;
  createdAt: string;
  /** The stamp the task's files are named after. */
  stamp: string;
  status: string;
  videoPath: string;
  errorMessage: string;
  prompt: string;
  mode: VideoMode;
  aspectRatio: string;
  duration: number;
  modelName: string;
  referenceCount: number;
  remoteTaskNo: string;
  remoteStatus: string;
  remoteProgress: number | null;
  resultUrl: string;
  params: Record<string, unknown>;
}

const CREATED_KEYS = ['timestamp', 'created_at', 'createdAt', 'created_time', 'createdTime', 'submit_time', 'submitTime'];
const REMOTE_NO_KEYS = ['remote_task_no', 'remoteTaskNo', 'task_no', 'taskNo'];

export const remoteTaskNoOf = (record: VideoRecord) => firstText(record, REMOTE_NO_KEYS);

export function progressOf(value: unknown): number | null {
  const number = typeof value === 'number' ? value : Number(text(value).replace(/%$/, '') || Number.NaN);
  return Number.isFinite(number) ? number : null;
}

export function modelNameOf(params: Record<string, unknown>): string {
  const model = isFields(params.model_config) ? params.model_config : {};
  return firstText(model, ['name', 'title']) || text(params.model_name) || DEFAULT_MODEL_NAME;
}

/** The card's view of a record read from `fileName`. */
export function videoTaskView(record: VideoRecord, fileName: string): VideoTaskView {
  const params = paramsOf(record);
  const taskId = text(record.task_id) || fileName.replace(/\.json$/i, '');
  const duration = Math.trunc(Number(params.duration ?? record.duration));
  const mode = text(params.mode ?? record.mode);
  const files = new Set(FILE_LIST_KEYS.flatMap((key) => textList(params[key])));
  return {
    taskId,
    createdAt: firstText(record, CREATED_KEYS) || fileName,
    stamp: text(record.timestamp) || taskId.replace(/^task_/, ''),
    status: text(record.status) || 'pending',
    videoPath: text(record.video_path),
    errorMessage: collapsedErrorText(record.error, record.error_message, record.errorMessage, record.remote_error),
    prompt: text(params.prompt ?? record.prompt),
    mode: mode === 'first_last_frames' ? 'first_last_frames' : DEFAULT_VIDEO_MODE,
    aspectRatio: text(params.aspect_ratio ?? record.aspect_ratio) || DEFAULT_ASPECT_RATIO,
    duration: Number.isFinite(duration) && duration > 0 ? duration : DEFAULT_DURATION,
    modelName: modelNameOf(params),
    referenceCount: files.size,
    remoteTaskNo: remoteTaskNoOf(record),
    remoteStatus: text(record.remote_status),
    remoteProgress: progressOf(record.remote_progress),
    resultUrl: text(record.result_url),
    params,
  };
}

/** Any text saying the user cancelled reads as the one cancel text. */
export function shownErrorText(view: Pick<VideoTaskView, 'errorMessage'>, fallback: string): string {
  const message = view.errorMessage;
  if (!message) return fallback;
  return /用户取消|cancelled by (the )?user|user cancel/i.test(message) ? USER_CANCELLED_TEXT : message;
}

// ---------------------------------------------------------------------------------------------
// Stamps and file names

/** Stamps of one page: the local time and a counter from 001. */
export function createVideoStamper(clock: () => Date = () => new Date()) {
  let counter = 0;
  return () => {
    counter += 1;
    return `${taskStamp(clock())}_${String(counter).padStart(3, '0')}`;
  };
}

export const videoTaskId = (stamp: string) => `task_${stamp}`;
export const videoRecordPath = (taskId: string) => `${TASK_RECORD_DIR}/${taskId}.json`;
export const videoOutputPath = (stamp: string) => `videos/reference_video_${stamp}.mp4`;

/** A file name safe on every system: reserved and control characters become "_". */
export function videoCopyName(name: string): string {
  const cleaned = name.replace(/[<>:"/\\|?*\u0000-\u001f\u007f]+/g, '_').replace(/^_+|_+$/g, '');
  return cleaned.slice(0, 96) || 'file';
}

export const baseNameOf = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '').split('/').pop() ?? '';

export const videoRefCopyPath = (stamp: string, index: number, sourcePath: string) =>
  `${VIDEO_REFS_DIR}/${stamp}_${String(index).padStart(2, '0')}_${videoCopyName(baseNameOf(sourcePath))}`;

// ---------------------------------------------------------------------------------------------
// Where paths read from a record may lead

export { absoluteInProject, isWebUrl, recordPath, type RecordPath } from '../../../lib/recordPaths';

/** The queue's counts: every task, the finished ones, and the failed or cancelled ones. */
export function summarizeVideoTasks(statuses: readonly unknown[]): { total: number; success: number; failed: number } {
  return {
    total: statuses.length,
    success: statuses.filter((status) => isSuccessStatus(status)).length,
    failed: statuses.filter((status) => isFailedStatus(status) || isCancelledStatus(status)).length,
  };
}

/** Where a record's video is written: its output path, else a local video path, else the stamp's file. */
export function recordOutputPath(record: VideoRecord, projectPath: string | null | undefined, fallbackStamp: string): string {
  for (const candidate of [record.output_path, record.video_path]) {
    const path = recordPath(projectPath, candidate);
    if (path?.kind === 'local') return path.relative;
  }
  const stamp = text(record.timestamp);
  return videoOutputPath(/^[\w-]+$/.test(stamp) ? stamp : fallbackStamp);
}

// ---------------------------------------------------------------------------------------------
// Answers of the cloud

const REMOTE_FAILED = new Set(['failed', 'failure', 'error', 'timeout', 'timed_out']);
const REMOTE_CANCELLED = new Set(['cancelled', 'canceled']);
const lower = (value: unknown) => text(value).toLowerCase();

export const isRemoteFailed = (status: unknown) => REMOTE_FAILED.has(lower(status));
export const isRemoteCancelled = (status: unknown) => REMOTE_CANCELLED.has(lower(status));
export const isRemoteTerminal = (status: unknown) => isSuccessfulStatus(status) || isRemoteFailed(status) || isRemoteCancelled(status);

export const videoUrlOf = (answer: TaskRecord) => taskResultUrl(answer, 'videoUrl');

/** The record with the answer's remote fields copied in. */
export function withRemoteFields(record: VideoRecord, answer: TaskRecord): VideoRecord {
  const next: VideoRecord = { ...record, remote_result: answer };
  const taskNo = text(answer.taskNo);
  if (taskNo) next.remote_task_no = taskNo;
  if (text(answer.status)) next.remote_status = text(answer.status);
  const progress = progressOf(answer.progress);
  if (progress !== null) next.remote_progress = progress;
  const url = videoUrlOf(answer);
  if (url) next.result_url = url;
  const error = text(answer.errorMessage);
  if (error) next.remote_error = error;
  return next;
}

export interface MergeResult {
  record: VideoRecord;
  /** A finished task's video still to fetch to `target` (project-relative). */
  download?: { url: string; target: string };
}

/** Merges a status answer; a success with an address asks for the download. */
export function mergeRemoteAnswer(
  record: VideoRecord,
  answer: TaskRecord,
  projectPath: string | null | undefined,
  fallbackStamp: string,
): MergeResult {
  const merged = withRemoteFields(record, answer);
  const status = answer.status;
  if (!isRemoteTerminal(status)) return { record: merged };
  const error = text(answer.errorMessage);
  if (isSuccessfulStatus(status)) {
    const url = videoUrlOf(answer);
    if (url && isWebUrl(url)) return { record: merged, download: { url, target: recordOutputPath(record, projectPath, fallbackStamp) } };
    return { record: { ...merged, status: 'failed', error: NO_VIDEO_URL_TEXT } };
  }
  if (isRemoteCancelled(status)) return { record: { ...merged, status: 'cancelled', error: error || USER_CANCELLED_TEXT } };
  return { record: { ...merged, status: 'failed', error: error || REMOTE_FAILED_TEXT } };
}

/** The record after the download a merge asked for: the file, or the address with the failure. */
export function afterDownload(record: VideoRecord, url: string, target: string, failure?: string): VideoRecord {
  const next: VideoRecord = { ...record, status: 'success', result_url: url, error: '' };
  if (failure === undefined) {
    next.video_path = target;
    next.output_path = target;
    delete next.download_error;
  } else {
    next.video_path = url;
    next.download_error = failure;
  }
  return next;
}

/** A running record the page does not run, with no remote number and too old: cancelled. */
export function cancelledStaleRecord(record: VideoRecord): VideoRecord {
  return { ...record, status: 'cancelled', error: collapsedErrorText(record.error) || USER_CANCELLED_TEXT };
}

/** Whether a failure says the cloud no longer knows the task (the task service's rule). */
export { isTaskNotFound };

/** The record when the cloud no longer knows its task: failed, the text kept. */
export function forgottenTaskRecord(record: VideoRecord, message: string): VideoRecord {
  return { ...record, status: 'failed', error: message, remote_recover_error: message };
}

export const isRunningRecord = (record: VideoRecord) => isRunningStatus(record.status);

export const formatRecord = (record: VideoRecord) => `${JSON.stringify(record, null, 2)}\n`;

export type SubtitleRemovalTarget = { ok: true; relative: string } | { ok: false; refusal: 'noVideo' | 'notLocal' };

/** The clip subtitle removal may overwrite: only a video file inside the project. */
export function subtitleRemovalTarget(
  view: Pick<VideoTaskView, 'videoPath'>,
  projectPath: string | null | undefined,
): SubtitleRemovalTarget {
  if (!view.videoPath) return { ok: false, refusal: 'noVideo' };
  const place = recordPath(projectPath, view.videoPath);
  if (place?.kind !== 'local' || !text(projectPath)) return { ok: false, refusal: 'notLocal' };
  return { ok: true, relative: place.relative };
}

/** The folder of a local video inside the project, absolute; null for anything else. */
export function videoFolderOf(view: Pick<VideoTaskView, 'videoPath'>, projectPath: string | null | undefined): string | null {
  const place = recordPath(projectPath, view.videoPath);
  if (place?.kind !== 'local' || !text(projectPath)) return null;
  const slash = place.relative.lastIndexOf('/');
  const folder = slash > 0 ? place.relative.slice(0, slash) : '';
  return folder ? absoluteInProject(projectPath, folder) : text(projectPath).replace(/[\\/]+$/, '');
}
