import { naturalChineseCompare, trimName } from '../../../lib/names';
import type { TextLanguage } from '../../assets';
import { referenceFlowText } from './language';
import { characterImagePath, PART_FILE_PREFIXES, partFilePath, partNumberOf, REFERENCE_FOLDERS } from './scriptRecords';
import { firstText, readYesNo, sanitiseAssetName } from './values';

// Characters and their costume changes per episode: the character list, the storyboard parts'
// default-clothing flags, the costume designs, where each costume picture lives, the section's
// part rows and character cards, the prompts sent to the cloud and the record "新增角色" writes.

export const SCRIPT_DIR = REFERENCE_FOLDERS.script;
export const CHARACTER_LIST_PATH = `${SCRIPT_DIR}/step1_out.json`;
export const CHARACTER_IMAGE_DIR = REFERENCE_FOLDERS.characters;
export const WARDROBE_IMAGE_DIR = REFERENCE_FOLDERS.wardrobe;

export const REGEN_DESC_AND_IMAGE = 'regen_desc_and_image';
export const KEEP_DESC_REGEN_IMAGE = 'keep_desc_regen_image';
export type RegenStrategy = typeof REGEN_DESC_AND_IMAGE | typeof KEEP_DESC_REGEN_IMAGE;

const wardrobeText = (language: TextLanguage, key: string, vars?: Record<string, string | number>) =>
  referenceFlowText(language, `wardrobe.${key}`, vars);

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

export const twoDigits = (part: number) => String(part).padStart(2, '0');
export const episodeLabel = (part: number) => `EP${twoDigits(part)}`;

// ---- file names ------------------------------------------------------------------------------

const positivePart = (part: number | null) => (part !== null && part > 0 ? part : null);

/** The part number of a storyboard part file name, or null. */
export const storyboardPartOf = (fileName: string) => positivePart(partNumberOf(fileName, PART_FILE_PREFIXES.voiceScenes));
/** The part number of a wardrobe file name, or null. */
export const wardrobePartOf = (fileName: string) => positivePart(partNumberOf(fileName, PART_FILE_PREFIXES.wardrobe));
/** Project-relative paths of a part's storyboard and wardrobe files. */
export const storyboardPath = (part: number) => partFilePath(PART_FILE_PREFIXES.voiceScenes, part);
export const wardrobePath = (part: number) => partFilePath(PART_FILE_PREFIXES.wardrobe, part);
export const wardrobeFileName = (part: number) => wardrobePath(part).slice(SCRIPT_DIR.length + 1);

// ---- characters ------------------------------------------------------------------------------

export interface WardrobeCharacter {
  name: string;
  gender: string;
  description: string;
  clothing: string;
}

const NAME_KEYS = ['name', 'role_name', '角色名'] as const;

function characterOf(raw: unknown, nameFallback = ''): WardrobeCharacter | null {
  if (!isObject(raw)) return null;
  const name = firstText(raw, NAME_KEYS) || trimName(nameFallback);
  if (!name) return null;
  return {
    name,
    gender: firstText(raw, ['gender', 'sex', '性别']),
    description: firstText(raw, ['description', 'desc', 'appearance', '角色描述']),
    clothing: firstText(raw, ['clothing', 'costume', 'full_body_front', '服装', '服装描述']),
  };
}

/** The characters of a character list: `characters`, a top-level array, or an object keyed by name. */
export function readCharacters(document: unknown): WardrobeCharacter[] {
  if (Array.isArray(document)) return document.map((raw) => characterOf(raw)).filter((c): c is WardrobeCharacter => c !== null);
  if (!isObject(document)) return [];
  if (Array.isArray(document.characters)) return readCharacters(document.characters);
  return Object.entries(document)
    .map(([key, raw]) => characterOf(raw, key))
    .filter((c): c is WardrobeCharacter => c !== null);
}

// ---- default clothing ------------------------------------------------------------------------

/** A storyboard part's default-clothing flag; a part whose flag is false wants a costume change. */
export function defaultClothingOf(document: unknown): boolean | null {
  if (!isObject(document)) return null;
  for (const key of ['use_default_clothing', 'useDefaultClothing', 'default_clothing']) {
    if (key in document) return readYesNo(document[key]) ?? null;
  }
  return null;
}

// ---- costume entries -------------------------------------------------------------------------

export interface WardrobeEntry {
  key: string;
  part: number;
  /** From 1, in the file's order. */
  position: number;
  name: string;
  fromScene: string;
  toScene: string;
  redesignReason: string;
  clothing: string;
  fullBodyFront: string;
  fullBodyBack: string;
  fullBodySide: string;
  /** Project-relative path of its picture. */
  imagePath: string;
}

