import { createThrottledTaskService, type ImageAutoOptions, type TaskRecord } from '../../../services/cloud-tasks';
import { collectDisplayFallbacks, projectStore, readProjectTextIfThere, type DisplayFallback } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { errorText } from '../../../lib/errorText';
import { queueFileWrite } from '../../../lib/writeQueue';
import { createPercentProgress, type ImageModelOption, type StatusProgress } from '../../workspace';
import {
  cancelledRecord,
  imageRecord,
  imageSize,
  imageTaskIdentity,
  isWebUrl,
  NO_IMAGE_URL_TEXT,
  readImageRecord,
  recordText,
  referenceCopyPath,
  runningPercent,
  submitMode,
  TASK_RECORDS_DIR,
  type ImageMode,
  type ImageRecord,
  type ImageTaskIdentity,
  type ImageTaskParams,
  type ImageTaskView,
} from '../model/imageRecords';
import { isTaskRunningHere, registerRunningTask, unregisterRunningTask, type TaskSlots } from '../model/runningTasks';
import { IMAGE_STALE_MS, isStaleRunning, sortNewestFirst } from '../model/taskTime';
import { createKeyedListeners } from '../../../lib/keyedListeners';

// The free image section's files and its one cloud task: the task records of the project, a
// generation from the reserved slot to the stored picture, and the parameters a record hands
// back. Every record write is queued behind other writes of the same file.

export type ImageTaskStore = Pick<
  typeof projectStore,
  'get' | 'listProjectFiles' | 'readProjectTextFile' | 'writeProjectTextFile' | 'copyLocalFileToProject' | 'downloadFile'
>;

export const liveImageTaskStore: ImageTaskStore = projectStore;

export interface ImageTaskClient {
  image_auto_generate(options: ImageAutoOptions): Promise<string>;
}

export const liveImageTaskClient = (): Promise<ImageTaskClient> => createThrottledTaskService();

