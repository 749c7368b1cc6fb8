import { isJsonObject } from '../../../lib/aiJson';
import { errorText } from '../../../lib/errorText';
import { fileSafeName, isSameName, nameIdentityKey, trimName } from '../../../lib/names';
import { queueFileWrite } from '../../../lib/writeQueue';
import { createThrottledTaskService, type ReferenceChatOptions } from '../../../services/cloud-tasks';
import { parseProjectJsonText, readProjectTextIfReadable, readProjectTextIfThere, type projectStore } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { createPercentProgress, taskCodeFor, taskLanguageMode, type LanguageMode, type StatusProgress } from '../../workspace';
import { VOICE_OUTPUTS_MARKER, voiceRequiredText, type VoiceMap } from '../model/cardTexts';
import {
  CHARACTER_DIR,
  CHARACTER_THUMBNAIL_DIR,
  CHARACTER_VIDEO_DIR,
  createProjectFileFinder,
  extensionOf,
  LOCAL_VOICE_REFERENCE_SUFFIX,
  projectFileQueueKey,
  PROP_DIR,
  REF_VIDEO_VOICE_EXTENSIONS,
  SCENE_DIR,
  TURNAROUND_DIR,
  TURNAROUND_SUFFIXES,
  VOICE_DIR,
  type AssetFileStore,
  type FileCandidates,
  type MediaKind,
  type ProjectFileFinder,
} from '../model/files';
import type { AssetItem } from '../model/items';
import { mergeText, parseDocument, resolveEntryIndex } from '../model/merge';
import {
  applyEditForm,
  assetListPath,
  characterDesignPrompt,
  extractOneAsset,
  extractOneCharacter,
  formValuesOf,
  FULL_SCRIPT_SCOPE,
  propDesignPrompt,
  recordFromAddForm,
  sceneDesignPrompt,
  upsertAssetRecord,
  type AssetKind,
  type AssetRecord,
  type FormValues,
} from '../model/records';
import { assetText, type TextLanguage } from '../model/texts';
import { renameVoiceEntry } from '../model/voiceMapping';
import { checkVoiceMappingWritable, updateVoiceMapping } from './voices';
import {
  formatWardrobeFile,
  loadWardrobeFileEntries,
  parseWardrobeFileAt,
  SCRIPT_DIR,
  SCRIPT_PARTS_DIR,
  storyboardParts,
  wardrobeCandidateStems,
  wardrobeFileCandidates,
  wardrobeFrom,
  wardrobeImageDir,
  wardrobeImageRename,
  wardrobePartOf,
  wardrobeStem,
  wardrobeTo,
  type WardrobeEntry,
} from '../model/wardrobe';
import { identifyText, kindListFileOptions, readKindList, readScriptTextFor, updateKindList } from './identify';
import { toastNotifier, type Notifier } from './images';
import { storyboardUsage } from './storyboardUsage';

// The add and edit dialogs' work: AI drafts of one asset from a part of the script, saving new
// and edited assets into their list file, saving a wardrobe entry (renaming its picture when its
// stem changes), and the AI rewrite of one character. Every list or wardrobe write reads the
// file fresh inside its write queue and writes only that file, so a save never undoes what
// another screen wrote in between.

// ---- what the edits need of the outside world ----------------------------------------------------

export type EditStore = AssetFileStore & Pick<typeof projectStore, 'deleteProjectFiles'>;

/** The chat operations a draft and a rewrite submit (the throttled task client fits). */
export interface EditTaskClient {
  add_character(options: ReferenceChatOptions): Promise<string>;
  add_set(options: ReferenceChatOptions): Promise<string>;
  add_prop(options: ReferenceChatOptions): Promise<string>;
  generate_assets_characters(options: ReferenceChatOptions): Promise<string>;
}

let sharedClient: Promise<EditTaskClient> | null = null;
/** One throttled client for every draft and rewrite of the window (made again after a failed start). */
export function liveEditClient(): Promise<EditTaskClient> {
  if (!sharedClient) {
    const made = createThrottledTaskService();
    sharedClient = made;
    made.catch(() => {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a client that failed to start is made again next time; whoever awaited it sees the failure
      if (sharedClient === made) sharedClient = null;
    });
  }
  return sharedClient;
}

