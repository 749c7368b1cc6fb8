import { trimName } from '../../../lib/names';
import { extractAssets, type AssetKind, type AssetRecord } from '../../assets';
import { isIgnored, isWardrobeName, nameHasPicture, type AssetFile, type AssetLists, type IgnoreSets } from './matching';
import { shotSpeakers, uniqueNames, type ShotRecord } from './shots';

// Names shots use that are not yet assets of the project (or are assets without a picture).

/** The pictures a candidate can have drawn: a character's main picture or turnaround, a scene's, a prop's. */
export type AssetImageKind = 'character' | 'three-view' | 'scene' | 'prop';
export const ASSET_IMAGE_KINDS: readonly AssetImageKind[] = ['character', 'three-view', 'scene', 'prop'];

export interface NewAssetCandidate {
  kind: AssetKind;
  name: string;
  /** "{kind}:{name}". */
  key: string;
  kindLabel: string;
  partNumbers: number[];
  partSceneCounts: { partNum: number; sceneCount: number }[];
  sceneNumbers: string[];
  isAdded: boolean;
  hasDesign: boolean;
  hasImage: boolean;
  isIgnored: boolean;
}

export const CANDIDATE_KIND_LABEL: Readonly<Record<AssetKind, string>> = { character: '角色', scene: '场景', prop: '道具' };

export const candidateKey = (kind: AssetKind, name: string) => `${kind}:${name}`;

// ---- the asset lists ------------------------------------------------------------------------

const LIST_NAME_KEYS = ['name', '名称', '名字'] as const;

/** The name of an asset list entry: `name`, else `名称`, else `名字` (trimmed). */
export function listEntryName(entry: AssetRecord): string {
  for (const key of LIST_NAME_KEYS) {
    const name = trimName(entry[key]);
    if (name) return name;
  }
  return '';
}

export const MANUAL_UPLOAD = 'manual_upload';

/** Whether an entry waits for a reference picture uploaded by hand. */
export const isManualUploadEntry = (entry: AssetRecord) =>
  entry.manual_reference_upload_required === true ||
  trimName(entry.reference_input_mode) === MANUAL_UPLOAD ||
  trimName(entry.reference_image_source) === MANUAL_UPLOAD;

export function kindList(lists: AssetLists, kind: AssetKind): AssetRecord[] {
  if (kind === 'character') return lists.characters;
  return kind === 'scene' ? lists.scenes : lists.props;
}

const sameLower = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const entryOf = (list: readonly AssetRecord[], name: string) => list.find((entry) => sameLower(listEntryName(entry), name));

/** The exact trimmed name is a name of the kind's list. */
export const isAddedName = (lists: AssetLists, kind: AssetKind, name: string) =>
  kindList(lists, kind).some((entry) => listEntryName(entry) === trimName(name));

/** The kind's list has an entry of the name (any case) that is not waiting for a manual upload. */
export function hasDesignedEntry(lists: AssetLists, kind: AssetKind, name: string): boolean {
  const entry = entryOf(kindList(lists, kind), trimName(name));
  return entry !== undefined && !isManualUploadEntry(entry);
}

// ---- candidates -----------------------------------------------------------------------------

/** What decides whether a name already has its picture. */
export interface PictureFacts {
  pictures: readonly AssetFile[];
  videos?: readonly AssetFile[];
  /** Main-picture-only project: a character counts as drawn by its main picture. */
  mainOnly?: boolean;
}

interface Facts extends PictureFacts {
  lists: AssetLists;
  ignores: IgnoreSets;
}

function candidateOf(kind: AssetKind, name: string, shots: readonly ShotRecord[], facts: Facts, ignored: boolean): NewAssetCandidate {
  const counts = new Map<number, number>();
  const ids: string[] = [];
  for (const shot of shots) {
    if (shot.partNum > 0) counts.set(shot.partNum, (counts.get(shot.partNum) ?? 0) + 1);
    if (shot.sceneId && !ids.includes(shot.sceneId)) ids.push(shot.sceneId);
  }
  const partNumbers = [...counts.keys()].sort((a, b) => a - b);
  return {
    kind,
    name,
    key: candidateKey(kind, name),
    kindLabel: CANDIDATE_KIND_LABEL[kind],
    partNumbers,
    partSceneCounts: partNumbers.map((partNum) => ({ partNum, sceneCount: Math.max(1, counts.get(partNum) ?? 0) })),
    sceneNumbers: ids,
    isAdded: isAddedName(facts.lists, kind, name),
    hasDesign: hasDesignedEntry(facts.lists, kind, name),
    hasImage: nameHasPicture(kind, name, facts.pictures, facts.videos ?? [], facts.mainOnly ?? false),
    isIgnored: ignored,
  };
}

