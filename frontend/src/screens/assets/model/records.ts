import { extractAiList, isJsonObject, parseAiJson, type JsonObject } from '../../../lib/aiJson';
import { fileSafeName, trimName } from '../../../lib/names';
import { assetText, type TextLanguage } from './texts';

// The asset lists of a project (characters, scenes, props) as JSON records, and the rules every
// section shares for them: where they live, how AI replies become records, how identified or
// edited records are merged into a list, the add and edit forms, and shot ids.

export type AssetKind = 'character' | 'scene' | 'prop';
export type CardKind = AssetKind | 'wardrobe';
export type ListKey = 'characters' | 'sets' | 'props';
export type AssetRecord = JsonObject;

export const ASSET_KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];
export const LIST_KEYS: Readonly<Record<AssetKind, ListKey>> = { character: 'characters', scene: 'sets', prop: 'props' };

export const kindLabel = (kind: CardKind, language: TextLanguage) => assetText(language, `kind.${kind}`);

const LIST_FILE_NAMES: Readonly<Record<AssetKind, string>> = {
  character: 'step1_out.json',
  scene: 'sets.json',
  prop: 'props.json',
};
export const ASSET_LIST_DIR = 'assets/script';
export const SOURCE_ASSET_LIST_DIR = 'redraw/source_assets';
export const SOURCE_SHOT_DIR = 'redraw/source_shot';

/** The project-relative path of a kind's list: the project's own, or the redraw source list. */
export function assetListPath(kind: AssetKind, source = false): string {
  return `${source ? SOURCE_ASSET_LIST_DIR : ASSET_LIST_DIR}/${LIST_FILE_NAMES[kind]}`;
}

/** Every project file the studio writes: two-space JSON and a closing line break. */
export function formatProjectJson(value: unknown): string {
  return `${JSON.stringify(value, null, 2)}\n`;
}

/** The Chinese key some list files carry their list under. */
export const CHINESE_LIST_KEYS: Readonly<Record<AssetKind, string>> = { character: '角色', scene: '场景', prop: '道具' };

/** The object entries of a kind's list in a list file's parsed content ({} when unreadable); the Chinese key when the English one holds no list. */
export function listOfPayload(payload: unknown, kind: AssetKind): AssetRecord[] {
  if (!isJsonObject(payload)) return [];
  const list = Array.isArray(payload[LIST_KEYS[kind]]) ? payload[LIST_KEYS[kind]] : payload[CHINESE_LIST_KEYS[kind]];
  return Array.isArray(list) ? list.filter(isJsonObject) : [];
}

export const emptyAssetSets = () => ({ characters: [], scenes: [], props: [], wardrobes: [] });
export const emptyAssetPayloads = () => ({ characters: [], scenes: [], props: [] });

const SCENE_DESCRIPTION_ALIASES = ['detail_describe', 'detail_described', 'detail_description', 'detailDescription'];

/** A scene with its description under `description` and none of the aliases models also use. */
export function normaliseScene(scene: AssetRecord): AssetRecord {
  const out: AssetRecord = { ...scene };
  if (!trimName(out.description)) {
    const alias = SCENE_DESCRIPTION_ALIASES.map((key) => scene[key]).find((value) => trimName(value));
    if (alias !== undefined) out.description = alias;
  }
  for (const key of SCENE_DESCRIPTION_ALIASES) delete out[key];
  return out;
}

export function sceneDescriptionOf(scene: AssetRecord): string {
  return trimName(normaliseScene(scene).description);
}

const NAME_KEYS = [
  'name',
  '名称',
  '名字',
  'scene_name',
  'sceneName',
  'set_name',
  'setName',
  'prop_name',
  'propName',
  'role_name',
  'roleName',
  '角色',
  'title',
  '标题',
];

/** The first name key an object carries a value under, if any. */
export const looseNameKey = (value: JsonObject): string | undefined =>
  NAME_KEYS.find((candidate) => value[candidate] !== undefined && value[candidate] !== null);

/** The name of a loosely shaped value: an object's first present name key, else the value. */
export function looseName(value: unknown): string {
  if (isJsonObject(value)) {
    const key = looseNameKey(value);
    return key ? trimName(value[key]) : '';
  }
  return trimName(value);
}