/** Where a costume's picture lives: the name, the from-shot (or "SC") and the to-shot (or the from-shot, or "SC"). */
export function wardrobeImagePath(part: number, name: string, fromScene: string, toScene: string): string {
  const from = fromScene.trim() ? sanitiseAssetName(fromScene) : 'SC';
  const to = toScene.trim() ? sanitiseAssetName(toScene) : from;
  return `${WARDROBE_IMAGE_DIR}/${episodeLabel(part)}/${sanitiseAssetName(name)}_${from}_${to}.jpg`;
}

/** The entries of one wardrobe file (`character_wardrobe` or a top-level array); unnamed ones dropped. */
export function readWardrobeEntries(document: unknown, part: number): WardrobeEntry[] {
  const list = Array.isArray(document)
    ? document
    : isObject(document) && Array.isArray(document.character_wardrobe)
      ? document.character_wardrobe
      : [];
  const entries: WardrobeEntry[] = [];
  for (const raw of list) {
    if (!isObject(raw)) continue;
    const name = firstText(raw, NAME_KEYS);
    if (!name) continue;
    const from = firstText(raw, ['from_sc', 'fromScene', 'from_scene']);
    const to = firstText(raw, ['to_sc', 'toScene', 'to_scene']);
    const fromScene = from || to;
    const toScene = to || from;
    const position = entries.length + 1;
    entries.push({
      key: `${episodeLabel(part)}|${name}|${fromScene}|${toScene}|${position}`,
      part,
      position,
      name,
      fromScene,
      toScene,
      redesignReason: firstText(raw, ['redesign_reason', 'redesignReason', 'design_reason', 'reason', '换装原因']),
      clothing: firstText(raw, ['clothing', '服装']),
      fullBodyFront: firstText(raw, ['full_body_front']),
      fullBodyBack: firstText(raw, ['full_body_back']),
      fullBodySide: firstText(raw, ['full_body_side']),
      imagePath: wardrobeImagePath(part, name, fromScene, toScene),
    });
  }
  return entries;
}

// ---- the section's view ----------------------------------------------------------------------

export interface PartRow {
  part: number;
  suggested: boolean;
  designed: boolean;
  fileName: string;
  entryCount: number;
  missingImageCount: number;
}

export interface CostumeView extends WardrobeEntry {
  missing: boolean;
}

export interface CharacterCard extends WardrobeCharacter {
  /** Project-relative path of its picture, when one exists. */
  imagePath: string | null;
  entries: CostumeView[];
}

export interface WardrobeSources {
  characters: readonly WardrobeCharacter[];
  /** Storyboard parts with their default-clothing flag. */
  storyboards: readonly { part: number; defaultClothing: boolean | null }[];
  /** Wardrobe files by part. */
  wardrobes: readonly { part: number; fileName: string; entries: readonly WardrobeEntry[] }[];
  /** File names in `assets/characters`. */
  characterImages: readonly string[];
  /** File names of each part's `assets/wardrobe/EPnn` folder. */
  wardrobeImages: ReadonlyMap<number, readonly string[]>;
}

export interface WardrobeView {
  parts: PartRow[];
  characters: CharacterCard[];
  entryCount: number;
  missingCount: number;
}

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export function wardrobeView(sources: WardrobeSources): WardrobeView {
  const imageExists = (entry: WardrobeEntry) => (sources.wardrobeImages.get(entry.part) ?? []).includes(baseName(entry.imagePath));
  const byPart = new Map(sources.wardrobes.map((w) => [w.part, w]));
  const flags = new Map(sources.storyboards.map((s) => [s.part, s.defaultClothing]));
  const numbers = [...new Set([...flags.keys(), ...byPart.keys()])].filter((part) => part > 0).sort((a, b) => a - b);

  const costumes: CostumeView[] = sources.wardrobes
    .flatMap((w) => w.entries)
    .map((entry) => ({ ...entry, missing: !imageExists(entry) }))
    .sort((a, b) => a.part - b.part || a.position - b.position);

  const parts = numbers.map((part): PartRow => {
    const own = costumes.filter((c) => c.part === part);
    return {
      part,
      suggested: flags.get(part) === false,
      designed: byPart.has(part),
      fileName: byPart.get(part)?.fileName ?? wardrobeFileName(part),
      entryCount: own.length,
      missingImageCount: own.filter((c) => c.missing).length,
    };
  });

  const listed = new Map<string, WardrobeCharacter>();
  for (const character of sources.characters) if (!listed.has(character.name)) listed.set(character.name, character);
  for (const costume of costumes) {
    if (!listed.has(costume.name))
      listed.set(costume.name, { name: costume.name, gender: '', description: '', clothing: costume.clothing });
  }
  const images = new Set(sources.characterImages);
  const characters = [...listed.values()]
    .sort((a, b) => naturalChineseCompare(a.name, b.name))
    .map((character) => {
      const image = characterImagePath(character.name);
      return {
        ...character,
        imagePath: images.has(baseName(image)) ? image : null,
        entries: costumes.filter((c) => c.name === character.name),
      };
    });

  return {
    parts,
    characters,
    entryCount: costumes.length,
    missingCount: costumes.filter((c) => c.missing).length,
  };
}

