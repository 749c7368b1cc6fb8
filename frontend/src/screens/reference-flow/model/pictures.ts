import { trimName } from '../../../lib/names';
import type { TextLanguage } from '../../assets';
import { referenceFlowText } from './language';
import {
  characterImagePath,
  partFilePath,
  PART_FILE_PREFIXES,
  readScenePropsFile,
  REFERENCE_FOLDERS,
  scenePropImagePath,
} from './scriptRecords';
import { sanitiseAssetName } from './values';

// Scene, prop and shot pictures of reference-image projects: where each reference picture of a
// shot is looked for, what is missing, the prompts of the location, prop and shot pictures, and
// the model lists of both picture sections. Everything here is pure: the sections list the
// folders and hand the names in.

export type PictureAssetMode = 'legacy' | 'reference-image-new';
export type ReferenceKind = 'character' | 'scene' | 'prop';

/** A location or prop of a scene-prop list, as the list's reader gives it. */
export interface PictureAsset {
  name: string;
  imageName: string;
  imagePath: string;
  raw: Record<string, unknown>;
}

/** What a shot needs: the names of its characters and its locations and props. */
export interface ShotNeeds {
  roles: readonly string[];
  scenes: readonly (PictureAsset | string)[];
  props: readonly (PictureAsset | string)[];
}

export interface ShotReference {
  kind: ReferenceKind;
  name: string;
  relativePath: string;
}

export interface MissingReference {
  kind: ReferenceKind;
  name: string;
}

const SCENE_AND_PROP_FOLDER = REFERENCE_FOLDERS.sceneAndProps;
export const ENVIRONMENT_PREFIX = 'environment_descriptions_part';

const pad2 = (n: number) => String(n).padStart(2, '0');
export const partLabel = (part: number) => `EP${pad2(part)}`;
export const scenePropListPath = (part: number) => partFilePath(PART_FILE_PREFIXES.sceneProps, part);
export const environmentDescriptionsPath = (part: number) => `${REFERENCE_FOLDERS.script}/${ENVIRONMENT_PREFIX}${pad2(part)}.json`;
export const shotPicturePath = (sceneId: string) => `${REFERENCE_FOLDERS.env}/${sceneId}.png`;

/** The picture this section draws for a location or prop. */
export const sceneAndPropImagePath = (kind: 'scene' | 'prop', name: string) => scenePropImagePath(kind, name);

/** The folders whose files may serve as a shot's references, per mode. */
export const PICTURE_REFERENCE_FOLDERS: Record<PictureAssetMode, readonly string[]> = {
  legacy: [REFERENCE_FOLDERS.sceneAndProps, REFERENCE_FOLDERS.characters],
  'reference-image-new': [REFERENCE_FOLDERS.characters, REFERENCE_FOLDERS.scene, REFERENCE_FOLDERS.props, REFERENCE_FOLDERS.wardrobe],
};

/** The set of available files: each listed name under its folder ("folder/name"). */
export function availableFiles(listings: Readonly<Record<string, readonly string[]>>): Set<string> {
  const files = new Set<string>();
  for (const [folder, names] of Object.entries(listings)) {
    for (const name of names) {
      const base = name.replace(/\\/g, '/').split('/').pop() ?? '';
      if (base) files.add(`${folder}/${base}`);
    }
  }
  return files;
}

const assetName = (asset: PictureAsset | string) => (typeof asset === 'string' ? trimName(asset) : trimName(asset.name));

const isPlainFileName = (name: string) => !!name && !/[\\/]/.test(name) && name !== '.' && name !== '..' && !name.includes('\0');

/**
 * The picture an AI-written list names for a location or prop, only when it is one of the listed
 * reference files: `image_path`, else `image_name` inside the section's folder. A name that leads
 * elsewhere is never read or sent.
 */
