// The script part files of reference-image and text-image projects, shared by every section of those
// projects: where the files and pictures live, how a part file is named and ordered, which objects of
// a file are its shots, and the id each shot goes by. The files come in several shapes (a bare list,
// `items`, `scenes`, chapters of scenes) because different tasks and older versions wrote them.

import { makeShotId, parseShotId } from '../../../lib/shotIds';
import { partFilesOfListing, type ListedPartFile } from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import { referenceFlowText } from './language';
import { asRecord, firstText, readNameList, readNumber, readText, recordsOf, sanitiseAssetName, wholeSeconds } from './values';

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

const baseName = (name: string) => name.replace(/\\/g, '/').split('/').pop() ?? name;

/**
 * The part files of `prefix` in a listing of the script folder, one per part, in part order, as
 * project paths: a part listed under two names ("…_part2.json" and "…_part02.json") takes the
 * two-digit one, and the other is kept in `passedOver` for the run to name.
 */
export const listedPartFiles = (listing: readonly string[], prefix: PartFilePrefix): ListedPartFile[] =>
  partFilesOfListing(
    listing.map((name) => `${REFERENCE_FOLDERS.script}/${baseName(name)}`),
    (path) => partNumberOf(path, prefix),
    (part) => partFilePath(prefix, part),
  );

/** Part `part`'s file among the listed ones, else the two-digit name a new file gets. */
export const listedPartPath = (files: readonly ListedPartFile[], prefix: PartFilePrefix, part: number): string =>
  files.find((file) => file.part === part)?.name ?? partFilePath(prefix, part);

/** For each part of `parts` (every part when not given) listed under several names: a warning naming them and the one used. */
export function partFileWarnings(files: readonly ListedPartFile[], language: TextLanguage, parts?: ReadonlySet<number>): string[] {
  return files
    .filter((file) => file.passedOver.length > 0 && (!parts || parts.has(file.part)))
    .map((file) =>
      referenceFlowText(language, 'records.partFileTwice', {
        part: file.part,
        used: file.name,
        files: [file.name, ...file.passedOver].join(language === 'en' ? ', ' : '、'), // zh-only: the Chinese list joiner
      }),
    );
}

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
  shotIdFrom(firstText(shot, ['scene_number', 'scene_id', 'sceneId']), part, 1);

// ---------------------------------------------------------------------------------------------
// Voice scene items and storyboards of the voice_scenes_out_part files

/** A shot of a voice file as the voice and speech sections read it. */
export interface VoiceSceneItem {
  sceneId: string;
  part: number | null;
  sourceFile: string;
  sceneText: string;
  narratorText: string;
  voiceRole: string;
  voiceContent: string;
  characters: string[];
  raw: Record<string, unknown>;
}

/** The spoken shots of a voice file, with ids by the storyboard rule so every section finds the same files. */
export function readVoiceSceneItems(json: unknown, path: string): VoiceSceneItem[] {
  const part = partNumberOf(path, PART_FILE_PREFIXES.voiceScenes);
  return shotListOf(json).map((shot) => {
    const narratorText = firstText(shot, ['narrator_instructions', 'narrator_instruction', 'character', 'narratorText', 'narrator']);
    return {
      sceneId: shotIdFrom(firstText(shot, ['scene_id', 'sceneId', 'scene_number']), part, 1),
      part,
      sourceFile: path,
      sceneText: firstText(shot, ['scene_content', 'sceneText', 'content']),
      narratorText,
      voiceRole: firstText(shot, ['voice_role', 'voiceRole']) || narratorText,
      voiceContent: firstText(shot, ['voice_content', 'voiceContent']),
      characters: readNameList(shot.characters),
      raw: shot,
    };
  });
}

/** A shot of a storyboard as the storyboard-script section shows and edits it. */
export interface StoryboardShot {
  sceneId: string;
  title: string;
  duration: number;
  sceneDescription: string;
  videoDescription: string;
  narrator: string;
  voiceContent: string;
  characters: string[];
  scenes: string[];
  props: string[];
  raw: Record<string, unknown>;
}

export interface Storyboard {
  part: number | null;
  sourceFile: string;
  raw: unknown;
  scenes: StoryboardShot[];
}