/** The previously selected parts that still exist, else the suggested ones. */
export function initialSelection(parts: readonly PartRow[], previous: readonly number[]): number[] {
  const kept = previous.filter((part) => parts.some((row) => row.part === part));
  return kept.length > 0 ? kept : parts.filter((row) => row.suggested).map((row) => row.part);
}

/** The selected parts a design run works on. */
export function partsToDesign(
  parts: readonly PartRow[],
  selected: readonly number[],
  options: { skipDesigned: boolean; strategy: RegenStrategy },
): number[] {
  const chosen = parts.filter((row) => selected.includes(row.part));
  const everything = !options.skipDesigned && options.strategy === REGEN_DESC_AND_IMAGE;
  return chosen.filter((row) => everything || !row.designed).map((row) => row.part);
}

/** The costumes of the selected parts an image run draws: only missing ones while existing ones are skipped. */
export function costumesToDraw(view: WardrobeView, selected: readonly number[], skipExisting: boolean): CostumeView[] {
  return view.characters
    .flatMap((character) => character.entries)
    .filter((entry) => selected.includes(entry.part) && (!skipExisting || entry.missing))
    .sort((a, b) => a.part - b.part || a.position - b.position);
}

// ---- AI answers and prompts ------------------------------------------------------------------

/**
 * The JSON of a language-model answer: the whole text, else the first fenced block, else the text
 * from the first "{" to the last "}".
 */
export function parseAnswerJson(answer: string, language: TextLanguage): unknown {
  const text = answer.trim();
  if (!text) throw new Error(wardrobeText(language, 'errors.emptyAnswer'));
  const attempts = [text];
  const fenced = /```(?:json)?\s*([\s\S]*?)```/i.exec(text);
  if (fenced) attempts.push(fenced[1].trim());
  const first = text.indexOf('{');
  const last = text.lastIndexOf('}');
  if (first >= 0 && last > first) attempts.push(text.slice(first, last + 1));
  for (const attempt of attempts) {
    try {
      return JSON.parse(attempt) as unknown;
    } catch {
      // the next form
    }
  }
  throw new Error(wardrobeText(language, 'errors.invalidAnswer'));
}

/** The storyboard texts the character list is identified from, in part order, a blank line apart. */
export const characterSourceText = (texts: readonly string[]) => texts.join('\n\n');

const DESIGN_SHAPE =
  '请严格输出 JSON，格式为 {"character_wardrobe":[{"name":"角色名","from_sc":"EP01_SC03","to_sc":"EP01_SC08","redesign_reason":"换装原因","clothing":"服装概述","full_body_front":"服装正面描述","full_body_back":"服装背面描述","full_body_side":"服装侧面描述"}]}。';

/** The costume-design request of one part. */
export function wardrobeDesignPrompt(path: string, part: number, storyboard: string): string {
  return [
    `请根据 ${path} 为 ${episodeLabel(part)} 中需要换装的角色设计服装。`,
    DESIGN_SHAPE,
    '只输出 JSON，不要输出解释文字。',
    storyboard,
  ].join('\n\n');
}

/** The picture request of one costume, with the character's base appearance. */
export function costumeImagePrompt(entry: WardrobeEntry, description: string): string {
  const lines = [
    `请为角色“${entry.name}”生成换装后的全身服装图。`,
    description && `角色基础外貌：${description}`,
    entry.redesignReason && `换装原因：${entry.redesignReason}`,
    entry.clothing && `服装概述：${entry.clothing}`,
    entry.fullBodyFront && `服装正面：${entry.fullBodyFront}`,
    entry.fullBodyBack && `服装背面：${entry.fullBodyBack}`,
    entry.fullBodySide && `服装侧面：${entry.fullBodySide}`,
    '要求：单人全身、服装结构清晰、适合后续参考生图，避免文字、水印、多人同框。',
  ];
  return lines.filter(Boolean).join('\n');
}

