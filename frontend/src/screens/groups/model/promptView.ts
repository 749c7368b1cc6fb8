import { trimName } from '../../../lib/names';
import { recordPath } from '../../../lib/recordPaths';
import type { Project } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { fileExistsInIndex, findAssetFile, mediaTypeOfPath, SUBTYPE, type FileRuleKind, type MediaType } from './assetIndex';
import type { StoredGroup } from './groupFiles';
import { REDRAW_PROJECT_TYPE, withoutStyleLines, type GroupPromptOverride } from './groupOverrides';
import { parseWardrobeName, wardrobeSpanName, type GroupShot } from './groupShots';
import { buildSystemPrompt, mergeReferencesIntoPrompt, normalisePromptText, type PromptProject } from './prompt';
import { isWardrobeReference, normaliseReferences, roleOfReference, withTokens, type ReferenceAssetInfo } from './referenceInfo';
import {
  isIgnoredName,
  previewPathsOfReference,
  referenceIsMissing,
  speakingRolesOfGroup,
  systemReferencesOfGroup,
  type GroupReferenceContext,
  type ShotReferenceInfo,
} from './shotReferences';
import { episodeTag } from '../../../lib/shotIds';

// The prompt view of a group: the prompt the system writes for it, the references it will use
// (the user's own selection while it is in force, else the system's), and the prompt shown in the
// editor and sent with the clip.

/** One group as the video clips section keeps it: its file entry and its shots. */
export interface StoryboardGroup extends StoredGroup {
  scenes: GroupShot[];
}

/** What the prompt view and the submission read of the project: its folder, type and style. */
export type GroupPromptProject = PromptProject & Pick<Project, 'projectPath'>;

/** A reference as the group cards and the prompt editor show it. */
export interface ReferenceDisplayItem {
  kind: ReferenceAssetInfo['kind'];
  /** "角色", "场景", "道具" or "参考图". */
  label: string;
  name: string;
  path: string;
  /** The preview paths, best first (absolute paths and URLs). */
  paths: string[];
  /** The file a click opens, "" when none. */
  openablePath: string;
  mediaType: MediaType;
  subtype: string;
  token: string;
  requiresAsset: boolean;
  missing: boolean;
  voiceRoleName?: string;
  voiceSource?: string;
  wardrobeBaseRoleName?: string;
  wardrobeFromSc?: string;
  wardrobeToSc?: string;
  compositePropNames?: string[];
  /** A prop board whose file is still to be merged. */
  planned?: boolean;
  /** The previous clip's last frame, known only once that clip is made. */
  runtimeTailFrame?: boolean;
}

/** The prompt fields the view adds to a group. */
export interface GroupPromptView {
  systemPrompt: string;
  systemReferenceAssetInfos: ReferenceAssetInfo[];
  promptReferenceSelectionManual: boolean;
  promptText: string;
  rewrittenPrompt: string;
  systemRewrittenPrompt: string;
  promptReferenceAssetInfos: ReferenceAssetInfo[];
  promptReferenceAssets: ReferenceDisplayItem[];
}

export type StoryboardGroupView = StoryboardGroup & GroupPromptView;

const KIND_LABELS: Record<ReferenceAssetInfo['kind'], string> = { character: '角色', scene: '场景', prop: '道具', other: '参考图' };

const sameRole = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

// ---- the system selection ------------------------------------------------------------------------

/** The rank of a character image's subtype; the best image of a role's variant wins. */
function subtypeRank(reference: Pick<ReferenceAssetInfo, 'reference_subtype'>, mode: string): number {
  const subtype = reference.reference_subtype;
  if (subtype === SUBTYPE.wardrobeTurnaround) return 3;
  if (mode === 'main_only') return subtype === SUBTYPE.main ? 2 : subtype === SUBTYPE.turnaround ? 1 : 0;
  return subtype === SUBTYPE.turnaround ? 2 : subtype === SUBTYPE.main ? 1 : 0;
}

/** The variant of a character reference: "" for the base role, else its wardrobe name. */
function variantOf(reference: ShotReferenceInfo): string {
  if (!isWardrobeReference(reference as ReferenceAssetInfo)) return '';
  const span = parseWardrobeName(reference.name);
  if (span) return wardrobeSpanName(span).toLowerCase();
  const base = trimName(reference.wardrobe_base_role_name);
  return `${base}_${reference.wardrobe_from_sc ?? ''}_${reference.wardrobe_to_sc ?? ''}`.toLowerCase();
}

