import type { JsonObject } from '../../../../lib/aiJson';
import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import { collectSceneReferences, mergeSavedReferences, type SupplementReferenceContext, type SupplementShotInput } from './collect';
import { SUPPLEMENT_TASK_LIMIT, supplementGroupKey, supplementShortId } from './files';
import type { SupplementScene } from './groups';
import { buildSupplementPrompt, mergeReferenceLine, withRequirementsIn, type SupplementPromptProject } from './prompt';
import type { SupplementMedia, SupplementReference } from './references';
import type { SupplementRevision } from './revisions';
import type { RunningEntry } from './taskRecords';

// What the group dialog holds between the user's actions: the ticked shots (always a run of
// adjacent shots of the group), the references and prompt that follow the selection, the two
// reference areas and their counts, the revisions list and the notes on running generations.

const dialogText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  clipsText(language, `supplement.dialog.${key}`, vars);

// ---- the selection ------------------------------------------------------------------------------

/** The selection a dialog opens with: the group's first shot. */
export const initialSelection = (order: readonly string[]): string[] => (order.length > 0 ? [order[0]] : []);

/** Whether the ids form one run of neighbours in the group's order (an empty selection does). */
export function isAdjacentSelection(order: readonly string[], selection: readonly string[]): boolean {
  const positions = selection.map((id) => order.indexOf(id));
  if (positions.some((at) => at < 0)) return false;
  if (positions.length === 0) return true;
  const sorted = [...new Set(positions)].sort((a, b) => a - b);
  return sorted[sorted.length - 1] - sorted[0] === sorted.length - 1;
}

export type ToggleOutcome = { ok: true; selection: string[] } | { ok: false; warning: string };

/** Ticks or unticks a shot; refused with the warning when the ticked shots would not stay adjacent. */
export function toggleShot(order: readonly string[], selection: readonly string[], sceneId: string, language: TextLanguage): ToggleOutcome {
  const next = selection.includes(sceneId) ? selection.filter((id) => id !== sceneId) : [...selection, sceneId];
  if (!isAdjacentSelection(order, next)) return { ok: false, warning: dialogText(language, 'notAdjacent') };
  return { ok: true, selection: order.filter((id) => next.includes(id)) };
}

/** Seconds a shot counts for: at least one. */
const shotSeconds = (scene: Pick<SupplementScene, 'duration'>) => Math.max(1, Number.isFinite(scene.duration) ? scene.duration : 0);

/** The selected shots of the group, in the group's order. */
export const selectedScenes = (scenes: readonly SupplementScene[], selection: readonly string[]) =>
  scenes.filter((scene) => selection.includes(scene.sceneId));

/** The request's duration: the sum of at least one second per selected shot. */
export const selectionSeconds = (scenes: readonly SupplementScene[], selection: readonly string[]) =>
  selectedScenes(scenes, selection).reduce((sum, scene) => sum + shotSeconds(scene), 0);

/** "{n} 个分镜 · {s}s". */
export const selectionSummary = (scenes: readonly SupplementScene[], selection: readonly string[], language: TextLanguage) =>
  dialogText(language, 'selectionSummary', {
    count: selectedScenes(scenes, selection).length,
    seconds: selectionSeconds(scenes, selection),
  });

/** "SC01 · title" and "{d}s · description" of a shot's checkbox. */
export function shotTexts(scene: SupplementScene, language: TextLanguage): { label: string; detail: string } {
  const description = scene.videoDescription.trim() || scene.sceneDescription.trim() || dialogText(language, 'noDescription');
  return {
    label: dialogText(language, 'shotLabel', { shot: supplementShortId(scene.sceneId), title: scene.title }),
    detail: dialogText(language, 'shotDetail', { seconds: shotSeconds(scene), description }),
  };
}

// ---- references and prompt after a selection change ---------------------------------------------

/** What a selection has saved: its reference list and its prompt, each null when none. */
export interface SavedSelection {
  /** The saved list (items whose path may not be used dropped); null when none is saved. */
  references: SupplementReference[] | null;
  prompt: string | null;
}

export interface SelectionInput {
  scenes: readonly SupplementScene[];
  selection: readonly string[];
  saved: SavedSelection;
  /** The references shown before the change; empty when the dialog opens. */
  current: readonly SupplementReference[];
  context: SupplementReferenceContext;
  project: SupplementPromptProject;
  language: TextLanguage;
  /** The dialog is opening: a saved prompt takes the reference line even without saved references. */
  opening?: boolean;
}

