import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { nameIdentityKey, trimName } from '../../../lib/names';
import { episodeTag } from '../../../lib/shotIds';
import {
  newWardrobeImagePath,
  wardrobeImagePrompt,
  type AssetRecord,
  type ImageSize,
  type TextLanguage,
  type WardrobeEntry,
} from '../../assets';
import { storyboardText } from './language';
import { parseStoryboardReply } from './replies';
import { readBoolean } from './texts';
import { isWardrobeName, type WardrobeRange } from './matching';
import { shotRecord, shotSpeakers, storyboardFileName, storyboardFilePart, storyboardShotObjects, uniqueNames } from './shots';

// Outfits designed from storyboards: the advice a storyboard carries per episode, the suggestion
// texts, what the wardrobe design task is sent and how its reply is read, the outfit picture's
// prompt and path, and the rows of the wardrobe dialog. The wardrobe file itself is read and
// written with the assets family's helpers (`parseWardrobeFile`, `formatWardrobeFile`,
// `wardrobeFilePath`, `wardrobeStem`).

/** The wardrobe advice of one episode's storyboard. */
export interface WardrobeAdvice {
  partNum: number;
  fileName: string;
  /** true: no change needed; false: a change advised; null: no advice. */
  useDefaultClothing: boolean | null;
  /** The reason shown: the user's when the storyboard holds one (even empty), else the model's. */
  reason: string;
  modelReason: string;
  userReason: string;
  hasUserReason: boolean;
}

/** One episode row of the wardrobe dialog. */
export interface WardrobeDialogRow extends WardrobeAdvice {
  hasDesign: boolean;
  hasImage: boolean;
  entryCount: number;
}

// ---- the design task and the outfit picture -------------------------------------------------

/** Seconds the `design_wardrobe` task may run. */
export const WARDROBE_DESIGN_TIMEOUT_SECONDS = 300;

/** Outfit pictures are drawn at this size from the character's turnaround. */
export const WARDROBE_IMAGE_SIZE: ImageSize = { width: 2560, height: 1440, aspectRatio: '16:9' };
export const WARDROBE_IMAGE_MODE = 'edit';

// ---- advice ---------------------------------------------------------------------------------

const USER_REASON_KEYS = ['user_change_clothing_reason', 'userChangeClothingReason'] as const;

/** The wardrobe advice a storyboard of `episode` holds. */
export function readWardrobeAdvice(episode: number, fileName: string, storyboard: unknown): WardrobeAdvice {
  const root = isJsonObject(storyboard) ? storyboard : {};
  const meta = isJsonObject(root.__meta__) ? root.__meta__ : {};
  const useDefaultClothing = readBoolean(root.use_default_clothing) ?? readBoolean(meta.uniform_costume);
  const modelReason = trimName(root.change_clothing_reason);
  const userKey = USER_REASON_KEYS.find((key) => Object.hasOwn(root, key));
  const userReason = userKey ? trimName(root[userKey]) : '';
  const hasUserReason = userKey !== undefined;
  return {
    partNum: episode,
    fileName,
    useDefaultClothing,
    reason: hasUserReason ? userReason : modelReason,
    modelReason,
    userReason,
    hasUserReason,
  };
}

// ---- suggestion text ------------------------------------------------------------------------

export interface WardrobeSuggestion {
  /** "EP01 EP02 EP03 等 5 个". */
  episodeText: string;
  /** "建议 EP01 EP02 EP03 等 5 个分片换装". */
  fullText: string;
  /** What follows the episode text in the full text. */
  suffixText: string;
}

const SHOWN_EPISODES = 3;

/** The texts suggesting a wardrobe change in some episodes: at most three labels, then how many there are. */
export function wardrobeSuggestion(episodes: Iterable<number>, language: TextLanguage): WardrobeSuggestion {
  const distinct = [...new Set(episodes)].filter((n) => Number.isInteger(n) && n > 0).sort((a, b) => a - b);
  const labels = distinct.slice(0, SHOWN_EPISODES).map(episodeTag).join(' ');
  const more = distinct.length > SHOWN_EPISODES;
  const counts = { count: distinct.length, rest: distinct.length - SHOWN_EPISODES };
  const episodeText = more ? labels + storyboardText(language, 'wardrobe.suggestion.more', counts) : labels;
  return {
    episodeText,
    fullText: storyboardText(language, more ? 'wardrobe.suggestion.fullMore' : 'wardrobe.suggestion.full', { text: episodeText }),
    suffixText: storyboardText(language, more ? 'wardrobe.suggestion.suffixMore' : 'wardrobe.suggestion.suffix'),
  };
}