// ---- AI replies -----------------------------------------------------------------------------

const parsed = (reply: unknown) => (typeof reply === 'string' ? parseAiJson(reply) : reply);

export function extractScenes(reply: unknown): AssetRecord[] {
  return extractAiList(reply, 'sets').map(normaliseScene);
}

/** The assets of a kind in a reply; a reply that is one bare record counts as a list of it. */
export function extractAssets(kind: AssetKind, reply: unknown): AssetRecord[] {
  const value = parsed(reply);
  const list = kind === 'scene' ? extractScenes(value) : extractAiList(value, LIST_KEYS[kind]);
  if (list.length > 0) return list;
  if (isJsonObject(value) && (trimName(value.name) || trimName(value.group))) {
    return [kind === 'scene' ? normaliseScene(value) : { ...value }];
  }
  return [];
}

/** The asset a single-asset task designed: the one carrying the wanted name, else the first. */
export function extractOneAsset(kind: AssetKind, reply: unknown, wantedName?: string): AssetRecord | null {
  const assets = extractAssets(kind, reply);
  const wanted = trimName(wantedName);
  if (wanted) {
    const match = assets.find((asset) => trimName(asset.name) === wanted || (kind === 'scene' && trimName(asset.group) === wanted));
    if (match) return match;
  }
  return assets[0] ?? null;
}

export function extractOneCharacter(reply: unknown): AssetRecord | null {
  const value = parsed(reply);
  const list = extractAiList(value, 'characters');
  if (list.length === 1) return list[0];
  if (isJsonObject(value) && trimName(value.name)) return value;
  return null;
}

// ---- merging --------------------------------------------------------------------------------

export const isSystemNarrator = (record: AssetRecord) => record.is_system_narrator === true;

/**
 * Identified assets merged into a list. Replacing keeps the system narrators first (they are
 * the studio's, not the script's); keeping copies only `mergeFields` into entries of the same
 * name and appends the rest.
 */
export function mergeIdentifiedAssets(
  existing: AssetRecord[],
  identified: AssetRecord[],
  keepExisting: boolean,
  mergeFields: readonly string[] = [],
): AssetRecord[] {
  if (!keepExisting) {
    const narrators = existing.filter(isSystemNarrator);
    const narratorNames = new Set(narrators.map((n) => trimName(n.name)).filter(Boolean));
    return [...narrators.map((n) => ({ ...n })), ...identified.filter((a) => !narratorNames.has(trimName(a.name))).map((a) => ({ ...a }))];
  }
  if (existing.length === 0) return identified.map((a) => ({ ...a }));
  const out = existing.map((entry) => ({ ...entry }));
  for (const asset of identified) {
    const name = trimName(asset.name);
    const target = name ? out.find((entry) => trimName(entry.name) === name) : undefined;
    if (!target) {
      out.push({ ...asset });
      continue;
    }
    for (const field of mergeFields) {
      if (Object.prototype.hasOwnProperty.call(asset, field)) target[field] = asset[field];
    }
  }
  return out;
}

/** The record in place of every entry of its name (or its previous name), else appended. */
export function upsertAssetRecord(
  kind: AssetKind,
  list: AssetRecord[],
  record: AssetRecord,
  previousName?: string,
): { list: AssetRecord[]; replaced: boolean } {
  const next = kind === 'scene' ? normaliseScene(record) : { ...record };
  const names = new Set([trimName(next.name), trimName(previousName)].filter(Boolean));
  let replaced = false;
  const out = list.map((entry) => {
    if (!names.has(trimName(entry.name))) return entry;
    replaced = true;
    return { ...next };
  });
  if (!replaced) out.push(next);
  return { list: out, replaced };
}

// ---- forms ----------------------------------------------------------------------------------

export interface FormField {
  key: string;
  /** Text key of the label in the family's texts. */
  labelKey: string;
  multiline: boolean;
}

const field = (key: string, label: string, multiline = false): FormField => ({
  key,
  labelKey: `form.field.${label}`,
  multiline,
});