/** The shot objects of a storyboard: its `scenes`, else the `scenes` of its chapters in turn. */
function storyboardShotObjects(json: unknown): Record<string, unknown>[] {
  const record = asRecord(json);
  if (!record) return [];
  if (Array.isArray(record.scenes)) return recordsOf(record.scenes);
  return recordsOf(record.chapters).flatMap((chapter) => recordsOf(chapter.scenes));
}

const storyboardShotOf = (shot: Record<string, unknown>, part: number | null): StoryboardShot => ({
  sceneId: storyboardShotId(shot, part),
  title: firstText(shot, ['scene_title', 'title']),
  duration: wholeSeconds(shot.duration),
  sceneDescription: firstText(shot, ['scene_description', 'scene_content', 'description']),
  videoDescription: firstText(shot, ['video_description', 'camera_language', 'shot']),
  narrator: firstText(shot, ['narrator_instructions', 'narrator_instruction']),
  voiceContent: firstText(shot, ['voice_content', 'dialogue']),
  characters: readNameList(shot.characters),
  scenes: readNameList(Array.isArray(shot.sets) ? shot.sets : shot.scenes),
  props: readNameList(shot.props),
  raw: shot,
});

/** The storyboard of a voice file. */
export function readStoryboard(json: unknown, path: string): Storyboard {
  const part = partNumberOf(path, PART_FILE_PREFIXES.voiceScenes);
  return { part, sourceFile: path, raw: json, scenes: storyboardShotObjects(json).map((shot) => storyboardShotOf(shot, part)) };
}

/** A storyboard file's text: two-space JSON and a closing line break. */
export const storyboardFileText = (json: unknown) => `${JSON.stringify(json, null, 2)}\n`;

const copyJson = <T>(json: T): T => JSON.parse(JSON.stringify(json)) as T;

/**
 * A storyboard numbered for episode `episode`: chapter i (from 0) becomes episode `episode` + i, its
 * title's "第<n>集" and its shots' ids follow; a storyboard without chapters numbers its `scenes` as
 * that one episode. The given value is left as it was.
 */
export function renumberStoryboard(json: unknown, episode: number): unknown {
  const copy = copyJson(json);
  const record = asRecord(copy);
  if (!record) return copy;
  const numberShots = (shots: unknown, chapterEpisode: number) => {
    recordsOf(shots).forEach((shot, index) => {
      const id = makeShotId(chapterEpisode, index + 1);
      shot.scene_number = id;
      shot.scene_id = id;
    });
  };
  const chapters = recordsOf(record.chapters);
  if (chapters.length > 0) {
    chapters.forEach((chapter, index) => {
      const chapterEpisode = episode + index;
      chapter.chapter_number = chapterEpisode;
      if (typeof chapter.chapter_title === 'string') {
        chapter.chapter_title = chapter.chapter_title.replace(/第\d+集/g, `第${chapterEpisode}集`);
      }
      numberShots(chapter.scenes, chapterEpisode);
    });
  } else {
    numberShots(record.scenes, episode);
  }
  return copy;
}

/** The fields of a shot's edit form, as the user types them. */
export interface StoryboardEditForm {
  title: string;
  duration: string;
  sceneDescription: string;
  videoDescription: string;
  narrator: string;
  voiceContent: string;
  characters: string;
  scenes: string;
  props: string;
}

const LIST_JOINER = '、';

/** The edit form of a shot: its fields as texts, lists joined by "、", no duration as "". */
export const storyboardEditForm = (shot: StoryboardShot): StoryboardEditForm => ({
  title: shot.title,
  duration: shot.duration > 0 ? String(shot.duration) : '',
  sceneDescription: shot.sceneDescription,
  videoDescription: shot.videoDescription,
  narrator: shot.narrator,
  voiceContent: shot.voiceContent,
  characters: shot.characters.join(LIST_JOINER),
  scenes: shot.scenes.join(LIST_JOINER),
  props: shot.props.join(LIST_JOINER),
});

/** A typed list: split at "、", commas and line breaks, trimmed, blanks dropped. */
export const splitNameText = (text: string) =>
  text
    .split(/[、,，\r\n]+/)
    .map((name) => name.trim())
    .filter((name) => name !== '');

