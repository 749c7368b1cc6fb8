import { trimName } from '../../../lib/names';
import type { AssetKind, AssetRecord } from '../../assets';
import { isIgnored, nameHasPicture, type AssetFile, type AssetLists, type IgnoreSets } from './matching';
import type { ShotRecord } from './shots';

// Names shots use that are not yet assets of the project (or are assets without a picture).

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
