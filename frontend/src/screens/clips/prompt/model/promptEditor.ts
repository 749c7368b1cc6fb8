import { trimName } from '../../../../lib/names';
import { episodeTag } from '../../../../lib/shotIds';
import { toProjectRelativePath, type ProjectLocation } from '../../../../services/projects';
import type { TextLanguage } from '../../../assets';
import {
  TAIL_FRAME_NAME,
  ensureReferenceLine,
  fileNameOf,
  joinPrompt,
  referenceInfoLine,
  splitPrompt,
  withTokens,
  type GroupDisplayPlan,
  type GroupPromptOverride,
  type ReferenceAssetInfo,
} from '../../../groups';
import { clipsText } from '../../model/language';

// The group prompt editor's state and every change the user makes to it: the reference list
// (enabled references first, each file once), ticking and ordering, searching and paging, the
// reference counts against the model's limits, and the override a save writes. The previous
// clip's last frame is never an item of the list: it only takes its image slot in the counts.

/** How many not-selected references show at first, and how many more each "show more" adds. */
export const UNSELECTED_PAGE = 24;

export interface EditorReference extends ReferenceAssetInfo {
  enabled: boolean;
  /** The previous clip's last frame that the run fetches; it never enters the list. */
  runtimeTailFrame?: boolean;
}

export interface PromptEditorState {
  items: EditorReference[];
  referenceText: string;
  body: string;
  manual: boolean;
  touched: boolean;
  search: string;
  /** Not-selected references shown. */
  shown: number;
  /** 1 when the group's plan uses or reserves the previous clip's last frame. */
  fixedImageCount: number;
}

export interface EditorLimits {
  maxImages: number;
  maxVideos: number;
  maxAudios: number;
}

export interface ReferenceCounts {
  images: number;
  videos: number;
  audios: number;
}

/** The references an editor opens with: the adopted ones (enabled) and the rest (not enabled). */
export interface EditorReferenceSource {
  adopted: readonly (ReferenceAssetInfo & { runtimeTailFrame?: boolean })[];
  notAdopted: readonly (ReferenceAssetInfo & { runtimeTailFrame?: boolean })[];
  fixedImageCount: number;
}

/** The editor's source of a group's display plan: adopted and not-adopted references, the fixed tail-frame image. */
export const editorSourceOfPlan = (
  plan: Pick<GroupDisplayPlan, 'adoptedReferenceAssetInfos' | 'unadoptedReferenceAssetInfos' | 'fixedImageReferenceCount'>,
): EditorReferenceSource => ({
  adopted: plan.adoptedReferenceAssetInfos,
  notAdopted: plan.unadoptedReferenceAssetInfos,
  fixedImageCount: plan.fixedImageReferenceCount,
});

/** An item's identity in the list: media type and the lower-cased path with "/" separators. */
export const referenceKey = (reference: Pick<ReferenceAssetInfo, 'media_type' | 'path'>) =>
  `${reference.media_type}:${reference.path.replace(/\\/g, '/').toLowerCase()}`;

/** The previous clip's last frame, whether still to be fetched or already known. */
export const isTailFrameReference = (reference: ReferenceAssetInfo & { runtimeTailFrame?: boolean }) =>
  reference.runtimeTailFrame === true ||
  (reference.media_type === 'image' && (reference.reference_subtype === TAIL_FRAME_NAME || trimName(reference.name) === TAIL_FRAME_NAME));

const strip = (reference: ReferenceAssetInfo & { enabled?: boolean; runtimeTailFrame?: boolean }): ReferenceAssetInfo => {
  const copy: ReferenceAssetInfo & { enabled?: boolean; runtimeTailFrame?: boolean } = { ...reference };
  delete copy.enabled;
  delete copy.runtimeTailFrame;
  return copy;
};

/**
 * The list of `enabled` then `disabled` references: each file once (the first occurrence wins,
 * so an enabled reference beats a disabled one), the tail frame left out, the enabled tokens
 * numbered in list order.
 */
