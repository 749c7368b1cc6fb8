import type { ImageModelOption } from '../../workspace';
import { isWebUrl, recordPath } from '../../../lib/recordPaths';
import { collapsedErrorText, DEFAULT_MODEL_NAME, isRunningStatus, taskStamp, USER_CANCELLED_TEXT } from './taskTime';

// The free image section's task records: what a record file says, the view a card shows, the
// picture's size from its ratio, the names references are copied under, and the parameters a
// finished task hands back to the form.

export const IMAGE_RESULTS_DIR = 'output/images/free_images';
export const TASK_RECORDS_DIR = 'task_records';
export const IMAGE_REFS_DIR = 'assets/script/free_image_refs';
export const IMAGE_TASK_TYPE = 'free_image_generation';
export const IMAGE_REFERENCE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'bmp', 'webp'] as const;
export const IMAGE_BASE_EDGE = 1440;
export const IMAGE_RATIOS = ['16:9', '9:16', '1:1', '4:3', '3:4'] as const;
export type ImageRatio = (typeof IMAGE_RATIOS)[number];
export type ImageMode = 'text_to_image' | 'image_to_image';
export const NO_IMAGE_URL_TEXT = '未返回可下载的图片地址';
export { USER_CANCELLED_TEXT };

export type ImageRecord = Record<string, unknown>;

export interface ImageTaskView {
  taskId: string;
  createdAt: string;
  status: string;
  imagePath: string;
  errorMessage: string;
  prompt: string;
  mode: ImageMode;
  aspectRatio: string;
  width: number | null;
  height: number | null;
  modelName: string;
  referenceCount: number;
  /** The record file's name inside the records folder. */
  fileName: string;
}

const objectOf = (value: unknown): Record<string, unknown> =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

const textOf = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '';

const firstText = (...values: unknown[]): string => {
  for (const value of values) {
    const text = textOf(value).trim();
    if (text) return text;
  }
  return '';
};

const numberOf = (value: unknown): number | null => {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) ? number : null;
};

const listOf = (value: unknown): string[] =>
  (Array.isArray(value) ? value : [])
    .filter((entry): entry is string => typeof entry === 'string' && entry.trim() !== '')
    .map((entry) => entry.trim());

/** The reference entries of a record's parameters, distinct, in the order the keys list them. */
export function recordReferences(params: Record<string, unknown>): string[] {
  return [...new Set([...listOf(params.reference_images), ...listOf(params.reference_image_files), ...listOf(params.image_paths)])];
}

/** The card's view of a record; null for a record that is not a free image task. */
export function readImageRecord(raw: unknown, fileName = ''): ImageTaskView | null {
  const record = objectOf(raw);
  if (textOf(record.task_type).trim() !== IMAGE_TASK_TYPE) return null;
  const params = objectOf(record.params);
  const model = objectOf(params.model_config);
  const mode = firstText(params.mode);
  return {
    taskId: firstText(record.task_id) || 'task_unknown',
    createdAt: firstText(record.timestamp, record.created_at, record.createdAt, record.submit_time, record.submitTime) || fileName,
    status: firstText(record.status) || 'pending',
    imagePath: firstText(record.image_path),
    errorMessage: collapsedErrorText(record.error, record.error_message, record.message),
    prompt: textOf(params.prompt),
    mode: mode === 'image_to_image' ? 'image_to_image' : 'text_to_image',
    aspectRatio: firstText(params.aspect_ratio) || '16:9',
    width: numberOf(params.width),
    height: numberOf(params.height),
    modelName: firstText(model.name, model.service) || DEFAULT_MODEL_NAME,
    referenceCount: recordReferences(params).length,
    fileName,
  };
}

/** A running record found stale: cancelled, with its own error text or the user-cancel text. */
export function cancelledRecord(record: ImageRecord): ImageRecord {
  return {
    ...record,
    status: 'cancelled',
    error: collapsedErrorText(record.error, record.error_message, record.message) || USER_CANCELLED_TEXT,
  };
}