/**
 * The storyboard with the form applied to the shot `sceneId` (found by the shot id rule), and the
 * file's new text. Throws the "shot not found" message when the file has no such shot.
 */
export function applyStoryboardEdit(
  json: unknown,
  path: string,
  sceneId: string,
  form: StoryboardEditForm,
  language: TextLanguage,
): { json: unknown; text: string } {
  const copy = copyJson(json);
  const part = partNumberOf(path, PART_FILE_PREFIXES.voiceScenes);
  const shot = storyboardShotObjects(copy).find((candidate) => storyboardShotId(candidate, part) === sceneId);
  if (!shot) throw new Error(referenceFlowText(language, 'records.shotNotFound', { id: sceneId }));
  const duration = readNumber(form.duration);
  shot.scene_title = form.title.trim() || sceneId;
  shot.duration = duration !== undefined && duration >= 1 ? Math.floor(duration) : 0;
  shot.scene_description = form.sceneDescription.trim();
  shot.video_description = form.videoDescription.trim();
  shot.narrator_instructions = form.narrator.trim();
  shot.voice_content = form.voiceContent.trim();
  shot.characters = splitNameText(form.characters);
  const sceneKey = Object.hasOwn(shot, 'scenes') && !Object.hasOwn(shot, 'sets') ? 'scenes' : 'sets';
  shot[sceneKey] = splitNameText(form.scenes);
  shot.props = splitNameText(form.props);
  return { json: copy, text: storyboardFileText(copy) };
}

// ---------------------------------------------------------------------------------------------
// Scene-props files (scene_props_step1_part): the scenes, props and roles of each shot

/** A scene or a prop of a shot, with the object it was read from. */
export interface SceneAsset {
  name: string;
  imageName: string;
  imagePath: string;
  raw: Record<string, unknown>;
}

export interface ScenePropsItem {
  sceneId: string;
  part: number | null;
  sourceFile: string;
  roles: string[];
  scenes: SceneAsset[];
  props: SceneAsset[];
  raw: Record<string, unknown>;
}

/**
 * The shape a scene-props file was found in, kept so it is written back the same way: a bare list,
 * an object with `scenes`, a map from shot ids to shots, or anything else read as a shot list and
 * written back as `items`.
 */
export type ScenePropsFormat = 'array' | 'scenes' | 'scene-map' | 'items';

export interface ScenePropsFile {
  part: number | null;
  sourceFile: string;
  raw: unknown;
  format: ScenePropsFormat;
  items: ScenePropsItem[];
}

const hasArray = (record: Record<string, unknown>, keys: readonly string[]) => keys.some((key) => Array.isArray(record[key]));

const looksLikeMappedShot = (value: unknown) => {
  const record = asRecord(value);
  return !!record && (!!asRecord(record.scene) || !!asRecord(record.场景) || hasArray(record, ['props', '道具', 'characters', '角色']));
};

function scenePropsFormat(json: unknown): ScenePropsFormat {
  if (Array.isArray(json)) return 'array';
  const record = asRecord(json);
  if (!record) return 'items';
  if (Array.isArray(record.scenes) && !Array.isArray(record.items)) return 'scenes';
  if (!Array.isArray(record.scenes) && !Array.isArray(record.items) && Object.values(record).some(looksLikeMappedShot)) {
    return 'scene-map';
  }
  return 'items';
}

const assetOf = (raw: Record<string, unknown>, nameKeys: readonly string[]): SceneAsset => ({
  name: firstText(raw, nameKeys),
  imageName: firstText(raw, ['image_name', 'imageName']),
  imagePath: firstText(raw, ['image_path', 'imagePath']),
  raw,
});

/** The first of `keys` that gives a non-empty list. */
const firstList = <T>(record: Record<string, unknown>, keys: readonly string[], read: (value: unknown) => T[]): T[] => {
  for (const key of keys) {
    const list = read(record[key]);
    if (list.length > 0) return list;
  }
  return [];
};

function scenesOf(shot: Record<string, unknown>): SceneAsset[] {
  const listed = recordsOf(shot.scenes).map((raw) => assetOf(raw, ['name']));
  if (listed.length > 0) return listed;
  const single = asRecord(shot.scene) ?? asRecord(shot.场景);
  if (!single) return [];
  const asset = assetOf(single, ['name', '名称', '名字']);
  return asset.name ? [asset] : [];
}

