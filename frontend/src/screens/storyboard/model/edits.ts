import { isJsonObject, parseAiJson, type JsonObject } from '../../../lib/aiJson';
import { trimName } from '../../../lib/names';
import { episodeTag, makeShotId, normaliseShotId, normaliseWardrobeEnd } from '../../../lib/shotIds';
import { isEnglishInterface } from '../../../services/workspace-tasks';
import type { TextLanguage } from '../../assets';
import { storyboardText } from './language';
import { parseStoryboardReply } from './replies';
import { fieldText, namesOf, rawShotId, shotIdOf, shotSceneNames, splitNameList, type ShotDraft } from './shots';

// Changes to storyboard files: a model's storyboard made ready to save, one shot updated,
// inserted or deleted inside an episode file (the following shots renumbered), and what has to
// follow such a change: wardrobe ranges moved with their shots, the shot JSON embedded in saved
// group prompts replaced.
//
// Every function returns plain JSON values and never changes its arguments. A storyboard or
// wardrobe `payload` is the whole file's object: callers write it with `formatProjectJson`
// (two-space JSON and a closing line break).

// Errors are thrown in the interface language: their callers show them as they are.
const editError = (key: 'replyNotObject' | 'fileInvalid' | 'chapterIndexInvalid' | 'shotNotFound', vars?: Record<string, string>) =>
  storyboardText(isEnglishInterface() ? 'en' : 'zh', `texts.${key}`, vars);

/** "未在 part03 中找到 EP03_SC07" / "EP03_SC07 was not found in part03". */
export const shotNotFoundText = (episode: number, id: string) => editError('shotNotFound', { part: String(episode).padStart(2, '0'), id });

const cloneJson = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const hasName = (names: readonly string[], name: string) => names.some((n) => sameName(n, name));

// ---- cleaning and numbering -----------------------------------------------------------------

/** Whether a translation is worth keeping: not empty and not "无". */
const keepsTranslation = (value: unknown) => {
  const text = fieldText(value);
  return text !== '' && text !== '无';
};

/**
 * A shot as it is saved: no `scene_id` (the number is `scene_number`; a shot that only had a
 * `scene_id` keeps it there), no empty translation.
 */
function cleanShot(shot: JsonObject): void {
  if (!trimName(shot.scene_number) && trimName(shot.scene_id)) shot.scene_number = shot.scene_id;
  delete shot.scene_id;
  if (!keepsTranslation(shot.voice_content_translate)) delete shot.voice_content_translate;
}

/** The object entries of each chapter's `scenes`, then of the top-level `scenes`, as live references. */
function shotsOf(storyboard: JsonObject): JsonObject[] {
  const shots: JsonObject[] = [];
  for (const chapter of chapterList(storyboard)) {
    if (isJsonObject(chapter)) shots.push(...chapterShots(chapter));
  }
  if (Array.isArray(storyboard.scenes)) shots.push(...storyboard.scenes.filter(isJsonObject));
  return shots;
}

const chapterList = (storyboard: JsonObject): unknown[] => (Array.isArray(storyboard.chapters) ? storyboard.chapters : []);
const chapterShots = (chapter: JsonObject): JsonObject[] => (Array.isArray(chapter.scenes) ? chapter.scenes.filter(isJsonObject) : []);

/** The storyboard with every shot cleaned for saving. */
export function prepareStoryboardForSave(storyboard: JsonObject): JsonObject {
  const copy = cloneJson(storyboard);
  shotsOf(copy).forEach(cleanShot);
  return copy;
}

/** Numbers a chapter's shots "EP<episode>_SC<k>" by position, in place. */
function numberShots(chapter: JsonObject, episode: number): void {
  chapterShots(chapter).forEach((shot, index) => {
    shot.scene_number = makeShotId(episode, index + 1);
  });
}