export interface ImageTaskSummary {
  total: number;
  succeeded: number;
  failed: number;
}

export function summarizeImageTasks(tasks: readonly Pick<ImageTaskView, 'status'>[]): ImageTaskSummary {
  const lower = (status: string) => status.trim().toLowerCase();
  return {
    total: tasks.length,
    succeeded: tasks.filter((task) => lower(task.status) === 'success').length,
    failed: tasks.filter((task) => lower(task.status) === 'failed').length,
  };
}

export const runningRecordCount = (tasks: readonly Pick<ImageTaskView, 'status'>[]) =>
  tasks.filter((task) => isRunningStatus(task.status)).length;

// ---- size --------------------------------------------------------------------------------------

const even = (value: number) => (value % 2 === 1 ? value + 1 : value);

/** Width and height from "W:H": the shorter edge 1440, the longer one rounded and made even. */
export function imageSize(ratio: string): { width: number; height: number } {
  const match = /^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$/.exec(ratio ?? '');
  const w = match ? Number(match[1]) : 0;
  const h = match ? Number(match[2]) : 0;
  if (!(w > 0 && h > 0)) return { width: IMAGE_BASE_EDGE, height: IMAGE_BASE_EDGE };
  if (w >= h) return { width: even(Math.round((IMAGE_BASE_EDGE * w) / h)), height: IMAGE_BASE_EDGE };
  return { width: IMAGE_BASE_EDGE, height: even(Math.round((IMAGE_BASE_EDGE * h) / w)) };
}

// ---- names and paths ---------------------------------------------------------------------------

export const fileNameOf = (path: string) =>
  path
    .replace(/[\\/]+$/, '')
    .split(/[\\/]/)
    .pop() ?? '';

