import { toast } from 'sonner';
import { createTaskService, type ImageAutoOptions } from '../../../services/cloud-tasks';
import { buildAbsoluteProjectPath, failureNamingPath, projectStore } from '../../../services/projects';
import { onProjectCancellation, projectCodeOf } from '../../../services/workspace-tasks';
import { nameIdentityKey, trimName } from '../../../lib/names';
import { createPercentProgress, imageModelKey, type ImageModelOption, type StatusProgress } from '../../workspace';
import {
  extensionOf,
  IMAGE_EXTENSIONS,
  newPropImagePath,
  newSceneImagePath,
  stemOfPath,
  VIDEO_EXTENSIONS,
  type AssetFileStore,
  type FileCandidates,
} from '../model/files';
import {
  batchActionId,
  batchOutcome,
  buildImageTasks,
  characterMainTarget,
  findCharacterItem,
  imageSlotKeyOf,
  imageStylePrompt,
  imageText,
  isCancellationText,
  prepareImageRun,
  RUN_STATUS_MESSAGE,
  runImageBatch,
  staleVideoCandidates,
  taskErrorText,
  taskProgressPercent,
  turnaroundTarget,
  variantCandidates,
  wardrobeTarget,
  type AssetImageTask,
  type BatchKind,
  type BatchSummary,
  type ImageTaskKind,
} from '../model/imageRun';
import type { AssetItem } from '../model/items';
import { baseSceneOf, isDerivedScene, referenceImageMode } from '../model/prompts';
import { getAssetsActivity, updateAssetsActivity } from '../model/registries';
import type { TextLanguage } from '../model/texts';
import { wardrobePartOf } from '../model/wardrobe';
import { errorText } from '../../../lib/errorText';
import { reloadFailedText, reloadTelling } from './quietReload';

// The image side of the assets page: one picture drawn by the cloud and stored at its fixed
// path, the batch runs and single regenerations on the section's activity store, the user's own
// pictures copied into the same places, and the stop. A new picture is always written onto its
// target first; only then are the files of older names and the locally made reference video
// removed, so a failed attempt never leaves an asset without the picture it had.

// ---- what the image side needs of the outside world -------------------------------------------

export type AssetImageStore = Pick<AssetFileStore, 'listProjectFiles' | 'copyLocalFileToProject'> &
  Pick<typeof projectStore, 'deleteProjectFiles' | 'downloadFile'>;

export const liveAssetImageStore: AssetImageStore = projectStore;

export interface ImageTaskClient {
  image_auto_generate(options: ImageAutoOptions): Promise<string>;
}

/** The plain task client (a batch bounds its own concurrency). */
export const liveImageClient = (): Promise<ImageTaskClient> => createTaskService();

export interface Notifier {
  info(text: string, durationMs?: number): void;
  warning(text: string): void;
  success(text: string): void;
  error(text: string): void;
}

export const toastNotifier: Notifier = {
  info: (text, durationMs) => void toast.info(text, durationMs ? { duration: durationMs } : undefined),
  warning: (text) => void toast.warning(text),
  success: (text) => void toast.success(text),
  error: (text) => void toast.error(text),
};