export function listedAssetImage(asset: PictureAsset | string, available: ReadonlySet<string>): string | null {
  if (typeof asset === 'string') return null;
  const path = trimName(asset.imagePath).replace(/\\/g, '/').replace(/^\.\//, '');
  if (path && available.has(path)) return path;
  const name = trimName(asset.imageName);
  if (isPlainFileName(name) && available.has(`${SCENE_AND_PROP_FOLDER}/${name}`)) return `${SCENE_AND_PROP_FOLDER}/${name}`;
  return null;
}

const NEW_MODE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp'];

function newModeCandidates(kind: ReferenceKind, name: string): string[] {
  const stems = [...new Set([sanitiseAssetName(name), name])];
  const places: [string, string][] =
    kind === 'character'
      ? [
          ['assets/characters', ''],
          ['assets/wardrobe', ''],
        ]
      : kind === 'scene'
        ? [
            ['assets/scene', 'scene_'],
            ['assets/scene', ''],
          ]
        : [
            ['assets/props', 'prop_'],
            ['assets/props', ''],
          ];
  const candidates: string[] = [];
  for (const [folder, prefix] of places) {
    for (const stem of stems) {
      for (const extension of NEW_MODE_EXTENSIONS) candidates.push(`${folder}/${prefix}${stem}.${extension}`);
    }
  }
  return candidates;
}

function findReference(kind: ReferenceKind, asset: PictureAsset | string, available: ReadonlySet<string>, mode: PictureAssetMode) {
  const name = assetName(asset);
  if (mode === 'reference-image-new') return newModeCandidates(kind, name).find((path) => available.has(path)) ?? null;
  if (kind === 'character') {
    const path = characterImagePath(name);
    return available.has(path) ? path : null;
  }
  const listed = listedAssetImage(asset, available);
  if (listed) return listed;
  const own = sceneAndPropImagePath(kind, name);
  return available.has(own) ? own : null;
}

/** The shot's references (first existing candidate per name) and the names without one. */
export function resolveReferences(
  needs: ShotNeeds,
  available: ReadonlySet<string>,
  mode: PictureAssetMode,
): { references: ShotReference[]; missing: MissingReference[] } {
  const references: ShotReference[] = [];
  const missing: MissingReference[] = [];
  const seen = new Set<string>();
  const groups: [ReferenceKind, readonly (PictureAsset | string)[]][] = [
    ['character', needs.roles],
    ['scene', needs.scenes],
    ['prop', needs.props],
  ];
  for (const [kind, assets] of groups) {
    for (const asset of assets) {
      const name = assetName(asset);
      if (!name) continue;
      const path = findReference(kind, asset, available, mode);
      const key = path ? `${kind}\u0000path\u0000${path}` : `${kind}\u0000name\u0000${name}`;
      if (seen.has(key)) continue;
      seen.add(key);
      if (path) references.push({ kind, name, relativePath: path });
      else missing.push({ kind, name });
    }
  }
  return { references, missing };
}

/** The kind word in the language ("角色", "场景", "道具"). */
export const kindWord = (language: TextLanguage, kind: ReferenceKind) => referenceFlowText(language, `pictures.kind.${kind}`);

/** "角色：name" and the like. */
export const referenceLabel = (language: TextLanguage, reference: { kind: ReferenceKind; name: string }) =>
  `${kindWord(language, reference.kind)}：${reference.name}`;

/** "参考图齐全", or per kind the kind word and its missing names in full-width brackets. */
export function missingSummary(language: TextLanguage, missing: readonly MissingReference[]): string {
  if (missing.length === 0) return referenceFlowText(language, 'pictures.missing.none');
  const parts: string[] = [];
  for (const kind of ['character', 'scene', 'prop'] as const) {
    const names = missing.filter((item) => item.kind === kind).map((item) => item.name);
    if (names.length > 0) parts.push(`${kindWord(language, kind)}（${names.join('、')}）`);
  }
  return parts.join(' ');
}

// ---- shot prompts ------------------------------------------------------------------------------

/** The storyboard fields a shot picture is described by. */
export interface PictureShot {
  sceneId: string;
  title: string;
  sceneDescription: string;
  videoDescription: string;
  voiceContent: string;
}

/** What the prompt box shows first: the environment description, else the first non-empty field of the shot. */
export function initialShotPrompt(shot: PictureShot, environmentDescription?: string | null): string {
  const candidates = [environmentDescription, shot.sceneDescription, shot.videoDescription, shot.voiceContent, shot.title, shot.sceneId];
  for (const candidate of candidates) {
    const text = trimName(candidate);
    if (text) return text;
  }
  return '';
}

export interface ShotPromptInput {
  shot: PictureShot;
  /** The project style's description. */
  styleDescription?: string | null;
  /** The prompt box's text, only when the user edited it for this shot. */
  editedPrompt?: string | null;
  references: readonly ShotReference[];
}

const SHOT_PROMPT_FALLBACK = '参考图一致的分镜画面';

/**
 * The shot picture's prompt. An unedited prompt box does not count: the picture is then drawn from
 * the shot's own picture description, even when the box shows an environment description.
 */
export function shotImagePrompt({ shot, styleDescription, editedPrompt, references }: ShotPromptInput): string {
  const description = trimName(editedPrompt) || trimName(shot.sceneDescription) || SHOT_PROMPT_FALLBACK;
  const labels = references.map((reference) => referenceLabel('zh', reference));
  const camera = trimName(shot.videoDescription);
  const parts = [
    trimName(styleDescription),
    description,
    labels.length > 0 ? `参考图：${labels.join('，')}` : '',
    `【请你按照机位，只画出起始画面】${camera}`,
  ];
  return parts.filter((part) => part !== '').join('，');
}

// ---- location and prop pictures ----------------------------------------------------------------

export type RegenerationMode = 'keep_desc_regen_image' | 'regen_desc_and_image';
export const DEFAULT_REGENERATION_MODE: RegenerationMode = 'keep_desc_regen_image';

const firstField = (raw: Record<string, unknown>, keys: readonly string[]) => {
  for (const key of keys) {
    const text = trimName(raw[key]);
    if (text) return text;
  }
  return '';
};

/** The prompt of a location's or prop's picture. */
export function assetImagePrompt(kind: 'scene' | 'prop', asset: PictureAsset, mode: RegenerationMode = DEFAULT_REGENERATION_MODE): string {
  const word = kind === 'scene' ? '场景' : '道具';
  const state = firstField(asset.raw, ['status', '状态']);
  const background = firstField(asset.raw, ['background_info', 'background', '背景']);
  const description = firstField(asset.raw, ['description', 'prompt', 'env_desc', '场景描述', '道具描述']);
  const lines = [`${word}：${trimName(asset.name)}`];
  if (state) lines.push(`状态：${state}`);
  if (background) lines.push(`背景：${background}`);
  lines.push(description || `生成参考生图项目中的${word}资产，主体清晰，细节完整。`);
  if (mode === 'regen_desc_and_image') lines.push('请先优化生图描述，再生成最终图片。');
  return lines.join('\n');
}

/** A scene-prop list item as its reader gives it. */
export interface ScenePropItemLike {
  sceneId: string;
  roles: readonly string[];
  scenes: readonly PictureAsset[];
  props: readonly PictureAsset[];
}

export interface PendingAsset {
  part: number;
  kind: 'scene' | 'prop';
  asset: PictureAsset;
  /** Where the picture is written. */
  relativePath: string;
}

/** Whether a location or prop already has its picture: a listed file it names, else the section's own file. */
export function hasAssetImage(kind: 'scene' | 'prop', asset: PictureAsset, available: ReadonlySet<string>): boolean {
  return listedAssetImage(asset, available) !== null || available.has(sceneAndPropImagePath(kind, asset.name));
}

/**
 * The locations and props to draw in the chosen parts: each named asset once per part, and with
 * `skipExisting` only those without a picture.
 */
export function pendingAssets(
  lists: readonly { part: number; items: readonly ScenePropItemLike[] }[],
  parts: ReadonlySet<number>,
  available: ReadonlySet<string>,
  skipExisting: boolean,
): PendingAsset[] {
  const pending: PendingAsset[] = [];
  for (const list of lists) {
    if (!parts.has(list.part)) continue;
    const seen = new Set<string>();
    for (const item of list.items) {
      for (const [kind, assets] of [
        ['scene', item.scenes],
        ['prop', item.props],
      ] as const) {
        for (const asset of assets) {
          const name = trimName(asset.name);
          if (!name) continue;
          const relativePath = sceneAndPropImagePath(kind, name);
          if (seen.has(`${kind}:${relativePath}`)) continue;
          seen.add(`${kind}:${relativePath}`);
          if (skipExisting && hasAssetImage(kind, asset, available)) continue;
          pending.push({ part: list.part, kind, asset, relativePath });
        }
      }
    }
  }
  return pending;
}

// ---- ordering and environment descriptions -----------------------------------------------------

/** Shot ids with every digit run compared as an 8-digit number. */
export function compareShotIdsPadded(a: string, b: string): number {
  const pad = (id: string) => id.replace(/\d+/g, (digits) => digits.padStart(8, '0'));
  const left = pad(a);
  const right = pad(b);
  return left < right ? -1 : left > right ? 1 : 0;
}

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

const ENVIRONMENT_PROMPT_KEYS = ['图片生成提示词', 'image_prompt', 'imagePrompt', 'prompt', 'description', 'scene_description'];
const ENTRY_ID_KEYS = ['scene_id', 'sceneId', 'scene_number', 'id'];

const entryPrompt = (entry: unknown) =>
  typeof entry === 'string' ? entry.trim() : isRecord(entry) ? firstField(entry, ENVIRONMENT_PROMPT_KEYS) : '';

/** The environment descriptions of a part: upper-cased shot id → prompt. */
export function readEnvironmentDescriptions(json: unknown): Map<string, string> {
  const prompts = new Map<string, string>();
  const add = (id: string, entry: unknown) => {
    const key = id.trim().toUpperCase();
    const prompt = entryPrompt(entry);
    if (key && prompt) prompts.set(key, prompt);
  };
  const list = Array.isArray(json) ? json : isRecord(json) && Array.isArray(json.scenes) ? json.scenes : null;
  if (list) {
    for (const entry of list) if (isRecord(entry)) add(firstField(entry, ENTRY_ID_KEYS), entry);
  } else if (isRecord(json)) {
    for (const [id, entry] of Object.entries(json)) add(id, entry);
  }
  return prompts;
}

/** A picture in `assets/env` whose stem is the shot id (png, jpg, jpeg, webp or bmp). */
export function shotPictureOf(sceneId: string, envFiles: readonly string[]): string | null {
  const wanted = sceneId.toUpperCase();
  for (const file of envFiles) {
    const base = file.replace(/\\/g, '/').split('/').pop() ?? '';
    const match = /^(.*)\.(png|jpe?g|webp|bmp)$/i.exec(base);
    if (match && match[1].toUpperCase() === wanted) return `${REFERENCE_FOLDERS.env}/${base}`;
  }
  return null;
}

// ---- recognition -------------------------------------------------------------------------------

export const RECOGNITION_TASK_CODE = 'scene_props_step1_ref2v_mode';
export const RECOGNITION_TIMEOUT_SECONDS = 300;

/** The message of the recognition task for one part. */
export function recognitionMessage(part: number, storyboardText: string): string {
  return [
    '你是影视美术资产整理助手。请阅读下面的分镜脚本，为每个分镜识别出它需要的角色、场景和道具。',
    `分片：${partLabel(part)}`,
    '分镜脚本：',
    storyboardText,
    '请只返回严格的 JSON，不要任何解释，也不要 Markdown，格式如下：',
    '{"items": [{"scene_id": "", "roles": ["角色名"], "scenes": [{"name": "", "status": "", "description": ""}], "props": [{"name": "", "status": "", "background_info": "", "description": ""}]}]}',
    '规则：',
    '1. scene_id 保留分镜脚本中完整的分镜编号；',
    '2. 每个场景和道具都要给出可直接用作生图提示词的 description；',
    '3. 只列出本分片中出现的资产。',
  ].join('\n');
}

/**
 * The recognition answer as JSON: a code fence's content, else the whole text (empty as an empty
 * object). It must read as a list of shots (or a map of shot ids to their assets); anything else
 * is refused, in the interface language, before a file is written.
 */
export function parseRecognitionReply(reply: string, language: TextLanguage): unknown {
  const fence = /```(?:json)?\s*([\s\S]*?)```/i.exec(reply);
  const text = (fence ? fence[1] : reply).trim();
  const parsed: unknown = text ? JSON.parse(text) : {};
  const isList =
    Array.isArray(parsed) ||
    (isRecord(parsed) && (Array.isArray(parsed.items) || Array.isArray(parsed.scenes) || Array.isArray(parsed.chapters))) ||
    // A map of shot ids to their assets is a list too, kept in that form.
    readScenePropsFile(parsed, '').format === 'scene-map';
  if (!isList) throw new Error(referenceFlowText(language, 'pictures.step1.notList'));
  return parsed;
}

// ---- model options -----------------------------------------------------------------------------

export const SCENE_PROPS_MODEL_GROUP = 'ref_scene_props_image_model_dropdown';
export const SHOT_IMAGE_MODEL_GROUP = 'ref_storyboard_image_model_dropdown';

export interface PictureModelOption {
  name: string;
  service: string;
  taskCode: string;
}

const objectOf = (value: unknown): Record<string, unknown> | null => {
  if (isRecord(value)) return value;
  if (typeof value !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return isRecord(parsed) ? parsed : null;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- display only: a configuration value that is not JSON shows no details
    return null;
  }
};

/**
 * The picture models of a configuration reply: the list under `i2i_env_dropdown`, else under
 * `i2i_character_dropdown`, else the reply itself when it is a list. Entries without a service
 * or a task code cannot be submitted and are dropped; there is no default model.
 */
export function readPictureModelOptions(reply: unknown, unnamed = '未命名模型'): PictureModelOption[] {
  let list: unknown = reply;
  if (isRecord(reply)) list = Array.isArray(reply.i2i_env_dropdown) ? reply.i2i_env_dropdown : reply.i2i_character_dropdown;
  if (!Array.isArray(list)) return [];
  const options: PictureModelOption[] = [];
  for (const entry of list) {
    if (!isRecord(entry)) continue;
    const value = objectOf(entry.value);
    const name = firstField(entry, ['title', 'name', 'service']) || unnamed;
    const service =
      firstField(entry, ['service']) || (value ? firstField(value, ['service']) : '') || firstField(entry, ['key', 'model_key']);
    const taskCode = firstField(entry, ['task_code', 'taskCode']) || (value ? firstField(value, ['taskCode', 'task_code']) : '');
    if (!service || !taskCode) continue;
    options.push({ name, service, taskCode });
  }
  return options;
}

/** The shot picture's size from the project's video resolution. */
export function pictureSize(resolution: unknown): { width: number; height: number; aspectRatio: string } {
  const record = isRecord(resolution) ? resolution : {};
  const positive = (value: unknown, fallback: number) =>
    typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.round(value) : fallback;
  return {
    width: positive(record.width, 1280),
    height: positive(record.height, 720),
    aspectRatio: trimName(record.aspectRatio) || '16:9',
  };
}
