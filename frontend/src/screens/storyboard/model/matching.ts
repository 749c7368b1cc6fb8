import { fileSafeName, trimName } from '../../../lib/names';
import { parseShotId } from '../../../lib/shotIds';
import type { AssetKind, AssetRecord } from '../../assets';

// Matching the names shots use to the project's pictures, reference videos and voice files.

/** A picture, reference video or voice file of the project, with the lower-cased names it answers to. */
export interface AssetFile {
  /** The folder's label ("角色三视图", "角色参考视频", a wardrobe label containing "换装"). */
  label: string;
  /** The file stem. */
  name: string;
  relativePath: string;
  previewUrl: string;
  matchKeys: string[];
}

/** The three asset lists of a project. */
export interface AssetLists {
  characters: AssetRecord[];
  scenes: AssetRecord[];
  props: AssetRecord[];
}

/** Ignored names per kind (trimmed texts). */
export type IgnoreSets = Record<AssetKind, ReadonlySet<string>>;

/** One labelled line of an asset's details. */
export interface DetailLine {
  label: string;
  value: string;
}

/** An outfit of a character over a range of shots of one episode. */
export interface WardrobeRange {
  partNum: number;
  name: string;
  fromScene: string;
  toScene: string;
  assetName: string;
  displayName: string;
  details: DetailLine[];
}

// ---- match keys -----------------------------------------------------------------------------

const lower = (value: string) => value.toLowerCase();

/** The names a picture answers to: its stem without the prefixes and suffixes pictures carry. */
export function pictureMatchKeys(stem: string): string[] {
  const forms = [
    stem,
    stem.replace(/^scene_/i, ''),
    stem.replace(/^prop_/i, ''),
    stem.replace(/(_three_views?|_3view)$/i, ''),
    stem.replace(/_三视图$/, ''),
  ];
  return [...new Set(forms.map(lower))];
}

const FROM_REF_VIDEO = '_from_ref_video';

/** The names a reference video answers to: its stem with and without "_from_ref_video", and their safe forms. */
export function referenceVideoMatchKeys(stem: string): string[] {
  const plain = stem.toLowerCase().endsWith(FROM_REF_VIDEO) ? stem.slice(0, -FROM_REF_VIDEO.length) : stem;
  return [...new Set([stem, plain, fileSafeName(stem), fileSafeName(plain)].map(lower))];
}

/** The names a voice file answers to: its stem and the stem's safe form. */
export const voiceMatchKeys = (stem: string) => [...new Set([stem, fileSafeName(stem)].map(lower))];

const stemOf = (relativePath: string) => relativePath.replace(/^.*[\\/]/, '').replace(/\.[^.]*$/, '');

/** A picture of a folder with label `label`. */
export const pictureFile = (label: string, relativePath: string, previewUrl = ''): AssetFile => ({
  label,
  name: stemOf(relativePath),
  relativePath,
  previewUrl,
  matchKeys: pictureMatchKeys(stemOf(relativePath)),
});

/** A reference video ("角色参考视频" unless told). */
export const referenceVideoFile = (relativePath: string, previewUrl = '', label = '角色参考视频'): AssetFile => ({
  label,
  name: stemOf(relativePath),
  relativePath,
  previewUrl,
  matchKeys: referenceVideoMatchKeys(stemOf(relativePath)),
});

/** A voice file of the voices folder. */
export const voiceAssetFile = (relativePath: string, previewUrl = '', label = '音色'): AssetFile => ({
  label,
  name: stemOf(relativePath),
  relativePath,
  previewUrl,
  matchKeys: voiceMatchKeys(stemOf(relativePath)),
});

/** The poster of a reference video: the first picture answering to one of its keys or its safe stem. */
export function videoPoster(video: AssetFile, pictures: readonly AssetFile[]): AssetFile | undefined {
  const keys = new Set([...video.matchKeys, lower(fileSafeName(video.name))]);
  return pictures.find((picture) => picture.matchKeys.some((key) => keys.has(key)));
}

/** Whether a name is one of the file's names: as written (lower-cased) or in its safe form. */
export function matchesName(file: AssetFile, name: unknown): boolean {
  const text = trimName(name);
  if (!text) return false;
  return file.matchKeys.includes(lower(text)) || file.matchKeys.includes(lower(fileSafeName(text)));
}

// ---- pictures by kind -----------------------------------------------------------------------