/** The picture size of a project: its video resolution (1280×720 by default, each at least 1) and aspect ratio. */
export function costumeImageSize(resolution: { width?: unknown; height?: unknown; aspectRatio?: unknown } | null | undefined) {
  const side = (value: unknown, fallback: number) => {
    const number = typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : fallback;
    return Math.max(1, number);
  };
  const ratio = trimName(resolution?.aspectRatio);
  return { width: side(resolution?.width, 1280), height: side(resolution?.height, 720), aspectRatio: ratio || '16:9' };
}

// ---- "新增角色" -------------------------------------------------------------------------------

export interface NewCharacterForm {
  name: string;
  background: string;
  description: string;
  clothing: string;
}

export const VOICE_PENDING = '待分镜';

/** The record "新增角色" appends. */
export function newCharacterRecord(form: NewCharacterForm) {
  return {
    name: form.name.trim(),
    is_human_shape: 'true',
    description: form.description,
    background: form.background,
    clothing: form.clothing,
    是否需要配音: VOICE_PENDING,
  };
}

/** The list's text in the file's whole-document form: two-space indent. */
export const characterListText = (document: unknown) => JSON.stringify(document, null, 2);

/**
 * The character list with the new record appended: blank or absent counts as no characters; a
 * blank name or a name already listed is refused with the text to show.
 */
export function appendCharacter(current: string | null, form: NewCharacterForm, language: TextLanguage): string {
  const record = newCharacterRecord(form);
  if (!record.name) throw new Error(wardrobeText(language, 'errors.blankName'));
  const text = current?.trim() ?? '';
  const parsed: unknown = text ? JSON.parse(text) : { characters: [] };
  if (readCharacters(parsed).some((character) => character.name === record.name)) {
    throw new Error(wardrobeText(language, 'errors.duplicateName', { name: record.name }));
  }
  // The list keeps the shape it was written in: an array, an object keyed by name, or `characters`.
  if (Array.isArray(parsed)) return characterListText([...(parsed as unknown[]), record]);
  const document: Json = isObject(parsed) ? { ...parsed } : {};
  if (!Array.isArray(document.characters) && readCharacters(document).length > 0) {
    return characterListText({ ...document, [record.name]: record });
  }
  const list = Array.isArray(document.characters) ? (document.characters as unknown[]) : [];
  document.characters = [...list, record];
  return characterListText(document);
}

/**
 * Whether replacing a character list text could lose characters: it names any, or it does not
 * parse (what it holds is unknown).
 */
export function listsCharacters(text: string | null): boolean {
  if (!text?.trim()) return false;
  try {
    return readCharacters(JSON.parse(text)).length > 0;
  } catch {
    return true;
  }
}

/** The shot range of a costume: one shot, "from ~ to", or null when neither is known. */
export function shotRange(entry: Pick<WardrobeEntry, 'fromScene' | 'toScene'>): string | null {
  if (!entry.fromScene && !entry.toScene) return null;
  return entry.fromScene === entry.toScene ? entry.fromScene : `${entry.fromScene} ~ ${entry.toScene}`;
}

// ---- image models ----------------------------------------------------------------------------

export const WARDROBE_MODEL_GROUP = 'ref_character_image_model_dropdown';

/** A costume picture model: its name, service and task code. */
export interface WardrobeModelOption {
  name: string;
  service: string;
  task_code: string;
}

export const wardrobeModelKey = (option: WardrobeModelOption) => `${option.service}::${option.task_code}`;

/** An item's `value`: an object, or the JSON text of one (as the configuration often stores it). */
function valueObject(value: unknown): Record<string, unknown> {
  if (isObject(value)) return value;
  if (typeof value !== 'string') return {};
  try {
    const parsed: unknown = JSON.parse(value);
    return isObject(parsed) ? parsed : {};
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a configuration value that is not JSON shows no details
    return {};
  }
}

/**
 * The image models of the configuration group: the item's title, else its value's title, else its
 * code; one option per service and task code, those lacking either left out.
 */
export function readWardrobeModelOptions(items: readonly unknown[] | null | undefined): WardrobeModelOption[] {
  const options = new Map<string, WardrobeModelOption>();
  for (const item of items ?? []) {
    if (!isObject(item)) continue;
    const value = valueObject(item.value);
    const service = firstText(value, ['service']) || firstText(item, ['service']);
    const task_code = firstText(value, ['taskCode', 'task_code']) || firstText(item, ['taskCode', 'task_code']);
    if (!service || !task_code) continue;
    const option = { name: firstText(item, ['title']) || firstText(value, ['title']) || firstText(item, ['code']), service, task_code };
    if (!options.has(wardrobeModelKey(option))) options.set(wardrobeModelKey(option), option);
  }
  return [...options.values()];
}
