// The script part files of reference-image and text-image projects, shared by every section of those
// projects: where the files and pictures live, how a part file is named and ordered, which objects of
// a file are its shots, and the id each shot goes by. The files come in several shapes (a bare list,
// `items`, `scenes`, chapters of scenes) because different tasks and older versions wrote them.

import { makeShotId, parseShotId } from '../../../lib/shotIds';
import { asRecord, readText, recordsOf, sanitiseAssetName } from './values';

/** Project folders of the reference-image sections, relative to the project folder. */
export const REFERENCE_FOLDERS = {
  script: 'assets/script',
  env: 'assets/env',
  characters: 'assets/characters',
  audios: 'assets/audios',
  sceneAndProps: 'assets/sceneandprops',
  scene: 'assets/scene',
  props: 'assets/props',
  wardrobe: 'assets/wardrobe',
  videos: 'output/videos',
  faces: 'assets/s2v_faces',
} as const;

/** The prefixes of the part files in the script folder. */
export const PART_FILE_PREFIXES = {
  voiceScenes: 'voice_scenes_out_part',
  sceneProps: 'scene_props_step1_part',
  wardrobe: 'wardrobe_part',
} as const;

export type PartFilePrefix = (typeof PART_FILE_PREFIXES)[keyof typeof PART_FILE_PREFIXES];

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The picture of an environment. */
export const envImagePath = (name: unknown) => `${REFERENCE_FOLDERS.env}/${sanitiseAssetName(name)}.png`;

/** The picture of a character. */
export const characterImagePath = (name: unknown) => `${REFERENCE_FOLDERS.characters}/${sanitiseAssetName(name)}.png`;

/** The picture of a scene or a prop: its type, "_" and its name. */
export const scenePropImagePath = (assetType: string, name: unknown) =>
  `${REFERENCE_FOLDERS.sceneAndProps}/${assetType}_${sanitiseAssetName(name)}.png`;

/** The part file of `part` with `prefix` in the script folder ("voice_scenes_out_part03.json"). */
export const partFilePath = (prefix: PartFilePrefix, part: number) => `${REFERENCE_FOLDERS.script}/${prefix}${pad2(part)}.json`;

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * The part number of a file named `prefix` + digits + ".json" (the name at the start of the path or
 * after a folder, any case), else null.
 */
export function partNumberOf(path: string, prefix: PartFilePrefix): number | null {
  const match = new RegExp(`(?:^|/)${escapeRegExp(prefix)}(\\d+)\\.json$`, 'i').exec(path.replace(/\\/g, '/'));
  return match ? Number(match[1]) : null;
}

/** Part files in order: numbered ones by number and before the others, the rest by name. */
export function comparePartFiles(prefix: PartFilePrefix) {
  return (a: string, b: string): number => {
    const na = partNumberOf(a, prefix);
    const nb = partNumberOf(b, prefix);
    if (na !== null && nb !== null && na !== nb) return na - nb;
    if (na !== null && nb === null) return -1;
    if (na === null && nb !== null) return 1;
    return a < b ? -1 : a > b ? 1 : 0;
  };
}

/**
 * The shots of a part file: a top-level list gives its objects; an object gives those of its `items`,
 * else of its `scenes`, else the `scenes` of each of its `chapters` in turn.
 */
export function shotListOf(json: unknown): Record<string, unknown>[] {
  if (Array.isArray(json)) return recordsOf(json);
  const record = asRecord(json);
  if (!record) return [];
  if (Array.isArray(record.items)) return recordsOf(record.items);
  if (Array.isArray(record.scenes)) return recordsOf(record.scenes);
  if (Array.isArray(record.chapters)) return recordsOf(record.chapters).flatMap((chapter) => recordsOf(chapter.scenes));
  return [];
}

/** The first of `keys` that holds a non-blank value, as trimmed text; "" when none does. */
const storedId = (shot: Record<string, unknown>, keys: readonly string[]) => {
  for (const key of keys) {
    const text = readText(shot[key]).trim();
    if (text) return text;
  }
  return '';
};

/**
 * A shot id from a stored value: the value itself (upper-cased) when it is wholly an id, else the
 * shot of `part` numbered by all the value's digits taken together, `fallbackNumber` when it has none.
 * Only a whole id is kept: ids become file names, so "EP01_SC01/../x" must not pass as one.
 */
export function shotIdFrom(stored: string, part: number | null, fallbackNumber: number): string {
  const raw = stored.trim();
  if (parseShotId(raw)) return raw.toUpperCase();
  const episode = part ?? 1;
  const digits = raw.replace(/\D/g, '').replace(/^0+(?=\d)/, '');
  if (!digits) return makeShotId(episode, fallbackNumber);
  // Digits are kept as text so a long run never turns into an exponent.
  return `EP${pad2(episode)}_SC${digits.padStart(2, '0')}`;
}

/** The id of a storyboard shot in the file of `part` (1 when unknown). */
export const storyboardShotId = (shot: Record<string, unknown>, part: number | null) =>
  shotIdFrom(storedId(shot, ['scene_number', 'scene_id', 'sceneId']), part, 1);