/**
 * The storyboard with its chapters numbered from `firstEpisode` on: `chapter_number`, every
 * "第<n>集" of `chapter_title`, and the shots' `scene_number`; every shot cleaned.
 */
export function renumberFromEpisode(storyboard: unknown, firstEpisode: number): JsonObject {
  if (!isJsonObject(storyboard)) throw new Error(editError('replyNotObject'));
  const copy = cloneJson(storyboard);
  let number = firstEpisode;
  for (const chapter of chapterList(copy)) {
    if (!isJsonObject(chapter)) continue;
    chapter.chapter_number = number;
    if (typeof chapter.chapter_title === 'string') chapter.chapter_title = chapter.chapter_title.replace(/第\d+集/g, `第${number}集`);
    numberShots(chapter, number);
    number += 1;
  }
  shotsOf(copy).forEach(cleanShot);
  return copy;
}

/** The shots of chapter `chapterIndex` renumbered for `episode` by position; no such chapter: an error. */
export function renumberChapter(storyboard: JsonObject, chapterIndex: number, episode: number): JsonObject {
  const copy = cloneJson(storyboard);
  const chapter = chapterList(copy)[chapterIndex];
  if (!isJsonObject(chapter)) throw new Error(editError('chapterIndexInvalid'));
  numberShots(chapter, episode);
  return copy;
}

const hasChapters = (value: JsonObject) => Array.isArray(value.chapters) && value.chapters.length > 0;

/**
 * One episode's storyboard as the studio saves it: a bare list of shots, or an object with
 * `scenes` but no chapters, becomes one chapter "EP<nn>"; an object without either gets one empty
 * chapter; then the chapters are numbered from `episode` on.
 */
export function normaliseEpisodePayload(value: unknown, episode: number): JsonObject {
  const singleChapter = (scenes: unknown[]) => ({ chapter_number: episode, chapter_title: episodeTag(episode), scenes });
  if (Array.isArray(value)) return renumberFromEpisode({ chapters: [singleChapter(value)] }, episode);
  if (isJsonObject(value) && !hasChapters(value)) {
    const { scenes, ...rest } = value;
    return renumberFromEpisode({ ...rest, chapters: [singleChapter(Array.isArray(scenes) ? scenes : [])] }, episode);
  }
  return renumberFromEpisode(value, episode);
}

// ---- replies holding several episodes -------------------------------------------------------

/** One episode of a multi-episode reply; `payload` is still to be normalised for its episode. */
export interface EpisodePayload {
  partNumber: number;
  payload: unknown;
}

const SHOT_KEYS = ['scene_number', 'scene_id', 'scene_title', 'scene_description', 'video_description', 'voice_content'] as const;
const EPISODE_LIST_KEYS = ['parts', 'storyboards', 'items'] as const;
const ENTRY_EPISODE_KEYS = ['partNumber', 'part_num', 'part', 'chapter_number'] as const;
const ENTRY_PAYLOAD_KEYS = ['payload', 'storyboard', 'content'] as const;
const WRAPPER_KEYS = ['data', 'result', 'output'] as const;
const CHAPTER_NUMBER_KEYS = ['chapter_number', 'chapterNumber'] as const;

const isShotLike = (value: unknown) => isJsonObject(value) && SHOT_KEYS.some((key) => key in value);

/** The first number of a value: a number itself (whole part), or the first digit run of a text. */
function firstNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.trunc(value) : null;
  const digits = /\d+/.exec(trimName(value));
  return digits ? Number(digits[0]) : null;
}

const numberUnder = (object: JsonObject, keys: readonly string[]) => {
  for (const key of keys) {
    const n = firstNumber(object[key]);
    if (n !== null) return n;
  }
  return null;
};

/** A nested text is read as JSON; one that is no JSON stays what it was. */
function parsedText(value: unknown): unknown {
  if (typeof value !== 'string') return value;
  try {
    return parseAiJson(value);
  } catch {
    return value;
  }
}