export function buildEditorList(
  enabled: readonly (ReferenceAssetInfo & { runtimeTailFrame?: boolean })[],
  disabled: readonly (ReferenceAssetInfo & { runtimeTailFrame?: boolean })[],
): EditorReference[] {
  const seen = new Set<string>();
  const items: EditorReference[] = [];
  const add = (reference: ReferenceAssetInfo & { runtimeTailFrame?: boolean }, on: boolean) => {
    if (isTailFrameReference(reference) || !reference.path) return;
    const key = referenceKey(reference);
    if (seen.has(key)) return;
    seen.add(key);
    items.push({ ...strip(reference), enabled: on });
  };
  for (const reference of enabled) add(reference, true);
  for (const reference of disabled) add(reference, false);
  return renumber(items);
}

/** Enabled items take "image_<n>", "video_<n>", "audio_<n>" by media type in list order. */
export function renumber(items: readonly EditorReference[]): EditorReference[] {
  const tokens = withTokens(items.filter((item) => item.enabled).map(strip));
  let next = 0;
  return items.map((item) => (item.enabled ? { ...item, image_token: tokens[next++].image_token } : { ...item }));
}

/** The enabled references in list order, as a prompt and an override carry them. */
export const enabledReferences = (items: readonly EditorReference[]): ReferenceAssetInfo[] =>
  withTokens(items.filter((item) => item.enabled).map(strip));

// ---- opening ----------------------------------------------------------------------------------

/** Why the editor cannot open for a group of `episode`: its grouping is not confirmed yet ("" when it can). */
export const openRefusal = (confirmed: boolean, episode: number, language: TextLanguage) =>
  confirmed ? '' : clipsText(language, 'prompt.notConfirmed', { episode: episodeTag(episode) });

/** A group as "previous group" and "next group" step through them. */
export interface SteppedGroup {
  episode: number;
  order: number;
}

/**
 * The groups before and after `current` among the groups of confirmed episodes, ordered by
 * episode and order; null at either end.
 */
export function neighbourGroups<T extends SteppedGroup>(
  groups: readonly T[],
  isConfirmed: (episode: number) => boolean,
  current: SteppedGroup,
): { previous: T | null; next: T | null } {
  const list = groups.filter((group) => isConfirmed(group.episode)).sort((a, b) => a.episode - b.episode || a.order - b.order);
  const at = list.findIndex((group) => group.episode === current.episode && group.order === current.order);
  if (at < 0) return { previous: null, next: null };
  return { previous: list[at - 1] ?? null, next: list[at + 1] ?? null };
}

export interface OpenEditorInput {
  source: EditorReferenceSource;
  /** The group's prompt as the editor shows it (the override's, else the system prompt). */
  prompt: string;
  manual: boolean;
}

/** A fresh editor: the list of the source, the reference line of its enabled items and the prompt's body. */
export function openEditor(input: OpenEditorInput, language: TextLanguage): PromptEditorState {
  const items = buildEditorList(input.source.adopted, input.source.notAdopted);
  return {
    items,
    referenceText: referenceInfoLine(enabledReferences(items), language),
    body: splitPrompt(input.prompt).body,
    manual: input.manual,
    touched: false,
    search: '',
    shown: UNSELECTED_PAGE,
    fixedImageCount: input.source.fixedImageCount > 0 ? 1 : 0,
  };
}

/** A newly finished plan replaces the list and reference line of an untouched editor; the body stays. */
export function applyNewPlan(state: PromptEditorState, source: EditorReferenceSource, language: TextLanguage): PromptEditorState {
  if (state.touched) return state;
  const items = buildEditorList(source.adopted, source.notAdopted);
  return {
    ...state,
    items,
    referenceText: referenceInfoLine(enabledReferences(items), language),
    fixedImageCount: source.fixedImageCount > 0 ? 1 : 0,
  };
}

/**
 * The editor after "restore system prompt": the list of the system plan, manual off, touched on,
 * and the system prompt split into reference text and body.
 */
export function restoreSystem(
  state: PromptEditorState,
  source: EditorReferenceSource,
  systemPrompt: string,
  language: TextLanguage,
): PromptEditorState {
  const items = buildEditorList(source.adopted, source.notAdopted);
  const split = splitPrompt(systemPrompt);
  return {
    ...state,
    items,
    referenceText: split.referenceText || referenceInfoLine(enabledReferences(items), language),
    body: split.body,
    manual: false,
    touched: true,
    fixedImageCount: source.fixedImageCount > 0 ? 1 : 0,
  };
}