/** The candidate of one name of one shot (the shot's reference rows offer its actions). */
export function candidateForShotName(
  shot: ShotRecord,
  kind: AssetKind,
  name: string,
  lists: AssetLists,
  pictures: AssetFile[],
  ignores: IgnoreSets,
  videos: AssetFile[] = [],
  mainOnly = false,
): NewAssetCandidate {
  const text = trimName(name);
  return candidateOf(kind, text, [shot], { lists, ignores, pictures, videos, mainOnly }, isIgnored(ignores, kind, text));
}

const CANDIDATE_KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

/** The names a shot uses of a kind, unique by lower-cased name; characters include the speakers of its narration. */
export function shotNamesOfKind(shot: ShotRecord, kind: AssetKind): string[] {
  const names = kind === 'character' ? [...shot.characters, ...shotSpeakers(shot)] : kind === 'scene' ? shot.scenes : shot.props;
  return uniqueNames(names.map(trimName));
}

export interface CandidateOptions extends Partial<PictureFacts> {
  /** List ignored names too, after the others. */
  includeIgnored?: boolean;
}

/**
 * The names shots use that still need work: not in their kind's list, or listed without a
 * picture. Wardrobe names are outfits, not new characters; ignored names are left out unless
 * asked for, and then come after the others. Each keeps the order its name was first seen in.
 */
export function newAssetCandidates(
  shots: readonly ShotRecord[],
  lists: AssetLists,
  ignores: IgnoreSets,
  options: CandidateOptions = {},
): NewAssetCandidate[] {
  const facts: Facts = {
    lists,
    ignores,
    pictures: options.pictures ?? [],
    videos: options.videos ?? [],
    mainOnly: options.mainOnly ?? false,
  };
  const gathered = new Map<string, { kind: AssetKind; name: string; shots: ShotRecord[]; ignored: boolean }>();
  for (const shot of shots) {
    for (const kind of CANDIDATE_KINDS) {
      for (const name of shotNamesOfKind(shot, kind)) {
        if (!name || (kind === 'character' && isWardrobeName(name))) continue;
        const ignored = isIgnored(ignores, kind, name);
        if (ignored && !options.includeIgnored) continue;
        const key = candidateKey(kind, name);
        const known = gathered.get(key);
        if (known) {
          known.shots.push(shot);
          known.ignored ||= ignored;
          continue;
        }
        if (
          !ignored &&
          isAddedName(lists, kind, name) &&
          nameHasPicture(kind, name, facts.pictures, facts.videos ?? [], facts.mainOnly ?? false)
        )
          continue;
        gathered.set(key, { kind, name, shots: [shot], ignored });
      }
    }
  }
  const all = [...gathered.values()].map((g) => candidateOf(g.kind, g.name, g.shots, facts, g.ignored));
  return [...all.filter((c) => !c.isIgnored), ...all.filter((c) => c.isIgnored)];
}

// ---- entries --------------------------------------------------------------------------------

/** The entry a name gets when it is added without a design. */
export function bareEntry(kind: AssetKind, name: string): AssetRecord {
  if (kind === 'character') {
    return { name, description: `${name}，待根据分镜补充外貌细节。`, background: '来自分镜脚本的新角色，请按需继续完善。' };
  }
  if (kind === 'scene') {
    return { group: name, name, type: '场景', status: '', anchor: '', description: `${name}，待根据分镜补充场景细节。` };
  }
  return { name, background: '来自分镜脚本的新道具，请按需继续完善。', description: `${name}，待根据分镜补充道具细节。` };
}

/** The entry of "add only": bare, marked for a reference picture uploaded by hand; scenes and props carry their shots. */
export function manualUploadEntry(candidate: Pick<NewAssetCandidate, 'kind' | 'name' | 'sceneNumbers'>): AssetRecord {
  const entry: AssetRecord = {
    ...bareEntry(candidate.kind, candidate.name),
    reference_input_mode: MANUAL_UPLOAD,
    reference_image_source: MANUAL_UPLOAD,
    manual_reference_upload_required: true,
  };
  if (candidate.kind !== 'character') entry.scene_number = [...candidate.sceneNumbers];
  return entry;
}