function walkReply(value: unknown, current: number): EpisodePayload[] {
  if (Array.isArray(value)) {
    const episodes = value.length > 0 && value.every(isJsonObject) && !value.every(isShotLike);
    if (episodes) return value.map((payload, index) => ({ partNumber: current + index, payload }));
    return [{ partNumber: current, payload: value }];
  }
  if (!isJsonObject(value)) return [{ partNumber: current, payload: value }];

  const listKey = EPISODE_LIST_KEYS.find((key) => Array.isArray(value[key]) && (value[key] as unknown[]).length > 0);
  if (listKey) {
    return (value[listKey] as unknown[]).map((entry, index) => {
      if (!isJsonObject(entry)) return { partNumber: current + index, payload: entry };
      const payloadKey = ENTRY_PAYLOAD_KEYS.find((key) => entry[key] !== undefined && entry[key] !== null);
      return {
        partNumber: numberUnder(entry, ENTRY_EPISODE_KEYS) ?? current + index,
        payload: payloadKey ? parsedText(entry[payloadKey]) : entry,
      };
    });
  }

  for (const key of WRAPPER_KEYS) {
    if (!(key in value)) continue;
    const inner = parsedText(value[key]);
    if (!Array.isArray(inner) && !isJsonObject(inner)) continue;
    const found = walkReply(inner, current);
    if (found.length > 0) return found;
  }

  const chapters = chapterList(value).filter(isJsonObject);
  if (chapters.length > 1) {
    return chapters.map((chapter, index) => ({
      partNumber: numberUnder(chapter, CHAPTER_NUMBER_KEYS) ?? current + index,
      payload: { ...value, chapters: [chapter] },
    }));
  }
  const single = chapters.length === 1 ? numberUnder(chapters[0], CHAPTER_NUMBER_KEYS) : null;
  return [{ partNumber: single ?? current, payload: value }];
}

/**
 * The episodes of a reply that may hold several: lists under `parts`, `storyboards` or `items`,
 * wrappers `data`, `result`, `output`, storyboards with several chapters, or lists of episodes.
 * Episodes numbered 0 or less, and any episode after its first, are dropped.
 */
export function splitMultiEpisodeReply(reply: string, language: TextLanguage = 'zh'): EpisodePayload[] {
  const seen = new Set<number>();
  return walkReply(parseStoryboardReply(reply, language), 1).filter(({ partNumber }) => {
    if (partNumber <= 0 || seen.has(partNumber)) return false;
    seen.add(partNumber);
    return true;
  });
}

// ---- editing one episode file ---------------------------------------------------------------

function parseStoryboardFile(text: string): JsonObject {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error(editError('fileInvalid'));
  }
  if (!isJsonObject(value) || (value.chapters !== undefined && !Array.isArray(value.chapters))) throw new Error(editError('fileInvalid'));
  return value;
}

interface ShotPlace {
  chapterIndex: number;
  chapter: JsonObject;
  /** The index in the chapter's `scenes` array. */
  index: number;
  /** The position among the chapter's shots (its object entries). */
  position: number;
  shot: JsonObject;
}

/** The first shot over all chapters, in order, whose id reads as `id`; none: the not-found error. */
function findShot(storyboard: JsonObject, episode: number, id: string): ShotPlace {
  const wanted = normaliseShotId(id, episode);
  const chapters = chapterList(storyboard);
  for (let chapterIndex = 0; chapterIndex < chapters.length; chapterIndex += 1) {
    const chapter = chapters[chapterIndex];
    if (!isJsonObject(chapter)) continue;
    const shots = chapterShots(chapter);
    const position = shots.findIndex((shot) => shotIdOf(shot, episode) === wanted);
    if (position >= 0) {
      const shot = shots[position];
      return { chapterIndex, chapter, index: (chapter.scenes as unknown[]).indexOf(shot), position, shot };
    }
  }
  throw new Error(shotNotFoundText(episode, trimName(id)));
}