export interface SystemSelectionOptions {
  /** The project's reference-image mode ("main_only", else main image and turnaround). */
  referenceImageMode: string;
  /** The group's references as the system gives them (default none); a silent role with an audio there keeps its voice. */
  systemReferences?: readonly Pick<
    ShotReferenceInfo,
    'kind' | 'media_type' | 'name' | 'path' | 'voice_role_name' | 'wardrobe_base_role_name'
  >[];
}

/**
 * The system's choice among a group's references: per character role and variant (the base role
 * or each wardrobe) the best image by subtype rank, and the role's first audio when the role
 * speaks in the group or has an audio among the system's references. Other character references
 * leave; scenes, props and other pictures stay. The order of the list is kept.
 */
export function systemReferenceSelection<T extends ShotReferenceInfo>(
  references: readonly T[],
  speakingRoles: ReadonlySet<string>,
  options: SystemSelectionOptions,
): T[] {
  const best = new Map<string, T>();
  for (const reference of references) {
    if (reference.kind !== 'character' || reference.media_type !== 'image') continue;
    const key = `${roleOfReference(reference).toLowerCase()}\n${variantOf(reference)}`;
    const held = best.get(key);
    if (!held || subtypeRank(reference, options.referenceImageMode) > subtypeRank(held, options.referenceImageMode))
      best.set(key, reference);
  }
  const system = options.systemReferences ?? [];
  const voiced = (role: string) =>
    [...speakingRoles].some((speaker) => sameRole(speaker, role)) ||
    system.some((reference) => reference.media_type === 'audio' && sameRole(roleOfReference(reference), role));
  const keptImages = new Set(best.values());
  const audioRoles = new Set<string>();
  return references.filter((reference) => {
    if (reference.kind !== 'character') return true;
    if (reference.media_type === 'image') return keptImages.has(reference);
    if (reference.media_type !== 'audio') return false;
    const role = roleOfReference(reference);
    if (!role || audioRoles.has(role.toLowerCase()) || !voiced(role)) return false;
    audioRoles.add(role.toLowerCase());
    return true;
  });
}

// ---- the override's references ---------------------------------------------------------------------

/** The file rule that finds a reference's own file, by kind, media type and subtype. */
function ruleOf(reference: ReferenceAssetInfo): { what: FileRuleKind; name: string; folder: string } | null {
  const role = roleOfReference(reference);
  if (reference.kind === 'scene') return { what: 'sceneImage', name: reference.name, folder: '' };
  if (reference.kind === 'prop' && !(reference.composite_prop_names?.length ?? 0))
    return { what: 'propImage', name: reference.name, folder: '' };
  if (reference.kind !== 'character') return null;
  if (isWardrobeReference(reference)) {
    const span =
      parseWardrobeName(reference.name) ??
      parseWardrobeName(`${reference.wardrobe_base_role_name ?? ''}_${reference.wardrobe_from_sc ?? ''}_${reference.wardrobe_to_sc ?? ''}`);
    if (!span) return null;
    const what = reference.media_type === 'video' ? 'wardrobeVideo' : reference.media_type === 'image' ? 'wardrobeImage' : null;
    return what ? { what, name: wardrobeSpanName(span), folder: episodeTag(span.partNum) } : null;
  }
  if (reference.media_type === 'audio') return { what: 'voice', name: role, folder: '' };
  if (reference.media_type === 'video') return { what: 'referenceVideo', name: role, folder: '' };
  if (reference.reference_subtype === SUBTYPE.turnaround) return { what: 'turnaround', name: role, folder: '' };
  if (reference.reference_subtype === SUBTYPE.main) return { what: 'mainImage', name: role, folder: '' };
  return null;
}

/**
 * A stored reference list read against the project's files: entries whose path leaves the project
 * go, ignored names go, and a local file the index does not hold is replaced by the file the rules
 * find for the reference (kept as it is when they find none). Tokens are numbered again.
 */
