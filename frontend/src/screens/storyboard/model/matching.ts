import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { fileSafeName, nameIdentityKey, trimName } from '../../../lib/names';
import { normaliseWardrobeEnd, parseShotId } from '../../../lib/shotIds';
import { voiceMappingEntry, wardrobeFrom, wardrobeTo, type AssetKind, type AssetRecord, type VoiceMapping } from '../../assets';
import type { OpenVideoPlayerInput } from '../../workspace';
import { LIBRARY_VOICE_SOURCE, VOICE_SOURCES, type VoiceSource } from './shots';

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

// ---- voices ---------------------------------------------------------------------------------

/**
 * The voice mapping of the mapping document, text entries kept: an entry that is a text names a
 * library voice and reads as { voice_name: text }. A document without a mapping object is empty.
 */
export function voiceMappingOf(document: unknown): VoiceMapping {
  const mapping = isJsonObject(document) ? document.character_voice_mapping : undefined;
  if (!isJsonObject(mapping)) return {};
  const out: VoiceMapping = {};
  for (const [name, entry] of Object.entries(mapping)) {
    if (isJsonObject(entry)) out[name] = { ...entry };
    else if (typeof entry === 'string') out[name] = { voice_name: entry };
  }
  return out;
}

/** The mapping entry of a character: the one whose key is the name once normalised. */
export function voiceEntryOf(mapping: VoiceMapping, name: unknown): JsonObject | undefined {
  return nameIdentityKey(name) ? voiceMappingEntry(mapping, name) : undefined;
}

/**
 * Where a character's voice comes from: the entry's `voice_source` when it is a known source,
 * else the library voice when the entry names one, else nowhere (null).
 */
export function voiceSourceOf(mapping: VoiceMapping, name: unknown): VoiceSource | null {
  const entry = voiceEntryOf(mapping, name);
  if (!entry) return null;
  const source = trimName(entry.voice_source);
  const known = VOICE_SOURCES.find((candidate) => candidate === source);
  if (known) return known;
  return trimName(entry.voice_name) ? LIBRARY_VOICE_SOURCE : null;
}

/**
 * The character's voice file: none for a library voice; otherwise the first voice answering to
 * the name, its safe form, or either with "_from_ref_video" (those two first for a voice taken
 * from the reference video).
 */
export function characterVoiceFile(name: unknown, source: VoiceSource | null, voices: readonly AssetFile[]): AssetFile | undefined {
  const text = trimName(name);
  if (!text || source === LIBRARY_VOICE_SOURCE) return undefined;
  const plain = [text, fileSafeName(text)];
  const fromVideo = plain.map((stem) => `${stem}${FROM_REF_VIDEO}`);
  const candidates = (source === '参考视频音色' ? [...fromVideo, ...plain] : [...plain, ...fromVideo]).map(lower);
  for (const candidate of candidates) {
    const voice = voices.find((file) => file.matchKeys.includes(candidate));
    if (voice) return voice;
  }
  return undefined;
}

// ---- reference video player -----------------------------------------------------------------

const isAbsolutePath = (path: string) => /^([\\/]|[A-Za-z]:[\\/])/.test(path);

/** A project file's absolute path: the project folder joined with the relative path, unless that is absolute already. */
export function projectAbsolutePath(projectPath: string, relativePath: string): string {
  const path = relativePath.trim();
  if (isAbsolutePath(path)) return path;
  return `${projectPath.trim().replace(/[\\/]+$/, '')}/${path.replace(/^[\\/]+/, '')}`;
}

/** What the player window gets for a character's reference video: the local file, its title, and the relative path as its key. */
export function referenceVideoPlayerInput(projectPath: string, video: Pick<AssetFile, 'relativePath'>, name: string): OpenVideoPlayerInput {
  const absolute = projectAbsolutePath(projectPath, video.relativePath);
  return {
    source: absolute,
    localPath: absolute,
    title: `角色参考视频 - ${name}`,
    isLocalFile: true,
    resourceUrl: video.relativePath,
  };
}