export const shotInputs = (scenes: readonly SupplementScene[], selection: readonly string[]): SupplementShotInput[] =>
  selectedScenes(scenes, selection).map((scene) => ({ sceneId: scene.sceneId, data: scene.rawPayload }));

/** Items gathered from the shots themselves, replaced whenever the selection changes. */
export const isAutomaticReference = (item: SupplementReference) => item.source === 'scene_reference';

/** The references and prompt of a selection just made. */
export function stateForSelection(input: SelectionInput): { references: SupplementReference[]; prompt: string } {
  const shots = shotInputs(input.scenes, input.selection);
  const automatic = collectSceneReferences(shots, input.context);
  const defaultPrompt = (references: readonly SupplementReference[]) =>
    buildSupplementPrompt(
      input.project,
      shots.map((shot): JsonObject => shot.data),
      references,
      input.language,
    );
  const savedPrompt = input.saved.prompt?.trim() ? input.saved.prompt : '';
  if (input.saved.references) {
    const references = mergeSavedReferences(input.saved.references, automatic, shots, input.context.projectPath);
    return {
      references,
      prompt: savedPrompt ? mergeReferenceLine(savedPrompt, references, input.language) : defaultPrompt(references),
    };
  }
  const kept = input.current.filter((item) => !isAutomaticReference(item));
  const keptIds = new Set(kept.map((item) => item.refId));
  const references = [...kept, ...automatic.filter((item) => !keptIds.has(item.refId))];
  if (!savedPrompt) return { references, prompt: defaultPrompt(references) };
  return {
    references,
    prompt: input.opening ? mergeReferenceLine(savedPrompt, references, input.language) : withRequirementsIn(savedPrompt, input.language),
  };
}

/** An automatic item's id without its file: the same shot, media, kind and name. */
const slotOf = (item: SupplementReference) =>
  item.path && item.refId.endsWith(`|${item.path}`) ? item.refId.slice(0, -(item.path.length + 1)) : item.refId;

/**
 * The list checked against what the selection gathers from `context` (read when a generation
 * starts): an automatic item still gathered stays as the user has it; one whose file changed takes
 * the new one, in the area the user put it; one no longer gathered goes. `changed` names the items
 * that did not stay. Items the user added stay, and gathered items the list does not hold (the
 * user removed them) are not brought back.
 */
export function refreshAutomaticReferences(
  references: readonly SupplementReference[],
  scenes: readonly SupplementScene[],
  selection: readonly string[],
  context: SupplementReferenceContext,
): { references: SupplementReference[]; changed: string[] } {
  const gathered = collectSceneReferences(shotInputs(scenes, selection), context);
  const ids = new Set(gathered.map((item) => item.refId));
  const bySlot = new Map<string, SupplementReference>();
  for (const item of gathered) if (!bySlot.has(slotOf(item))) bySlot.set(slotOf(item), item);
  const changed: string[] = [];
  const next = references.flatMap((item) => {
    if (!isAutomaticReference(item) || ids.has(item.refId)) return [item];
    changed.push(item.label || item.name);
    const now = bySlot.get(slotOf(item));
    return now ? [{ ...now, requiresAsset: item.requiresAsset, assetCached: item.requiresAsset && item.assetCached }] : [];
  });
  return { references: next, changed };
}

// ---- the two areas ------------------------------------------------------------------------------

export type ReferenceArea = 'whitelist' | 'reference';

/** The area an item is shown in: the whitelist area holds images and videos that need an asset. */
export const areaOf = (item: SupplementReference): ReferenceArea =>
  item.requiresAsset && item.mediaType !== 'audio' ? 'whitelist' : 'reference';

export const referencesIn = (references: readonly SupplementReference[], area: ReferenceArea) =>
  references.filter((item) => areaOf(item) === area);

/** Whether an item may move to the other area; audio stays in the reference area. */
export const canMove = (item: SupplementReference) => item.mediaType !== 'audio';

export interface ReferenceChange {
  references: SupplementReference[];
  prompt: string;
}

/** Moves an item to an area and merges the reference line again; audio does not move. */
export function moveReference(
  references: readonly SupplementReference[],
  prompt: string,
  refId: string,
  area: ReferenceArea,
  language: TextLanguage,
): ReferenceChange {
  const next = references.map((item) =>
    item.refId === refId && canMove(item)
      ? { ...item, requiresAsset: area === 'whitelist', assetCached: area === 'whitelist' && item.assetCached }
      : item,
  );
  return { references: next, prompt: mergeReferenceLine(prompt, next, language) };
}