/**
 * Writes scene names in the form the shot already uses: into `scenes` when it has `scenes` and no
 * `sets`; else into `sets` when it has `sets` or there are several names; else without a list.
 * `set` is the first name. A lone `scene` naming a scene that is no longer listed goes too (it
 * would be read back as the shot's first scene).
 */
function writeSceneNames(shot: JsonObject, names: string[]): void {
  if (shot.scenes !== undefined && shot.sets === undefined) shot.scenes = names;
  else if (shot.sets !== undefined || names.length > 1) {
    shot.sets = names;
    // An empty `sets` is read past to `scenes`: emptied, both say so.
    if (names.length === 0 && shot.scenes !== undefined) shot.scenes = [];
  } else delete shot.sets;
  if (names.length > 0) shot.set = names[0];
  else delete shot.set;
  const single = trimName(shot.scene);
  if (single && !hasName(names, single)) delete shot.scene;
}

const orNone = (value: string) => value.trim() || '无';

function applyDraft(shot: JsonObject, draft: ShotDraft, includeDuration: boolean): void {
  if (includeDuration) {
    const seconds = Number(draft.duration.trim());
    shot.duration = Number.isFinite(seconds) && seconds > 0 ? seconds : 1;
  }
  shot.scene_description = draft.sceneDescription.trim();
  shot.video_description = draft.videoDescription.trim();
  shot.narrator_instructions = orNone(draft.voiceSpeaker);
  shot.voice_type = orNone(draft.voiceType);
  shot.emotion = orNone(draft.emotion);
  shot.voice_content = orNone(draft.voiceContent);
  shot.sound_effects = orNone(draft.soundEffects);
  const translation = draft.voiceContentTranslate.trim();
  if (keepsTranslation(translation)) shot.voice_content_translate = translation;
  else delete shot.voice_content_translate;
  shot.characters = splitNameList(draft.characters);
  shot.props = splitNameList(draft.props);
  writeSceneNames(shot, splitNameList(draft.scenes));
}

/** The storyboard file with one shot changed to the draft (its duration only when asked), cleaned for saving. */
export function updateShot(fileText: string, episode: number, shotId: string, draft: ShotDraft, includeDuration: boolean): JsonObject {
  const storyboard = parseStoryboardFile(fileText);
  applyDraft(findShot(storyboard, episode, shotId).shot, draft, includeDuration);
  return prepareStoryboardForSave(storyboard);
}

/** The result of inserting or deleting a shot; `sceneIdMapping` takes each old id of the chapter to its new one. */
export interface RenumberedEpisode {
  payload: JsonObject;
  /** The chapter's shot ids before the change, in order. */
  oldSceneIds: string[];
  sceneIdMapping: Record<string, string>;
}

/**
 * Changes the chapter's `scenes` array with `change`, numbers its shots for the episode by
 * position and maps each old id to the id at its new position (`newPosition` of its old one).
 */
function renumberAfter(
  storyboard: JsonObject,
  { chapterIndex, chapter }: ShotPlace,
  episode: number,
  change: (scenes: unknown[]) => void,
  newPosition: (old: number) => number | null,
): RenumberedEpisode {
  const oldSceneIds = chapterShots(chapter).map((shot) => shotIdOf(shot, episode));
  change(chapter.scenes as unknown[]);
  const sceneIdMapping: Record<string, string> = {};
  oldSceneIds.forEach((id, old) => {
    const position = newPosition(old);
    if (position !== null && !Object.hasOwn(sceneIdMapping, id)) sceneIdMapping[id] = makeShotId(episode, position + 1);
  });
  return { payload: prepareStoryboardForSave(renumberChapter(storyboard, chapterIndex, episode)), oldSceneIds, sceneIdMapping };
}

const NEW_SHOT_TEXT_KEYS = [
  'scene_title',
  'narrator_instructions',
  'emotion',
  'voice_content',
  'sound_effects',
  'scene_description',
  'video_description',
] as const;

