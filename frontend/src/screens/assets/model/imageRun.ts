import { fileSafeName, nameIdentityKey, nameToken, trimName, underscoreName } from '../../../lib/names';
import {
  CHARACTER_DIR,
  CHARACTER_THUMBNAIL_DIR,
  characterImageCandidates,
  LOCAL_VOICE_REFERENCE_SUFFIX,
  localVoiceReferenceCandidates,
  PROP_DIR,
  propImageCandidates,
  SCENE_DIR,
  sceneImageCandidates,
  TURNAROUND_DIR,
  turnaroundCandidates,
  type FileCandidates,
} from './files';
import type { AssetItem } from './items';
import {
  baseSceneOf,
  characterMainImagePrompt,
  characterTurnaroundPrompt,
  DEFAULT_IMAGE_SIZE,
  derivedScenePrompt,
  isDerivedScene,
  propImagePrompt,
  sceneImagePrompt,
  type ImageSize,
} from './prompts';
import { assetSlotKey, isSystemNarrator, type AssetRecord } from './records';
import { assetText, type TextLanguage } from './texts';
import {
  newWardrobeImagePath,
  WARDROBE_IMAGE_ROOT,
  wardrobeFrom,
  wardrobeImagePrompt,
  wardrobePartOf,
  wardrobeStem,
  wardrobeThumbnailDir,
  wardrobeTo,
  wardrobeVideoDir,
} from './wardrobe';
import { errorText } from '../../../lib/errorText';

// The batch that draws asset images: which pictures a run makes (targets, sizes, references,
// prerequisites), what it leaves out, and the scheduler that runs them with a bounded number in
// flight, prerequisites first. Everything that touches files or the cloud is the caller's
// `generate` step; this module only decides and counts.

// ---- texts ----------------------------------------------------------------------------------

export const imageText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}): string =>
  assetText(language, `images.${key}`, vars);

// ---- tasks ----------------------------------------------------------------------------------

/** The kinds of a batch: `all`, or one kind of picture. */
export type BatchKind = 'all' | 'character' | 'three-view' | 'scene' | 'prop' | 'wardrobe';
export type ImageTaskKind = Exclude<BatchKind, 'all'>;

export interface AssetImageTask {
  taskId: string;
  kind: ImageTaskKind;
  /** The name shown in progress texts and prerequisite failures. */
  name: string;
  /** The raw asset record (a wardrobe's entry). */
  item: AssetRecord;
  prompt: string;
  /** Project-relative file the picture is written to. */
  relativePath: string;
  referencePaths: string[];
  /** The references when a prerequisite task runs in the same batch. */
  referencePathsAfterDependencies: string[];
  /** The picture the asset has now ("" when none). */
  existingPath: string;
  imageSlotKey: string;
  dependencies: string[];
  priority: number;
  /** Set: the task fails at once with this text. */
  blockedReason?: string;
  width: number;
  height: number;
  aspectRatio: string;
  /** Files of older names of the same picture: removed once the new one is written. */
  variants: FileCandidates[];
  /** The locally made reference video (and its thumbnail) that the new picture makes stale. */
  staleVideos: FileCandidates[];
}

export interface TaskBuildInput {
  kind: BatchKind;
  /** The page's cards (characters, scenes, props and wardrobes) with the images found for them. */
  items: readonly AssetItem[];
  mainOnly: boolean;
  stylePrompt: string;
  language: TextLanguage;
}

/** The style prompt: a redraw project's own, else the project style's description. */
export function imageStylePrompt(
  project: { projectType?: string; redrawStylePrompt?: string; style?: { description?: string | null } } | null | undefined,
): string {
  if (!project) return '';
  if (trimName(project.projectType) === '转绘模式') return trimName(project.redrawStylePrompt);
  return trimName(project.style?.description);
}

const unique = (values: readonly string[]) => [...new Set(values.filter(Boolean))];
const pad2 = (n: number) => String(n).padStart(2, '0');

export const characterMainTarget = (name: unknown) => `${CHARACTER_DIR}/${fileSafeName(name)}.jpg`;
export const turnaroundTarget = (name: unknown) => `${TURNAROUND_DIR}/${fileSafeName(name)}_three_view.jpg`;
export const sceneTarget = (name: unknown) => `${SCENE_DIR}/scene_${fileSafeName(name)}.png`;
export const propTarget = (name: unknown) => `${PROP_DIR}/prop_${fileSafeName(name)}.png`;