export const EDIT_FORM_FIELDS: Readonly<Record<CardKind, readonly FormField[]>> = {
  character: [
    field('name', 'characterName'),
    field('description', 'characterDescription', true),
    field('background', 'characterBackground', true),
    field('clothing', 'costume', true),
  ],
  scene: [
    field('group', 'sceneName'),
    field('name', 'area'),
    field('type', 'sceneType'),
    field('status', 'status'),
    field('description', 'sceneDescription', true),
  ],
  prop: [field('name', 'propName'), field('background', 'propBackground', true), field('description', 'propDescription', true)],
  wardrobe: [
    field('name', 'characterName'),
    field('from_sc', 'startShot'),
    field('to_sc', 'endShot'),
    field('redesign_reason', 'wardrobeReason', true),
    field('clothing', 'costumeDescription', true),
  ],
};

export const ADD_FORM_FIELDS: Readonly<Record<AssetKind, readonly FormField[]>> = {
  character: [
    field('name', 'characterName'),
    field('background', 'background', true),
    field('voice_required', 'needsVoice'),
    field('description', 'appearance', true),
    field('clothing', 'costume', true),
  ],
  scene: [field('name', 'sceneName'), field('scene_number', 'shotIds', true), field('description', 'imagePrompt', true)],
  prop: [
    field('name', 'propName'),
    field('scene_number', 'shotIds', true),
    field('background', 'propBackground', true),
    field('description', 'imagePrompt', true),
  ],
};

/** `voice_required` is shown, never edited: the storyboards decide it. */
export const READ_ONLY_ADD_FIELDS: ReadonlySet<string> = new Set(['voice_required']);

export function addFormTitle(kind: AssetKind, language: TextLanguage): string {
  return kind === 'character'
    ? assetText(language, 'form.addCharacterTitle')
    : assetText(language, 'form.addTitle', { kind: kindLabel(kind, language) });
}

export type FormValues = Record<string, string>;

export function emptyAddFormValues(kind: AssetKind, language: TextLanguage): FormValues {
  const values: FormValues = {};
  for (const f of ADD_FORM_FIELDS[kind]) values[f.key] = '';
  if (kind === 'character') values.voice_required = assetText(language, 'form.pendingStoryboard');
  return values;
}

const firstText = (record: AssetRecord, keys: readonly string[]) => keys.map((key) => trimName(record[key])).find(Boolean) ?? '';

export const characterClothing = (record: AssetRecord) =>
  firstText(record, ['clothing', 'full_body_front', 'full_body_back', 'full_body_side']);

function sceneNumberText(record: AssetRecord): string {
  const value = record.scene_number ?? record.sceneNumber;
  if (Array.isArray(value)) return value.map(trimName).filter(Boolean).join('\n');
  return trimName(value);
}

export function formValuesOf(kind: AssetKind, record: AssetRecord, language: TextLanguage): FormValues {
  const text = (key: string) => trimName(record[key]);
  switch (kind) {
    case 'character':
      return {
        name: text('name'),
        background: text('background'),
        voice_required: assetText(language, 'form.pendingStoryboard'),
        description: text('description'),
        clothing: characterClothing(record),
      };
    case 'scene':
      return {
        group: text('group'),
        name: text('name'),
        scene_number: sceneNumberText(record),
        type: text('type'),
        status: text('status'),
        anchor: typeof record.anchor === 'object' && record.anchor !== null ? '' : text('anchor'),
        description: text('description'),
      };
    case 'prop':
      return {
        name: text('name'),
        scene_number: sceneNumberText(record),
        background: text('background'),
        description: text('description'),
      };
  }
}

/** Shot ids typed one per line or separated by commas, "、" or blanks. */
export function splitShotIds(text: string): string[] {
  return (text ?? '')
    .split(/[\n\r,，、\s]+/)
    .map((s) => s.trim())
    .filter(Boolean);
}

/** A new record from the add form; throws when the name is empty. */
export function recordFromAddForm(kind: AssetKind, values: FormValues, language: TextLanguage): AssetRecord {
  const value = (key: string) => trimName(values[key]);
  const name = value('name');
  if (!name) throw new Error(assetText(language, 'form.nameRequired', { kind: kindLabel(kind, language) }));
  switch (kind) {
    case 'character':
      return {
        name,
        is_human_shape: 'true',
        description: value('description'),
        background: value('background'),
        clothing: value('clothing'),
        是否需要配音: '待分镜',
      };
    case 'scene': {
      const scene: AssetRecord = {};
      if (value('group')) scene.group = value('group');
      scene.name = name;
      scene.scene_number = splitShotIds(values.scene_number ?? '');
      for (const key of ['type', 'status', 'anchor']) if (value(key)) scene[key] = value(key);
      scene.description = value('description');
      return normaliseScene(scene);
    }
    case 'prop':
      return {
        name,
        scene_number: splitShotIds(values.scene_number ?? ''),
        background: value('background'),
        description: value('description'),
      };
  }
}