/** Inserts a shot before or after the anchor shot (taking the draft when given) and renumbers its chapter. */
export function insertShot(
  fileText: string,
  episode: number,
  anchorId: string,
  where: 'before' | 'after',
  draft: ShotDraft | null,
  includeDuration: boolean,
): RenumberedEpisode & { newSceneId: string } {
  const storyboard = parseStoryboardFile(fileText);
  const anchor = findShot(storyboard, episode, anchorId);
  const at = where === 'before' ? anchor.position : anchor.position + 1;
  const newSceneId = makeShotId(episode, at + 1);
  const shot: JsonObject = { scene_number: newSceneId };
  for (const key of NEW_SHOT_TEXT_KEYS) shot[key] = '';
  if (draft) applyDraft(shot, draft, includeDuration);
  const insert = (scenes: unknown[]) => scenes.splice(where === 'before' ? anchor.index : anchor.index + 1, 0, shot);
  return { ...renumberAfter(storyboard, anchor, episode, insert, (old) => (old < at ? old : old + 1)), newSceneId };
}

/** Deletes a shot and renumbers its chapter; the deleted id has no mapping. */
export function deleteShot(fileText: string, episode: number, shotId: string): RenumberedEpisode {
  const storyboard = parseStoryboardFile(fileText);
  const place = findShot(storyboard, episode, shotId);
  const remove = (scenes: unknown[]) => scenes.splice(place.index, 1);
  const newPosition = (old: number) => (old === place.position ? null : old < place.position ? old : old - 1);
  return renumberAfter(storyboard, place, episode, remove, newPosition);
}

// ---- wardrobe ranges after an insertion or deletion -----------------------------------------

export interface WardrobeRemap {
  /** The wardrobe file's object: changed only when `changed`; null when the file is not a JSON object. */
  payload: JsonObject | null;
  changed: boolean;
  updatedCount: number;
  removedCount: number;
}

const FROM_KEYS = ['from_sc', 'fromScene', 'from_scene'] as const;
const TO_KEYS = ['to_sc', 'toScene', 'to_scene'] as const;
const firstText = (entry: JsonObject, keys: readonly string[]) => keys.map((key) => trimName(entry[key])).find(Boolean) ?? '';

/**
 * The episode's wardrobe entries (`character_wardrobe`) with their shot ranges moved to the new
 * ids: a range keeps the mapped ids it covered; a range whose every shot was deleted goes.
 */
export function remapWardrobeRanges(
  fileText: string,
  episode: number,
  oldSceneIds: readonly string[],
  sceneIdMapping: Readonly<Record<string, string>>,
): WardrobeRemap {
  let value: unknown;
  try {
    value = JSON.parse(fileText);
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: the caller hands in the text of a file it read and parsed; a text that is not JSON changes nothing and nothing is written
    value = undefined;
  }
  if (!isJsonObject(value)) return { payload: null, changed: false, updatedCount: 0, removedCount: 0 };
  const entries = Array.isArray(value.character_wardrobe) ? value.character_wardrobe : [];
  const oldIds = oldSceneIds.map((id) => normaliseShotId(id, episode));
  const newIdOf = (id: string) => (Object.hasOwn(sceneIdMapping, id) ? trimName(sceneIdMapping[id]) : '');
  let updatedCount = 0;
  let removedCount = 0;

  const remapped = entries.flatMap((entry): unknown[] => {
    if (!isJsonObject(entry)) return [entry];
    const rawFrom = firstText(entry, FROM_KEYS);
    const rawTo = firstText(entry, TO_KEYS);
    if (!rawFrom && !rawTo) return [entry];
    const from = normaliseWardrobeEnd(rawFrom || rawTo, episode);
    const to = normaliseWardrobeEnd(rawTo || rawFrom, episode);
    const fromIndex = oldIds.indexOf(from);
    const toIndex = oldIds.indexOf(to);
    const covered =
      fromIndex >= 0 && toIndex >= 0
        ? oldIds.slice(Math.min(fromIndex, toIndex), Math.max(fromIndex, toIndex) + 1)
        : [...new Set([from, to])].filter((id) => oldIds.includes(id));
    if (covered.length === 0) return [entry];
    const mapped = covered.map(newIdOf).filter(Boolean);
    if (mapped.length === 0) {
      if (covered.every((id) => Object.hasOwn(sceneIdMapping, id))) return [entry];
      removedCount += 1;
      return [];
    }
    const newFrom = mapped[0];
    const newTo = mapped[mapped.length - 1];
    if (newFrom === from && newTo === to) return [entry];
    updatedCount += 1;
    return [{ ...entry, from_sc: newFrom, to_sc: newTo }];
  });

  if (updatedCount === 0 && removedCount === 0) return { payload: value, changed: false, updatedCount, removedCount };
  return { payload: { ...value, character_wardrobe: remapped }, changed: true, updatedCount, removedCount };
}