// ---- characters and roles -------------------------------------------------------------------

/**
 * The characters of a storyboard: every shot's characters and, when its voice type speaks, its
 * narrator names; outfits left out; unique by lower-cased name, first seen first.
 */
export function storyboardCharacters(storyboard: unknown): string[] {
  const names: string[] = [];
  for (const shot of storyboardShotObjects(storyboard)) {
    const record = shotRecord(shot, 0);
    names.push(...record.characters, ...shotSpeakers(record));
  }
  return uniqueNames(names.filter((name) => !isWardrobeName(name)));
}

const VIEW_PARTS = [
  ['正面', 'full_body_front'],
  ['背面', 'full_body_back'],
  ['侧面', 'full_body_side'],
] as const;

const viewsText = (views: readonly (readonly [string, string])[]) =>
  views
    .filter(([, value]) => value)
    .map(([label, value]) => `${label}：${value}`)
    .join('；');

function defaultClothing(character: AssetRecord | undefined): string {
  if (!character) return '';
  return trimName(character.clothing) || viewsText(VIEW_PARTS.map(([label, key]) => [label, trimName(character[key])] as const));
}

const NO_ROLES = '（请根据分镜内容识别角色）';

/** The roles line of the design prompt: each name with its default clothing when the list gives one. */
export function wardrobeRolesText(names: readonly string[], characters: readonly AssetRecord[]): string {
  if (names.length === 0) return NO_ROLES;
  return names
    .map((name) => {
      const key = nameIdentityKey(name);
      const clothing = defaultClothing(characters.find((c) => key !== '' && nameIdentityKey(c.name) === key));
      return clothing ? `${name}（默认服装：${clothing}）` : name;
    })
    .join('、');
}

// ---- design prompt --------------------------------------------------------------------------

const DESIGN_RULES = [
  '1. 只输出严格 JSON，不要输出任何解释文字。',
  '2. 不要使用 Markdown，不要输出代码块标记。',
  '3. 顶层必须是一个对象，包含字段 character_wardrobe。',
  '4. character_wardrobe 是数组，每个元素只包含字段：name、from_sc、to_sc、redesign_reason、clothing。',
  '5. from_sc 和 to_sc 为分镜编号，如 EP01_SC01。',
  '6. 只为剧情发生变化、需要换装的片段设计服装，不要输出主线的默认服装。',
  '7. clothing 用中文详细描述服装。',
  '8. 本分片中没有出现的角色不要输出。',
  '9. 只能输出【角色列表】中的角色，不要新增角色。',
];

/** The prompt of an episode's wardrobe design. */
export function wardrobeDesignPrompt(rolesText: string, storyboardFile: string, storyboardContent: string, requirement: string): string {
  const wish = requirement.trim();
  return [
    '你是专业的影视服装设计师。',
    '请基于【角色列表】和【分镜脚本分片内容】，输出脚本内角色的服装设计结果。',
    '',
    '【输出约束】',
    ...DESIGN_RULES,
    ...(wish
      ? [
          '',
          '【用户换装要求】',
          '以下内容来自用户对该分片“原因/换装诉求”的编辑，是用户明确提出的换装要求。',
          '请优先满足用户要求；如与剧情冲突，请在保证剧情合理的前提下调整。',
          wish,
        ]
      : []),
    '',
    '【输入】',
    `角色列表：${rolesText}`,
    `分镜分片文件：${storyboardFile}`,
    '分镜脚本分片内容：',
    storyboardContent,
  ].join('\n');
}

// ---- design reply ---------------------------------------------------------------------------

const firstOf = (entry: JsonObject, keys: readonly string[]) => keys.map((key) => trimName(entry[key])).find(Boolean) ?? '';

const NAME_KEYS = ['name', '角色名', '角色'];
const FROM_KEYS = ['from_sc', 'fromScene', 'from_scene', 'start_sc', 'start_scene'];
const TO_KEYS = ['to_sc', 'toScene', 'to_scene', 'end_sc', 'end_scene'];
const CLOTHING_KEYS = ['clothing', '服装', 'costume'];
const REASON_KEYS = ['redesign_reason', 'redesignReason', 'design_reason', 'reason', '设计目的', '换装原因'];
const REPLY_VIEWS = [
  ['正面', ['full_body_front', 'fullBodyFront', '正面']],
  ['背面', ['full_body_back', 'fullBodyBack', '背面']],
  ['侧面', ['full_body_side', 'fullBodySide', '侧面']],
] as const;

