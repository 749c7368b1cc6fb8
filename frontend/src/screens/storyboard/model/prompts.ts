import { extractAiList, isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { nameIdentityKey, trimName } from '../../../lib/names';
import { episodeTag } from '../../../lib/shotIds';
import { isSuccessfulStatus } from '../../../services/cloud-tasks';
import {
  ENGLISH_SCRIPT,
  STORY_MODE,
  storyboardTaskCode,
  taskCodeFor,
  type LanguageMode,
  type StoryboardTaskCodeInput,
} from '../../workspace';
import { namesOf, parseStoryboard, REDRAW_NAME_MAP_PATH, shotSceneNames, storyboardShotObjects, uniqueNames } from './shots';

// What the storyboard section sends to language-model tasks (generating, checking, importing,
// correcting and redrawing storyboards), the task codes it picks, and the measures it takes of
// what it sends. Replies are read with `parseAiJson`; pictures of new scenes and props use the
// assets family's `sceneImagePrompt` and `propImagePrompt`.

/** The flow of reference-image projects, whose storyboards have their own task codes. */
export const REFERENCE_IMAGE_FLOW = 'reference-image-new';

// ---- task codes -----------------------------------------------------------------------------

const REFERENCE_IMAGE_CODES = {
  english: { plot: 'scene_breakdown_plot_en_ref2i', other: 'scene_breakdown_commentary_en_ref2i' },
  other: { plot: 'scene_breakdown_plot_ref2i', other: 'scene_breakdown_commentary_ref2i' },
} as const;

/** The storyboard code of a reference-image project, by script language and project mode. */
export function referenceImageStoryboardTaskCode(
  scriptLanguage: string | null | undefined,
  projectMode: string | null | undefined,
): string {
  const byMode = trimName(scriptLanguage) === ENGLISH_SCRIPT ? REFERENCE_IMAGE_CODES.english : REFERENCE_IMAGE_CODES.other;
  return trimName(projectMode) === STORY_MODE ? byMode.plot : byMode.other;
}

/** The code a storyboard of one script part is generated with in `flow`. */
export function storyboardGenerationTaskCode(flow: string, input: StoryboardTaskCodeInput): string {
  return flow === REFERENCE_IMAGE_FLOW
    ? referenceImageStoryboardTaskCode(input.scriptLanguage, input.projectMode)
    : storyboardTaskCode(input);
}

/** The code a custom storyboard is imported with in `flow`. */
export function storyboardImportTaskCode(flow: string, mode?: LanguageMode): string {
  return flow === REFERENCE_IMAGE_FLOW ? 'scene_breakdown_import_ref2v' : taskCodeFor('storyboardImport', mode);
}

// ---- profiles -------------------------------------------------------------------------------

export interface RoleProfile {
  name: string;
  background: string;
}

export interface SceneAnchor {
  name: string;
  anchor: { origin: string };
}

export interface SceneProfile {
  name: string;
  group: string;
  type: string;
  anchor: unknown;
  description: string;
}

/** An asset record's name: `name`, else `名称`, else `名字`. */
const recordName = (record: JsonObject) => namesOf(record)[0] ?? '';

export const roleProfile = (character: JsonObject): RoleProfile => ({
  name: recordName(character),
  background: trimName(character.background),
});

const ORIGIN = /origin:([\s\S]*?)(?:[;；]\s*(?:appearance|forward|left|right|back):|$)/i;

/** The origin part of a scene's anchor text: after "origin:" up to the next "; appearance:" (forward, left, right, back) part. */
export function anchorOrigin(anchor: unknown): string {
  const match = ORIGIN.exec(trimName(anchor));
  return match ? match[1].trim() : '';
}

export const sceneAnchor = (scene: JsonObject): SceneAnchor => ({
  name: recordName(scene),
  anchor: { origin: anchorOrigin(scene.anchor) },
});

const SCENE_DESCRIPTION_KEYS = ['description', 'detail_description', 'detailDescription', 'detail_describe'] as const;

export function sceneProfile(scene: JsonObject): SceneProfile {
  return {
    name: recordName(scene),
    group: trimName(scene.group),
    type: trimName(scene.type),
    anchor: scene.anchor ?? '',
    description: SCENE_DESCRIPTION_KEYS.map((key) => trimName(scene[key])).find(Boolean) ?? '',
  };
}

/** The names of asset records, empty ones left out. */
export const assetNames = (records: readonly unknown[]): string[] => namesOf(records);

/** The entries of a scene list: a list of records, or a list file's `sets` (or `场景`). */
export function sceneListEntries(list: unknown): JsonObject[] {
  const entries = isJsonObject(list) ? (list.sets ?? list['场景']) : list;
  return Array.isArray(entries) ? entries.filter(isJsonObject) : [];
}

/** The profiles of the scenes a storyboard uses that the scene list has; none for a storyboard that is no JSON. */
export function storyboardSceneProfiles(storyboardText: string, sceneList: unknown): SceneProfile[] {
  const names = uniqueNames(storyboardShotObjects(parseStoryboard(storyboardText)).flatMap(shotSceneNames));
  const entries = sceneListEntries(sceneList);
  const profiles: SceneProfile[] = [];
  for (const name of names) {
    const key = nameIdentityKey(name);
    const entry = entries.find((scene) => nameIdentityKey(recordName(scene)) === key);
    if (entry) profiles.push(sceneProfile(entry));
  }
  return profiles;
}

// ---- prompt pieces --------------------------------------------------------------------------

const json = (value: unknown) => JSON.stringify(value);

/** A fenced block; the closing fence always on a line of its own. */
const fence = (tag: string, body: string) => `\`\`\`${tag}\n${body}${body.endsWith('\n') ? '' : '\n'}\`\`\``;

const partLine = (episode: number) => {
  const nn = String(episode).padStart(2, '0');
  return `part${nn}（对应 ${episodeTag(episode)}）`;
};

const block = (heading: string, body: string) => `${heading}\n${body}`;

export interface ProjectFile {
  relativePath: string;
  content: string;
}

const fileBlock = (file: ProjectFile) => block(`【文件】${file.relativePath}`, fence('json', file.content));

// ---- storyboard of one script part ----------------------------------------------------------

export const DEFAULT_PROJECT_LABEL = '参考生视频项目';
export const REFERENCE_IMAGE_PROJECT_LABEL = '参考生图-new项目';

export interface ReoutputPromptInput {
  partFileName: string;
  partText: string;
  roles: readonly RoleProfile[];
  scenes: readonly unknown[];
  props: readonly string[];
  projectLabel?: string;
}

/** Asks for the storyboard of one script part again, from the part's text and the asset lists. */
export function storyboardReoutputPrompt(input: ReoutputPromptInput): string {
  return [
    `请基于以下${input.projectLabel ?? DEFAULT_PROJECT_LABEL}资料，重新输出当前分片的分镜脚本 JSON。`,
    block('【当前分片文件】', input.partFileName),
    block('【当前分片原始剧本文本】', fence('text', input.partText)),
    block('【角色列表（含角色状态背景）】', json(input.roles)),
    block('【场景列表】', json(input.scenes)),
    block('【道具列表】', json(input.props)),
    [
      '要求：',
      '1. 保持 chapters / scenes 结构，输出结果要能直接保存为 voice_scenes_out_partXX.json。',
      '2. 角色的 background 用来区分同名或相似角色的不同状态（时代、时空、能力、身份、状态），请据此为每个分镜选用正确的角色。',
      '3. scene_number 要与当前分片编号对应，例如 part03 对应 EP03。',
    ].join('\n'),
  ].join('\n\n');
}

// ---- check and fix --------------------------------------------------------------------------

export interface CheckAndFixPromptInput {
  scriptText?: string | null;
  storyboardText: string;
  sceneProfiles: readonly SceneProfile[];
}

/** Asks to check a storyboard (against its script when given) and fix what is wrong. */
export function checkAndFixPrompt(input: CheckAndFixPromptInput): string {
  const script = trimName(input.scriptText) ? input.scriptText : '';
  return [
    script ? block('【这是剧本原文】', script) : '',
    block('【这是分镜脚本】', input.storyboardText),
    block('【场景列表】', json(input.sceneProfiles)),
    '要求：请你检查分镜脚本中的问题，并修复',
  ]
    .filter(Boolean)
    .join('\n\n');
}

// ---- custom storyboard import ---------------------------------------------------------------

export interface ImportPromptInput {
  episode: number;
  fileName: string;
  text: string;
  roles: readonly RoleProfile[];
  sceneNames: readonly string[];
  propNames: readonly string[];
}

/** Asks to turn a user's own storyboard text into the storyboard JSON of one part. */
export function storyboardImportPrompt(input: ImportPromptInput): string {
  const nn = String(input.episode).padStart(2, '0');
  return [
    '请基于以下【自定义分镜】内容，整理并输出当前分片的分镜脚本 JSON。',
    block('【当前分片】', partLine(input.episode)),
    block('【自定义分镜文件】', input.fileName),
    block('【自定义分镜内容】', fence('text', input.text.trim())),
    block('【角色列表（含角色状态背景）】', json(input.roles)),
    block('【场景列表】', json(input.sceneNames)),
    block('【道具列表】', json(input.propNames)),
    [
      '请以【自定义分镜内容】为最高优先级，将其中内容整理为系统可直接保存的分镜 JSON。',
      '要求：',
      '1. 只输出当前分片的 JSON，不要附加任何解释。',
      `2. scene_number 要与当前分片编号对应（part${nn} 对应 ${episodeTag(input.episode)}）。`,
      '3. 角色、场景、道具的名称尽量与上面的列表一致；列表中没有的角色、场景、道具可以补充，但同一分片内要前后一致。',
      '4. 自定义分镜中已经写明的信息（分镜、角色、场景、道具、台词、画面、运镜）必须如实保留。',
    ].join('\n'),
  ].join('\n\n');
}

// ---- subtitles to storyboard ----------------------------------------------------------------

export interface SrtPromptInput {
  episode: number;
  srtFileName: string;
  srtText: string;
  sourceShotFiles: readonly ProjectFile[];
  targetFileName: string;
  targetStoryboard: string;
}

/** Asks to correct a target storyboard by the subtitles of the episode and the source shots. */
export function srtCorrectionPrompt(input: SrtPromptInput): string {
  return [
    block('【目标分镜分片】', partLine(input.episode)),
    block('【SRT 字幕文件】', input.srtFileName),
    block('【SRT 字幕内容】', fence('srt', input.srtText.trim())),
    '【原片分镜文件集合】',
    ...input.sourceShotFiles.map(fileBlock),
    block('【目标分镜文件】', input.targetFileName),
    block('【目标分镜 JSON】', fence('json', input.targetStoryboard.trim())),
  ].join('\n\n');
}

// ---- redraw targets -------------------------------------------------------------------------

export interface RedrawTargetPromptInput {
  sourceShotFiles: readonly ProjectFile[];
  stylePrompt?: string | null;
  nameMapText?: string | null;
}

/** Asks for the target storyboards of a redraw project from the source shots, style and name map. */
export function redrawTargetPrompt(input: RedrawTargetPromptInput): string {
  const style = trimName(input.stylePrompt);
  const nameMap = trimName(input.nameMapText) ? (input.nameMapText ?? '') : '';
  return [
    style ? block('redrawStylePrompt:', style) : '',
    input.sourceShotFiles.length > 0 ? ['redraw/source_shot 文件内容集合:', ...input.sourceShotFiles.map(fileBlock)].join('\n\n') : '',
    nameMap
      ? [
          '资产对照表（原片资产名 sourceName → 目标资产名 targetName）:',
          block(`【文件】${REDRAW_NAME_MAP_PATH}`, fence('json', nameMap)),
        ].join('\n')
      : '',
  ]
    .filter(Boolean)
    .join('\n\n');
}

// ---- replies and measures -------------------------------------------------------------------

/** The names of the objects listed under `listKey` in a reply; empty on any failure. */
export function namesInReply(reply: unknown, listKey: string): string[] {
  try {
    return namesOf(extractAiList(reply, listKey));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: a reply without the list names nothing; no file is read
    return [];
  }
}

const HAN = /\p{Script=Han}/u;

/**
 * The length an imported storyboard is measured by: its Chinese characters, or for a text that
 * is mostly not Chinese (under 10 %) half its characters, white space left out.
 */
export function importLength(text: string): number {
  const chars = Array.from(text.replace(/\s+/g, ''));
  if (chars.length === 0) return 0;
  const han = chars.filter((char) => HAN.test(char)).length;
  return han < chars.length * 0.1 ? Math.max(1, Math.floor(chars.length / 2)) : han;
}

/**
 * Whether a storyboard task ended well: the task service's whole success class ("success",
 * "succeeded", "completed", … in any case), so that a finished task is never read as failed and
 * its reply lost.
 */
export const storyboardTaskSucceeded = (status: unknown): boolean => isSuccessfulStatus(status);