/** The record with the edit form's fields set to their trimmed values. */
export function applyEditForm(kind: CardKind, record: AssetRecord, values: FormValues): AssetRecord {
  const out: AssetRecord = { ...record };
  for (const f of EDIT_FORM_FIELDS[kind]) if (f.key in values) out[f.key] = trimName(values[f.key]);
  return out;
}

// ---- characters -----------------------------------------------------------------------------

const NON_HUMAN_MARKS = new Set(['false', '0', '否', '非人形']);

function isFalseMark(value: unknown): boolean {
  if (value === false) return true;
  return typeof value === 'string' && NON_HUMAN_MARKS.has(value.trim().toLowerCase());
}

export const isNonHumanCharacter = (record: AssetRecord) => isFalseMark(record.is_human_shape) || isFalseMark(record.isHumanShape);

export type Gender = 'male' | 'female' | 'other';

export function characterGender(record: AssetRecord): Gender {
  if (isNonHumanCharacter(record)) return 'other';
  const text = [trimName(record.gender), trimName(record.sex), trimName(record['性别']), trimName(record.description).slice(0, 32)].join(
    ' ',
  );
  if (text.includes('男性') || /\bmale\b/i.test(text)) return 'male';
  if (text.includes('女性') || /\bfemale\b/i.test(text)) return 'female';
  return 'other';
}

/** The key of one piece of per-asset work (an image slot, a voice job). */
export function assetSlotKey(kind: CardKind, suffix: string, name: unknown): string {
  return `${kind}:${suffix}:${fileSafeName(name).toLowerCase()}`;
}

// ---- shot ids -------------------------------------------------------------------------------

const pad2 = (n: number | string) => String(Number(n)).padStart(2, '0');

export const episodeLabel = (episode: number) => `EP${pad2(episode)}`;
export const shotId = (episode: number, shot: number) => `EP${pad2(episode)}_SC${pad2(shot)}`;

/** A shot reference in the EP01_SC04 form: "EP7_SC3", "SC3" and "3" (in `episode`) are read. */
export function normaliseShotRef(reference: unknown, episode: number): string {
  const text = trimName(reference);
  const full = /EP(\d+)_SC(\d+)$/i.exec(text);
  if (full) return shotId(Number(full[1]), Number(full[2]));
  const shotOnly = /SC(\d+)$/i.exec(text);
  if (shotOnly) return shotId(episode, Number(shotOnly[1]));
  if (/^\d+$/.test(text)) return shotId(episode, Number(text));
  return text;
}

function shotParts(id: string): { episode?: number; shot?: number } {
  const match = /^EP(\d+)_SC(\d+)$/i.exec(id.trim());
  if (match) return { episode: Number(match[1]), shot: Number(match[2]) };
  const episode = /EP(\d+)/i.exec(id);
  const shot = /SC(\d+)/i.exec(id);
  return { episode: episode ? Number(episode[1]) : undefined, shot: shot ? Number(shot[1]) : undefined };
}

const four = (n: number | undefined) => String(n ?? 9999).padStart(4, '0');

export function shotSortKey(id: string): string {
  const { episode, shot } = shotParts(id);
  return `${four(episode)}${four(shot)}${id}`;
}