export function resolveStoredReferences(value: unknown, ctx: GroupReferenceContext): ReferenceAssetInfo[] {
  const kept = normaliseReferences(value).flatMap((reference) => {
    const accepted = recordPath(ctx.projectPath, reference.path);
    if (!accepted) return [];
    if (reference.kind !== 'other') {
      const name = reference.kind === 'character' ? roleOfReference(reference) : reference.name;
      if (isIgnoredName(ctx, reference.kind, name) || isIgnoredName(ctx, reference.kind, reference.name)) return [];
    }
    if (accepted.kind === 'url' || fileExistsInIndex(ctx.index, ctx.projectPath, reference.path)) return [reference];
    const rule = ruleOf(reference);
    const found = rule ? findAssetFile(ctx.index, rule.what, rule.name, rule.folder) : '';
    return [found && mediaTypeOfPath(found) === reference.media_type ? { ...reference, path: found } : reference];
  });
  return withTokens(kept);
}

/** The key two references are the same by: kind, media type, lower-case name and subtype; media type and path for "other". */
export const referenceIdentity = (reference: Pick<ReferenceAssetInfo, 'kind' | 'media_type' | 'name' | 'reference_subtype' | 'path'>) =>
  reference.kind === 'other'
    ? `other|${reference.media_type}|${reference.path}`
    : `${reference.kind}|${reference.media_type}|${reference.name.toLowerCase()}|${reference.reference_subtype}`;

/**
 * Whether the user's manual selection is stale: never touched by the user while the system has
 * character references, and it holds no character or lacks a speaking role's voice (a system
 * audio whose role has neither an audio nor a video in the selection).
 */
export function isStaleSelection(
  override: Pick<GroupPromptOverride, 'referenceSelectionManual' | 'referenceSelectionTouched'>,
  overrideReferences: readonly ReferenceAssetInfo[],
  systemReferences: readonly ReferenceAssetInfo[],
): boolean {
  if (!override.referenceSelectionManual || override.referenceSelectionTouched) return false;
  if (!systemReferences.some((reference) => reference.kind === 'character')) return false;
  if (!overrideReferences.some((reference) => reference.kind === 'character')) return true;
  const voicedRoles = overrideReferences
    .filter((reference) => reference.media_type === 'audio' || reference.media_type === 'video')
    .map(roleOfReference);
  return systemReferences.some(
    (reference) => reference.media_type === 'audio' && !voicedRoles.some((role) => sameRole(role, roleOfReference(reference))),
  );
}

/** The system selection with the references the override lists first, in the override's order. */
function orderAfter(selection: readonly ReferenceAssetInfo[], override: readonly ReferenceAssetInfo[]): ReferenceAssetInfo[] {
  const rank = new Map<string, number>();
  override.forEach((reference, position) => {
    for (const key of [referenceIdentity(reference), `${reference.media_type}|${reference.path}`])
      if (!rank.has(key)) rank.set(key, position);
  });
  const rankOf = (reference: ReferenceAssetInfo) =>
    Math.min(rank.get(referenceIdentity(reference)) ?? Infinity, rank.get(`${reference.media_type}|${reference.path}`) ?? Infinity);
  const ordered = selection.map((reference, position) => ({ reference, position, rank: rankOf(reference) }));
  ordered.sort((a, b) => (a.rank === b.rank ? a.position - b.position : a.rank - b.rank));
  return withTokens(ordered.map(({ reference }) => reference));
}

// ---- display items -------------------------------------------------------------------------------