// ---- wardrobe entries -----------------------------------------------------------------------

/** The outfits of one episode's wardrobe file; entries without a role are left out, as is an episode ≤ 0. */
export function wardrobeRanges(partNum: number, entries: readonly JsonObject[]): WardrobeRange[] {
  if (!(partNum > 0)) return [];
  const out: WardrobeRange[] = [];
  for (const entry of entries) {
    const name = trimName(entry.name);
    if (!name) continue;
    const rawFrom = wardrobeFrom(entry) || wardrobeTo(entry);
    const rawTo = wardrobeTo(entry) || rawFrom;
    // Without either end the range covers nothing; its files keep the "SC" stem.
    const fromScene = rawFrom ? normaliseWardrobeEnd(rawFrom, partNum) : '';
    const toScene = rawTo ? normaliseWardrobeEnd(rawTo, partNum) : '';
    out.push({
      partNum,
      name,
      fromScene,
      toScene,
      assetName: wardrobeAssetName(name, fromScene, toScene),
      displayName: `${name} ${fromScene}-${toScene}`,
      details: assetDetailLines(entry),
    });
  }
  return out;
}

/** The outfits of the character whose ranges cover the shot. */
export const coveringWardrobes = (wardrobes: readonly WardrobeRange[], shotId: string, role: unknown) =>
  wardrobes.filter((w) => nameIdentityKey(w.name) === nameIdentityKey(role) && shotInWardrobeRange(shotId, w.fromScene, w.toScene));

// ---- detail lines ---------------------------------------------------------------------------

const HIDDEN_DETAIL_KEYS = new Set([
  'name',
  '名称',
  '名字',
  'clothing',
  '服装',
  'voice_required',
  '是否需要配音',
  'manual_reference_upload_required',
  'reference_input_mode',
  'reference_image_source',
]);

const DETAIL_LABELS: Readonly<Record<string, string>> = {
  background: '背景',
  description: '描述',
  detail_description: '详细描述',
  detailDescription: '详细描述',
  appearance: '外观',
  clothing: '服装',
  personality: '性格',
  identity: '身份',
  occupation: '职业',
  age: '年龄',
  gender: '性别',
  is_human_shape: '是否人形',
  type: '类型',
  anchor: '空间锚点',
  status: '状态',
  group: '所属场景',
  from_sc: '起始分镜',
  to_sc: '结束分镜',
};

const LEADING_LABELS = ['背景', '描述', '详细描述'];

/** A detail value as shown: texts and numbers trimmed, booleans 是/否, lists by "、", objects as "key：value" by "；". */
export function detailValue(value: unknown): string {
  if (typeof value === 'boolean') return value ? '是' : '否';
  if (Array.isArray(value)) return value.map(detailValue).filter(Boolean).join('、');
  if (isJsonObject(value)) {
    return Object.entries(value)
      .map(([key, inner]) => [key, detailValue(inner)])
      .filter(([, text]) => text)
      .map(([key, text]) => `${key}：${text}`)
      .join('；');
  }
  return trimName(value);
}

/** The detail lines of an asset entry: 背景 first, then 描述 and 详细描述, then the other keys in the entry's order. */
export function assetDetailLines(entry: JsonObject): DetailLine[] {
  const lines: DetailLine[] = [];
  for (const [key, value] of Object.entries(entry)) {
    if (HIDDEN_DETAIL_KEYS.has(key)) continue;
    const text = detailValue(value);
    if (text) lines.push({ label: DETAIL_LABELS[key] ?? key, value: text });
  }
  const rank = (line: DetailLine) => {
    const index = LEADING_LABELS.indexOf(line.label);
    return index < 0 ? LEADING_LABELS.length : index;
  };
  return lines
    .map((line, index) => ({ line, index }))
    .sort((a, b) => rank(a.line) - rank(b.line) || a.index - b.index)
    .map(({ line }) => line);
}