export interface DesignedWardrobe {
  name: string;
  from_sc: string;
  to_sc: string;
  redesign_reason: string;
  clothing: string;
}

function designedWardrobe(entry: JsonObject): DesignedWardrobe | null {
  const name = firstOf(entry, NAME_KEYS);
  if (!name) return null;
  const from = firstOf(entry, FROM_KEYS);
  const to = firstOf(entry, TO_KEYS);
  return {
    name,
    from_sc: from || to,
    to_sc: to || from,
    redesign_reason: firstOf(entry, REASON_KEYS),
    clothing: firstOf(entry, CLOTHING_KEYS) || viewsText(REPLY_VIEWS.map(([label, keys]) => [label, firstOf(entry, keys)] as const)),
  };
}

/**
 * The outfits of a design reply (text or parsed value): the objects of `character_wardrobe`, or
 * of the value itself when it is an array; entries without a name are dropped. A text that holds
 * no JSON throws with the storyboard flows' texts in `language`.
 */
export function parseWardrobeDesignReply(reply: unknown, language: TextLanguage = 'zh'): { character_wardrobe: DesignedWardrobe[] } {
  const value = typeof reply === 'string' ? parseStoryboardReply(reply, language) : reply;
  const list = Array.isArray(value)
    ? value
    : isJsonObject(value) && Array.isArray(value.character_wardrobe)
      ? value.character_wardrobe
      : [];
  const entries = list.filter(isJsonObject).map(designedWardrobe);
  return { character_wardrobe: entries.filter((entry): entry is DesignedWardrobe => entry !== null) };
}

// ---- outfit picture -------------------------------------------------------------------------

/** The appearance an outfit picture keeps: the character's `description`, else `appearance`, else `background`. */
export const baseAppearance = (character: AssetRecord | undefined) =>
  character ? trimName(character.description) || trimName(character.appearance) || trimName(character.background) : '';

/** The prompt of an outfit's turnaround, drawn from the character's own turnaround. */
export const outfitPicturePrompt = (entry: WardrobeEntry, appearance: string) => wardrobeImagePrompt(entry, appearance, '', false);

/** Where an outfit's picture is written: "assets/wardrobe/EPnn/{assetName}.jpg". */
export const outfitPicturePath = (episode: number, entry: Pick<WardrobeRange, 'assetName'>) =>
  newWardrobeImagePath(episode, entry.assetName);

// ---- dialog rows ----------------------------------------------------------------------------

export interface WardrobeRowSources {
  /** The storyboards, parsed, by file name ("voice_scenes_out_part03.json"). */
  storyboards: readonly { fileName: string; storyboard: unknown }[];
  /** Episodes that have shots. */
  shotEpisodes?: Iterable<number>;
  /** The episodes that have a wardrobe file, with the outfits it lists. */
  designs: readonly { partNum: number; entries: readonly unknown[] }[];
  /** Names of the folders directly under the wardrobe picture folder that hold pictures (in themselves or a sub-folder). */
  imageFolders: readonly string[];
}

/** The episode a wardrobe picture folder is for: the number after its first "EP" (any case), else 0. */
export function wardrobeFolderEpisode(folder: string): number {
  const match = /EP(\d+)/i.exec(folder);
  return match ? Number(match[1]) : 0;
}

/** One row per episode with shots, a storyboard, a design or outfit pictures, by episode. */
export function wardrobeDialogRows({ storyboards, shotEpisodes = [], designs, imageFolders }: WardrobeRowSources): WardrobeDialogRow[] {
  const advice = new Map<number, WardrobeAdvice>();
  for (const { fileName, storyboard } of storyboards) {
    const episode = storyboardFilePart(fileName);
    if (episode > 0 && !advice.has(episode)) advice.set(episode, readWardrobeAdvice(episode, fileName, storyboard));
  }
  const entryCounts = new Map<number, number>();
  for (const { partNum, entries } of designs) entryCounts.set(partNum, (entryCounts.get(partNum) ?? 0) + entries.length);
  const pictured = new Set(imageFolders.map(wardrobeFolderEpisode));
  const episodes = new Set([...advice.keys(), ...shotEpisodes, ...entryCounts.keys(), ...pictured]);
  return [...episodes]
    .filter((n) => Number.isInteger(n) && n > 0)
    .sort((a, b) => a - b)
    .map((episode) => ({
      ...(advice.get(episode) ?? readWardrobeAdvice(episode, storyboardFileName(episode), undefined)),
      hasDesign: entryCounts.has(episode),
      hasImage: pictured.has(episode),
      entryCount: entryCounts.get(episode) ?? 0,
    }));
}