/** A file name safe on every desktop: reserved characters and control characters become "_". */
export function referenceCopyName(name: string): string {
  const safe = (name ?? '').replace(/[<>:"/\\|?*\u0000-\u001f\u007f]/g, '_');
  return safe.trim() ? safe : 'reference.png';
}

/** Where the nth (from 1) reference of a task is copied inside the project. */
export const referenceCopyPath = (taskId: string, index: number, sourcePath: string) =>
  `${IMAGE_REFS_DIR}/${taskId}_${String(index).padStart(2, '0')}_${referenceCopyName(fileNameOf(sourcePath))}`;

export { isWebUrl } from '../../../lib/recordPaths';

const extensionOf = (path: string) => /\.([^./\\]+)$/.exec(path)?.[1]?.toLowerCase() ?? '';

export const isReferenceImagePath = (path: string) => (IMAGE_REFERENCE_EXTENSIONS as readonly string[]).includes(extensionOf(path.trim()));

export interface ImageTaskIdentity {
  stamp: string;
  taskId: string;
  imagePath: string;
  recordPath: string;
}

export function imageTaskIdentity(now: Date): ImageTaskIdentity {
  const stamp = taskStamp(now);
  const taskId = `task_${stamp}`;
  return { stamp, taskId, imagePath: `${IMAGE_RESULTS_DIR}/free_image_${stamp}.png`, recordPath: `${TASK_RECORDS_DIR}/${taskId}.json` };
}

export interface ImageTaskParams {
  prompt: string;
  mode: ImageMode;
  aspectRatio: string;
  width: number;
  height: number;
  model: ImageModelOption;
  references: string[];
}

export function imageRecord(identity: ImageTaskIdentity, params: ImageTaskParams, status: string, error?: string): ImageRecord {
  const record: ImageRecord = {
    task_id: identity.taskId,
    timestamp: identity.stamp,
    task_type: IMAGE_TASK_TYPE,
    status,
    image_path: identity.imagePath,
    params: {
      prompt: params.prompt,
      mode: params.mode,
      aspect_ratio: params.aspectRatio,
      width: params.width,
      height: params.height,
      model_config: {
        name: params.model.name,
        subtitle: params.model.subtitle,
        description: params.model.description,
        service: params.model.service,
        task_code: params.model.task_code,
      },
      reference_images: [...params.references],
    },
  };
  if (error !== undefined) record.error = error;
  return record;
}

export const recordText = (record: ImageRecord) => `${JSON.stringify(record, null, 2)}\n`;

// ---- where a record's paths may lead -----------------------------------------------------------

const projectDirOf = (projectPath: string | null | undefined) => (projectPath ?? '').trim().replace(/\\/g, '/').replace(/\/+$/, '');

/**
 * The absolute form of a path a record holds, when it leads inside the project (the rule of
 * `recordPath`); a web address stays as it is; anything else answers null.
 */
export function insideProjectPath(projectPath: string | null | undefined, path: string): string | null {
  const found = recordPath(projectPath, path);
  if (!found) return null;
  if (found.kind === 'url') return found.url;
  const dir = projectDirOf(projectPath);
  if (!dir) return null;
  // An absolute path under the project is kept as the record wrote it.
  const given = path.trim().replace(/\\/g, '/');
  return /^(?:\/|[A-Za-z]:\/)/.test(given) ? given : `${dir}/${found.relative}`;
}

/** The folder holding a file inside the project; null for anything else. */
export function insideProjectFolder(projectPath: string | null | undefined, filePath: string): string | null {
  const absolute = insideProjectPath(projectPath, filePath);
  if (!absolute || isWebUrl(absolute)) return null;
  const folder = absolute.slice(0, absolute.lastIndexOf('/'));
  return folder.length >= projectDirOf(projectPath).length ? folder : null;
}

// ---- load parameters ---------------------------------------------------------------------------

export interface LoadedImageParams {
  /** Null keeps the form's prompt (the record's is empty). */
  prompt: string | null;
  mode: ImageMode;
  references: string[];
  /** References the record names that lead outside the project. */
  dropped: string[];
  aspectRatio: string | null;
  /** The key of the record's model when still offered. */
  modelKey: string | null;
}

/**
 * What "加载参数" puts back into the form. References are kept when they are pictures inside the
 * project or web addresses; the others are dropped and named so the page can warn.
 */
export function loadedImageParams(
  raw: unknown,
  projectPath: string | null | undefined,
  offered: readonly ImageModelOption[],
  keyOf: (option: ImageModelOption) => string,
): LoadedImageParams {
  const params = objectOf(objectOf(raw).params);
  const references: string[] = [];
  const dropped: string[] = [];
  for (const entry of recordReferences(params)) {
    const resolved = insideProjectPath(projectPath, entry);
    if (!resolved) dropped.push(entry);
    else if ((isWebUrl(resolved) || isReferenceImagePath(resolved)) && !references.includes(resolved)) references.push(resolved);
  }
  const storedMode = firstText(params.mode);
  const mode: ImageMode =
    storedMode === 'image_to_image' || storedMode === 'text_to_image'
      ? storedMode
      : references.length > 0
        ? 'image_to_image'
        : 'text_to_image';
  const prompt = textOf(params.prompt);
  const ratio = firstText(params.aspect_ratio);
  const model = objectOf(params.model_config);
  const match = offered.find(
    (option) =>
      option.service === firstText(model.service) &&
      option.task_code === firstText(model.task_code) &&
      (!firstText(model.name) || option.name === firstText(model.name)),
  );
  return {
    prompt: prompt.trim() ? prompt : null,
    mode,
    references,
    dropped,
    aspectRatio: ratio || null,
    modelKey: match ? keyOf(match) : null,
  };
}

/** Submit "edit" for image to image, "generate" otherwise. */
export const submitMode = (mode: ImageMode) => (mode === 'image_to_image' ? 'edit' : 'generate');

/** The status bar's percentage while the task runs. */
export function runningPercent(progress: unknown): number {
  const value = numberOf(progress);
  return Math.min(95, value && value > 0 ? value : 45);
}