// ---- references of shots --------------------------------------------------------------------

/** Names per kind of reference. */
export interface ReferenceNames {
  characters?: readonly string[];
  scenes?: readonly string[];
  props?: readonly string[];
}

function editedNames(current: readonly string[], add: readonly string[] = [], remove: readonly string[] = []): string[] {
  const names = [...current];
  for (const name of add.map(trimName)) if (name && !hasName(names, name)) names.push(name);
  return names.filter((name) => !hasName(remove, name));
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((name, i) => name === b[i]);

/**
 * The storyboard file with names added to and removed from the references of the given shots
 * (case-insensitive); `changedCount` is the number of shots whose lists changed.
 */
export function editShotReferences(
  fileText: string,
  episode: number,
  shotIds: readonly string[],
  additions: ReferenceNames,
  deletions: ReferenceNames,
): { payload: JsonObject; changedCount: number } {
  const storyboard = parseStoryboardFile(fileText);
  const wanted = new Set(shotIds.map((id) => normaliseShotId(id, episode)));
  let changedCount = 0;
  for (const shot of shotsOf(storyboard)) {
    if (!wanted.has(shotIdOf(shot, episode))) continue;
    const characters = namesOf(shot.characters);
    const scenes = shotSceneNames(shot);
    const props = namesOf(shot.props);
    const nextCharacters = editedNames(characters, additions.characters, deletions.characters);
    const nextScenes = editedNames(scenes, additions.scenes, deletions.scenes);
    const nextProps = editedNames(props, additions.props, deletions.props);
    let changed = false;
    if (!sameList(characters, nextCharacters)) {
      shot.characters = nextCharacters;
      changed = true;
    }
    if (!sameList(scenes, nextScenes)) {
      writeSceneNames(shot, nextScenes);
      changed = true;
    }
    if (!sameList(props, nextProps)) {
      shot.props = nextProps;
      changed = true;
    }
    if (changed) changedCount += 1;
  }
  return { payload: storyboard, changedCount };
}

// ---- saved group prompts --------------------------------------------------------------------

const DROPPED_UNLESS_GIVEN = ['voice_content_translate', 'scene_list', 'character_list', 'prop_list', 'env_desc'] as const;

const isShotObject = (value: unknown): value is JsonObject => isJsonObject(value) && ('scene_number' in value || 'scene_id' in value);

function holdsShot(value: unknown): boolean {
  if (isShotObject(value)) return true;
  if (Array.isArray(value)) return value.some(isShotObject);
  return isJsonObject(value) && Array.isArray(value.scenes) && value.scenes.some(isShotObject);
}

/**
 * The index of the bracket closing the one at `start`, skipping brackets inside JSON strings; -1
 * when it is never closed. Of all closing brackets after `start` (tried from the last one back)
 * only this one can end a JSON value that starts there, so it is the only one worth parsing to.
 */
function closingBracket(text: string, start: number): number {
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i += 1) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i += 1;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '{' || c === '[') depth += 1;
    else if (c === '}' || c === ']') {
      depth -= 1;
      if (depth === 0) return i;
    }
  }
  return -1;
}