/** The "from" and "to" of a wardrobe entry's file names. */
function wardrobeRange(entry: AssetRecord): { from: string; to: string } {
  const from = wardrobeFrom(entry) || 'SC';
  return { from, to: wardrobeTo(entry) || from };
}

/** The stems a wardrobe's pictures and videos may carry: the file-safe one and the older token one. */
export function wardrobeFileStems(entry: AssetRecord): string[] {
  const { from, to } = wardrobeRange(entry);
  return unique([wardrobeStem(entry.name, from, to), [underscoreName(entry.name), nameToken(from), nameToken(to)].join('_')]);
}

export const wardrobeTarget = (entry: AssetRecord) => {
  const { from, to } = wardrobeRange(entry);
  return newWardrobeImagePath(wardrobePartOf(entry), wardrobeStem(entry.name, from, to));
};

/** The folders that may hold a wardrobe's pictures: EP<nn> and EP<n>, each with handdraw/ and clothing/. */
export function wardrobeVariantDirs(part: number): string[] {
  const roots = unique([`${WARDROBE_IMAGE_ROOT}/EP${pad2(part)}`, `${WARDROBE_IMAGE_ROOT}/EP${part}`]);
  return roots.flatMap((root) => [root, `${root}/handdraw`, `${root}/clothing`]);
}

/** The files removed after a new picture of the kind is written (the target itself excepted). */
export function variantCandidates(kind: ImageTaskKind, record: AssetRecord): FileCandidates[] {
  switch (kind) {
    case 'character':
      return [characterImageCandidates(record.name)];
    case 'three-view':
      return [turnaroundCandidates(record.name)];
    case 'scene':
      return [sceneImageCandidates(record.name)];
    case 'prop':
      return [propImageCandidates(record.name)];
    case 'wardrobe': {
      const names = wardrobeFileStems(record);
      return wardrobeVariantDirs(wardrobePartOf(record)).map((dir) => ({ dir, names, kind: 'image' as const }));
    }
  }
}

/** The locally made reference video of a character or wardrobe, and its thumbnail. */
export function staleVideoCandidates(kind: ImageTaskKind, record: AssetRecord): FileCandidates[] {
  if (kind === 'character' || kind === 'three-view') {
    const videos = localVoiceReferenceCandidates(record.name);
    return [videos, { dir: CHARACTER_THUMBNAIL_DIR, names: videos.names, kind: 'image' }];
  }
  if (kind === 'wardrobe') {
    const part = wardrobePartOf(record);
    const names = wardrobeFileStems(record).map((stem) => `${stem}${LOCAL_VOICE_REFERENCE_SUFFIX}`);
    return [
      { dir: wardrobeVideoDir(part), names, kind: 'video' },
      { dir: wardrobeThumbnailDir(part), names, kind: 'image' },
    ];
  }
  return [];
}

/** The key of an image slot; a wardrobe's is the one its card shows (main image or turnaround tile). */
export function imageSlotKeyOf(kind: ImageTaskKind, name: string, mainOnly: boolean): string {
  switch (kind) {
    case 'character':
      return assetSlotKey('character', 'main', name);
    case 'three-view':
      return assetSlotKey('character', 'three-view', name);
    case 'wardrobe':
      return assetSlotKey('wardrobe', mainOnly ? 'main' : 'three-view', name);
    default:
      return assetSlotKey(kind, 'asset', name);
  }
}

/** A character is a wardrobe's when their names agree after cleaning. */
export const findCharacterItem = (items: readonly AssetItem[], name: unknown) => {
  const key = nameIdentityKey(name);
  return key ? items.find((item) => item.kind === 'character' && nameIdentityKey(item.raw.name) === key) : undefined;
};

/** The base appearance a wardrobe picture keeps: the character's description, appearance or background. */
export const baseAppearanceOf = (character: AssetRecord | undefined) =>
  ['description', 'appearance', 'background'].map((key) => trimName(character?.[key])).find(Boolean) ?? '';

const task = (
  fields: Omit<AssetImageTask, 'width' | 'height' | 'aspectRatio' | 'variants' | 'staleVideos'> & { size?: ImageSize },
): AssetImageTask => {
  const { size = DEFAULT_IMAGE_SIZE, ...rest } = fields;
  return {
    ...rest,
    width: size.width,
    height: size.height,
    aspectRatio: size.aspectRatio,
    variants: variantCandidates(rest.kind, rest.item),
    staleVideos: staleVideoCandidates(rest.kind, rest.item),
  };
};