export const compareShotIds = (a: string, b: string) => {
  const ka = shotSortKey(a);
  const kb = shotSortKey(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
};

function shotValue(id: string): number | undefined {
  const match = /^EP(\d+)_SC(\d+)$/i.exec(id.trim());
  return match ? Number(match[1]) * 10000 + Number(match[2]) : undefined;
}

/** Whether a shot lies between two bounds (in either order; one bound stands for both). */
export function shotInRange(shot: string, from: string, to: string): boolean {
  const lo = trimName(from) || trimName(to);
  const hi = trimName(to) || trimName(from);
  const id = trimName(shot);
  const value = shotValue(id);
  const a = shotValue(lo);
  const b = shotValue(hi);
  if (value === undefined || a === undefined || b === undefined) return id !== '' && (id === lo || id === hi);
  return value >= Math.min(a, b) && value <= Math.max(a, b);
}

// ---- single-asset design prompts ------------------------------------------------------------

export const FULL_SCRIPT_SCOPE = '__full_script__';

export interface DesignPromptInput {
  name: string;
  /** The chosen script scope's label ("整本剧本" for the whole script). */
  scopeLabel: string;
  scriptText: string;
  /** The current record when completing a draft. */
  draft?: AssetRecord | null;
  /** The project's current scene list (`sets` text); scenes only. */
  sceneListText?: string;
  requirement?: string;
}

const json = (value: unknown) => JSON.stringify(value, null, 2);

function withUserRequirement(prompt: string, requirement?: string): string {
  const text = trimName(requirement);
  return text ? `${prompt}\n\n用户需求：${text}` : prompt;
}

const CHARACTER_RULES = [
  '只能输出严格 JSON，不要输出任何解释文字，也不要使用 Markdown。',
  `JSON 必须且只能包含以下字段：${json({ name: '', is_human_shape: 'true', background: '', description: '', clothing: '' })}`,
  'name 必须与给定角色名完全一致，不得改动；description 只写外貌（五官、发型、体型、年龄感等），不写服装；clothing 写完整的服装造型。',
];

export function characterDesignPrompt(input: DesignPromptInput): string {
  const name = trimName(input.name);
  const lines = ['你是一名资深角色设计师。'];
  if (input.draft) {
    lines.push(`请根据剧本（范围：${input.scopeLabel}）补全角色“${name}”的设计，只返回这一个角色。`, '当前角色草稿：', json(input.draft));
  } else {
    lines.push(`请只根据下面的剧本（范围：整本剧本）设计角色“${name}”，不要参考任何之前的草稿。`);
  }
  lines.push(...CHARACTER_RULES, '剧本：', input.scriptText);
  const extra = trimName(input.requirement);
  if (extra) lines.push(`附加要求：${extra}`, '请严格遵循以上附加要求。');
  return lines.join('\n');
}

export function sceneDesignPrompt(input: DesignPromptInput): string {
  const name = trimName(input.name);
  const lines = ['你是一名资深场景设计师。', `请根据剧本（范围：${input.scopeLabel}）只设计场景“${name}”。`];
  if (trimName(input.sceneListText)) {
    lines.push(
      '项目当前的场景列表（sets）：',
      input.sceneListText ?? '',
      `请判断“${name}”是基准场景还是派生场景：基准场景的 group 填写它自己的名称，派生场景的 group 填写它所属基准场景的 group。`,
    );
  } else {
    const draft = input.draft ?? {};
    const shown: AssetRecord = {};
    if (trimName(draft.group)) shown.group = draft.group;
    for (const key of ['name', 'scene_number', 'type', 'status', 'anchor', 'description']) shown[key] = draft[key] ?? '';
    lines.push('当前场景草稿：', json(shown), 'group 是场景族名称，绝不能用它替换 name。');
  }
  lines.push(
    '只能输出严格 JSON，不要输出解释文字或 Markdown。返回 {"sets": [ ... ]}，其中只有这一个场景，字段包含 group、name、type、status、anchor（空间锚点）和 description（图片生成提示词）。',
    '剧本：',
    input.scriptText,
  );
  return withUserRequirement(lines.join('\n'), input.requirement);
}

export function propDesignPrompt(input: DesignPromptInput): string {
  const name = trimName(input.name);
  const draft = input.draft ?? {};
  const shown = Object.fromEntries(['name', 'scene_number', 'background', 'description'].map((key) => [key, draft[key] ?? '']));
  const lines = [
    '你是一名资深道具设计师。',
    `请根据剧本（范围：${input.scopeLabel}）只设计道具“${name}”。`,
    '当前道具草稿：',
    json(shown),
    '只能输出严格 JSON，不要输出解释文字或 Markdown。返回 {"props": [ ... ]}，其中只有这一个道具；background 写道具的背景，description 写图片生成提示词。',
    '剧本：',
    input.scriptText,
  ];
  return withUserRequirement(lines.join('\n'), input.requirement);
}

// ---- redraw source identification -----------------------------------------------------------

/** The episode a source shot file belongs to: "source_shot_ep3_part01.json" gives "EP3". */
export function sourceShotEpisode(fileName: string): string {
  const base = fileName
    .replace(/^.*\//, '')
    .replace(/^source_shot_/, '')
    .replace(/\.json$/i, '')
    .replace(/_part\d+$/i, '');
  return /^ep\d+$/i.test(base) ? base.toUpperCase() : base;
}

export interface SourceShotBatch {
  label: string;
  episodes: { episode: string; files: string[] }[];
}

export const SOURCE_SHOT_BATCH_SIZE = 10;

/** Source shot files grouped by episode in first-seen order, ten episodes a batch. */
export function sourceShotBatches(files: readonly string[]): SourceShotBatch[] {
  const groups = new Map<string, string[]>();
  for (const file of files) {
    const episode = sourceShotEpisode(file);
    const list = groups.get(episode) ?? [];
    list.push(file);
    groups.set(episode, list);
  }
  const episodes = [...groups].map(([episode, list]) => ({ episode, files: list }));
  const batches: SourceShotBatch[] = [];
  for (let i = 0; i < episodes.length; i += SOURCE_SHOT_BATCH_SIZE) {
    const slice = episodes.slice(i, i + SOURCE_SHOT_BATCH_SIZE);
    const first = slice[0].episode;
    const last = slice[slice.length - 1].episode;
    batches.push({ label: first === last ? first : `${first}-${last}`, episodes: slice });
  }
  return batches;
}

function withoutKey(value: unknown, key: string): unknown {
  if (Array.isArray(value)) return value.map((item) => withoutKey(item, key));
  if (!isJsonObject(value)) return value;
  const out: JsonObject = {};
  for (const [k, v] of Object.entries(value)) if (k !== key) out[k] = withoutKey(v, key);
  return out;
}

/** The identification input of one batch: what is known so far, then the batch's shot files. */
export function sourceBatchInput(kind: AssetKind, identified: AssetRecord[], files: readonly { path: string; content: string }[]): string {
  const dropped = kind === 'character' ? 'clothing' : 'description';
  const known = { [LIST_KEYS[kind]]: withoutKey(identified, dropped) };
  const shots = files.map((file) => `原片分镜文件（${file.path}）：\n${file.content.trim()}`).join('\n\n');
  return `【已识别资产 existing_assets】\n${json(known)}\n\n【当前批次原片分镜 source_shots】\n${shots}\n`;
}

/** Whether source shots are identified with the English codes (the script's language). */
export function sourceShotCodeLanguage(scriptLanguage: string | null | undefined): TextLanguage {
  const text = trimName(scriptLanguage).toLowerCase();
  return text === 'en' || /英文|英语|english/.test(text) ? 'en' : 'zh';
}

/** The source-shot variant of a kind's identification code. */
export function sourceShotTaskCode(identifyCode: string): string {
  const code = trimName(identifyCode);
  if (!code) return 'source_shot';
  return code.includes('_design') ? code.replace('_design', '_source_shot_design') : `${code}_source_shot`;
}

/** The input of a redraw target-asset task: the style, then the source list of the kind. */
export function redrawTargetInput(kind: AssetKind, stylePrompt: string, sourceList: AssetRecord[]): string {
  return `转绘风格提示词:\n${trimName(stylePrompt)}\n\n原片资产数据:\n${json({ [LIST_KEYS[kind]]: sourceList })}`;
}

export type RedrawStep = 'source' | 'target' | 'image' | 'voice';
export const REDRAW_STEPS: readonly RedrawStep[] = ['source', 'target', 'image', 'voice'];
export type RedrawRunMode = 'oneclick' | 'step';
export const redrawStepLabel = (step: RedrawStep, language: TextLanguage) => assetText(language, `redraw.step.${step}`);
export const redrawModeLabel = (mode: RedrawRunMode, language: TextLanguage) => assetText(language, `redraw.mode.${mode}`);
