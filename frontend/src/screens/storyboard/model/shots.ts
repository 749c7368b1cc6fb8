import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { nameIdentityKey, trimName } from '../../../lib/names';
import { compareShotIdsByNumber, episodeTag, normaliseShotId } from '../../../lib/shotIds';

// The storyboard of an episode ("assets/script/voice_scenes_out_partNN.json": chapters of shots)
// read into shot records, and the small forms the storyboard section shows and edits: labels,
// the editable draft of a shot, name lists and duration sums.

// ---- where things live ----------------------------------------------------------------------

export const STORYBOARD_DIR = 'assets/script';
export const SCRIPT_PART_DIR = 'assets/pre_clipped';
export const REDRAW_SOURCE_SHOT_DIR = 'redraw/source_shot';
export const WARDROBE_IMAGE_DIR = 'assets/wardrobe';
export const CHARACTER_LIST_PATH = 'assets/script/step1_out.json';
export const SCENE_LIST_PATH = 'assets/script/sets.json';
export const PROP_LIST_PATH = 'assets/script/props.json';
export const REDRAW_SOURCE_LIST_PATHS = {
  character: 'redraw/source_assets/step1_out.json',
  scene: 'redraw/source_assets/sets.json',
  prop: 'redraw/source_assets/props.json',
} as const;
export const REDRAW_NAME_MAP_PATH = 'redraw/source_target_assets_compare.json';
export const IGNORE_LIST_PATH = 'assets/script/storyboard_missing_reference_ignores.json';
export const VOICE_DIR = 'assets/characters/voices';
export const VOICE_MAPPING_PATH = 'assets/characters/voices/character_voice_mapping.json';

/** The picture folders of a project and the label each gives its pictures. */
export const IMAGE_ASSET_FOLDERS: readonly { dir: string; label: string }[] = [
  { dir: 'assets/characters', label: '角色' },
  { dir: 'assets/characters/multi-view', label: '角色三视图' },
  { dir: 'assets/characters/handdraw', label: '角色手绘图' },
  { dir: 'assets/scene', label: '场景' },
  { dir: 'assets/env', label: '环境' },
  { dir: 'assets/prop', label: '道具' },
  { dir: 'assets/props', label: '道具' },
];
export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp'] as const;
export const REFERENCE_VIDEO_EXTENSIONS = ['mp4', 'mov', 'm4v'] as const;
export const VOICE_EXTENSIONS = ['mp3', 'wav', 'mp4', 'm4a', 'aac'] as const;

export const VOICE_SOURCES = ['音色文件', '参考视频音色', 'quorvel音色'] as const;
export type VoiceSource = (typeof VOICE_SOURCES)[number];
export const LIBRARY_VOICE_SOURCE: VoiceSource = 'quorvel音色';
export const DIALOGUE_MODES = ['张嘴说话', '内心os', '画外音', '无'] as const;

/** Episodes worked at once by storyboard generation, redraw targets, imports and wardrobe design. */
export const EPISODE_CONCURRENCY = 50;
/** Asset design tasks, and image tasks of new assets, running at once. */
export const ASSET_TASK_CONCURRENCY = 20;
/** An imported storyboard longer than this asks for confirmation. */
export const IMPORT_CONFIRM_LENGTH = 15000;
/** Progress shown during batch runs stays within these bounds. */
export const BATCH_PROGRESS_MIN = 3;
export const BATCH_PROGRESS_MAX = 96;

// ---- files and labels -----------------------------------------------------------------------

const STORYBOARD_FILE = /^voice_scenes_out_part(\d+)\.json$/i;

/** The episode of a storyboard file name (a path's last segment counts), 0 when it is none. */
export function storyboardFilePart(fileName: string): number {
  const match = STORYBOARD_FILE.exec(fileName.replace(/^.*[\\/]/, ''));
  return match ? Number(match[1]) : 0;
}

const SCRIPT_PART_FILE = /_part(\d+)\.txt$/i;

/** The episode of a script part file name ("…_part<NN>.txt"; a path's last segment counts), 0 when it is none. */
export function scriptPartFilePart(fileName: string): number {
  const match = SCRIPT_PART_FILE.exec(fileName.replace(/^.*[\\/]/, ''));
  return match ? Number(match[1]) : 0;
}

export const storyboardFileName = (episode: number) => `voice_scenes_out_part${String(episode).padStart(2, '0')}.json`;
export const storyboardFilePath = (episode: number) => `${STORYBOARD_DIR}/${storyboardFileName(episode)}`;

/**
 * The path of an episode's storyboard as the project holds it: its listed file (an older
 * "voice_scenes_out_part1.json" keeps its own name), else the two-digit name a new one gets.
 */
export function episodeStoryboardPath(storyboardFiles: readonly string[], episode: number): string {
  const listed = storyboardFiles.find((name) => storyboardFilePart(name) === episode);
  return listed ? `${STORYBOARD_DIR}/${listed.replace(/^.*[\\/]/, '')}` : storyboardFilePath(episode);
}