const wants = (kind: BatchKind, own: ImageTaskKind) => kind === 'all' || kind === own;

/**
 * The tasks of a batch, in list order: character main images, turnarounds, scenes, props,
 * wardrobes. Prerequisites are set only when the batch makes the prerequisite too.
 */
export function buildImageTasks({ kind, items, mainOnly, stylePrompt, language }: TaskBuildInput): AssetImageTask[] {
  const tasks: AssetImageTask[] = [];
  const characters = items.filter((item) => item.kind === 'character' && trimName(item.raw.name) && !isSystemNarrator(item.raw));
  const all = kind === 'all';

  if (wants(kind, 'character')) {
    for (const item of characters) {
      const name = trimName(item.raw.name);
      const { prompt, size } = characterMainImagePrompt(item.raw, stylePrompt, mainOnly);
      tasks.push(
        task({
          taskId: `character::${name}`,
          kind: 'character',
          name,
          item: item.raw,
          prompt,
          size,
          relativePath: characterMainTarget(name),
          referencePaths: [],
          referencePathsAfterDependencies: [],
          existingPath: item.imagePath,
          imageSlotKey: imageSlotKeyOf('character', name, mainOnly),
          dependencies: [],
          priority: 30,
        }),
      );
    }
  }

  if (wants(kind, 'three-view') && !mainOnly) {
    for (const item of characters) {
      if (kind === 'three-view' && !item.imagePath) continue;
      const name = trimName(item.raw.name);
      const mainTarget = characterMainTarget(name);
      tasks.push(
        task({
          taskId: `three-view::${name}`,
          kind: 'three-view',
          name,
          item: item.raw,
          prompt: characterTurnaroundPrompt(item.raw, stylePrompt).prompt,
          relativePath: turnaroundTarget(name),
          referencePaths: [item.imagePath || mainTarget],
          referencePathsAfterDependencies: [mainTarget],
          existingPath: item.threeViewImagePath,
          imageSlotKey: imageSlotKeyOf('three-view', name, mainOnly),
          dependencies: all ? [`character::${name}`] : [],
          priority: 40,
        }),
      );
    }
  }

  if (wants(kind, 'scene')) {
    const sceneItems = items.filter((item) => item.kind === 'scene' && trimName(item.raw.name));
    const records = sceneItems.map((item) => item.raw);
    for (const item of sceneItems) {
      const name = trimName(item.raw.name);
      const common = {
        kind: 'scene' as const,
        taskId: `scene::${name}`,
        name,
        item: item.raw,
        relativePath: sceneTarget(name),
        existingPath: item.imagePath,
        imageSlotKey: imageSlotKeyOf('scene', name, mainOnly),
      };
      if (!isDerivedScene(item.raw)) {
        tasks.push(
          task({
            ...common,
            prompt: sceneImagePrompt(item.raw, stylePrompt).prompt,
            referencePaths: [],
            referencePathsAfterDependencies: [],
            dependencies: [],
            priority: 30,
          }),
        );
        continue;
      }
      const base = baseSceneOf(item.raw, records);
      if (!base) {
        const group = trimName(item.raw.group) || imageText(language, 'run.noGroup');
        tasks.push(
          task({
            ...common,
            prompt: derivedScenePrompt(item.raw).prompt,
            referencePaths: [],
            referencePathsAfterDependencies: [],
            dependencies: [],
            priority: 10,
            blockedReason: imageText(language, 'run.blockedDerived', { name, group }),
          }),
        );
        continue;
      }
      const baseName = trimName(base.name);
      const baseImage = sceneItems.find((candidate) => candidate.raw === base)?.imagePath ?? '';
      tasks.push(
        task({
          ...common,
          prompt: derivedScenePrompt(item.raw).prompt,
          referencePaths: baseImage ? [baseImage] : [],
          referencePathsAfterDependencies: [sceneTarget(baseName)],
          dependencies: [`scene::${baseName}`],
          priority: 10,
        }),
      );
    }
  }

  if (wants(kind, 'prop')) {
    for (const item of items) {
      const name = trimName(item.raw.name);
      if (item.kind !== 'prop' || !name) continue;
      tasks.push(
        task({
          taskId: `prop::${name}`,
          kind: 'prop',
          name,
          item: item.raw,
          prompt: propImagePrompt(item.raw, stylePrompt).prompt,
          relativePath: propTarget(name),
          referencePaths: [],
          referencePathsAfterDependencies: [],
          existingPath: item.imagePath,
          imageSlotKey: imageSlotKeyOf('prop', name, mainOnly),
          dependencies: [],
          priority: 10,
        }),
      );
    }
  }

  if (wants(kind, 'wardrobe')) {
    const inRun = new Set(tasks.map((t) => t.taskId));
    for (const item of items) {
      if (item.kind !== 'wardrobe' || !trimName(item.raw.name) || wardrobePartOf(item.raw) <= 0) continue;
      const character = findCharacterItem(characters, item.raw.name);
      if (!character) continue;
      const characterName = trimName(character.raw.name);
      const prerequisite = mainOnly ? `character::${characterName}` : `three-view::${characterName}`;
      const current = mainOnly ? character.imagePath : character.threeViewImagePath;
      const target = mainOnly ? characterMainTarget(characterName) : turnaroundTarget(characterName);
      const planned = all && inRun.has(prerequisite);
      if (!current && !planned) continue;
      tasks.push(
        task({
          taskId: `wardrobe::${item.id}`,
          kind: 'wardrobe',
          name: item.name,
          item: item.raw,
          prompt: wardrobeImagePrompt(item.raw, baseAppearanceOf(character.raw), stylePrompt, mainOnly),
          relativePath: wardrobeTarget(item.raw),
          referencePaths: [current || target],
          referencePathsAfterDependencies: [target],
          existingPath: item.imagePath,
          imageSlotKey: imageSlotKeyOf('wardrobe', item.name, mainOnly),
          dependencies: planned ? [prerequisite] : [],
          priority: 20,
        }),
      );
    }
  }
  return tasks;
}