const scenePropsItemOf = (shot: Record<string, unknown>, sceneId: string, part: number | null, path: string): ScenePropsItem => ({
  sceneId,
  part,
  sourceFile: path,
  roles: firstList(shot, ['roles', 'characters', '角色'], readNameList),
  scenes: scenesOf(shot),
  props: firstList(shot, ['props', '道具'], (value) => recordsOf(value).map((raw) => assetOf(raw, ['name']))),
  raw: shot,
});

/** A scene-props file: its shots with their roles, scenes and props, and the shape to write it back in. */
export function readScenePropsFile(json: unknown, path: string): ScenePropsFile {
  const part = partNumberOf(path, PART_FILE_PREFIXES.sceneProps);
  const format = scenePropsFormat(json);
  const items =
    format === 'scene-map'
      ? Object.entries(asRecord(json) ?? {}).flatMap(([key, value]) => {
          const shot = asRecord(value);
          return shot ? [scenePropsItemOf(shot, key.trim(), part, path)] : [];
        })
      : shotListOf(json).map((shot) => scenePropsItemOf(shot, firstText(shot, ['scene_id', 'sceneId', 'scene_number']), part, path));
  return { part, sourceFile: path, raw: json, format, items };
}

const assetJson = (asset: SceneAsset) => ({ ...asset.raw, name: asset.name, image_name: asset.imageName, image_path: asset.imagePath });

const itemJson = (item: ScenePropsItem) => ({
  ...item.raw,
  scene_id: item.sceneId,
  roles: item.roles,
  scenes: item.scenes.map(assetJson),
  props: item.props.map(assetJson),
});

/** The JSON of a scene-props file in the shape it was read in. */
export function scenePropsFileJson(file: ScenePropsFile): unknown {
  const raw = asRecord(file.raw) ?? {};
  switch (file.format) {
    case 'array':
      return file.items.map(itemJson);
    case 'scenes':
      return { ...raw, scenes: file.items.map(itemJson) };
    case 'scene-map':
      return Object.fromEntries(
        file.items.map((item) => {
          const entry: Record<string, unknown> = { ...item.raw, characters: item.roles, props: item.props.map(assetJson) };
          const [scene] = item.scenes;
          if (scene) entry.scene = assetJson(scene);
          else delete entry.scene;
          return [item.sceneId, entry];
        }),
      );
    case 'items':
      return { ...raw, items: file.items.map(itemJson) };
  }
}

/** A scene-props file's text: two-space JSON without a closing line break. */
export const scenePropsFileText = (file: ScenePropsFile) => JSON.stringify(scenePropsFileJson(file), null, 2);

// ---------------------------------------------------------------------------------------------
// Lip-sync candidates: the spoken shots that have a clip, with their audio and detected faces

/** The detection session of a face, which lets the lip-sync task reuse the detection. */
export interface FaceSession {
  sessionId: string;
  faceId: string;
}

/** The session of a detected face record (`sessionId`/`session_id`, `faceId`/`face_id`), when it has one. */
export function faceSessionOf(record: unknown): FaceSession | null {
  const face = asRecord(record);
  if (!face) return null;
  const sessionId = firstText(face, ['sessionId', 'session_id']);
  const faceId = firstText(face, ['faceId', 'face_id']);
  return sessionId || faceId ? { sessionId, faceId } : null;
}

export interface LipSyncCandidate {
  sceneId: string;
  part: number | null;
  title: string;
  voiceRole: string;
  voiceContent: string;
  sourceVideoPath: string;
  /** "" when the shot has no audio. */
  audioPath: string;
  outputVideoPath: string;
  /** "" when no face was detected. */
  selectedFacePath: string;
  facePaths: string[];
  /** The detection session of the selected face, when the detection gave one. */
  faceSession: FaceSession | null;
  durationSeconds: number | null;
  hasAudio: boolean;
  hasFaces: boolean;
  hasOutput: boolean;
  missingReasons: string[];
}