/** "EP03". */
export const episodeLabel = (episode: number) => episodeTag(episode);

/** The number of a label's first "EP<digits>", else null. */
export function episodeOfLabel(label: unknown): number | null {
  const match = /EP(\d+)/i.exec(trimName(label));
  return match ? Number(match[1]) : null;
}

/** A storyboard file's label: "EP03" for voice_scenes_out_part3.json, else the name without ".json". */
export function storyboardFileLabel(fileName: string): string {
  const part = storyboardFilePart(fileName);
  return part > 0 ? episodeLabel(part) : fileName.replace(/^.*[\\/]/, '').replace(/\.json$/i, '');
}

// ---- shot records ---------------------------------------------------------------------------

export interface ShotRecord {
  partNum: number;
  sceneId: string;
  title: string;
  /** Seconds; 0 when the file gives none. */
  duration: number;
  spatialAnchor: string;
  sceneDescription: string;
  videoDescription: string;
  envDesc: string;
  narratorInstructions: string;
  voiceSpeaker: string;
  voiceType: string;
  emotion: string;
  voiceContent: string;
  voiceContentTranslate: string;
  soundEffects: string;
  characters: string[];
  scenes: string[];
  props: string[];
}

const NAME_KEYS = ['name', '名称', '名字'] as const;

/** A shot field as text: texts and numbers trimmed, a list of texts joined by "、". */
export function fieldText(value: unknown): string {
  if (Array.isArray(value)) return value.map(fieldText).filter(Boolean).join('、');
  return trimName(value);
}

function entryName(value: unknown): string {
  if (isJsonObject(value)) {
    for (const key of NAME_KEYS) {
      const name = trimName(value[key]);
      if (name) return name;
    }
    return '';
  }
  return trimName(value);
}

/** The names a shot field holds: text entries and the names of object entries; a text is a name list. */
export function namesOf(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(entryName).filter(Boolean);
  if (typeof value === 'string') return splitNameList(value);
  const name = entryName(value);
  return name ? [name] : [];
}

const hasName = (names: readonly string[], name: string) => names.some((n) => n.toLowerCase() === name.toLowerCase());

/** The scene names of a shot: `sets`, else (none there) `scenes`; the single `set`/`scene` goes first unless listed. */
export function shotSceneNames(shot: JsonObject): string[] {
  const fromSets = namesOf(shot.sets);
  const listed = fromSets.length > 0 ? fromSets : namesOf(shot.scenes);
  const single = entryName(shot.set ?? shot.scene);
  return single && !hasName(listed, single) ? [single, ...listed] : listed;
}

/** The raw id of a shot: `scene_number`, else `scene_id`. */
export const rawShotId = (shot: JsonObject) => trimName(shot.scene_number) || trimName(shot.scene_id);

/** The shot's id as read from a storyboard of `episode`. */
export const shotIdOf = (shot: JsonObject, episode: number) => normaliseShotId(rawShotId(shot), episode);

const positive = (value: unknown) => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : 0;
};

/** The record of one shot of a storyboard of `episode`. */
export function shotRecord(shot: JsonObject, episode: number): ShotRecord {
  const sceneId = shotIdOf(shot, episode);
  const narrator = shot.narrator_instructions ?? shot.narrator_instruction;
  return {
    partNum: episode,
    sceneId,
    title: fieldText(shot.scene_title) || sceneId,
    duration: positive(shot.duration),
    spatialAnchor: fieldText(shot.spatial_anchor),
    sceneDescription: fieldText(shot.scene_description),
    videoDescription: fieldText(shot.video_description),
    envDesc: fieldText(shot.env_desc),
    narratorInstructions: fieldText(narrator),
    voiceSpeaker: fieldText(shot.narrator_instructions),
    voiceType: fieldText(shot.voice_type),
    emotion: fieldText(shot.emotion),
    voiceContent: fieldText(shot.voice_content),
    voiceContentTranslate: fieldText(shot.voice_content_translate),
    soundEffects: fieldText(shot.sound_effects),
    characters: namesOf(shot.characters),
    scenes: shotSceneNames(shot),
    props: namesOf(shot.props),
  };
}

/** The shot objects of a storyboard value: those of every chapter in order, then top-level `scenes`. */
export function storyboardShotObjects(storyboard: unknown): JsonObject[] {
  if (!isJsonObject(storyboard)) return [];
  const shots: JsonObject[] = [];
  if (Array.isArray(storyboard.chapters)) {
    for (const chapter of storyboard.chapters) {
      if (isJsonObject(chapter) && Array.isArray(chapter.scenes)) shots.push(...chapter.scenes.filter(isJsonObject));
    }
  }
  if (Array.isArray(storyboard.scenes)) shots.push(...storyboard.scenes.filter(isJsonObject));
  return shots;
}