/** The ids of the tasks that depend on any of `roots`, directly or through others. */
export function dependentsOf(tasks: readonly AssetImageTask[], roots: Iterable<string>): Set<string> {
  const reached = new Set<string>(roots);
  const found = new Set<string>();
  let grew = true;
  while (grew) {
    grew = false;
    for (const t of tasks) {
      if (reached.has(t.taskId)) continue;
      if (t.dependencies.some((id) => reached.has(id))) {
        reached.add(t.taskId);
        found.add(t.taskId);
        grew = true;
      }
    }
  }
  return found;
}

export interface PreparedRun {
  tasks: AssetImageTask[];
  /** Tasks left out because their slot (or a prerequisite's) is taken by another run. */
  droppedForGenerating: number;
}

/**
 * What a batch really runs: with skip-existing, the tasks whose picture exists go; the
 * prerequisites are kept only where still in the run (a task that keeps one references the
 * prerequisite's target); tasks on slots another run holds (queued there or drawing) and those
 * depending on them go.
 */
export function prepareImageRun(tasks: readonly AssetImageTask[], skipExisting: boolean, takenSlots: ReadonlySet<string>): PreparedRun {
  let kept = skipExisting ? tasks.filter((t) => !t.existingPath) : [...tasks];
  const keptIds = new Set(kept.map((t) => t.taskId));
  kept = kept.map((t) => {
    const dependencies = t.dependencies.filter((id) => keptIds.has(id));
    return { ...t, dependencies, referencePaths: dependencies.length > 0 ? [...t.referencePathsAfterDependencies] : [...t.referencePaths] };
  });
  const busy = kept.filter((t) => takenSlots.has(t.imageSlotKey)).map((t) => t.taskId);
  const dropped = new Set([...busy, ...dependentsOf(kept, busy)]);
  return { tasks: kept.filter((t) => !dropped.has(t.taskId)), droppedForGenerating: dropped.size };
}

// ---- errors ---------------------------------------------------------------------------------

/** A failure that is really a stop: the task was cancelled, not failed. */
export const isCancellationText = (text: string) => /取消|停止|cancel/i.test(text);

/** A task's error as its card shows it: timeouts alike, an empty text a plain failure. */
export function taskErrorText(text: string, language: TextLanguage): string {
  const trimmed = text.trim();
  if (!trimmed) return imageText(language, 'run.failed');
  if (/任务超时|timeout|timed out/i.test(trimmed)) return imageText(language, 'run.timeout');
  return trimmed;
}