export interface LipSyncInput {
  /** File names in `output/videos`. */
  clipNames: readonly string[];
  /** The parsed voice files with their project-relative paths, in reading order. */
  voiceFiles: readonly { path: string; json: unknown }[];
  /** File names in `assets/audios`, in listing order. */
  audioNames: readonly string[];
  /** File names of each shot's face folder, by shot id. */
  faceImages: Readonly<Record<string, readonly string[]>>;
  /** The chosen face index of each shot, by shot id. */
  faceSelection: Readonly<Record<string, number>>;
  /** The detected face records of each shot, by shot id, in the order of the face images. */
  faceRecords?: Readonly<Record<string, readonly unknown[]>>;
  /** Known audio lengths in seconds, by audio file name. */
  audioDurations?: Readonly<Record<string, number>>;
  /** Shot ids the user removed from lip sync. */
  removedIds: Iterable<string>;
}

// Narration, silence and the system voice have no mouth to move; nor has an inner voice.
const UNSPOKEN_ROLES = new Set(['旁白', '空', '无', '系统', '系统音']);
const UNSPOKEN_VOICE_TYPES = new Set(['无', '内心os']);
const FACE_IMAGE = /\.(png|jpe?g|webp)$/i;

const naturalCollator = new Intl.Collator('en', { numeric: true });
/** Texts in order with digit runs compared by value; ties by code units. */
export const naturalCompare = (a: string, b: string) => naturalCollator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);

/** A map with upper-cased keys, so ids are found whatever case they were stored in. */
const byUpperId = <T>(record: Readonly<Record<string, T>> | undefined) =>
  new Map(Object.entries(record ?? {}).map(([key, value]) => [key.trim().toUpperCase(), value]));

const lower = (name: string) => name.toLowerCase();

function audioFileOf(id: string, audioNames: readonly string[]): string {
  const key = lower(id);
  return (
    audioNames.find((name) => lower(name) === `${key}.wav`) ??
    audioNames.find((name) => lower(name) === `${key}.mp3`) ??
    audioNames.find((name) => lower(name).startsWith(`${key}_`)) ??
    ''
  );
}

/** Whether a shot is spoken by a character on screen. */
function isLipSyncShot(shot: Record<string, unknown>): boolean {
  const role = firstText(shot, ['narrator_instructions', 'narrator_instruction']);
  if (!role || UNSPOKEN_ROLES.has(role)) return false;
  return !UNSPOKEN_VOICE_TYPES.has(readText(shot.voice_type).trim().toLowerCase());
}

/**
 * The shots that can be lip-synced: spoken by a character, with a source clip and not removed by the
 * user, with their audio, faces and result; a later shot with an id replaces an earlier one; ordered
 * by id with numbers compared by value.
 */