/** The status calls a generation makes (the workspace's section publisher fits). */
export interface ImageTaskStatus {
  running(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
  success(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
  warning(message: string, detail?: string): void;
  error(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
}

export const STATUS_TEXTS = {
  loading: '加载自由生成图片',
  loaded: '自由生成图片任务已加载',
  loadFailed: '加载自由生成图片任务失败',
  limit: '并发限制',
  started: '自由生成图片任务已开始',
  progress: '自由生成图片任务进行中',
  done: '自由生成图片完成',
  failed: '自由生成图片失败',
} as const;

export const limitText = (count: number) => `当前已有 ${count} 个图片任务正在运行。`;

const queueKey = (projectId: string, path: string) => `${projectId}/${path}`;

function writeRecord(store: ImageTaskStore, projectId: string, path: string, record: ImageRecord): Promise<boolean> {
  return queueFileWrite(queueKey(projectId, path), () => store.writeProjectTextFile(projectId, path, recordText(record)));
}

// ---- records as they are written -------------------------------------------------------------

type RecordListener = (view: ImageTaskView, record: ImageRecord) => void;
const recordListeners = createKeyedListeners<Parameters<RecordListener>>();
const listenerKey = (projectId: string, sectionId: string) => `${projectId}\u0000${sectionId}`;

/**
 * Every record a generation writes for the project and section, also to a page opened after the
 * generation started: a task outlives the page that began it.
 */
export function onImageRecord(projectId: string, sectionId: string, listener: RecordListener): () => void {
  return recordListeners.add(listenerKey(projectId, sectionId), listener);
}

function announceRecord(projectId: string, sectionId: string, view: ImageTaskView, record: ImageRecord): void {
  recordListeners.notify(listenerKey(projectId, sectionId), view, record);
}

// ---- load --------------------------------------------------------------------------------------

export interface LoadedImageTasks {
  tasks: ImageTaskView[];
  /** The records, by task id, for load parameters. */
  records: Map<string, ImageRecord>;
  /** The records that could not be read or parsed: not listed and never rewritten; the section names them. */
  displayFallbacks: DisplayFallback[];
}

export interface LoadImageTasksInput {
  projectId: string;
  sectionId: string;
  store?: ImageTaskStore;
  now?: () => number;
}

/**
 * One listing and one read per record. A record in a running state that this page does not run
 * and that is older than the limit (or of unknown time) belonged to a program that is gone: it
 * is rewritten as cancelled; a failed rewrite still shows it cancelled.
 */
export async function loadImageTasks({
  projectId,
  sectionId,
  store = liveImageTaskStore,
  now = Date.now,
}: LoadImageTasksInput): Promise<LoadedImageTasks> {
  const names = (await store.listProjectFiles(projectId, TASK_RECORDS_DIR, 'json'))
    .filter((name) => name.toLowerCase().endsWith('.json'))
    .sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
  const time = now();
  const fallbacks = collectDisplayFallbacks();
  const read = await Promise.all(
    names.map(async (name) => {
      const path = `${TASK_RECORDS_DIR}/${name}`;
      // A record that went missing, cannot be read or does not parse is not listed and never
      // rewritten; one that is there but unreadable is named.
      let raw: unknown = null;
      try {
        const text = await readProjectTextIfThere(store, projectId, path);
        raw = text === null ? null : (JSON.parse(text) as unknown);
      } catch (error) {
        fallbacks.tell({ path, reason: errorText(error) || String(error) });
      }
      let view = readImageRecord(raw, name);
      if (!view) return null;
      let record = raw as ImageRecord;
      if (!isTaskRunningHere(projectId, sectionId, view.taskId) && isStaleRunning(view, time, IMAGE_STALE_MS)) {
        record = cancelledRecord(record);
        view = readImageRecord(record, name) ?? view;
        // Not a read: a failed rewrite of a stale record still shows it cancelled; the next load tries again
        await writeRecord(store, projectId, path, record).catch(() => false);
      }
      return { view, record };
    }),
  );
  const records = new Map<string, ImageRecord>();
  const tasks: ImageTaskView[] = [];
  for (const entry of read) {
    if (!entry) continue;
    tasks.push(entry.view);
    records.set(entry.view.taskId, entry.record);
  }
  return { tasks: sortNewestFirst(tasks), records, displayFallbacks: fallbacks.list() };
}

// ---- generate ----------------------------------------------------------------------------------

export interface GenerateImageInput {
  projectId: string;
  sectionId: string;
  prompt: string;
  mode: ImageMode;
  aspectRatio: string;
  model: ImageModelOption | undefined;
  /** Absolute paths of picked pictures, or web addresses. */
  references: readonly string[];
  slots: TaskSlots;
  /** The page's cancel flag. */
  isCancelled(): boolean;
  clearCancelled(): void;
  store?: ImageTaskStore;
  client?: () => Promise<ImageTaskClient>;
  now?: () => Date;
  status?: ImageTaskStatus;
  /** Each record as it is written (running, then success or failed); `onImageRecord` hears them too. */
  onRecord?(view: ImageTaskView, record: ImageRecord): void;
}

export type GenerateImageOutcome =
  | { kind: 'limit'; running: number }
  | { kind: 'invalid'; problem: 'prompt' | 'references' | 'model' }
  | { kind: 'success'; taskId: string; view: ImageTaskView }
  | { kind: 'failed'; taskId: string; error: string; view: ImageTaskView | null };

const quietStatus: ImageTaskStatus = { running() {}, success() {}, warning() {}, error() {} };

/** A task answering without a web address leaves nothing to store: a failure of its own. */
class NoImageUrlError extends Error {
  constructor() {
    super(NO_IMAGE_URL_TEXT);
  }
}

/**
 * One generation. The record is written before the task is submitted, so a page closed while
 * the task runs leaves a running record the next load finds; every failure after the slot was
 * taken ends in a failed record, and the slot is always given back.
 */
export async function generateImage(input: GenerateImageInput): Promise<GenerateImageOutcome> {
  const { projectId, sectionId, slots } = input;
  const store = input.store ?? liveImageTaskStore;
  const status = input.status ?? quietStatus;
  if (!slots.tryReserve()) {
    status.warning(STATUS_TEXTS.limit, limitText(slots.count));
    return { kind: 'limit', running: slots.count };
  }
  let identity: ImageTaskIdentity | null = null;
  let params: ImageTaskParams | null = null;
  let written = false;
  const publish = (record: ImageRecord) => {
    const view = readImageRecord(record, `${(record.task_id as string) ?? ''}.json`);
    if (view) {
      input.onRecord?.(view, record);
      announceRecord(projectId, sectionId, view, record);
    }
    return view;
  };
  try {
    const prompt = input.prompt.trim();
    if (!prompt) return { kind: 'invalid', problem: 'prompt' };
    if (input.mode === 'image_to_image' && input.references.length === 0) return { kind: 'invalid', problem: 'references' };
    if (!input.model) return { kind: 'invalid', problem: 'model' };
    const model = input.model;
    const size = imageSize(input.aspectRatio);
    identity = imageTaskIdentity((input.now ?? (() => new Date()))());
    const taskId = identity.taskId;
    const taskKey = `free-image:${taskId}`;
    params = { prompt, mode: input.mode, aspectRatio: input.aspectRatio, width: size.width, height: size.height, model, references: [] };
    input.clearCancelled();
    registerRunningTask(projectId, sectionId, taskId);
    try {
      status.running(STATUS_TEXTS.started, model.name, createPercentProgress({ percent: 10 }), taskKey);
      const imagePaths: string[] = [];
      const imageUrls: string[] = [];
      const stored: string[] = [];
      if (input.mode === 'image_to_image') {
        let index = 0;
        for (const reference of input.references) {
          index += 1;
          if (isWebUrl(reference)) {
            imageUrls.push(reference.trim());
            stored.push(reference.trim());
            continue;
          }
          const relative = referenceCopyPath(taskId, index, reference);
          imagePaths.push(await store.copyLocalFileToProject(projectId, reference, relative));
          stored.push(relative);
        }
      }
      const running = imageRecord(identity, { ...params, references: stored }, 'running');
      await writeRecord(store, projectId, identity.recordPath, running);
      written = true;
      params = { ...params, references: stored };
      publish(running);

      const client = await (input.client ?? liveImageTaskClient)();
      const url = await client.image_auto_generate({
        project_code: projectCodeOf(projectId),
        service_name: model.service,
        task_code: model.task_code,
        prompt,
        width: size.width,
        height: size.height,
        aspect_ratio: input.aspectRatio,
        mode: submitMode(input.mode),
        ...(imagePaths.length > 0 ? { image_paths: imagePaths } : {}),
        ...(imageUrls.length > 0 ? { image_urls: imageUrls } : {}),
        output_filename: identity.imagePath,
        timeout: 300,
        poll_interval: 2,
        check_cancelled_callback: () => input.isCancelled(),
        on_progress: (record: TaskRecord) => {
          const taskNo = String(record?.taskNo ?? '').trim();
          status.running(
            STATUS_TEXTS.progress,
            taskNo ? `TaskNo: ${taskNo}` : model.name,
            createPercentProgress({ percent: runningPercent(record?.progress) }),
            taskKey,
          );
        },
      });
      if (!isWebUrl(url)) throw new NoImageUrlError();
      await store.downloadFile(projectId, identity.imagePath, url.trim());
      const done = imageRecord(identity, params, 'success');
      await writeRecord(store, projectId, identity.recordPath, done);
      const view = publish(done) as ImageTaskView;
      status.success(STATUS_TEXTS.done, identity.imagePath, createPercentProgress({ percent: 100 }), taskKey);
      return { kind: 'success', taskId, view };
    } finally {
      unregisterRunningTask(projectId, sectionId, taskId);
    }
  } catch (error) {
    const text = errorText(error) || '图片生成失败';
    if (!identity || !params) throw error;
    // Before the record existed the references were not stored yet: the failed record has none.
    const failed = imageRecord(identity, written ? params : { ...params, references: [] }, 'failed', text);
    let view: ImageTaskView | null = null;
    try {
      await writeRecord(store, projectId, identity.recordPath, failed);
      view = publish(failed);
    } catch {
      view = publish(failed);
    }
    status.error(STATUS_TEXTS.failed, text, null, `free-image:${identity.taskId}`);
    return { kind: 'failed', taskId: identity.taskId, error: text, view };
  } finally {
    slots.release();
  }
}

// ---- load parameters ---------------------------------------------------------------------------

/** The project's folder, read again so a moved project resolves where it lies now. */
export async function projectFolderOf(projectId: string, store: ImageTaskStore = liveImageTaskStore): Promise<string> {
  const project = await store.get(projectId);
  if (!project) throw new Error('项目不存在或已删除');
  return project.projectPath ?? '';
}