/** A cloud progress value as a percentage in 1..99. */
export function taskProgressPercent(progress: unknown): number {
  const value = typeof progress === 'number' ? progress : Number.parseFloat(String(progress ?? ''));
  if (!Number.isFinite(value)) return 1;
  return Math.min(99, Math.max(1, value));
}

// ---- progress -------------------------------------------------------------------------------

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The batch's percentage while tasks run: finished ones and the in-flight ones' progress. */
export function runningPercent(done: number, inFlightProgress: Iterable<number>, total: number): number {
  if (total <= 0) return 1;
  let sum = 0;
  for (const p of inFlightProgress) sum += p;
  return clamp(((done + sum / 100) / total) * 100, 1, 99);
}

/** The batch's percentage when a task has ended. */
export const endedPercent = (done: number, total: number) => (total <= 0 ? 100 : clamp((done / total) * 100, 1, 100));

export const detailTexts = {
  submitting: (name: string) => `提交中 ${name}`,
  progress: (done: number, total: number, name: string, taskNo: string) => `${done}/${total} ${name} | TaskNo: ${taskNo}`,
  ended: (done: number, total: number, name: string) => `${done}/${total} ${name}`,
  failed: (done: number, total: number, name: string) => `${done}/${total} ${name} 失败`,
};

export const RUN_STATUS_MESSAGE = '生成资产图';

// ---- the scheduler --------------------------------------------------------------------------

export type TaskResult = { state: 'success' } | { state: 'failed'; error: string } | { state: 'cancelled' };

export interface BatchProgress {
  percent: number;
  detail: string;
}

export interface BatchHooks {
  /** A task is about to be submitted: its slot is generating from now. */
  started?(task: AssetImageTask): void;
  /** A task ended (prerequisite failures included); `slotError` is what its card shows. */
  ended?(task: AssetImageTask, result: TaskResult, slotError?: string): void;
  progress?(progress: BatchProgress): void;
}

export interface BatchRunOptions extends BatchHooks {
  /** Draws one picture and writes it; rejects with the failure. `report` passes the task's progress. */
  generate(task: AssetImageTask, report: (taskNo: string, progress: unknown) => void): Promise<void>;
  /** A stop was asked for: nothing new starts. */
  stopPending(): boolean;
  language: TextLanguage;
  limit?: number;
}

export interface BatchSummary {
  total: number;
  succeeded: number;
  failed: number;
  cancelled: number;
  notSubmitted: number;
  results: ReadonlyMap<string, TaskResult>;
}

export const BATCH_CONCURRENCY = 20;

/**
 * Runs the tasks: at most min(limit, n) in flight; each round starts the pending tasks whose
 * prerequisites succeeded, by priority (higher first) then list position, and starts nothing
 * while a stop is pending. A failed task fails every pending task that depends on it without
 * submitting them; a cancelled one leaves its dependents unsubmitted.
 */