export function lipSyncCandidates(input: LipSyncInput, language: TextLanguage): LipSyncCandidate[] {
  const clipStems = (suffix: string) =>
    input.clipNames.flatMap((name) => (lower(name).endsWith(suffix) ? [name.slice(0, -suffix.length).toUpperCase()] : []));
  const finished = new Set(clipStems('_s2v.mp4'));
  const sources = new Set(
    input.clipNames.flatMap((name) =>
      lower(name).endsWith('.mp4') && !lower(name).endsWith('_s2v.mp4') ? [name.slice(0, -4).toUpperCase()] : [],
    ),
  );
  const removed = new Set([...input.removedIds].map((id) => id.trim().toUpperCase()));
  const faceImages = byUpperId(input.faceImages);
  const faceSelection = byUpperId(input.faceSelection);
  const faceRecords = byUpperId(input.faceRecords);
  const durations = input.audioDurations ?? {};
  const candidates = new Map<string, LipSyncCandidate>();

  for (const file of input.voiceFiles) {
    const part = partNumberOf(file.path, PART_FILE_PREFIXES.voiceScenes);
    shotListOf(file.json).forEach((shot, index) => {
      if (!isLipSyncShot(shot)) return;
      const sceneId = shotIdFrom(firstText(shot, ['scene_id', 'scene_number', 'id']), part, index + 1);
      if (!sources.has(sceneId) || removed.has(sceneId)) return;
      const audioName = audioFileOf(sceneId, input.audioNames);
      const facePaths = (faceImages.get(sceneId) ?? [])
        .filter((name) => FACE_IMAGE.test(name))
        .sort(naturalCompare)
        .map((name) => `${REFERENCE_FOLDERS.faces}/${sceneId}/${name}`);
      const chosen = faceSelection.get(sceneId);
      const faceIndex = chosen !== undefined && Number.isInteger(chosen) && chosen >= 0 && chosen < facePaths.length ? chosen : 0;
      const duration = audioName ? durations[audioName] : undefined;
      const missingReasons = [
        ...(audioName ? [] : [referenceFlowText(language, 'records.missingAudio')]),
        ...(facePaths.length > 0 ? [] : [referenceFlowText(language, 'records.noFace')]),
      ];
      candidates.set(sceneId, {
        sceneId,
        part,
        title: firstText(shot, ['scene_title', 'title']),
        voiceRole: firstText(shot, ['narrator_instructions', 'narrator_instruction']),
        voiceContent: firstText(shot, ['voice_content', 'voiceContent']),
        sourceVideoPath: `${REFERENCE_FOLDERS.videos}/${sceneId}.mp4`,
        audioPath: audioName ? `${REFERENCE_FOLDERS.audios}/${audioName}` : '',
        outputVideoPath: `${REFERENCE_FOLDERS.videos}/${sceneId}_s2v.mp4`,
        selectedFacePath: facePaths[faceIndex] ?? '',
        facePaths,
        faceSession: facePaths.length > 0 ? faceSessionOf(faceRecords.get(sceneId)?.[faceIndex]) : null,
        durationSeconds: duration !== undefined && Number.isFinite(duration) ? duration : null,
        hasAudio: audioName !== '',
        hasFaces: facePaths.length > 0,
        hasOutput: finished.has(sceneId),
        missingReasons,
      });
    });
  }
  return [...candidates.values()].sort((a, b) => naturalCompare(a.sceneId, b.sceneId));
}

export type LipSyncMode = 'kling' | 'standard';

/** The session variant of the lip-sync task needs both ids of the selected face's detection. */
export const lipSyncMode = (candidate: Pick<LipSyncCandidate, 'faceSession'>): LipSyncMode =>
  candidate.faceSession?.sessionId && candidate.faceSession.faceId ? 'kling' : 'standard';

// ---------------------------------------------------------------------------------------------
// Speech-generation plan: which spoken shots still need audio and which roles lack a voice

export interface SpeechPlanInput {
  items: readonly VoiceSceneItem[];
  /** Ids of the shots whose audio exists. */
  existingAudioIds: Iterable<string>;
  /** The character-voice mapping: role name → voice. */
  voiceMapping: Readonly<Record<string, unknown>>;
  skipExisting: boolean;
}

export interface SpeechPlan {
  totalVoiceScenes: number;
  pendingScenes: VoiceSceneItem[];
  generatedSceneIds: string[];
  missingVoiceRoles: string[];
  voiceMappedCount: number;
}

/** The speaking role of a shot: its voice role, else its narrator. */
export const speakingRole = (item: Pick<VoiceSceneItem, 'voiceRole' | 'narratorText'>) => item.voiceRole.trim() || item.narratorText.trim();

/** The spoken shots, the ones still to voice, and the roles the voice mapping lacks. */
export function speechPlan(input: SpeechPlanInput): SpeechPlan {
  const existing = new Set([...input.existingAudioIds].map((id) => id.trim().toUpperCase()));
  const spoken = input.items.filter((item) => item.voiceContent.trim() !== '');
  const hasAudio = (item: VoiceSceneItem) => existing.has(item.sceneId.toUpperCase());
  const missing = new Set<string>();
  let voiceMappedCount = 0;
  for (const item of spoken) {
    const role = speakingRole(item);
    if (role && Object.hasOwn(input.voiceMapping, role)) voiceMappedCount += 1;
    else if (role) missing.add(role);
  }
  return {
    totalVoiceScenes: spoken.length,
    pendingScenes: input.skipExisting ? spoken.filter((item) => !hasAudio(item)) : spoken,
    generatedSceneIds: [...new Set(spoken.filter(hasAudio).map((item) => item.sceneId))].sort(),
    missingVoiceRoles: [...missing].sort(),
    voiceMappedCount,
  };
}