/** Removes an item and merges the reference line again. */
export function removeReference(
  references: readonly SupplementReference[],
  prompt: string,
  refId: string,
  language: TextLanguage,
): ReferenceChange {
  const next = references.filter((item) => item.refId !== refId);
  return { references: next, prompt: mergeReferenceLine(prompt, next, language) };
}

/** Appends items not yet listed (same id, or same media type and path) and merges the reference line again. */
export function addReferences(
  references: readonly SupplementReference[],
  prompt: string,
  added: readonly SupplementReference[],
  language: TextLanguage,
): ReferenceChange {
  const next = [...references];
  for (const item of added) {
    if (next.some((seen) => seen.refId === item.refId || (seen.mediaType === item.mediaType && seen.path === item.path))) continue;
    next.push(item);
  }
  return { references: next, prompt: mergeReferenceLine(prompt, next, language) };
}

export interface ReferenceLimits {
  maxImages: number;
  maxVideos: number;
  maxAudios: number;
}

export const countByMedia = (references: readonly SupplementReference[]): Record<SupplementMedia, number> => {
  const counts = { image: 0, video: 0, audio: 0 };
  for (const item of references) counts[item.mediaType] += 1;
  return counts;
};

/** "图片 {i}/{I} · 视频 {v}/{V} · 音频 {a}/{A}" over every reference. */
export function referenceCountsText(references: readonly SupplementReference[], limits: ReferenceLimits, language: TextLanguage): string {
  const counts = countByMedia(references);
  return dialogText(language, 'referenceCounts', {
    images: counts.image,
    maxImages: limits.maxImages,
    videos: counts.video,
    maxVideos: limits.maxVideos,
    audios: counts.audio,
    maxAudios: limits.maxAudios,
  });
}

// ---- revisions and running notes ----------------------------------------------------------------

/** One line of the revisions list: a generation still running or a revision file. */
export type DialogRevision =
  | { kind: 'running'; id: string; path: string; title: string; note: string; updatedAt: string }
  | { kind: 'file'; id: string; path: string; title: string; revision: SupplementRevision };

/** The running entries of the group (by its key). */
export const groupRunningEntries = (entries: readonly RunningEntry[], groupSceneIds: readonly string[]) => {
  const key = supplementGroupKey(groupSceneIds);
  return entries.filter((entry) => entry.groupKey === key);
};

/** The revisions list: the group's running generations newest first, then the files none of them writes. */
export function dialogRevisions(
  running: readonly RunningEntry[],
  revisions: readonly SupplementRevision[],
  language: TextLanguage,
): DialogRevision[] {
  const titleOf = (ids: readonly string[]) => ids.map(supplementShortId).join('、') || dialogText(language, 'revisionFallbackTitle');
  const runs: DialogRevision[] = [...running]
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : b.recordId.localeCompare(a.recordId)))
    .map((entry) => ({
      kind: 'running',
      id: entry.id,
      path: entry.outputPath,
      title: titleOf(entry.selectedSceneIds),
      note: dialogText(language, 'revisionRunning'),
      updatedAt: entry.updatedAt,
    }));
  const runningPaths = new Set(running.map((entry) => entry.outputPath).filter(Boolean));
  const files: DialogRevision[] = revisions
    .filter((revision) => !runningPaths.has(revision.path))
    .map((revision) => ({
      kind: 'file',
      id: revision.id,
      path: revision.path,
      title: revision.title || dialogText(language, 'revisionFallbackTitle'),
      revision,
    }));
  return [...runs, ...files];
}

export const revisionCountText = (count: number, language: TextLanguage) => dialogText(language, 'revisionCount', { count });

/** The notes next to "生成视频": whether the project is at its limit and the lines to show. */
export function runningNotes(
  groupRunning: number,
  projectRunning: number,
  language: TextLanguage,
  limit: number = SUPPLEMENT_TASK_LIMIT,
): { atLimit: boolean; lines: string[] } {
  if (projectRunning >= limit) return { atLimit: true, lines: [dialogText(language, 'atLimit', { limit })] };
  if (groupRunning > 0)
    return {
      atLimit: false,
      lines: [
        dialogText(language, 'groupRunning', { count: groupRunning }),
        dialogText(language, 'canContinue', { running: projectRunning, limit }),
      ],
    };
  return { atLimit: false, lines: [dialogText(language, 'tip')] };
}