export async function runImageBatch(tasks: readonly AssetImageTask[], options: BatchRunOptions): Promise<BatchSummary> {
  const { language } = options;
  const total = tasks.length;
  const limit = Math.max(1, Math.min(options.limit ?? BATCH_CONCURRENCY, total));
  const results = new Map<string, TaskResult>();
  const started = new Set<string>();
  const inFlight = new Map<string, Promise<{ id: string; result: TaskResult; slotError?: string }>>();
  const progressOf = new Map<string, number>();
  const byId = new Map(tasks.map((t) => [t.taskId, t]));
  let done = 0;

  const report = (percent: number, detail: string) => options.progress?.({ percent, detail });

  const execute = async (t: AssetImageTask): Promise<{ id: string; result: TaskResult; slotError?: string }> => {
    if (options.stopPending()) return { id: t.taskId, result: { state: 'cancelled' } };
    if (t.blockedReason) {
      done += 1;
      report(endedPercent(done, total), detailTexts.failed(done, total, t.name));
      return { id: t.taskId, result: { state: 'failed', error: t.blockedReason }, slotError: t.blockedReason };
    }
    options.started?.(t);
    report(runningPercent(done, progressOf.values(), total), detailTexts.submitting(t.name));
    try {
      await options.generate(t, (taskNo, progress) => {
        progressOf.set(t.taskId, taskProgressPercent(progress));
        report(runningPercent(done, progressOf.values(), total), detailTexts.progress(done, total, t.name, taskNo));
      });
      progressOf.delete(t.taskId);
      done += 1;
      report(endedPercent(done, total), detailTexts.ended(done, total, t.name));
      return { id: t.taskId, result: { state: 'success' } };
    } catch (error) {
      progressOf.delete(t.taskId);
      const raw = errorText(error);
      if (isCancellationText(raw)) return { id: t.taskId, result: { state: 'cancelled' } };
      const text = taskErrorText(raw, language);
      done += 1;
      report(endedPercent(done, total), detailTexts.failed(done, total, t.name));
      return { id: t.taskId, result: { state: 'failed', error: text }, slotError: text };
    }
  };

  const ready = () =>
    tasks
      .map((t, index) => ({ t, index }))
      .filter(({ t }) => !started.has(t.taskId) && !results.has(t.taskId))
      .filter(({ t }) => t.dependencies.every((id) => !byId.has(id) || results.get(id)?.state === 'success'))
      .sort((a, b) => b.t.priority - a.t.priority || a.index - b.index)
      .map(({ t }) => t);

  const schedule = () => {
    if (options.stopPending()) return;
    for (const t of ready()) {
      if (inFlight.size >= limit) break;
      started.add(t.taskId);
      inFlight.set(t.taskId, execute(t));
    }
  };

  const failDependents = (failed: AssetImageTask) => {
    const pending = tasks.filter((t) => !started.has(t.taskId) && !results.has(t.taskId));
    for (const id of dependentsOf(pending, [failed.taskId])) {
      const dependent = byId.get(id) as AssetImageTask;
      const error = imageText(language, 'run.dependencyFailed', { name: failed.name });
      results.set(id, { state: 'failed', error });
      done += 1;
      report(endedPercent(done, total), detailTexts.failed(done, total, dependent.name));
      options.ended?.(dependent, { state: 'failed', error }, error);
    }
  };

  schedule();
  while (inFlight.size > 0) {
    const { id, result, slotError } = await Promise.race(inFlight.values());
    inFlight.delete(id);
    results.set(id, result);
    const ended = byId.get(id) as AssetImageTask;
    options.ended?.(ended, result, slotError);
    if (result.state === 'failed') failDependents(ended);
    schedule();
  }

  let succeeded = 0;
  let failed = 0;
  let cancelled = 0;
  for (const result of results.values()) {
    if (result.state === 'success') succeeded += 1;
    else if (result.state === 'failed') failed += 1;
    else cancelled += 1;
  }
  return { total, succeeded, failed, cancelled, notSubmitted: total - results.size, results };
}

// ---- the end of a run -----------------------------------------------------------------------

export interface BatchOutcome {
  toast: { kind: 'info' | 'warning' | 'success'; text: string; durationMs?: number };
  status: { state: 'idle' | 'error' | 'success'; message: string; detail?: string };
}

/** What the user is told when a batch ends. */
export function batchOutcome(summary: BatchSummary, stopPending: boolean, language: TextLanguage): BatchOutcome {
  const { succeeded, failed, cancelled, notSubmitted, total } = summary;
  if (cancelled > 0 || notSubmitted > 0 || stopPending) {
    const parts = [
      imageText(language, 'toast.completed', { n: succeeded }),
      imageText(language, 'toast.notSubmitted', { n: notSubmitted }),
    ];
    if (failed > 0) parts.push(imageText(language, 'toast.failedCount', { n: failed }));
    return {
      toast: {
        kind: 'info',
        text: imageText(language, 'toast.stoppedPrefix') + parts.join(imageText(language, 'toast.separator')),
        durationMs: 7000,
      },
      status: { state: 'idle', message: '资产图生成已停止' },
    };
  }
  if (failed > 0) {
    return {
      toast: { kind: 'warning', text: imageText(language, 'toast.partial', { s: succeeded, f: failed }) },
      status: { state: 'error', message: '资产图部分生成失败', detail: `成功 ${succeeded}｜失败 ${failed}` },
    };
  }
  return {
    toast: { kind: 'success', text: imageText(language, 'toast.done') },
    status: { state: 'success', message: '资产图生成完成', detail: `${total} 个任务` },
  };
}

/** The batch's action id in the section's running actions. */
export const batchActionId = (kind: BatchKind) => `image-${kind}`;