/** The storyboard text parsed (a leading byte-order mark left out), or undefined when it is not JSON. */
export function parseStoryboard(text: string): unknown {
  try {
    return JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: undefined answers a text that is not JSON; flows that write from it check the file parses first and stop naming it (an optimisation prompt quotes the text as it stands, with no scene profiles), and the page's load names it on screen
    return undefined;
  }
}

/** The shot records of a storyboard file, in file order; none when the text is not JSON. */
export function readShots(fileName: string, text: string): ShotRecord[] {
  const episode = storyboardFilePart(fileName);
  return storyboardShotObjects(parseStoryboard(text)).map((shot) => shotRecord(shot, episode));
}

/**
 * The records after one file was read again: the other episodes' records (for a file that names
 * no episode, the records whose ids are not among the new ones) plus the new ones, by id.
 */
export function mergeEpisodeShots(all: readonly ShotRecord[], fileName: string, records: readonly ShotRecord[]): ShotRecord[] {
  const episode = storyboardFilePart(fileName);
  const newIds = new Set(records.map((r) => r.sceneId));
  const kept = episode > 0 ? all.filter((r) => r.partNum !== episode) : all.filter((r) => !newIds.has(r.sceneId));
  return [...kept, ...records].sort((a, b) => compareShotIdsByNumber(a.sceneId, b.sceneId));
}

// ---- speakers -------------------------------------------------------------------------------

const SPEAKER_SEPARATORS = /[、,，;；/\n\r]+/;
const NOT_A_SPEAKER = new Set(['无', '旁白', 'narrator']);

/** Whether a shot's voice type says someone speaks: anything but "none" and "无". */
export function voiceTypeSpeaks(voiceType: unknown): boolean {
  const type = trimName(voiceType).toLowerCase();
  return type !== 'none' && type !== '无';
}

/** The speaker names of narrator instructions, in order, without "无", "旁白" and "narrator". */
export function narratorNames(instructions: unknown): string[] {
  return fieldText(instructions)
    .split(SPEAKER_SEPARATORS)
    .map((piece) => piece.trim())
    .filter((name) => name && !NOT_A_SPEAKER.has(name.toLowerCase()));
}

/** The speakers of a shot record: its narrator names when its voice type speaks, else none. */
export const shotSpeakers = (shot: Pick<ShotRecord, 'voiceType' | 'narratorInstructions'>) =>
  voiceTypeSpeaks(shot.voiceType) ? narratorNames(shot.narratorInstructions) : [];

/** Names unique by lower-cased form, first seen kept. */
export function uniqueNames(names: Iterable<string>): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const name of names) {
    const key = name.toLowerCase();
    if (!name || seen.has(key)) continue;
    seen.add(key);
    out.push(name);
  }
  return out;
}

/** Two names compared the way speakers and characters are matched. */
export const sameSpeaker = (a: unknown, b: unknown) => {
  const key = nameIdentityKey(a);
  return key !== '' && key === nameIdentityKey(b);
};

// ---- the editable draft ---------------------------------------------------------------------

export interface ShotDraft {
  duration: string;
  sceneDescription: string;
  videoDescription: string;
  voiceType: string;
  emotion: string;
  voiceSpeaker: string;
  voiceContent: string;
  voiceContentTranslate: string;
  soundEffects: string;
  characters: string;
  scenes: string;
  props: string;
}

export const joinNames = (names: readonly string[]) => names.join('、');

/** A name list as typed: split at "、", ",", "，" and line breaks, trimmed, empties dropped. */
export function splitNameList(text: unknown): string[] {
  return trimName(text)
    .split(/[、,，\r\n]+/)
    .map((name) => name.trim())
    .filter(Boolean);
}

/** The draft a shot's editor starts from. */
export function shotDraft(shot: ShotRecord): ShotDraft {
  return {
    duration: shot.duration > 0 ? String(shot.duration) : '',
    sceneDescription: shot.sceneDescription,
    videoDescription: shot.videoDescription,
    voiceType: shot.voiceType || '无',
    emotion: shot.emotion,
    voiceSpeaker: shot.voiceSpeaker,
    voiceContent: shot.voiceContent,
    voiceContentTranslate: shot.voiceContentTranslate,
    soundEffects: shot.soundEffects,
    characters: joinNames(shot.characters),
    scenes: joinNames(shot.scenes),
    props: joinNames(shot.props),
  };
}

// ---- durations ------------------------------------------------------------------------------

/** A duration in whole microseconds; non-positive and invalid values count 0. */
export function durationMicros(seconds: unknown): number {
  const n = typeof seconds === 'number' ? seconds : typeof seconds === 'string' && seconds.trim() !== '' ? Number(seconds) : NaN;
  return Number.isFinite(n) && n > 0 ? Math.round(n * 1_000_000) : 0;
}

/** The sum of durations in seconds, added up in microseconds so totals do not drift. */
export function sumDurations(values: Iterable<unknown>): number {
  let micros = 0;
  for (const value of values) micros += durationMicros(value);
  return micros / 1_000_000;
}