/**
 * The entry a design reply gives a name: the reply's entry of that name (any case), else its
 * first of the kind, laid over the bare entry; the name stays the one asked for, and a scene's
 * group is the reply's group, else its name, else the asked name. A text reply that holds no
 * JSON throws with the reply parser's texts.
 */
export function designedEntry(reply: unknown, kind: AssetKind, name: string): AssetRecord {
  const entries = extractAssets(kind, reply);
  const chosen = entries.find((entry) => sameLower(listEntryName(entry), name)) ?? entries[0] ?? {};
  const entry: AssetRecord = { ...bareEntry(kind, name), ...chosen, name };
  if (kind === 'scene') entry.group = trimName(chosen.group) || listEntryName(chosen) || name;
  return entry;
}

/** Appends the entry unless the list has one of its exact name; true when appended. */
export function addEntryIfAbsent(list: AssetRecord[], entry: AssetRecord): boolean {
  const name = listEntryName(entry);
  if (list.some((existing) => listEntryName(existing) === name)) return false;
  list.push(entry);
  return true;
}

const hasShotIds = (value: unknown) => (Array.isArray(value) ? value.length > 0 : trimName(value) !== '');

/**
 * Puts the entry in place of the list's entry of its name (any case), else appends it. Scenes
 * and props keep the old entry's shot ids when the new one brings none; an appended one without
 * shot ids takes `newShotIds` when given. True when the list changed.
 */
export function upsertEntry(list: AssetRecord[], kind: AssetKind, entry: AssetRecord, newShotIds?: readonly string[]): boolean {
  const name = listEntryName(entry);
  const index = list.findIndex((existing) => sameLower(listEntryName(existing), name));
  if (index < 0) {
    const added =
      kind !== 'character' && newShotIds && !hasShotIds(entry.scene_number) ? { ...entry, scene_number: [...newShotIds] } : entry;
    list.push(added);
    return true;
  }
  const old = list[index];
  const next: AssetRecord = { ...entry };
  if (kind !== 'character' && !hasShotIds(next.scene_number) && hasShotIds(old.scene_number)) next.scene_number = old.scene_number;
  if (JSON.stringify(old) === JSON.stringify(next)) return false;
  list[index] = next;
  return true;
}

// ---- the design prompt ----------------------------------------------------------------------

export const DESIGN_PROMPT_SHOT_LIMIT = 12;

function outputForm(kind: AssetKind, name: string): string {
  const quoted = JSON.stringify(name);
  if (kind === 'character') {
    return `输出格式：{"characters":[{"name":${quoted},"description":"外貌描述","background":"角色背景","clothing":"服装概述"}]}`;
  }
  if (kind === 'scene') {
    return (
      `输出格式：{"sets":[{"group":"场景组名称","name":${quoted},"type":"场景类型","status":"场景状态","anchor":"空间锚点","description":"场景图片提示词"}]}` +
      `。name 必须与“${name}”完全一致，group 仅表示其所属场景组。`
    );
  }
  return `输出格式：{"props":[{"name":${quoted},"background":"道具背景","description":"道具图片提示词"}]}`;
}

/** The prompt asking the language model to design a new asset from the shots that use its name. */
export function designPrompt(kind: AssetKind, name: string, shots: readonly ShotRecord[]): string {
  const blocks = [`请根据精品流程流水线模式的分镜内容，为新${CANDIDATE_KIND_LABEL[kind]}“${name}”补全资产设计。`];
  const naming = shots.filter((shot) => shotNamesOfKind(shot, kind).some((n) => sameLower(n, name))).slice(0, DESIGN_PROMPT_SHOT_LIMIT);
  if (naming.length > 0) {
    const lines = naming.map(
      (shot) => `${shot.sceneId}｜${shot.title}｜${shot.sceneDescription || shot.videoDescription || shot.voiceContent}`,
    );
    blocks.push(['出现该资产的分镜：', ...lines].join('\n'));
  }
  blocks.push('要求：只返回 JSON，不要输出解释。', outputForm(kind, name));
  return blocks.join('\n\n');
}

// ---- batches --------------------------------------------------------------------------------

/** Consecutive batches of at most `size` items (a size below 1 counts as 1). */
export function chunk<T>(items: readonly T[], size: number): T[][] {
  const step = Number.isFinite(size) ? Math.max(1, Math.floor(size)) : 1;
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += step) out.push(items.slice(i, i + step));
  return out;
}