/** Whether a picture's label fits a kind: 角色 for characters, 场景 or 环境 for scenes, 道具 for props. */
export function labelFitsKind(label: string, kind: AssetKind): boolean {
  if (kind === 'character') return label.includes('角色');
  if (kind === 'scene') return label.includes('场景') || label.includes('环境');
  return label.includes('道具');
}

export const isMainPictureLabel = (label: string) => label === '角色';
export const isTurnaroundLabel = (label: string) => label.includes('角色三视图') || label.includes('角色手绘图');
export const isWardrobeLabel = (label: string) => label.includes('换装');

/** The first picture of a kind that answers to the name. */
export const fittingPicture = (pictures: readonly AssetFile[], kind: AssetKind, name: unknown) =>
  pictures.find((p) => labelFitsKind(p.label, kind) && matchesName(p, name));

/** A character's main picture (label exactly 角色). */
export const mainPicture = (pictures: readonly AssetFile[], name: unknown) =>
  pictures.find((p) => isMainPictureLabel(p.label) && matchesName(p, name));

/** A character's turnaround or hand drawing. */
export const turnaroundPicture = (pictures: readonly AssetFile[], name: unknown) =>
  pictures.find((p) => isTurnaroundLabel(p.label) && matchesName(p, name));

/** The picture of an outfit, by the wardrobe's asset name. */
export const wardrobePicture = (pictures: readonly AssetFile[], assetName: unknown) =>
  pictures.find((p) => isWardrobeLabel(p.label) && matchesName(p, assetName));

/** The first reference video that answers to the name. */
export const matchingVideo = (videos: readonly AssetFile[], name: unknown) => videos.find((v) => matchesName(v, name));

/**
 * Whether a character counts as drawn: in main-picture-only projects by its main picture or a
 * reference video, otherwise by a turnaround, a hand drawing or a reference video.
 */
export function characterHasPicture(
  name: unknown,
  pictures: readonly AssetFile[],
  videos: readonly AssetFile[],
  mainOnly: boolean,
): boolean {
  if (matchingVideo(videos, name)) return true;
  return mainOnly ? mainPicture(pictures, name) !== undefined : turnaroundPicture(pictures, name) !== undefined;
}

/** Whether a name of a kind has its picture: characters by the rule above, scenes and props by a fitting picture. */
export function nameHasPicture(
  kind: AssetKind,
  name: unknown,
  pictures: readonly AssetFile[],
  videos: readonly AssetFile[],
  mainOnly: boolean,
): boolean {
  return kind === 'character' ? characterHasPicture(name, pictures, videos, mainOnly) : fittingPicture(pictures, kind, name) !== undefined;
}

// ---- wardrobes ------------------------------------------------------------------------------

const WARDROBE_ENDING = /_EP\d+_SC\d+_EP\d+_SC\d+$/i;

/** Whether a name is an outfit's name: a role followed by "_EPa_SCb_EPc_SCd". */
export const isWardrobeName = (name: unknown) => WARDROBE_ENDING.test(trimName(name));

/** The role of a wardrobe name (the name itself when it is none). */
export const wardrobeBaseRole = (name: unknown) => trimName(name).replace(WARDROBE_ENDING, '');

/** Whether shot `id` lies between two ends (either order), comparing by episode then shot. */
export function shotInWardrobeRange(id: unknown, from: unknown, to: unknown): boolean {
  const shot = parseShotId(id);
  const a = parseShotId(from);
  const b = parseShotId(to);
  if (!shot || !a || !b) return false;
  const value = (p: { episode: number; shot: number }) => p.episode * 1_000_000 + p.shot;
  const [lo, hi] = [value(a), value(b)].sort((x, y) => x - y);
  return value(shot) >= lo && value(shot) <= hi;
}

/** The asset name of an outfit: "{safe role}_{safe from}_{safe to}"; missing ends read as "SC". */
export const wardrobeAssetName = (role: string, from: string, to: string) =>
  `${fileSafeName(role)}_${fileSafeName(from || 'SC')}_${fileSafeName(to || 'SC')}`;

// ---- ignore list ----------------------------------------------------------------------------

/** Whether a name is ignored for its kind; an outfit also when its role is. */
export function isIgnored(ignores: IgnoreSets, kind: AssetKind, name: unknown): boolean {
  const text = trimName(name);
  if (!text) return false;
  if (ignores[kind].has(text)) return true;
  return isWardrobeName(text) && ignores[kind].has(wardrobeBaseRole(text));
}