/** The section status calls the image side makes (the workspace's publisher fits). */
export interface ImageStatus {
  running(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
  idle(message: string, detail?: string): void;
  success(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
  warning(message: string, detail?: string): void;
  error(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
}

export interface ImageContext {
  projectId: string;
  sectionId: string;
  projectPath: string;
  model: ImageModelOption | undefined;
  language: TextLanguage;
  store?: AssetImageStore;
  client?: () => Promise<ImageTaskClient>;
  notify?: Notifier;
  status?: ImageStatus;
  /** Reloads the page's lists quietly. */
  reload?: () => Promise<unknown>;
}

const quietStatus: ImageStatus = { running() {}, idle() {}, success() {}, warning() {}, error() {} };

// ---- model choice -----------------------------------------------------------------------------

const chosenModels = new Map<string, string>();

export function rememberAssetImageModel(projectId: string, key: string): void {
  chosenModels.set(projectId, key);
}

/** The remembered key when still offered, else the first option's; none without options. */
export function assetImageModelKey(projectId: string, options: readonly ImageModelOption[]): string | undefined {
  const remembered = chosenModels.get(projectId);
  if (remembered && options.some((option) => imageModelKey(option) === remembered)) return remembered;
  return options[0] ? imageModelKey(options[0]) : undefined;
}

/** For tests. */
export function forgetAssetImageModels(): void {
  chosenModels.clear();
}

// ---- image versions and slot errors ------------------------------------------------------------

type Listener = () => void;
const versionListeners = new Set<Listener>();
const versions = new Map<string, number>();
let lastStamp = 0;

const versionKey = (projectId: string, projectPath: string, relativePath: string) => `${projectId}:${projectPath}:${relativePath}`;

/** Marks a picture rewritten: its views add the new stamp to their address. */
export function bumpImageVersion(projectId: string, projectPath: string, relativePath: string, now: number = Date.now()): number {
  const key = versionKey(projectId, projectPath, relativePath);
  const stamp = Math.max(now, lastStamp + 1, (versions.get(key) ?? 0) + 1);
  lastStamp = stamp;
  versions.set(key, stamp);
  for (const listener of versionListeners) listener();
  return stamp;
}

export const imageVersionOf = (projectId: string, projectPath: string, relativePath: string) =>
  versions.get(versionKey(projectId, projectPath, relativePath));

/** A number that changes whenever any stamp does (for subscribers). */
export const imageVersionsStamp = () => lastStamp;

export function subscribeImageVersions(listener: Listener): () => void {
  versionListeners.add(listener);
  return () => versionListeners.delete(listener);
}

const errorListeners = new Set<Listener>();
const slotErrors = new Map<string, ReadonlyMap<string, string>>();
const NO_ERRORS: ReadonlyMap<string, string> = new Map();
const sectionKey = (projectId: string, sectionId: string) => `${projectId}:${sectionId}`;

/** The errors the section's cards show, by slot key; the same object until one changes. */
export const slotErrorsOf = (projectId: string, sectionId: string) => slotErrors.get(sectionKey(projectId, sectionId)) ?? NO_ERRORS;

export function setSlotError(projectId: string, sectionId: string, slot: string, error: string | null): void {
  const key = sectionKey(projectId, sectionId);
  const current = slotErrors.get(key) ?? NO_ERRORS;
  if (error === null && !current.has(slot)) return;
  const next = new Map(current);
  if (error === null) next.delete(slot);
  else next.set(slot, error);
  slotErrors.set(key, next);
  for (const listener of errorListeners) listener();
}

export function subscribeSlotErrors(listener: Listener): () => void {
  errorListeners.add(listener);
  return () => errorListeners.delete(listener);
}

/** For tests: forget every stamp and error. */
export function resetImageState(): void {
  versions.clear();
  slotErrors.clear();
  lastStamp = 0;
}

// ---- files -------------------------------------------------------------------------------------

const EXTENSIONS = { image: IMAGE_EXTENSIONS, video: VIDEO_EXTENSIONS, audio: [] as readonly string[] };

/**
 * Every listed file matching the candidates (folder listings, never paths built from raw names),
 * the kept file excepted. Compared without case: on a case-insensitive disk "A.JPG" is "a.jpg".
 * A folder that is not there lists as empty; one that cannot be listed rejects naming it, so a
 * step that deletes or copies what this finds never takes its files for absent.
 */
export async function matchingFiles(
  store: Pick<AssetImageStore, 'listProjectFiles'>,
  projectId: string,
  candidates: readonly FileCandidates[],
  keep = '',
): Promise<string[]> {
  const kept = keep.toLowerCase();
  const found: string[] = [];
  for (const { dir, names, kind, extensions } of candidates) {
    const wanted = new Set(names.map((name) => name.trim().toLowerCase()).filter(Boolean));
    if (wanted.size === 0) continue;
    for (const ext of extensions ?? EXTENSIONS[kind]) {
      let listed: string[];
      try {
        listed = await store.listProjectFiles(projectId, dir, ext);
      } catch (error) {
        throw new Error(failureNamingPath(dir, error));
      }
      for (const file of Array.isArray(listed) ? listed : []) {
        if (extensionOf(file) !== ext || !wanted.has(stemOfPath(file).trim().toLowerCase())) continue;
        const path = `${dir}/${file}`;
        if (path.toLowerCase() !== kept && !found.includes(path)) found.push(path);
      }
    }
  }
  return found;
}

// ---- one picture -------------------------------------------------------------------------------

export interface OneImageRequest {
  name: string;
  prompt: string;
  relativePath: string;
  referencePaths?: readonly string[];
  width?: number;
  height?: number;
  aspectRatio?: string;
  onProgress?(taskNo: string, percent: number): void;
  checkCancelled?(): boolean;
}

export const isDownloadableImageUrl = (value: unknown): value is string =>
  typeof value === 'string' && /^https?:\/\/\S+$/i.test(value.trim());

/**
 * Draws one picture with the chosen model and downloads it onto its target. Answers the name.
 * References are sent as absolute paths inside the project; a task answering without an
 * address to fetch from fails, since nothing was written.
 */
export async function generateOneAssetImage(context: ImageContext, request: OneImageRequest): Promise<string> {
  const { language, model } = context;
  if (!model) throw new Error(imageText(language, 'run.noModel'));
  const store = context.store ?? liveAssetImageStore;
  const client = await (context.client ?? liveImageClient)();
  const references = request.referencePaths ?? [];
  const absolute = references.map((path) => buildAbsoluteProjectPath({ projectPath: context.projectPath }, path)).filter(Boolean);
  if (references.length > 0 && absolute.length === 0) throw new Error(imageText(language, 'run.noReference'));
  const options: ImageAutoOptions = {
    project_code: projectCodeOf(context.projectId),
    service_name: model.service,
    task_code: model.task_code,
    prompt: request.prompt,
    width: request.width ?? 2560,
    height: request.height ?? 1440,
    aspect_ratio: request.aspectRatio ?? '16:9',
    mode: absolute.length > 0 ? 'edit' : 'generate',
    output_filename: request.relativePath,
    poll_interval: 2,
    on_progress: (record) => request.onProgress?.(trimName(record?.taskNo), taskProgressPercent(record?.progress)),
    check_cancelled_callback: request.checkCancelled ? () => Boolean(request.checkCancelled?.()) : null,
  };
  if (absolute.length > 0) options.image_paths = absolute;
  const url = await client.image_auto_generate(options);
  if (request.checkCancelled?.()) throw new Error(imageText(language, 'run.cancelled'));
  if (!isDownloadableImageUrl(url)) throw new Error(imageText(language, 'run.noUrl'));
  await store.downloadFile(context.projectId, request.relativePath, url.trim());
  return request.name;
}

/**
 * Writes a task's picture, then clears what the new picture replaces. What it replaces is listed
 * before the task is paid for: a folder that cannot be listed stops the task before it is sent.
 */
async function drawTask(
  context: ImageContext,
  task: AssetImageTask,
  request: Pick<OneImageRequest, 'onProgress' | 'checkCancelled'>,
): Promise<void> {
  const store = context.store ?? liveAssetImageStore;
  const stale = await matchingFiles(store, context.projectId, [...task.variants, ...task.staleVideos], task.relativePath);
  await generateOneAssetImage(context, {
    name: task.name,
    prompt: task.prompt,
    relativePath: task.relativePath,
    referencePaths: task.referencePaths,
    width: task.width,
    height: task.height,
    aspectRatio: task.aspectRatio,
    ...request,
  });
  if (stale.length > 0) await store.deleteProjectFiles(context.projectId, stale);
  bumpImageVersion(context.projectId, context.projectPath, task.relativePath);
}

// ---- the section's activity --------------------------------------------------------------------

const UPLOAD_ACTIONS = [
  'character-upload-main',
  'character-upload-three-view',
  'asset-upload-reference',
  'wardrobe-upload-reference',
] as const;
export type UploadActionId = (typeof UPLOAD_ACTIONS)[number];

export const isImageBatchAction = (action: string) => action.startsWith('image-');
export const isUploadAction = (action: string) => (UPLOAD_ACTIONS as readonly string[]).includes(action);

/** Whether image work (a batch or a single regeneration) runs in the section. */
export function imageWorkRunning(projectId: string, sectionId: string): boolean {
  const activity = getAssetsActivity(projectId, sectionId);
  if (!activity) return false;
  return activity.singleImageSlots.size > 0 || [...activity.runningActions].some(isImageBatchAction);
}

/** The slots no new run may draw: held by a run (queued or drawing) or by a single regeneration. */
export function takenSlots(projectId: string, sectionId: string): ReadonlySet<string> {
  const activity = getAssetsActivity(projectId, sectionId);
  if (!activity) return new Set();
  return new Set([...activity.claimedSlots, ...activity.generatingSlots, ...activity.singleImageSlots]);
}

export const imageStopPending = (projectId: string, sectionId: string) => getAssetsActivity(projectId, sectionId)?.stopRequested ?? false;

/** Changes the activity; a stop request ends by itself once no image work is left. */
function changeActivity(projectId: string, sectionId: string, change: Parameters<typeof updateAssetsActivity>[2]): void {
  updateAssetsActivity(projectId, sectionId, (activity) => {
    change(activity);
    const imageWork =
      activity.claimedSlots.size > 0 ||
      activity.generatingSlots.size > 0 ||
      activity.singleImageSlots.size > 0 ||
      [...activity.runningActions].some(isImageBatchAction);
    if (!imageWork) activity.stopRequested = false;
  });
}

/** A project cancellation from the workspace stops the section's image work like "停止". */
function stopOnProjectCancellation(projectId: string, sectionId: string): () => void {
  if (typeof window === 'undefined') return () => undefined;
  return onProjectCancellation(projectId, () => {
    if (imageWorkRunning(projectId, sectionId))
      updateAssetsActivity(projectId, sectionId, (activity) => void (activity.stopRequested = true));
  });
}

/** "停止": asks running image work to end; false when there is none or a stop is pending. */
export function requestImageStop(context: Pick<ImageContext, 'projectId' | 'sectionId' | 'language' | 'notify' | 'status'>): boolean {
  const { projectId, sectionId } = context;
  if (!imageWorkRunning(projectId, sectionId) || imageStopPending(projectId, sectionId)) return false;
  updateAssetsActivity(projectId, sectionId, (activity) => void (activity.stopRequested = true));
  (context.notify ?? toastNotifier).info(imageText(context.language, 'toast.stopRequested'), 7000);
  (context.status ?? quietStatus).idle('已请求停止资产图生成', '未提交的任务将不再发起');
  return true;
}

// ---- the batch ---------------------------------------------------------------------------------

/** What a batch draws for, read when it starts (see `loadRunCards`). */
export interface BatchCards {
  project: {
    projectType?: string;
    redrawStylePrompt?: string;
    style?: { description?: string | null };
    characterReferenceImageMode?: string | null;
  } | null;
  assets: readonly AssetItem[];
}

export interface BatchInput {
  kind: BatchKind;
  skipExisting: boolean;
  /**
   * Reads the cards and the project record as they are now, with reads that fail: which pictures
   * exist, the style and the reference mode decide what is drawn. One that rejects (naming the
   * file or folder) stops the run before anything is sent.
   */
  cards(): Promise<BatchCards>;
}

/** How a batch ended: its summary, null when nothing was to be drawn or it was refused, "failed" when it could not run. */
export type BatchResult = BatchSummary | null | 'failed';

/**
 * The cards a picture run decides from, read when it runs. A read that fails is told (toast and
 * status line) and answered as its text in the interface language, so the run stops before any task.
 */
async function readCardsTelling(
  read: () => Promise<BatchCards>,
  language: TextLanguage,
  notify: Notifier,
  status: ImageStatus,
): Promise<{ cards: BatchCards } | { unreadable: string }> {
  try {
    return { cards: await read() };
  } catch (error) {
    const text = errorText(error);
    const unreadable = imageText(language, 'toast.unreadable', { error: text });
    notify.error(unreadable);
    status.error('资产图生成失败', imageText('zh', 'toast.unreadable', { error: text }));
    return { unreadable };
  }
}

/**
 * "生成全部" and "单类生成": reads the cards, builds the tasks, leaves out what exists (when asked)
 * and what is being drawn already, and runs the rest.
 */
export async function runAssetImageBatch(context: ImageContext, input: BatchInput): Promise<BatchResult> {
  const { projectId, sectionId, language } = context;
  const notify = context.notify ?? toastNotifier;
  const status = context.status ?? quietStatus;
  if (imageStopPending(projectId, sectionId)) {
    notify.info(imageText(language, 'toast.stopping'));
    return null;
  }
  const actionId = batchActionId(input.kind);
  changeActivity(projectId, sectionId, (activity) => void activity.runningActions.add(actionId));
  // Slots this run holds: every task's from the start (queued ones too), each let go when its
  // task ends or the run does. Another run never draws a slot held here.
  const claimed = new Set<string>();
  const ownSlots = new Set<string>();
  const stopWatch = stopOnProjectCancellation(projectId, sectionId);
  let reloads: Promise<unknown> = Promise.resolve();
  const reloadQuietly = () => {
    if (!context.reload) return reloads;
    // A quiet reload after a picture: one that fails is told, and the next still runs.
    reloads = reloads.then(() => reloadTelling(context.reload, (reason) => notify.warning(reloadFailedText(language, reason))));
    return reloads;
  };
  try {
    const read = await readCardsTelling(() => input.cards(), language, notify, status);
    if ('unreadable' in read) return 'failed';
    const { cards } = read;
    const mainOnly = referenceImageMode(cards.project) === 'main_only';
    if (input.kind === 'three-view' && mainOnly) {
      notify.info(imageText(language, 'toast.mainOnly'));
      return null;
    }
    const built = buildImageTasks({
      kind: input.kind,
      items: cards.assets,
      mainOnly,
      stylePrompt: imageStylePrompt(cards.project),
      language,
    });
    const { tasks, droppedForGenerating } = prepareImageRun(built, input.skipExisting, takenSlots(projectId, sectionId));
    if (tasks.length > 0) {
      for (const task of tasks) claimed.add(task.imageSlotKey);
      changeActivity(projectId, sectionId, (activity) => {
        for (const slot of claimed) activity.claimedSlots.add(slot);
      });
    }
    if (tasks.length === 0) {
      const key = droppedForGenerating > 0 ? 'toast.slotsBusy' : 'toast.nothing';
      notify.info(imageText(language, key));
      status.idle(imageText('zh', key));
      return null;
    }
    const summary = await runImageBatch(tasks, {
      language,
      stopPending: () => imageStopPending(projectId, sectionId),
      started: (task) => {
        ownSlots.add(task.imageSlotKey);
        setSlotError(projectId, sectionId, task.imageSlotKey, null);
        changeActivity(projectId, sectionId, (activity) => void activity.generatingSlots.add(task.imageSlotKey));
      },
      ended: (task, _result, slotError) => {
        if (slotError) setSlotError(projectId, sectionId, task.imageSlotKey, slotError);
        const drawn = ownSlots.delete(task.imageSlotKey);
        const held = claimed.delete(task.imageSlotKey);
        if (drawn || held) {
          changeActivity(projectId, sectionId, (activity) => {
            if (drawn) activity.generatingSlots.delete(task.imageSlotKey);
            if (held) activity.claimedSlots.delete(task.imageSlotKey);
          });
        }
      },
      progress: ({ percent, detail }) =>
        status.running(RUN_STATUS_MESSAGE, detail, createPercentProgress({ percent: Math.round(percent) })),
      generate: async (task, report) => {
        // A submitted task runs to its end: a stop only keeps new ones from starting.
        await drawTask(context, task, { onProgress: report });
        void reloadQuietly();
      },
    });
    const outcome = batchOutcome(summary, imageStopPending(projectId, sectionId), language);
    if (outcome.toast.kind === 'info') notify.info(outcome.toast.text, outcome.toast.durationMs);
    else notify[outcome.toast.kind](outcome.toast.text);
    status[outcome.status.state](outcome.status.message, outcome.status.detail);
    await reloadQuietly();
    return summary;
  } catch (error) {
    const text = errorText(error);
    notify.error(imageText(language, 'toast.unexpected', { error: text }));
    status.error('资产图生成失败', text);
    return 'failed';
  } finally {
    stopWatch();
    changeActivity(projectId, sectionId, (activity) => {
      for (const slot of ownSlots) activity.generatingSlots.delete(slot);
      for (const slot of claimed) activity.claimedSlots.delete(slot);
      activity.runningActions.delete(actionId);
    });
  }
}

// ---- one card's picture -------------------------------------------------------------------------

export type RegenerateAction =
  'regeneratePortrait' | 'regenerateTurnaround' | 'regenerateImage' | 'regenerateWardrobeImage' | 'regenerateWardrobeTurnaround';

export const SINGLE_REGENERATION_LIMIT = 5;

export interface SingleInput {
  action: RegenerateAction;
  /** The card the user chose: which asset to draw. Its pictures are found again when it runs. */
  item: AssetItem;
  /** The reference mode the page shows: names the slot the card shows as drawing. */
  mainOnly: boolean;
  /**
   * Reads the cards and the project record as they are now, with reads that fail: the chosen
   * asset's pictures, the base scene's and the wardrobe character's pictures, the style and the
   * reference mode decide what is sent. One that rejects (naming the file or folder) stops the
   * regeneration before the task is sent.
   */
  cards(): Promise<BatchCards>;
  /** An upload, identification, draft or save is busy. */
  otherBusy: boolean;
}

type TitleKey = 'main' | 'threeView' | 'scene' | 'prop' | 'wardrobe' | 'wardrobeMain';

interface SinglePlan {
  task: AssetImageTask;
  titles: TitleKey;
}

/** The chosen card as the lists on disk have it now (the same entry, its files as found now). */
function cardAsNow(item: AssetItem, assets: readonly AssetItem[]): AssetItem | undefined {
  if (item.kind === 'wardrobe') {
    const target = wardrobeTarget(item.raw);
    return assets.find((candidate) => candidate.kind === 'wardrobe' && wardrobeTarget(candidate.raw) === target);
  }
  const key = nameIdentityKey(item.raw.name);
  return key ? assets.find((candidate) => candidate.kind === item.kind && nameIdentityKey(candidate.raw.name) === key) : undefined;
}

/**
 * The task of a card action drawn from the cards as read now, or the refusal to show (already
 * shown when null is returned).
 */
function singlePlan(
  context: ImageContext,
  input: SingleInput,
  cards: BatchCards,
  notify: Notifier,
  status: ImageStatus,
): SinglePlan | null {
  const { language } = context;
  const chosen = input.item;
  const mainOnly = referenceImageMode(cards.project) === 'main_only';
  const stylePrompt = imageStylePrompt(cards.project);
  const build = (kind: BatchKind, pool: readonly AssetItem[]) => buildImageTasks({ kind, items: pool, mainOnly, stylePrompt, language });
  const chosenName = trimName(chosen.raw.name);
  if (chosen.kind === 'character' && (chosen.raw.is_system_narrator === true || !chosenName)) return null;
  if (chosen.kind === 'wardrobe' && (!chosenName || wardrobePartOf(chosen.raw) <= 0)) {
    notify.warning(imageText(language, 'single.wardrobeNotRecognised'));
    return null;
  }
  const item = cardAsNow(chosen, cards.assets);
  if (!item) {
    const text = imageText(language, 'single.gone', { name: chosen.name });
    notify.warning(text);
    status.warning(imageText('zh', 'single.gone', { name: chosen.name }));
    return null;
  }
  const items = cards.assets;
  const name = trimName(item.raw.name);
  switch (item.kind) {
    case 'character': {
      if (input.action === 'regenerateTurnaround') {
        if (mainOnly) {
          notify.info(imageText(language, 'toast.mainOnly'));
          return null;
        }
        const [task] = build('three-view', [item]);
        if (!task) {
          notify.warning(imageText(language, 'single.turnaroundNoMain', { name }));
          return null;
        }
        return { task, titles: 'threeView' };
      }
      const [task] = build('character', [item]);
      return task ? { task, titles: 'main' } : null;
    }
    case 'scene': {
      const pool = items.filter((candidate) => candidate.kind === 'scene');
      const task = build('scene', pool).find((candidate) => candidate.taskId === `scene::${name}`);
      if (!task) return null;
      if (isDerivedScene(item.raw)) {
        const base = baseSceneOf(
          item.raw,
          pool.map((candidate) => candidate.raw),
        );
        const baseImage = base ? pool.find((candidate) => candidate.raw === base)?.imagePath : '';
        if (!base || !baseImage) {
          const text = imageText(language, 'single.derivedMissingBase', { name, base: trimName(item.raw.group) || name });
          setSlotError(context.projectId, context.sectionId, task.imageSlotKey, text);
          notify.error(imageText(language, 'toast.errorWithTitle', { title: imageText(language, 'single.derived.error'), error: text }));
          status.error(
            imageText('zh', 'single.derived.error'),
            imageText('zh', 'single.derivedMissingBase', { name, base: trimName(item.raw.group) || name }),
          );
          return null;
        }
        return { task: { ...task, referencePaths: [baseImage] }, titles: 'scene' };
      }
      return { task, titles: 'scene' };
    }
    case 'prop': {
      const [task] = build('prop', [item]);
      return task ? { task, titles: 'prop' } : null;
    }
    case 'wardrobe': {
      const character = findCharacterItem(items, item.raw.name);
      if (!character) return null;
      const [task] = build('wardrobe', [character, item]);
      if (!task) {
        const key = mainOnly ? 'single.wardrobeNoMain' : 'single.wardrobeNoTurnaround';
        const characterName = trimName(character.raw.name);
        notify.warning(imageText(language, key, { name: characterName }));
        status.warning(imageText('zh', key, { name: characterName }));
        return null;
      }
      return { task, titles: mainOnly ? 'wardrobeMain' : 'wardrobe' };
    }
    default:
      return null;
  }
}

/** The slot a card action draws into. */
export function singleSlotKey(action: RegenerateAction, item: AssetItem, mainOnly: boolean): string {
  if (item.kind === 'wardrobe') return imageSlotKeyOf('wardrobe', item.name, mainOnly);
  if (item.kind === 'character')
    return imageSlotKeyOf(action === 'regenerateTurnaround' ? 'three-view' : 'character', trimName(item.raw.name), mainOnly);
  return imageSlotKeyOf(item.kind, trimName(item.raw.name), mainOnly);
}

/**
 * Regenerates one card's picture. Refused while other work is busy, a stop is pending, the
 * slot is being drawn or five single regenerations run. A stop reaches a running one through
 * its cancel check. Resolves once it has ended (whatever the outcome).
 */
export async function regenerateSingleAssetImage(context: ImageContext, input: SingleInput): Promise<void> {
  const { projectId, sectionId, language } = context;
  const notify = context.notify ?? toastNotifier;
  const status = context.status ?? quietStatus;
  const activity = getAssetsActivity(projectId, sectionId);
  const label = input.item.name;
  if (input.otherBusy) {
    notify.warning(imageText(language, 'single.busyOther'));
    return;
  }
  if (activity?.stopRequested) {
    notify.info(imageText(language, 'toast.stopping'));
    return;
  }
  const slot = singleSlotKey(input.action, input.item, input.mainOnly);
  if (takenSlots(projectId, sectionId).has(slot)) {
    notify.info(imageText(language, 'single.slotBusy', { name: label }));
    return;
  }
  if ((activity?.singleImageSlots.size ?? 0) >= SINGLE_REGENERATION_LIMIT) {
    notify.warning(imageText(language, 'single.tooMany', { n: SINGLE_REGENERATION_LIMIT }));
    return;
  }
  const stopPending = () => imageStopPending(projectId, sectionId);
  const stopped = () => {
    notify.info(imageText(language, 'single.stopped'));
    status.idle('图片重生已停止');
  };
  // The slot is held from here (a second click is refused) while the cards are read; it shows
  // as drawing only once there is a task.
  changeActivity(projectId, sectionId, (draft) => void draft.singleImageSlots.add(slot));
  const stopWatch = stopOnProjectCancellation(projectId, sectionId);
  try {
    const read = await readCardsTelling(() => input.cards(), language, notify, status);
    if ('unreadable' in read) {
      setSlotError(projectId, sectionId, slot, read.unreadable);
      return;
    }
    const { cards } = read;
    if (stopPending()) {
      stopped();
      return;
    }
    const plan = singlePlan(context, input, cards, notify, status);
    if (plan) await drawSingle(context, plan, { slot, label, stopPending, stopped, notify, status });
  } finally {
    stopWatch();
    changeActivity(projectId, sectionId, (draft) => {
      draft.singleImageSlots.delete(slot);
      draft.generatingSlots.delete(slot);
    });
  }
}

interface SingleRun {
  slot: string;
  label: string;
  stopPending(): boolean;
  stopped(): void;
  notify: Notifier;
  status: ImageStatus;
}

/** Draws a planned single regeneration into its slot and tells how it ended. */
async function drawSingle(context: ImageContext, plan: SinglePlan, run: SingleRun): Promise<void> {
  const { projectId, sectionId, language } = context;
  const { slot, label, stopPending, stopped, notify, status } = run;
  const zh = (suffix: string) => imageText('zh', `single.${plan.titles}.${suffix}`);
  const own = (suffix: string, vars: Record<string, string> = {}) => imageText(language, `single.${plan.titles}.${suffix}`, vars);
  const taskKey = `single-image:${slot}`;
  changeActivity(projectId, sectionId, (draft) => void draft.generatingSlots.add(slot));
  setSlotError(projectId, sectionId, slot, null);
  try {
    status.running(zh('title'), label, createPercentProgress({ percent: 1 }), taskKey);
    await drawTask(context, plan.task, {
      checkCancelled: stopPending,
      onProgress: (taskNo, percent) =>
        status.running(zh('title'), `${label}｜TaskNo: ${taskNo}`, createPercentProgress({ percent: Math.round(percent) }), taskKey),
    });
    notify.success(own('toast', { name: label }));
    status.success(zh('success'), label, createPercentProgress({ percent: 100 }), taskKey);
    // Display only: a quiet reload after a picture; the page reports its own load failures.
    if (context.reload) await context.reload().catch(() => undefined);
  } catch (error) {
    const raw = errorText(error);
    if (stopPending() || isCancellationText(raw)) stopped();
    else {
      const text = taskErrorText(raw, language);
      setSlotError(projectId, sectionId, slot, text);
      notify.error(imageText(language, 'toast.errorWithTitle', { title: own('error'), error: text }));
      status.error(zh('error'), taskErrorText(raw, 'zh'), null, taskKey);
    }
  }
}

// ---- the user's own pictures --------------------------------------------------------------------

export type UploadAction = 'uploadPortrait' | 'uploadTurnaround' | 'uploadReference';

export interface FilePickOptions {
  multiple: false;
  directory: false;
  title: string;
  filters: { name: string; extensions: string[] }[];
}

export interface UploadInput {
  action: UploadAction;
  item: AssetItem;
  mainOnly: boolean;
  /** The native open dialog: a path, paths, or null when cancelled. */
  pickFile(options: FilePickOptions): Promise<string | string[] | null>;
}

interface UploadPlan {
  busyId: UploadActionId;
  kind: ImageTaskKind;
  target: string;
  dialogTitle: string;
  done: string;
  failed: (error: string) => string;
}

function uploadPlan(language: TextLanguage, action: UploadAction, item: AssetItem): UploadPlan | string {
  const name = trimName(item.raw.name);
  const t = (key: string, vars: Record<string, string> = {}) => imageText(language, `upload.${key}`, vars);
  if (item.kind === 'character') {
    if (action === 'uploadTurnaround') {
      return {
        busyId: 'character-upload-three-view',
        kind: 'three-view',
        target: turnaroundTarget(name),
        dialogTitle: t('threeViewTitle', { name }),
        done: t('threeViewDone', { name }),
        failed: (error) => t('threeViewFailed', { error }),
      };
    }
    return {
      busyId: 'character-upload-main',
      kind: 'character',
      target: characterMainTarget(name),
      dialogTitle: t('mainTitle', { name }),
      done: t('mainDone', { name }),
      failed: (error) => t('mainFailed', { error }),
    };
  }
  if (item.kind === 'wardrobe') {
    if (!name || wardrobePartOf(item.raw) <= 0) return t('wardrobeNotRecognised');
    return {
      busyId: 'wardrobe-upload-reference',
      kind: 'wardrobe',
      target: wardrobeTarget(item.raw),
      dialogTitle: t('wardrobeTitle', { name: item.name }),
      done: t('wardrobeDone', { name: item.name }),
      failed: (error) => t('wardrobeFailed', { error }),
    };
  }
  const kindText = t(item.kind === 'scene' ? 'kindScene' : 'kindProp');
  return {
    busyId: 'asset-upload-reference',
    kind: item.kind,
    target: item.kind === 'scene' ? newSceneImagePath(name) : newPropImagePath(name),
    dialogTitle: t('assetTitle', { kind: kindText, name }),
    done: t('assetDone', { kind: kindText, name }),
    failed: (error) => t('assetFailed', { kind: kindText, error }),
  };
}

/**
 * Copies a picture the user picks onto the card's target (whatever its own format), then
 * removes the files of older names and the stale reference video. Resolves true when a picture
 * was stored.
 */
export async function uploadAssetImage(context: ImageContext, input: UploadInput): Promise<boolean> {
  const { projectId, sectionId, language } = context;
  const notify = context.notify ?? toastNotifier;
  const store = context.store ?? liveAssetImageStore;
  const plan = uploadPlan(language, input.action, input.item);
  if (typeof plan === 'string') {
    notify.error(plan);
    return false;
  }
  const picked = await input.pickFile({
    multiple: false,
    directory: false,
    title: plan.dialogTitle,
    filters: [{ name: imageText(language, 'upload.filter'), extensions: [...IMAGE_EXTENSIONS] }],
  });
  const source = Array.isArray(picked) ? picked[0] : picked;
  if (!source) return false;
  changeActivity(projectId, sectionId, (activity) => void activity.runningActions.add(plan.busyId));
  try {
    const record = input.item.raw;
    // What the new picture replaces is listed before it is copied: a folder that cannot be listed
    // stops the upload, naming it, before anything changes.
    const stale = await matchingFiles(
      store,
      projectId,
      [...variantCandidates(plan.kind, record), ...staleVideoCandidates(plan.kind, record)],
      plan.target,
    );
    await store.copyLocalFileToProject(projectId, source, plan.target);
    if (stale.length > 0) await store.deleteProjectFiles(projectId, stale);
    bumpImageVersion(projectId, context.projectPath, plan.target);
    setSlotError(
      projectId,
      sectionId,
      imageSlotKeyOf(plan.kind, plan.kind === 'wardrobe' ? input.item.name : trimName(record.name), input.mainOnly),
      null,
    );
    notify.success(plan.done);
    // A quiet reload after an upload: one that fails is told.
    await reloadTelling(context.reload, (reason) => notify.warning(reloadFailedText(language, reason)));
    return true;
  } catch (error) {
    notify.error(plan.failed(errorText(error)));
    return false;
  } finally {
    changeActivity(projectId, sectionId, (activity) => void activity.runningActions.delete(plan.busyId));
  }
}