// ---- editing the list -------------------------------------------------------------------------

const withList = (state: PromptEditorState, items: EditorReference[], language: TextLanguage): PromptEditorState => {
  const numbered = renumber(items);
  return { ...state, items: numbered, referenceText: referenceInfoLine(enabledReferences(numbered), language) };
};

/**
 * Ticks or unticks the item of `key`: it moves to the end of the enabled part or the start of the
 * disabled part, the others keep their order, and the reference text follows; manual and touched
 * are set.
 */
export function setEnabled(state: PromptEditorState, key: string, enabled: boolean, language: TextLanguage): PromptEditorState {
  const item = state.items.find((candidate) => referenceKey(candidate) === key);
  if (!item || item.enabled === enabled) return state;
  const rest = state.items.filter((candidate) => candidate !== item);
  const on = rest.filter((candidate) => candidate.enabled);
  const off = rest.filter((candidate) => !candidate.enabled);
  // Either way the moved item lands on the border of the two parts.
  const items = [...on, { ...item, enabled }, ...off];
  return { ...withList(state, items, language), manual: true, touched: true };
}

/** Whether the item of `key` can move one place `direction` (-1 up, +1 down). */
export function canMove(state: PromptEditorState, key: string, direction: -1 | 1): boolean {
  if (state.search.trim()) return false;
  const at = state.items.findIndex((item) => referenceKey(item) === key);
  const neighbour = state.items[at + direction];
  return at >= 0 && neighbour !== undefined && neighbour.enabled === state.items[at].enabled;
}

/** Swaps the item with its neighbour when `canMove` allows it; else the state as it was. */
export function moveItem(state: PromptEditorState, key: string, direction: -1 | 1, language: TextLanguage): PromptEditorState {
  if (!canMove(state, key, direction)) return state;
  const at = state.items.findIndex((item) => referenceKey(item) === key);
  const items = [...state.items];
  [items[at], items[at + direction]] = [items[at + direction], items[at]];
  return { ...withList(state, items, language), manual: true, touched: true };
}

// ---- search and paging ------------------------------------------------------------------------

/** The label of a reference's category, and of its media type. */
export const kindLabel = (reference: Pick<ReferenceAssetInfo, 'kind'>, language: TextLanguage) =>
  clipsText(language, `tiles.kind.${reference.kind}`);
export const mediaLabel = (reference: Pick<ReferenceAssetInfo, 'media_type'>, language: TextLanguage) =>
  clipsText(language, `prompt.media.${reference.media_type}`);

/**
 * Whether an item matches a search, case-insensitively: its name, category label, media-type
 * label and raw type, subtype, file name or path. An empty search matches everything.
 */
export function matchesSearch(reference: ReferenceAssetInfo, search: string, language: TextLanguage): boolean {
  const query = search.trim().toLowerCase();
  if (!query) return true;
  const fields = [
    reference.name,
    kindLabel(reference, language),
    mediaLabel(reference, language),
    reference.media_type,
    reference.reference_type,
    reference.reference_subtype,
    fileNameOf(reference.path),
    reference.path,
  ];
  return fields.some((field) => typeof field === 'string' && field.toLowerCase().includes(query));
}

export interface EditorSections {
  enabled: EditorReference[];
  /** The shown part of the matching not-selected items. */
  disabled: EditorReference[];
  /** All matching not-selected items. */
  disabledTotal: number;
  /** Matching not-selected items not shown yet. */
  remaining: number;
}

/** What the list shows for the current search and paging. */
export function editorSections(state: PromptEditorState, language: TextLanguage): EditorSections {
  const matching = state.items.filter((item) => matchesSearch(item, state.search, language));
  const enabled = matching.filter((item) => item.enabled);
  const off = matching.filter((item) => !item.enabled);
  const disabled = off.slice(0, state.shown);
  return { enabled, disabled, disabledTotal: off.length, remaining: off.length - disabled.length };
}

/** A new search starts the not-selected items from the first page again. */
export const setSearch = (state: PromptEditorState, search: string): PromptEditorState => ({ ...state, search, shown: UNSELECTED_PAGE });