/** The first JSON value in the text, from its first "{" or "[" on, that holds a shot, and where it stands. */
function findShotJson(text: string): { start: number; end: number; value: unknown } | null {
  for (let start = 0; start < text.length; start += 1) {
    if (text[start] !== '{' && text[start] !== '[') continue;
    const close = closingBracket(text, start);
    if (close < 0) continue;
    let value: unknown;
    try {
      value = JSON.parse(text.slice(start, close + 1));
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a slice of the prompt that does not parse is no JSON value, and the scan tries the next bracket
      continue;
    }
    if (holdsShot(value)) return { start, end: close + 1, value };
  }
  return null;
}

function mergedShot(old: JsonObject, updated: JsonObject): JsonObject {
  const merged = { ...old, ...updated };
  for (const key of DROPPED_UNLESS_GIVEN) if (!(key in updated)) delete merged[key];
  return merged;
}

/**
 * Patches the shot JSON embedded in one saved group prompt with updated shots.
 * `value` is the prompt file's entry for the group: the prompt text, or an object whose `prompt`
 * holds it. `shotIds` are the group's shots in order; `updatedShots` the saved shots by id.
 * The shots of the group found in the JSON take the updated fields; updated shots of the group
 * that it lacks are inserted in group order. When nothing changes the value comes back as it was.
 */
export function patchGroupPrompt(
  value: unknown,
  episode: number,
  shotIds: readonly string[],
  updatedShots: Readonly<Record<string, JsonObject>>,
  now: number = Date.now(),
): { value: unknown; changed: boolean } {
  const unchanged = { value, changed: false };
  const text = typeof value === 'string' ? value : isJsonObject(value) && typeof value.prompt === 'string' ? value.prompt : null;
  if (text === null) return unchanged;
  const found = findShotJson(text);
  if (!found) return unchanged;

  const order = shotIds.map((id) => normaliseShotId(id, episode));
  const updated = new Map<string, JsonObject>();
  for (const [id, shot] of Object.entries(updatedShots)) {
    const key = normaliseShotId(id, episode);
    if (order.includes(key)) updated.set(key, shot);
  }
  const idOf = (shot: JsonObject) => normaliseShotId(rawShotId(shot), episode);
  const patchOne = (entry: unknown) => {
    const shot = isShotObject(entry) ? updated.get(idOf(entry)) : undefined;
    return shot && isJsonObject(entry) ? mergedShot(entry, shot) : entry;
  };
  const patchList = (list: unknown[]) => {
    const out = list.map(patchOne);
    const present = new Set(out.filter(isShotObject).map(idOf));
    order.forEach((id, rank) => {
      const shot = updated.get(id);
      if (!shot || present.has(id)) return;
      const later = out.findIndex((entry) => isShotObject(entry) && order.indexOf(idOf(entry)) > rank);
      out.splice(later >= 0 ? later : out.length, 0, mergedShot({}, shot));
      present.add(id);
    });
    return out;
  };

  const json = found.value;
  let next: unknown;
  if (Array.isArray(json)) next = patchList(json);
  else if (isShotObject(json)) next = patchOne(json);
  else next = { ...(json as JsonObject), scenes: patchList((json as JsonObject).scenes as unknown[]) };
  if (JSON.stringify(next) === JSON.stringify(json)) return unchanged;

  const prompt = `${text.slice(0, found.start)}${JSON.stringify(next, null, 2)}${text.slice(found.end)}`.trim();
  if (typeof value === 'string') return { value: prompt, changed: true };
  return { value: { ...(value as JsonObject), prompt, updated_at: Math.floor(now / 1000) }, changed: true };
}