/** The section status calls the edits make (the workspace's publisher fits). */
export interface EditStatus {
  running(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
  success(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
  error(message: string, detail?: string, progress?: StatusProgress | null, taskKey?: string): void;
}

const quietStatus: EditStatus = { running() {}, success() {}, error() {} };

export interface EditContext {
  projectId: string;
  projectPath: string;
  language: TextLanguage;
  store: EditStore;
  client?: () => Promise<EditTaskClient>;
  notify?: Notifier;
  status?: EditStatus;
  taskLanguage?: LanguageMode;
  /** Quiet reload keeping the scroll position. */
  reload?: () => Promise<unknown>;
  onAssetMutationComplete?: () => void;
  /** Shows a category of the list (a new asset's kind). */
  chooseCategory?: (category: string) => void;
  now?: () => number;
}

const notifierOf = (ctx: EditContext) => ctx.notify ?? toastNotifier;
const statusOf = (ctx: EditContext) => ctx.status ?? quietStatus;
const clientOf = (ctx: EditContext) => (ctx.client ?? liveEditClient)();

export const editText = (language: TextLanguage, key: string, vars: Record<string, string | number> = {}) =>
  assetText(language, `edit.${key}`, vars);

const kindText = (kind: AssetKind | 'wardrobe', language: TextLanguage) => assetText(language, `kind.${kind}`);

async function afterChange(ctx: EditContext): Promise<void> {
  try {
    await ctx.reload?.();
  } catch {
    // The page reports its own load failures.
  }
  ctx.onAssetMutationComplete?.();
}

// Status lines go to the status bar in Chinese; the workspace translates them.
export const KIND_NOUN: Readonly<Record<AssetKind | 'wardrobe', string>> = {
  character: '角色',
  scene: '场景',
  prop: '道具',
  wardrobe: '换装',
};
export const EDIT_STATUS = {
  drafting: (kind: AssetKind) => `生成${KIND_NOUN[kind]}草稿`,
  drafted: (kind: AssetKind) => `${KIND_NOUN[kind]}草稿已生成`,
  draftFailed: '生成资产草稿失败',
  added: (kind: AssetKind) => `${KIND_NOUN[kind]}已添加`,
  updated: (kind: AssetKind) => `${KIND_NOUN[kind]}已更新`,
  addFailed: '添加资产失败',
  saved: (kind: AssetKind) => `${KIND_NOUN[kind]}已保存`,
  saveFailed: '保存资产失败',
  wardrobeSaved: '换装已保存',
  wardrobeFailed: '保存换装失败',
  rewriting: 'AI 改角色',
  rewritten: 'AI 改角色完成',
  rewriteFailed: 'AI 改角色失败',
} as const;

// ---- script scope ------------------------------------------------------------------------------

export interface ScopeOption {
  value: string;
  label: string;
}

const PART_FILE = /^(.+)_part(\d+)\.txt$/i;
const naturalCompare = (a: string, b: string) => a.localeCompare(b, undefined, { numeric: true, sensitivity: 'base' });

/** A part file's label: "EP" and its two-digit number, else the file name. */
export function scopeLabelOf(fileName: string): string {
  const match = /_part(\d+)\.txt$/i.exec(fileName) ?? /(\d+)/.exec(fileName);
  return match ? `EP${String(Number(match[1])).padStart(2, '0')}` : fileName;
}

/** The whole script first, then one option per script part file in natural order. */
export function scopeOptionsOf(fileNames: readonly string[], language: TextLanguage): ScopeOption[] {
  const parts = fileNames.filter((name) => PART_FILE.test(name)).sort(naturalCompare);
  return [
    { value: FULL_SCRIPT_SCOPE, label: assetText(language, 'form.fullScript') },
    ...parts.map((name) => ({ value: name, label: scopeLabelOf(name) })),
  ];
}

async function scopeText(ctx: EditContext, scope: string): Promise<string> {
  if (!scope || scope === FULL_SCRIPT_SCOPE) return readScriptTextFor(ctx.store, ctx.projectId, ctx.language);
  // The scope is a listed file name; it names a file of the script folder only.
  if (scope.includes('/') || scope.includes('\\')) return '';
  const path = `${SCRIPT_PARTS_DIR}/${scope}`;
  const text = await readProjectTextIfReadable(ctx.store, ctx.projectId, path);
  if (text === null) throw new Error(identifyText(ctx.language, 'toast.scriptUnreadable', { path }));
  return text;
}

// ---- AI draft ----------------------------------------------------------------------------------

export interface DraftRequest {
  kind: AssetKind;
  values: FormValues;
  scope: string;
  contentDescription?: string;
}

export interface Draft {
  values: FormValues;
  passthroughFields: AssetRecord;
}

const ADD_FEATURE = { character: 'addCharacter', scene: 'addScene', prop: 'addProp' } as const;
export const addTaskCode = (kind: AssetKind, mode: LanguageMode = taskLanguageMode()) => taskCodeFor(ADD_FEATURE[kind], mode);

/**
 * The scene list the draft is made against, read when the draft is asked for: a list that is not
 * there yet (or blank) is an empty one; one that cannot be read rejects naming the file, so no
 * draft is paid for without the scenes that exist.
 */
async function currentSceneListText(ctx: EditContext): Promise<string> {
  const path = assetListPath('scene');
  const text = await readProjectTextIfThere(
    ctx.store,
    ctx.projectId,
    path,
    (error) => new Error(editText(ctx.language, 'draft.sceneListUnreadable', { path, error: errorText(error) })),
  );
  if (!text?.trim()) return JSON.stringify({ sets: [] }, null, 2);
  // A list that is there and does not parse is never sent as the project's scenes: the draft
  // stops before it is paid for, naming the file.
  try {
    parseProjectJsonText(path, text, kindListFileOptions('scene', ctx.language));
  } catch (error) {
    throw new Error(editText(ctx.language, 'draft.sceneListUnreadable', { path, error: errorText(error) }));
  }
  return text;
}

/** The draft prompt: the kind's design prompt, then the user's content description. */
export function draftPrompt(
  kind: AssetKind,
  input: { name: string; values: FormValues; scopeLabel: string; scriptText: string; sceneListText?: string; contentDescription?: string },
): string {
  const draft: AssetRecord = { ...input.values };
  const base = { name: input.name, scopeLabel: input.scopeLabel, scriptText: input.scriptText, draft };
  const prompt =
    kind === 'character'
      ? characterDesignPrompt(base)
      : kind === 'scene'
        ? sceneDesignPrompt({ ...base, sceneListText: input.sceneListText })
        : propDesignPrompt(base);
  const extra = trimName(input.contentDescription);
  return extra ? `${prompt}\n\n用户需求：${extra}` : prompt;
}

/** The form values a drafted entry fills in; a scene keeps the typed name. */
export function draftValues(kind: AssetKind, entry: AssetRecord, typedName: string, language: TextLanguage): FormValues {
  const values = formValuesOf(kind, entry, language);
  if (kind === 'scene' || !values.name) values.name = typedName;
  return values;
}

/** Submit a draft of the named asset; null when refused or failed (toasts say why). */
export async function generateDraft(ctx: EditContext, request: DraftRequest): Promise<Draft | null> {
  const { kind, values } = request;
  const { language } = ctx;
  const notify = notifierOf(ctx);
  const status = statusOf(ctx);
  const name = trimName(values.name);
  if (!name) {
    notify.warning(editText(language, 'draft.nameFirst', { kind: kindText(kind, language) }));
    return null;
  }
  try {
    status.running(EDIT_STATUS.drafting(kind), name);
    const scriptText = await scopeText(ctx, request.scope);
    if (!scriptText.trim()) throw new Error(editText(language, 'draft.emptyScope'));
    const scopeLabel = request.scope === FULL_SCRIPT_SCOPE || !request.scope ? '整个剧本' : scopeLabelOf(request.scope);
    const sceneListText = kind === 'scene' ? await currentSceneListText(ctx) : undefined;
    const content = draftPrompt(kind, {
      name,
      values,
      scopeLabel,
      scriptText,
      sceneListText,
      contentDescription: request.contentDescription,
    });
    const client = await clientOf(ctx);
    const options: ReferenceChatOptions = {
      project_code: projectCodeOf(ctx.projectId),
      content,
      task_code: addTaskCode(kind, ctx.taskLanguage),
    };
    const reply =
      kind === 'character'
        ? await client.add_character(options)
        : kind === 'scene'
          ? await client.add_set(options)
          : await client.add_prop(options);
    const entry = extractOneAsset(kind, reply, name);
    if (!entry) throw new Error(editText(language, 'draft.noData', { kind: kindText(kind, language) }));
    const draft: Draft = { values: draftValues(kind, entry, name, language), passthroughFields: kind === 'scene' ? { ...entry } : {} };
    notify.success(editText(language, 'draft.done', { kind: kindText(kind, language) }));
    status.success(EDIT_STATUS.drafted(kind), name);
    return draft;
  } catch (error) {
    notify.error(editText(language, 'draft.failed', { error: errorText(error) }));
    status.error(EDIT_STATUS.draftFailed, errorText(error));
    return null;
  }
}

// ---- saving a new asset ------------------------------------------------------------------------

/** Adds (or replaces by name) an asset from the add dialog; true when saved. */
export async function saveNew(
  ctx: EditContext,
  kind: AssetKind,
  values: FormValues,
  passthroughFields: AssetRecord = {},
): Promise<boolean> {
  const { language } = ctx;
  const notify = notifierOf(ctx);
  let record: AssetRecord;
  try {
    record = { ...passthroughFields, ...recordFromAddForm(kind, values, language) };
  } catch (error) {
    notify.error(errorText(error));
    return false;
  }
  try {
    let replaced = false;
    await updateKindList(ctx.store, ctx.projectId, kind, (current) => {
      const next = upsertAssetRecord(kind, current, record);
      replaced = next.replaced;
      return next.list;
    });
    ctx.chooseCategory?.(kind);
    notify.success(editText(language, replaced ? 'save.updated' : 'save.added', { kind: kindText(kind, language) }));
    statusOf(ctx).success(replaced ? EDIT_STATUS.updated(kind) : EDIT_STATUS.added(kind), trimName(record.name));
    await afterChange(ctx);
    return true;
  } catch (error) {
    notify.error(editText(language, 'save.addFailed', { error: errorText(error) }));
    statusOf(ctx).error(EDIT_STATUS.addFailed, errorText(error));
    return false;
  }
}

// ---- storyboards -------------------------------------------------------------------------------

/**
 * Who speaks where, from the storyboards as they stand now; null unless every listed storyboard
 * read and parsed (a character's "needs voice" flag is written from the complete set only).
 */
export async function loadStoryboardVoices(
  store: Pick<AssetFileStore, 'listProjectFiles' | 'readProjectTextFile'>,
  projectId: string,
): Promise<VoiceMap | null> {
  let names: string[];
  try {
    const listed = await store.listProjectFiles(projectId, SCRIPT_DIR, 'json');
    names = Array.isArray(listed) ? listed : [];
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not the complete set: null keeps every character's "needs voice" flag as it is
    return null;
  }
  const parts = [...storyboardParts(names)];
  const files = await Promise.all(
    parts.map(async ([part, name]) => ({ part, content: await readProjectTextIfReadable(store, projectId, `${SCRIPT_DIR}/${name}`) })),
  );
  const read: { part: number; content: string }[] = [];
  for (const { part, content } of files) {
    if (content === null || (content.trim() && parseDocument(content) === undefined)) return null;
    // A listed storyboard gone by now (or blank) says nothing of who speaks.
    if (content.trim()) read.push({ part, content });
  }
  return storyboardUsage(read, parts.length > 0).voices;
}

export const hasStoryboardMarker = (voices: VoiceMap) => voices.has(VOICE_OUTPUTS_MARKER);

// ---- renaming an asset's files -------------------------------------------------------------------

/** One file of an asset that moves to the new name's stem. */
export interface FileMove {
  source: string;
  target: string;
}

interface FileFamily {
  dir: string;
  kind: MediaKind;
  extensions?: readonly string[];
  /** The stems of a name's files in this family; the first is where a new name's file goes. */
  stems(name: string): string[];
}

const withSuffix = (suffix: string) => (name: string) => {
  const safe = fileSafeName(name);
  const raw = trimName(name);
  return [...new Set([`${safe}${suffix}`, raw ? `${raw}${suffix}` : ''].filter(Boolean))];
};

const characterFamilies = (): FileFamily[] => [
  { dir: CHARACTER_DIR, kind: 'image', stems: withSuffix('') },
  ...TURNAROUND_SUFFIXES.map((suffix): FileFamily => ({ dir: TURNAROUND_DIR, kind: 'image', stems: withSuffix(suffix) })),
  { dir: VOICE_DIR, kind: 'audio', stems: withSuffix('') },
  { dir: VOICE_DIR, kind: 'audio', stems: withSuffix('_original_generated') },
  { dir: VOICE_DIR, kind: 'audio', extensions: REF_VIDEO_VOICE_EXTENSIONS, stems: withSuffix('_from_ref_video') },
  { dir: CHARACTER_VIDEO_DIR, kind: 'video', stems: withSuffix('') },
  { dir: CHARACTER_VIDEO_DIR, kind: 'video', stems: withSuffix(LOCAL_VOICE_REFERENCE_SUFFIX) },
  { dir: CHARACTER_THUMBNAIL_DIR, kind: 'image', stems: withSuffix('') },
  { dir: CHARACTER_THUMBNAIL_DIR, kind: 'image', stems: withSuffix(LOCAL_VOICE_REFERENCE_SUFFIX) },
];

const prefixed = (prefix: string) => (name: string) => {
  const safe = fileSafeName(name);
  const raw = trimName(name);
  return [...new Set([`${prefix}${safe}`, safe, raw ? `${prefix}${raw}` : '', raw].filter(Boolean))];
};

const familiesOf = (kind: AssetKind): FileFamily[] =>
  kind === 'character'
    ? characterFamilies()
    : [{ dir: kind === 'scene' ? SCENE_DIR : PROP_DIR, kind: 'image', stems: prefixed(kind === 'scene' ? 'scene_' : 'prop_') }];

const sameFile = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export interface RenamePlan {
  moves: FileMove[];
  /** Files the new name already has: the rename is refused. */
  conflicts: string[];
  /** Wardrobe files whose entries name the character. */
  wardrobeFiles: string[];
}

/**
 * Where an asset's files go when it is renamed: each found file of the old name to the new
 * name's file-safe stem with its own extension (wardrobe images by their role_from_to stem).
 */
export async function planAssetRename(
  store: Pick<AssetFileStore, 'listProjectFiles' | 'readProjectTextFile'>,
  projectId: string,
  kind: AssetKind,
  oldName: string,
  newName: string,
  finder: ProjectFileFinder = createProjectFileFinder(store, projectId),
): Promise<RenamePlan> {
  const moves: FileMove[] = [];
  const conflicts: string[] = [];
  const wardrobeFiles: string[] = [];
  const consider = async (lookup: FileCandidates, newStem: string, newLookup: FileCandidates) => {
    const [found, existing] = await Promise.all([finder.find(lookup), finder.find(newLookup)]);
    if (existing && !(found && sameFile(existing, found))) conflicts.push(existing);
    if (!found) return;
    const ext = extensionOf(found);
    const target = `${lookup.dir}/${newStem}${ext ? `.${ext}` : ''}`;
    if (!sameFile(found, target)) moves.push({ source: found, target });
  };
  for (const family of familiesOf(kind)) {
    const lookup = { dir: family.dir, names: family.stems(oldName), kind: family.kind, extensions: family.extensions };
    const newStems = family.stems(newName);
    await consider(lookup, newStems[0], { ...lookup, names: newStems });
  }
  if (kind === 'character') {
    for (const file of await loadWardrobeFileEntries(store as AssetFileStore, projectId, finder)) {
      const owned = file.entries.filter((entry) => isSameName(entry.name, oldName));
      if (owned.length === 0) continue;
      wardrobeFiles.push(file.fileName);
      for (const entry of owned) {
        const from = wardrobeFrom(entry);
        const to = wardrobeTo(entry);
        const dir = wardrobeImageDir(file.part);
        await consider({ dir, names: wardrobeCandidateStems(oldName, from, to), kind: 'image' }, wardrobeStem(newName, from, to), {
          dir,
          names: wardrobeCandidateStems(newName, from, to),
          kind: 'image',
        });
      }
    }
  }
  return { moves, conflicts: [...new Set(conflicts)], wardrobeFiles };
}

const absolute = (projectPath: string, relative: string) => `${projectPath.trim().replace(/[\\/]+$/, '')}/${relative}`;

async function copyFiles(ctx: EditContext, moves: readonly FileMove[]): Promise<void> {
  const done: string[] = [];
  try {
    for (const move of moves) {
      await ctx.store.copyLocalFileToProject(ctx.projectId, absolute(ctx.projectPath, move.source), move.target);
      done.push(move.target);
    }
  } catch (error) {
    await removeQuietly(ctx, done);
    throw error;
  }
}

async function removeQuietly(ctx: EditContext, paths: readonly string[]): Promise<boolean> {
  if (paths.length === 0) return true;
  try {
    await ctx.store.deleteProjectFiles(ctx.projectId, [...paths]);
    return true;
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: false is told to the user as the old files kept
    return false;
  }
}

/** A renamed character's wardrobes and voice mapping entry follow the new name. */
async function renameCharacterReferences(ctx: EditContext, plan: RenamePlan, oldName: string, newName: string): Promise<void> {
  for (const fileName of plan.wardrobeFiles) {
    const path = `${SCRIPT_DIR}/${fileName}`;
    await queueFileWrite(projectFileQueueKey(ctx.projectId, path), async () => {
      const file = parseWardrobeFileAt(path, await ctx.store.readProjectTextFile(ctx.projectId, path), ctx.language);
      let changed = false;
      const entries = file.entries.map((entry) => {
        if (!isSameName(entry.name, oldName)) return entry;
        changed = true;
        return { ...entry, name: newName };
      });
      if (changed) await ctx.store.writeProjectTextFile(ctx.projectId, path, formatWardrobeFile({ entries, wrapper: file.wrapper }));
    });
  }
  await updateVoiceMapping(
    ctx.store,
    ctx.projectId,
    (mapping) => renameVoiceEntry(mapping, oldName, newName).mapping,
    () => ctx.now?.() ?? Date.now(),
  );
}

/**
 * Rejects naming the first file a character's rename would change that does not parse (the
 * voice mapping, any wardrobe file: one that cannot be read may name the character too);
 * nothing is changed yet.
 */
async function checkRenameFiles(ctx: EditContext): Promise<void> {
  await checkVoiceMappingWritable(ctx.store, ctx.projectId);
  // Every wardrobe file is checked: a folder that cannot be listed rejects with the store's error.
  const listed = await ctx.store.listProjectFiles(ctx.projectId, SCRIPT_DIR, 'json');
  for (const fileName of (Array.isArray(listed) ? listed : []).filter((name) => /^wardrobe_part\d+\.json$/i.test(name))) {
    const path = `${SCRIPT_DIR}/${fileName}`;
    const text = await readProjectTextIfReadable(ctx.store, ctx.projectId, path);
    if (text === null) throw new Error(editText(ctx.language, 'fileUnreadable', { path }));
    parseWardrobeFileAt(path, text, ctx.language);
  }
}

// ---- saving an edited asset --------------------------------------------------------------------

/** The record an edit saves: the entry, the draft's pass-through fields, the trimmed fields. */
export function editedRecord(
  kind: AssetKind,
  entry: AssetRecord,
  values: FormValues,
  passthroughFields: AssetRecord,
  voices: VoiceMap | null,
): AssetRecord {
  const record = applyEditForm(kind, { ...entry, ...passthroughFields }, values);
  if (kind === 'character') {
    if (!('is_human_shape' in record) && !('isHumanShape' in record)) record.is_human_shape = 'true';
    if (voices) record['是否需要配音'] = voiceRequiredText(record.name, voices);
  }
  return record;
}

/** Saves an edited character, scene or prop into its list; true when saved. */
export async function saveEdit(
  ctx: EditContext,
  item: AssetItem,
  values: FormValues,
  passthroughFields: AssetRecord = {},
): Promise<boolean> {
  const { language } = ctx;
  const notify = notifierOf(ctx);
  const kind = item.kind as AssetKind;
  const oldName = trimName(item.raw?.name);
  const newName = trimName(values.name ?? oldName);
  try {
    const voices = kind === 'character' ? await loadStoryboardVoices(ctx.store, ctx.projectId) : null;
    const renaming = newName !== '' && oldName !== '' && newName !== oldName;
    const plan = renaming ? await planAssetRename(ctx.store, ctx.projectId, kind, oldName, newName) : null;
    if (plan && plan.conflicts.length > 0)
      throw new Error(editText(language, 'rename.conflict', { name: newName, files: plan.conflicts.join('、') }));
    if (plan && kind === 'character') await checkRenameFiles(ctx);
    if (plan && plan.moves.length > 0) {
      if (!trimName(ctx.projectPath)) throw new Error(editText(language, 'rename.noProjectPath'));
      await copyFiles(ctx, plan.moves);
    }
    try {
      await updateKindList(ctx.store, ctx.projectId, kind, (current) => {
        const found = resolveEntryIndex(current, item.payloadIndex, oldName, language);
        if ('error' in found) throw new Error(found.error);
        // Two entries of one name would make every lookup by name pick one of them at random.
        if (renaming && current.some((entry, index) => index !== found.index && isSameName(entry?.name, newName))) {
          throw new Error(editText(language, 'rename.taken', { kind: kindText(kind, language), name: newName }));
        }
        const next = [...current];
        next[found.index] = editedRecord(kind, current[found.index], values, passthroughFields, voices);
        return next;
      });
    } catch (error) {
      if (plan)
        await removeQuietly(
          ctx,
          plan.moves.map((move) => move.target),
        );
      throw error;
    }
    if (plan) {
      if (kind === 'character') {
        try {
          await renameCharacterReferences(ctx, plan, oldName, newName);
        } catch (error) {
          notify.warning(editText(language, 'rename.referencesFailed', { error: errorText(error) }));
        }
      }
      if (
        !(await removeQuietly(
          ctx,
          plan.moves.map((move) => move.source),
        ))
      )
        notify.warning(editText(language, 'rename.oldFilesKept'));
    }
    notify.success(editText(language, 'save.saved', { kind: kindText(kind, language) }));
    statusOf(ctx).success(EDIT_STATUS.saved(kind), newName);
    await afterChange(ctx);
    return true;
  } catch (error) {
    notify.error(editText(language, 'save.failed', { error: errorText(error) }));
    statusOf(ctx).error(EDIT_STATUS.saveFailed, errorText(error));
    return false;
  }
}

// ---- saving a wardrobe entry -------------------------------------------------------------------

const WARDROBE_FIELDS = ['name', 'from_sc', 'to_sc', 'redesign_reason', 'clothing'] as const;

// A candidate that is not there is skipped; one that is there and cannot be read stops the save
// naming it (the entry may be in it).
async function readNonEmpty(store: EditStore, projectId: string, path: string, language: TextLanguage): Promise<string> {
  const text = await readProjectTextIfReadable(store, projectId, path);
  if (text === null) throw new Error(editText(language, 'fileUnreadable', { path }));
  return text.trim() ? text : '';
}

/** The wardrobe file of an entry: its recorded file, then the part's two names; the first with text. */
export async function findWardrobeFile(
  store: EditStore,
  projectId: string,
  raw: AssetRecord,
  part: number,
  language: TextLanguage = 'zh',
): Promise<string | null> {
  const recorded = trimName(raw.wardrobe_file_name);
  const candidates = [
    recorded && !recorded.includes('/') && !recorded.includes('\\') ? `${SCRIPT_DIR}/${recorded}` : '',
    ...wardrobeFileCandidates(part),
  ].filter(Boolean);
  for (const path of [...new Set(candidates)]) {
    if (await readNonEmpty(store, projectId, path, language)) return path;
  }
  return null;
}

/** The entry's position: the stored index while it still is that entry, else by name and range. */
export function wardrobeEntryIndex(entries: readonly WardrobeEntry[], raw: AssetRecord): number {
  const name = raw.name;
  const from = trimName(raw.from_sc);
  const to = trimName(raw.to_sc) || from;
  const matches = (entry: WardrobeEntry) => isSameName(entry.name, name) && wardrobeFrom(entry) === from && wardrobeTo(entry) === to;
  const stored = Number(raw.wardrobe_entry_index);
  if (Number.isInteger(stored) && stored >= 0 && stored < entries.length && matches(entries[stored])) return stored;
  return entries.findIndex(matches);
}

const moveError = (language: TextLanguage, error: unknown) => errorText(error) || editText(language, 'wardrobe.movedMissing');

/** Saves a wardrobe entry's fields; true when saved. */
export async function saveWardrobe(ctx: EditContext, item: AssetItem, values: FormValues): Promise<boolean> {
  const { language, store, projectId } = ctx;
  const notify = notifierOf(ctx);
  try {
    const raw = item.raw ?? {};
    const part = wardrobePartOf(raw);
    if (!part) throw new Error(editText(language, 'wardrobe.noPart'));
    const path = await findWardrobeFile(store, projectId, raw, part, language);
    if (!path) throw new Error(editText(language, 'wardrobe.noFile'));
    await queueFileWrite(projectFileQueueKey(projectId, path), async () => {
      const file = parseWardrobeFileAt(path, await store.readProjectTextFile(projectId, path), language);
      const index = wardrobeEntryIndex(file.entries, raw);
      if (index < 0) throw new Error(editText(language, 'wardrobe.noEntry'));
      const entry = file.entries[index];
      const next: WardrobeEntry = { ...entry };
      for (const key of WARDROBE_FIELDS) if (key in values) next[key] = trimName(values[key]);

      // The picture follows the entry's stem.
      const dir = wardrobeImageDir(part);
      const finder = createProjectFileFinder(store, projectId);
      const current = await finder.find({
        dir,
        names: wardrobeCandidateStems(entry.name, wardrobeFrom(entry), wardrobeTo(entry)),
        kind: 'image',
      });
      const rename = current ? wardrobeImageRename(current, wardrobeStem(next.name, wardrobeFrom(next), wardrobeTo(next))) : null;
      if (rename && !(await store.moveProjectFile(projectId, rename.source, rename.target)))
        throw new Error(editText(language, 'wardrobe.renameMissing'));

      const entries = file.entries.map((e, i) => (i === index ? next : e));
      try {
        await store.writeProjectTextFile(projectId, path, formatWardrobeFile({ entries, wrapper: file.wrapper }));
      } catch (writeError) {
        if (!rename) throw writeError;
        let backError: string | null = null;
        try {
          if (!(await store.moveProjectFile(projectId, rename.target, rename.source)))
            backError = editText(language, 'wardrobe.movedMissing');
        } catch (error) {
          backError = moveError(language, error);
        }
        if (backError === null) throw writeError;
        throw new Error(editText(language, 'wardrobe.writeAndRestoreFailed', { write: errorText(writeError), move: backError }));
      }
    });
    notify.success(editText(language, 'wardrobe.saved'));
    statusOf(ctx).success(EDIT_STATUS.wardrobeSaved, trimName(values.name ?? raw.name));
    await afterChange(ctx);
    return true;
  } catch (error) {
    notify.error(editText(language, 'wardrobe.failed', { error: errorText(error) }));
    statusOf(ctx).error(EDIT_STATUS.wardrobeFailed, errorText(error));
    return false;
  }
}

// ---- AI character rewrite ----------------------------------------------------------------------

const rewrites = new Set<string>();
const rewriteListeners = new Set<() => void>();
const rewriteKey = (projectId: string, name: unknown) => `${projectId}\n${nameIdentityKey(name)}`;
let rewriteStamp = 0;

function setRewriting(key: string, running: boolean) {
  if (running) rewrites.add(key);
  else rewrites.delete(key);
  rewriteStamp += 1;
  for (const listener of [...rewriteListeners]) listener();
}

export const isCharacterRewriting = (projectId: string, name: unknown) => rewrites.has(rewriteKey(projectId, name));
/** Changes whenever a rewrite starts or ends (for subscribers). */
export const rewritesStamp = () => rewriteStamp;

export function subscribeRewrites(listener: () => void): () => void {
  rewriteListeners.add(listener);
  return () => void rewriteListeners.delete(listener);
}

export const REWRITE_TICK_MS = 1200;
/** The running percent of a rewrite after `elapsedMs`: 8 + s/90×84, within 8..92. */
export const rewritePercent = (elapsedMs: number) => Math.min(92, Math.max(8, 8 + (elapsedMs / 1000 / 90) * 84));

export const rewriteTaskKey = (item: Pick<AssetItem, 'id'>) => `character-ai:${item.id}`;

export type RewriteOutcome = 'success' | 'error' | 'refused';

/** The AI rewrites one character from the whole script; one run per name at a time. */
export async function rewriteCharacter(ctx: EditContext, item: AssetItem, extraRequest: string): Promise<RewriteOutcome> {
  const { language } = ctx;
  const notify = notifierOf(ctx);
  const status = statusOf(ctx);
  const name = trimName(item.raw?.name) || item.name;
  const key = rewriteKey(ctx.projectId, name);
  if (rewrites.has(key)) {
    notify.info(editText(language, 'rewrite.running', { name }));
    return 'refused';
  }
  setRewriting(key, true);
  const now = ctx.now ?? Date.now;
  const started = now();
  const taskKey = rewriteTaskKey(item);
  const show = () =>
    status.running(EDIT_STATUS.rewriting, name, createPercentProgress({ percent: rewritePercent(now() - started) }), taskKey);
  show();
  const ticker = setInterval(show, REWRITE_TICK_MS);
  try {
    const scriptText = await readScriptTextFor(ctx.store, ctx.projectId, ctx.language);
    if (!scriptText.trim()) throw new Error(editText(language, 'rewrite.noScript'));
    // The list the rewrite lands in is read before the task is paid for: one that does not parse
    // or cannot be read stops it, naming the file. It is read again when written.
    await readKindList(ctx.store, ctx.projectId, 'character', false, language);
    const content = characterDesignPrompt({ name, scopeLabel: '整本剧本', scriptText, requirement: extraRequest });
    const client = await clientOf(ctx);
    const reply = await client.generate_assets_characters({
      project_code: projectCodeOf(ctx.projectId),
      content,
      task_code: addTaskCode('character', ctx.taskLanguage),
    });
    let designed: AssetRecord | null;
    try {
      designed = extractOneCharacter(reply);
    } catch {
      throw new Error(editText(language, 'rewrite.notOne'));
    }
    if (!designed || !isJsonObject(designed)) throw new Error(editText(language, 'rewrite.notOne'));
    await updateKindList(ctx.store, ctx.projectId, 'character', (current) => {
      let index = current.findIndex((entry) => isSameName(entry.name, name));
      if (index < 0 && item.payloadIndex >= 0 && item.payloadIndex < current.length) index = item.payloadIndex;
      if (index < 0) throw new Error(mergeText(language, 'staleIndex'));
      const next = [...current];
      next[index] = { ...current[index], ...designed, name };
      return next;
    });
    clearInterval(ticker);
    notify.success(editText(language, 'rewrite.done', { name }));
    status.success(EDIT_STATUS.rewritten, name, createPercentProgress({ percent: 100 }), taskKey);
    await afterChange(ctx);
    return 'success';
  } catch (error) {
    clearInterval(ticker);
    notify.error(editText(language, 'rewrite.failed', { error: errorText(error) }));
    status.error(EDIT_STATUS.rewriteFailed, errorText(error), null, taskKey);
    return 'error';
  } finally {
    clearInterval(ticker);
    setRewriting(key, false);
  }
}

/** For tests. */
export function forgetRewrites(): void {
  rewrites.clear();
  rewriteStamp += 1;
}