export const showMore = (state: PromptEditorState): PromptEditorState => ({ ...state, shown: state.shown + UNSELECTED_PAGE });

// ---- limits -----------------------------------------------------------------------------------

/** Enabled images (plus the fixed tail-frame image), videos and audios. */
export function referenceCounts(state: Pick<PromptEditorState, 'items' | 'fixedImageCount'>): ReferenceCounts {
  const enabled = state.items.filter((item) => item.enabled);
  const count = (media: ReferenceAssetInfo['media_type']) => enabled.filter((item) => item.media_type === media).length;
  return { images: count('image') + state.fixedImageCount, videos: count('video'), audios: count('audio') };
}

/** The model's limits as the editor judges them: no video references for a model that takes none. */
export const editorLimits = (limits: EditorLimits, takesVideo = true): EditorLimits => ({
  maxImages: limits.maxImages,
  maxVideos: takesVideo ? limits.maxVideos : 0,
  maxAudios: limits.maxAudios,
});

/** The limit message ("参考文件超出限制：图片 10/9、…"), or "" when every count fits. */
export function limitText(counts: ReferenceCounts, limits: EditorLimits, language: TextLanguage): string {
  const parts: string[] = [];
  if (counts.images > limits.maxImages) parts.push(clipsText(language, 'prompt.limits.image', { n: counts.images, max: limits.maxImages }));
  if (counts.videos > limits.maxVideos) parts.push(clipsText(language, 'prompt.limits.video', { n: counts.videos, max: limits.maxVideos }));
  if (counts.audios > limits.maxAudios) parts.push(clipsText(language, 'prompt.limits.audio', { n: counts.audios, max: limits.maxAudios }));
  if (parts.length === 0) return '';
  return clipsText(language, 'prompt.limits.message', { parts: parts.join(clipsText(language, 'prompt.limits.separator')) });
}

/** The list header: "图片 {i}/{max} · 视频 {v}/{max} · 音频 {a}/{max}". */
export const countsHeader = (counts: ReferenceCounts, limits: EditorLimits, language: TextLanguage) =>
  clipsText(language, 'prompt.header', {
    i: counts.images,
    maxImages: limits.maxImages,
    v: counts.videos,
    maxVideos: limits.maxVideos,
    a: counts.audios,
    maxAudios: limits.maxAudios,
  });

// ---- saving -----------------------------------------------------------------------------------

/**
 * The prompt a save writes: reference text and body joined by a line break, with the reference
 * line of the enabled items first when the text holds none ("" when there is nothing to save).
 */
export function promptToSave(state: Pick<PromptEditorState, 'items' | 'referenceText' | 'body'>, language: TextLanguage): string {
  const joined = joinPrompt(state.referenceText, state.body);
  return ensureReferenceLine(joined, enabledReferences(state.items), language).trim();
}

/** A reference as an override stores it: a local path relative to the project, an address as it is. */
export function storedReference(reference: ReferenceAssetInfo, project: ProjectLocation): ReferenceAssetInfo {
  const relative = toProjectRelativePath(project, reference.path);
  return { ...reference, path: relative || reference.path };
}

export interface OverrideInput {
  prompt: string;
  references: readonly ReferenceAssetInfo[];
  manual: boolean;
  touched: boolean;
  /** Milliseconds since the epoch. */
  now: number;
}

/** The override a save stores for a group. */
export function savedOverride(input: OverrideInput, project: ProjectLocation): GroupPromptOverride {
  return {
    prompt: input.prompt,
    referenceAssetInfos: input.references.map((reference) => storedReference(reference, project)),
    referenceSelectionManual: input.manual,
    referenceSelectionTouched: input.touched,
    updatedAt: Math.floor(input.now / 1000),
  };
}

/** Why optimising cannot start: the limit message, an empty body, or "" when it can. */
export function optimiseRefusal(state: PromptEditorState, limits: EditorLimits, language: TextLanguage): string {
  const limit = limitText(referenceCounts(state), limits, language);
  if (limit) return limit;
  return state.body.trim() ? '' : clipsText(language, 'prompt.emptyBody');
}