/** A reference as a display item: its preview paths, the file it opens, and whether it is missing. */
export function referenceDisplayItem(
  reference: ReferenceAssetInfo,
  ctx: Pick<GroupReferenceContext, 'projectPath' | 'index'>,
): ReferenceDisplayItem {
  const display = {
    kind: reference.kind,
    name: reference.name,
    paths: [reference.path],
    mediaType: reference.media_type,
    subtype: reference.reference_subtype,
    requiresAsset: reference.requires_asset,
    wardrobeBaseRoleName: reference.wardrobe_base_role_name,
    wardrobeFromSc: reference.wardrobe_from_sc,
    wardrobeToSc: reference.wardrobe_to_sc,
  };
  const preview = previewPathsOfReference(ctx.projectPath, display, ctx.index);
  const item: ReferenceDisplayItem = {
    kind: reference.kind,
    label: KIND_LABELS[reference.kind],
    name: reference.name,
    path: reference.path,
    paths: preview.shown,
    openablePath: preview.openable,
    mediaType: reference.media_type,
    subtype: reference.reference_subtype,
    token: reference.image_token,
    requiresAsset: reference.requires_asset,
    missing: referenceIsMissing(ctx.projectPath, display, ctx.index),
  };
  const optional = {
    voiceRoleName: reference.voice_role_name,
    voiceSource: reference.voice_source,
    wardrobeBaseRoleName: reference.wardrobe_base_role_name,
    wardrobeFromSc: reference.wardrobe_from_sc,
    wardrobeToSc: reference.wardrobe_to_sc,
  };
  for (const [key, value] of Object.entries(optional) as [keyof typeof optional, string | undefined][]) if (value) item[key] = value;
  if (reference.composite_prop_names?.length) item.compositePropNames = [...reference.composite_prop_names];
  return item;
}

// ---- the view ------------------------------------------------------------------------------------

/** The override as a redraw project keeps it: its prompts without style lines. */
function normaliseOverride(override: GroupPromptOverride | string | null | undefined, projectType: string) {
  if (override === null || override === undefined) return null;
  if (projectType !== REDRAW_PROJECT_TYPE) return override;
  if (typeof override === 'string') return withoutStyleLines(override);
  const next: GroupPromptOverride = { ...override, prompt: withoutStyleLines(override.prompt) };
  if (override.rewrittenPrompt !== undefined) next.rewrittenPrompt = withoutStyleLines(override.rewrittenPrompt);
  if (override.systemRewrittenPrompt !== undefined) next.systemRewrittenPrompt = withoutStyleLines(override.systemRewrittenPrompt);
  return next;
}

/**
 * A group with its prompt view. `override` is the group's entry of the prompt override file (or a
 * bare prompt text); without one a prompt stored in the group file stands as a bare text.
 */
export function buildGroupPromptView(
  project: GroupPromptProject,
  group: StoryboardGroup,
  override: GroupPromptOverride | string | null | undefined,
  ctx: GroupReferenceContext,
  language: TextLanguage = 'zh',
): StoryboardGroupView {
  const stored = trimName(group.prompt);
  const entry = normaliseOverride(override ?? (stored ? group.prompt : null), project.projectType);
  const mode = ctx.referenceImageMode;
  const speakers = speakingRolesOfGroup(group.scenes, ctx);
  const select = (characters: ShotReferenceInfo[], speaking: ReadonlySet<string>) =>
    systemReferenceSelection(characters, speaking, { referenceImageMode: mode });
  const systemReferences = normaliseReferences(systemReferencesOfGroup(group.scenes, ctx, select));
  const systemPrompt = buildSystemPrompt(project, { shots: group.scenes }, systemReferences, language);

  const object = typeof entry === 'object' && entry !== null ? entry : null;
  const overrideReferences = object ? resolveStoredReferences(object.referenceAssetInfos ?? [], ctx) : [];
  const inForce = !!object?.referenceSelectionManual && !isStaleSelection(object, overrideReferences, systemReferences);
  const selection = withTokens(systemReferenceSelection(systemReferences, speakers, { referenceImageMode: mode }));
  const used = inForce ? overrideReferences : overrideReferences.length > 0 ? orderAfter(selection, overrideReferences) : selection;

  // An entry holding only a reference list has no text of its own: the system prompt stands in.
  let text = '';
  if (object) text = object.prompt.trim() ? mergeReferencesIntoPrompt(object.prompt, used, language) || object.prompt : '';
  else if (typeof entry === 'string') text = entry;
  text = normalisePromptText(text, language);
  const promptText = text.trim() ? text : systemPrompt;
  const rewritten = object !== null || (typeof entry === 'string' && entry.trim() !== '') ? promptText : '';

  return {
    ...group,
    systemPrompt,
    systemReferenceAssetInfos: systemReferences,
    promptReferenceSelectionManual: inForce,
    promptText,
    rewrittenPrompt: rewritten,
    systemRewrittenPrompt: rewritten,
    promptReferenceAssetInfos: used,
    promptReferenceAssets: used.map((reference) => referenceDisplayItem(reference, ctx)),
  };
}
