import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { candidateStems, cleanName, isSameName, nameIdentityKey, trimName } from '../../../lib/names';
import { queueFileWrite } from '../../../lib/writeQueue';
import {
  failureNamingPath,
  isDamagedProjectFileError,
  isProjectFileNotThere,
  KEEP_FILE,
  projectStore,
  readProjectJsonFile,
  readProjectTextIfReadable,
  updateProjectJsonFile,
} from '../../../services/projects';
import {
  AUDIO_EXTENSIONS,
  characterImageCandidates,
  characterVideoCandidates,
  CHARACTER_THUMBNAIL_DIR,
  localVoiceReferenceCandidates,
  originalVoiceCandidates,
  projectFileQueueKey,
  turnaroundCandidates,
  voiceFileCandidates,
  voiceFromVideoCandidates,
  type AssetFileStore,
  type FileCandidates,
} from '../model/files';
import { staleVideoCandidates, variantCandidates, wardrobeFileStems } from '../model/imageRun';
import { composeList, type AssetItem } from '../model/items';
import {
  assetDeletedText,
  assetMergedText,
  characterDeletedText,
  characterMergeRefusal,
  characterMergeReport,
  characterReferenceFor,
  hasShotImage,
  isSceneListFile,
  isVideoGroupFile,
  mergeAssetInStoryboard,
  mergeCharacterInSceneList,
  mergeCharacterInStoryboard,
  mergeSourceShot,
  mergeText,
  mergeVoiceMapping,
  mergeWardrobeDocument,
  narratorRefusal,
  parseDocument,
  partOfFile,
  promptCacheEvent,
  promptCacheFiles,
  protectedNames,
  removeAssetReferences,
  removeCharacterFromStoryboard,
  removeCharactersNamed,
  removeFromVoiceMapping,
  removeListEntry,
  replaceInDocument,
  resolveEntryIndex,
  rolesWithout,
  scenesWithAudio,
  shotFolderPlan,
  shotReferenceFolder,
  sourceMergedText,
  speakingSceneIds,
  storyboardFilesOf,
  wardrobeDeletedText,
  wardrobeImageDirs,
  wardrobeImagePlan,
  type AffectedScene,
  type AffectedWardrobe,
  type CharacterMergeCounts,
  type VoiceMergeResult,
} from '../model/merge';
import { errorText } from '../../../lib/errorText';
import {
  assetListPath,
  compareShotIds,
  formatProjectJson,
  kindLabel,
  listOfPayload,
  normaliseShotRef,
  SOURCE_SHOT_DIR,
  type AssetKind,
  type AssetRecord,
} from '../model/records';
import type { TextLanguage } from '../model/texts';
import { VOICE_MAPPING_PATH, type VoiceMapping } from '../model/voiceMapping';
import {
  formatWardrobeFile,
  parseWardrobeFile,
  parseWardrobeFileAt,
  SCRIPT_DIR,
  wardrobeFileCandidates,
  wardrobeFrom,
  wardrobeImageDir,
  wardrobeTo,
} from '../model/wardrobe';
import { announceArtifactUpdated, type AssetsArtifactDetail } from './artifactEvents';
import type { AssetCards } from './loadAssets';
import { loadRunCards } from './runCards';
import { confirmAction, type Confirm } from './confirm';
import { kindListFileOptions } from './identify';
import { checkVoiceMappingWritable, updateVoiceMapping } from './voices';
import { matchingFiles, toastNotifier, type ImageStatus, type Notifier } from './images';

// Deleting and merging assets. Every project file that names the asset is read fresh, changed
// as JSON and written back in its own write queue, and only when it changed; files that do not
// parse stay as they are. Files are found by listing their folders, never by a path built from
// a raw name. Each step writes as it goes: an error stops the operation and is reported, and
// what was already rewritten stays rewritten.

export type RemovalStore = AssetFileStore & Pick<typeof projectStore, 'deleteProjectFiles' | 'get'>;

export const liveRemovalStore: RemovalStore = projectStore;

/** The busy ids of the operations, on the section's activity. */
export const REMOVAL_ACTION = {
  assetDelete: 'asset-delete',
  wardrobeDelete: 'wardrobe-delete',
  characterDelete: 'character-delete',
  assetMerge: 'asset-merge',
  characterMerge: 'character-merge',
  sourceAssetDelete: 'source-asset-delete',
  sourceAssetMerge: 'source-asset-merge',
} as const;
export type RemovalAction = (typeof REMOVAL_ACTION)[keyof typeof REMOVAL_ACTION];

/** The section status texts (the workspace translates them). */
export const REMOVAL_STATUS = {
  mergingCharacter: '合并角色',
  characterMerged: '角色已合并',
  characterMergeFailed: '合并角色失败',
  assetMerged: (kind: string) => `${kind}已合并`,
  storyboardsUpdated: (n: number) => `更新 ${n} 个分镜文件`,
  sourceDeleted: '原片资产已删除',
  sourceMerged: '原片资产已合并',
} as const;

export interface RemovalContext {
  projectId: string;
  /** Absolute project folder (copies inside the project go through it). */
  projectPath: string;
  language: TextLanguage;
  store?: RemovalStore;
  notify?: Notifier;
  status?: ImageStatus;
  confirm?: Confirm;
  /** Sends the artifact event (the window's own unless a test gives one). */
  announce?: (detail: AssetsArtifactDetail) => void;
  /** The clock of the voice mapping's configuration date. */
  now?: () => Date;
}

/** How an operation ended: done, refused before anything was written, cancelled at the confirmation, or failed (reported). */
export type RemovalOutcome = 'done' | 'refused' | 'cancelled' | 'error';

const quietStatus: ImageStatus = { running() {}, idle() {}, success() {}, warning() {}, error() {} };

interface Env {
  projectId: string;
  projectPath: string;
  language: TextLanguage;
  store: RemovalStore;
  notify: Notifier;
  status: ImageStatus;
  confirm: Confirm;
  announce: (detail: AssetsArtifactDetail) => void;
  now: () => Date;
  /** Files of this operation left unchanged because they are damaged. */
  skipped: string[];
}

// The operation's notifier: while files were left unchanged as damaged, its success is a warning
// that names them, never a plain success.
function envOf(ctx: RemovalContext): Env {
  const skipped: string[] = [];
  const base = ctx.notify ?? toastNotifier;
  const named = () => (skipped.length > 0 ? t(env, 'skippedFiles', { files: skipped.join('、') }) : '');
  const anySkipped = () => skipped.length > 0;
  const env: Env = {
    projectId: ctx.projectId,
    projectPath: ctx.projectPath,
    language: ctx.language,
    store: ctx.store ?? liveRemovalStore,
    notify: {
      ...base,
      success: (text) => (anySkipped() ? base.warning(`${text}；${named()}`) : base.success(text)),
    },
    status: withSkippedFiles(ctx.status ?? quietStatus, anySkipped, named),
    confirm: ctx.confirm ?? confirmAction,
    announce: ctx.announce ?? announceArtifactUpdated,
    now: ctx.now ?? (() => new Date()),
    skipped,
  };
  return env;
}

// The status line follows the same rule: a success with damaged files left is a warning that
// names them after its own detail.
function withSkippedFiles(status: ImageStatus, anySkipped: () => boolean, named: () => string): ImageStatus {
  return {
    ...status,
    success: (message, detail, progress, taskKey) =>
      anySkipped()
        ? status.warning(message, detail ? `${detail}；${named()}` : named())
        : status.success(message, detail, progress, taskKey),
  };
}

/** A refusal found before anything was written; reported as a warning, not an error. */
class Refusal extends Error {}

const t = (env: Env, key: string, vars: Record<string, string | number> = {}) => mergeText(env.language, key, vars);

// ---- files ------------------------------------------------------------------------------------

// A folder that is not there lists as empty; one that cannot be listed rejects with the store's
// error, naming the folder. Operations list what they decide from before they change anything,
// and a folder listed again later that cannot be listed then stops the operation there.
async function listNames(env: Env, dir: string, extension?: string): Promise<string[]> {
  let names: string[];
  try {
    names = await env.store.listProjectFiles(env.projectId, dir, extension);
  } catch (error) {
    throw new Error(failureNamingPath(dir, error));
  }
  return Array.isArray(names) ? names : [];
}

const listScript = (env: Env) => listNames(env, SCRIPT_DIR, 'json');

/**
 * One read-modify-write of a JSON file in its queue: read when the step runs, `change` the
 * parsed document (null: leave it), write the whole document. A missing or empty file is left
 * alone (`change` never sees it); so is one that cannot be read or does not parse, and it is
 * named among the operation's skipped files. Answers what `change` answered.
 */
function rewriteJson<R extends { document: unknown }>(env: Env, path: string, change: (document: unknown) => R | null): Promise<R | null> {
  return queueFileWrite(projectFileQueueKey(env.projectId, path), async () => {
    let text: string;
    try {
      text = await env.store.readProjectTextFile(env.projectId, path);
    } catch (error) {
      if (!isProjectFileNotThere(error)) env.skipped.push(path);
      return null;
    }
    if (!text.trim()) return null;
    const document = parseDocument(text);
    if (document === undefined) {
      env.skipped.push(path);
      return null;
    }
    const result = change(document);
    if (result === null) return null;
    await env.store.writeProjectTextFile(env.projectId, path, formatProjectJson(result.document));
    return result;
  });
}

/**
 * One read-modify-write of the voice mapping through the mapping's own writer (its write queue,
 * narrator first, `voice_name` dropped, the configuration block dated today). `change` sees the
 * mapping as a document and answers the new one; a `document` that is not an object leaves the
 * file as it is. A mapping file that cannot be read or does not parse is never written over:
 * `change` then sees an empty document (its answer only reports), and the file is named among
 * the operation's skipped files.
 */
async function rewriteVoiceMapping<R extends { document: unknown }>(env: Env, change: (document: unknown) => R): Promise<R> {
  let result: R | undefined;
  try {
    await updateVoiceMapping(
      env.store,
      env.projectId,
      (mapping) => {
        result = change({ character_voice_mapping: mapping });
        const next = result.document;
        if (!isJsonObject(next)) return KEEP_FILE;
        return isJsonObject(next.character_voice_mapping) ? (next.character_voice_mapping as VoiceMapping) : {};
      },
      () => env.now().getTime(),
    );
  } catch (error) {
    if (!isDamagedProjectFileError(error)) throw error;
    env.skipped.push(VOICE_MAPPING_PATH);
    return change({});
  }
  return result ?? change({});
}

/**
 * A file's parsed document, for reading facts that decide what is written: undefined when it is
 * not there or blank; one that cannot be read or does not parse rejects naming it.
 */
async function readDocumentAt(env: Env, path: string): Promise<unknown> {
  const text = await readProjectTextIfReadable(env.store, env.projectId, path);
  if (text === null) throw new Error(t(env, 'fileUnreadable', { path }));
  if (!text.trim()) return undefined;
  const document = parseDocument(text);
  if (document === undefined) throw new Error(t(env, 'fileUnreadable', { path }));
  return document;
}

/** The storyboard files of a listing of "assets/script", as project paths. */
const storyboardPathsOf = (listing: readonly string[]) => storyboardFilesOf(listing).map((file) => `${SCRIPT_DIR}/${file.name}`);

/** The parsed documents of files that are there, by the rules of `readDocumentAt`. */
async function readDocuments(env: Env, paths: readonly string[]): Promise<unknown[]> {
  const out: unknown[] = [];
  for (const path of paths) {
    const document = await readDocumentAt(env, path);
    if (document !== undefined) out.push(document);
  }
  return out;
}

async function deleteFiles(env: Env, paths: readonly string[]): Promise<number> {
  const unique = [...new Set(paths)];
  if (unique.length === 0) return 0;
  const count = await env.store.deleteProjectFiles(env.projectId, unique);
  return typeof count === 'number' ? count : 0;
}

/**
 * The listed files of the candidates, for deleting once the operation's writes are done: listed
 * before the first of them, so a folder that cannot be listed stops the operation, naming it,
 * before anything changes.
 */
const filesOf = (env: Env, candidates: readonly FileCandidates[]): Promise<string[]> => matchingFiles(env.store, env.projectId, candidates);

const absolute = (env: Env, relativePath: string) => {
  const root = trimName(env.projectPath).replace(/[\\/]+$/, '');
  if (!root) throw new Error(t(env, 'noProjectPath'));
  return `${root}/${relativePath}`;
};

/** A list file without the card's entry, by the stale-index rule; nothing written when stale. */
function removeFromList(env: Env, kind: AssetKind, item: Pick<AssetItem, 'payloadIndex' | 'raw'>, source = false): Promise<AssetRecord> {
  const path = assetListPath(kind, source);
  let removed: AssetRecord = {};
  // A list file that exists but does not parse rejects naming it and stays as it is.
  return updateProjectJsonFile(env.store, env.projectId, path, kindListFileOptions(kind, env.language), (payload) => {
    const result = removeListEntry(payload, kind, item.payloadIndex, item.raw.name, env.language);
    if ('error' in result) throw new Refusal(result.error);
    removed = result.removed;
    return result.document as Record<string, unknown>;
  }).then(() => removed);
}

// The list a refusal is decided on: missing reads as empty, damaged rejects naming the file.
async function readList(env: Env, kind: AssetKind, source = false): Promise<AssetRecord[]> {
  const path = assetListPath(kind, source);
  return listOfPayload(await readProjectJsonFile(env.store, env.projectId, path, kindListFileOptions(kind, env.language)), kind);
}

// ---- storyboards and prompt caches --------------------------------------------------------------

interface StoryboardPass {
  files: number;
  count: number;
  parts: Set<number>;
}

/** Runs `change` over every storyboard file (the part files, else the single file). */
async function passStoryboards<R extends { document: unknown }>(
  env: Env,
  listing: readonly string[],
  change: (document: unknown) => R | null,
  count: (r: R) => number,
): Promise<StoryboardPass & { results: R[] }> {
  const pass = { files: 0, count: 0, parts: new Set<number>(), results: [] as R[] };
  for (const file of storyboardFilesOf(listing)) {
    const result = await rewriteJson(env, `${SCRIPT_DIR}/${file.name}`, change);
    if (!result) continue;
    pass.files += 1;
    pass.count += count(result);
    pass.results.push(result);
    if (file.part !== undefined) pass.parts.add(file.part);
  }
  return pass;
}

/**
 * Deletes the video-group prompt caches of the parts and, when any went, tells the other views
 * with the deleted file names. Answers how many were deleted.
 */
export async function resetPromptCaches(ctx: RemovalContext, parts: Iterable<number>): Promise<number> {
  const env = envOf(ctx);
  return resetCaches(env, parts, await listScript(env));
}

async function resetCaches(env: Env, parts: Iterable<number>, listing: readonly string[]): Promise<number> {
  const names = promptCacheFiles(parts, listing);
  if (names.length === 0) return 0;
  await deleteFiles(
    env,
    names.map((name) => `${SCRIPT_DIR}/${name}`),
  );
  const event = promptCacheEvent(names);
  if (event) env.announce({ projectId: env.projectId, ...event });
  return names.length;
}

/** Files of "assets/script" whose every text value has the occurrences replaced. */
async function replaceInScriptFiles(
  env: Env,
  names: readonly string[],
  from: string,
  to: string,
  others: readonly string[],
): Promise<number> {
  let files = 0;
  for (const name of names) {
    const result = await rewriteJson(env, `${SCRIPT_DIR}/${name}`, (document) => replaceInDocument(document, from, to, others));
    if (result) files += 1;
  }
  return files;
}

// ---- names and pairs ----------------------------------------------------------------------------

/**
 * Every asset and source asset as on disk now, read when the operation runs with reads that fail
 * (a list that does not parse or a folder that cannot be listed stops it, naming the file or
 * folder): the names a replacement protects and the source a redraw card goes with are decided
 * here, never from the cards the page showed.
 */
const currentCards = (env: Env): Promise<AssetCards> =>
  loadRunCards({ store: env.store, projectId: env.projectId, language: env.language });

/** The card on disk now that stands for a chosen one: same kind and name, at its own index while it is still there. */
function currentCardOf(item: AssetItem, cards: readonly AssetItem[]): AssetItem | undefined {
  const key = nameIdentityKey(item.raw.name);
  const same = cards.filter((card) => card.kind === item.kind && nameIdentityKey(card.raw.name) === key);
  return same.find((card) => card.payloadIndex === item.payloadIndex) ?? (key ? same[0] : undefined);
}

/** The source asset of a chosen redraw card, paired on the lists as they are now. */
function currentSourceOf(item: AssetItem, cards: AssetCards, language: TextLanguage): AssetItem | undefined {
  const current = currentCardOf(item, cards.assets);
  return current ? pairedSource(current, cards.assets, cards.sourceAssets, language) : undefined;
}

/** Every asset name of the cards: a replacement never touches another asset's name. */
export const assetNames = (items: readonly AssetItem[]) =>
  items.filter((item) => item.kind !== 'wardrobe').map((item) => trimName(item.raw.name ?? item.name));

/** The source asset paired with a redraw target card (none for wardrobes and plain projects). */
export function pairedSource(
  item: AssetItem,
  items: readonly AssetItem[],
  sources: readonly AssetItem[],
  language: TextLanguage,
): AssetItem | undefined {
  if (sources.length === 0 || item.kind === 'wardrobe') return undefined;
  return composeList(items, 'all', { sources, language }).find((card) => card.id === item.id && !card.sourceOnly)?.source;
}

const kindOf = (item: AssetItem): AssetKind => (item.kind === 'wardrobe' ? 'character' : item.kind);

// ---- running an operation -----------------------------------------------------------------------

async function run(
  env: Env,
  failKey: string,
  failVars: Record<string, string>,
  body: () => Promise<RemovalOutcome>,
): Promise<RemovalOutcome> {
  try {
    return await body();
  } catch (error) {
    if (error instanceof Refusal) {
      env.notify.warning(error.message);
      return 'refused';
    }
    env.notify.error(t(env, failKey, { ...failVars, error: errorText(error) }));
    return 'error';
  }
}

// ---- deleting a scene or prop --------------------------------------------------------------------

export interface DeleteAssetInput {
  /** The card chosen; a redraw card's source asset, as paired now, goes with it. */
  item: AssetItem;
}

export async function deleteSceneOrProp(ctx: RemovalContext, { item }: DeleteAssetInput): Promise<RemovalOutcome> {
  const env = envOf(ctx);
  const kind = item.kind as 'scene' | 'prop';
  const label = kindLabel(kind, env.language);
  const name = trimName(item.raw.name ?? item.name);
  if (!(await env.confirm(t(env, 'confirm.asset', { kind: label, name })))) return 'cancelled';
  return run(env, 'failed.deleteAsset', { kind: label }, async () => {
    const source = currentSourceOf(item, await currentCards(env), env.language);
    const listing = await listScript(env);
    const media = await filesOf(env, variantCandidates(kind, item.raw));
    // Every storyboard the deletion rewrites is read first: one that cannot be read or does not
    // parse stops it, naming the file, before anything changes.
    await readDocuments(env, storyboardPathsOf(listing));
    await removeFromList(env, kind, item);
    const boards = await passStoryboards(
      env,
      listing,
      (document) => removeAssetReferences(document, kind, name),
      (r) => r.removed,
    );
    const caches = await resetCaches(env, boards.parts, listing);
    await deleteFiles(env, media);
    if (source) await removeFromList(env, kind, source, true);
    env.notify.success(assetDeletedText(label, name, { files: boards.files, refs: boards.count, caches }, env.language));
    return 'done';
  });
}

// ---- deleting a wardrobe ---------------------------------------------------------------------------

/** The wardrobe file of an entry: the recorded file name, then the part's names; the first not empty. */
async function findWardrobeFile(env: Env, raw: AssetRecord, part: number): Promise<string> {
  const recorded = trimName(raw.wardrobe_file_name).replace(/^.*[\\/]/, '');
  const listed = await listScript(env);
  const candidates = [...(recorded ? [`${SCRIPT_DIR}/${recorded}`] : []), ...wardrobeFileCandidates(part)];
  for (const path of candidates) {
    // Only files the folder lists: a recorded name is never used as a path on its own.
    if (!listed.some((name) => `${SCRIPT_DIR}/${name}` === path)) continue;
    // A listed candidate that cannot be read may hold the entry: the deletion stops, naming it.
    const text = await readProjectTextIfReadable(env.store, env.projectId, path);
    if (text === null) throw new Error(t(env, 'fileUnreadable', { path }));
    if (text.trim()) return path;
  }
  throw new Error(t(env, 'wardrobe.noFile'));
}

/** The entry's position: the stored index while it is that wardrobe, else same name and range. */
export function wardrobeEntryIndex(entries: readonly JsonObject[], raw: AssetRecord): number {
  const at = Number(raw.wardrobe_entry_index);
  const same = (entry: JsonObject | undefined) =>
    entry !== undefined &&
    isSameName(entry.name, raw.name) &&
    wardrobeFrom(entry) === wardrobeFrom(raw) &&
    wardrobeTo(entry) === wardrobeTo(raw);
  if (Number.isInteger(at) && at >= 0 && at < entries.length && same(entries[at])) return at;
  return entries.findIndex((entry) => same(entry));
}

export async function deleteWardrobe(ctx: RemovalContext, item: AssetItem): Promise<RemovalOutcome> {
  const env = envOf(ctx);
  const title = trimName(item.name) || trimName(item.raw.name);
  if (!(await env.confirm(t(env, 'confirm.wardrobe', { name: title })))) return 'cancelled';
  return run(env, 'failed.deleteWardrobe', {}, async () => {
    const part = Number(item.raw.part_num);
    if (!Number.isFinite(part) || part <= 0) throw new Error(t(env, 'wardrobe.noPart'));
    const path = await findWardrobeFile(env, item.raw, part);
    const pictures = await filesOf(env, variantCandidates('wardrobe', item.raw));
    const videos = await filesOf(env, staleVideoCandidates('wardrobe', item.raw));
    await queueFileWrite(projectFileQueueKey(env.projectId, path), async () => {
      const file = parseWardrobeFileAt(path, await env.store.readProjectTextFile(env.projectId, path), env.language);
      const index = wardrobeEntryIndex(file.entries, item.raw);
      if (index < 0) throw new Error(t(env, 'wardrobe.noEntry'));
      await env.store.writeProjectTextFile(
        env.projectId,
        path,
        formatWardrobeFile({ ...file, entries: file.entries.filter((_, i) => i !== index) }),
      );
    });
    const images = await deleteFiles(env, pictures);
    await deleteFiles(env, videos);
    env.notify.success(wardrobeDeletedText(title, images, env.language));
    return 'done';
  });
}

// ---- deleting a character ----------------------------------------------------------------------------

/** Every file of a character: pictures, voices, reference videos, their thumbnails and local references. */
function characterMedia(name: string, withLocal: boolean): FileCandidates[] {
  const videoStems = candidateStems(name);
  const local = localVoiceReferenceCandidates(name);
  return [
    characterImageCandidates(name),
    turnaroundCandidates(name),
    { ...voiceFileCandidates(name), extensions: AUDIO_EXTENSIONS },
    { ...originalVoiceCandidates(name), extensions: AUDIO_EXTENSIONS },
    voiceFromVideoCandidates(name),
    characterVideoCandidates(name),
    { dir: CHARACTER_THUMBNAIL_DIR, names: videoStems, kind: 'image' },
    ...(withLocal ? [local, { dir: CHARACTER_THUMBNAIL_DIR, names: local.names, kind: 'image' as const }] : []),
  ];
}

export async function deleteCharacter(ctx: RemovalContext, { item }: DeleteAssetInput): Promise<RemovalOutcome> {
  const env = envOf(ctx);
  const refusal = narratorRefusal(item.raw, 'delete', env.language);
  if (refusal) {
    env.notify.warning(refusal);
    return 'refused';
  }
  const name = trimName(item.raw.name ?? item.name);
  if (!(await env.confirm(t(env, 'confirm.character', { name })))) return 'cancelled';
  return run(env, 'failed.deleteCharacter', {}, async () => {
    const source = currentSourceOf(item, await currentCards(env), env.language);
    // The mapping follows the list: one that cannot be rewritten stops the deletion before it starts.
    await checkVoiceMappingWritable(env.store, env.projectId);
    const listing = await listScript(env);
    const media = await filesOf(env, characterMedia(name, true));
    await readDocuments(env, storyboardPathsOf(listing));
    await removeFromList(env, 'character', item);
    await rewriteVoiceMapping(env, (document) => ({ document: removeFromVoiceMapping(document, name) }));
    const boards = await passStoryboards(
      env,
      listing,
      (document) => removeCharacterFromStoryboard(document, name),
      (r) => r.removed,
    );
    const caches = await resetCaches(env, boards.parts, listing);
    await deleteFiles(env, media);
    if (source) await removeFromList(env, 'character', source, true);
    env.notify.success(characterDeletedText(name, caches, env.language));
    return 'done';
  });
}

// ---- source assets -----------------------------------------------------------------------------------

export async function deleteSourceAsset(ctx: RemovalContext, item: AssetItem): Promise<RemovalOutcome> {
  const env = envOf(ctx);
  const kind = kindOf(item);
  const label = kindLabel(kind, env.language);
  const name = trimName(item.raw.name ?? item.name);
  if (!(await env.confirm(t(env, 'confirm.source', { kind: label, name })))) return 'cancelled';
  return run(env, 'failed.deleteSource', { kind: label }, async () => {
    await removeFromList(env, kind, item, true);
    env.notify.success(t(env, 'sourceDeleted', { kind: label, name }));
    env.status.success(REMOVAL_STATUS.sourceDeleted, `${label}：${name}`);
    return 'done';
  });
}

/** Source asset A merged into B: A leaves its list, the source shots name B. Answers the files changed. */
async function mergeSourceCore(env: Env, kind: AssetKind, from: AssetItem, to: AssetItem, others: readonly string[]): Promise<number> {
  const shots = (await listNames(env, SOURCE_SHOT_DIR, 'json')).filter((name) => /^source_shot_.*\.json$/i.test(name));
  await readDocuments(
    env,
    shots.map((name) => `${SOURCE_SHOT_DIR}/${name}`),
  );
  await removeFromList(env, kind, from, true);
  const a = cleanName(from.raw.name ?? from.name);
  const b = cleanName(to.raw.name ?? to.name);
  let files = 0;
  for (const name of shots) {
    const result = await rewriteJson(env, `${SOURCE_SHOT_DIR}/${name}`, (document) => mergeSourceShot(document, a, b, others));
    if (result) files += 1;
  }
  return files;
}

export interface SourceMergeInput {
  item: AssetItem;
  target: AssetItem;
}

export async function mergeSourceAsset(ctx: RemovalContext, { item, target }: SourceMergeInput): Promise<RemovalOutcome> {
  const env = envOf(ctx);
  const kind = kindOf(item);
  const label = kindLabel(kind, env.language);
  return run(env, 'failed.mergeSource', {}, async () => {
    const a = trimName(item.raw.name ?? item.name);
    const b = trimName(target.raw.name ?? target.name);
    if (item.id === target.id || isSameName(a, b)) throw new Refusal(t(env, 'sameAsset', { kind: label }));
    // Every source asset's name is kept from the replacement.
    const names = assetNames((await currentCards(env)).sourceAssets);
    const files = await mergeSourceCore(env, kind, item, target, protectedNames(names, a, b));
    env.notify.success(sourceMergedText(label, a, b, files, env.language));
    env.status.success(REMOVAL_STATUS.sourceMerged, `${a} -> ${b}`);
    return 'done';
  });
}

// ---- merging a scene or prop ---------------------------------------------------------------------------

export interface MergeInput {
  /** The card merged away (A) and the one it is merged into (B), as the user chose them. */
  item: AssetItem;
  target: AssetItem;
}

export async function mergeSceneOrProp(ctx: RemovalContext, { item, target }: MergeInput): Promise<RemovalOutcome> {
  const env = envOf(ctx);
  const kind = item.kind as 'scene' | 'prop';
  const label = kindLabel(kind, env.language);
  return run(env, 'failed.mergeAsset', { kind: label }, async () => {
    const a = trimName(item.raw.name ?? item.name);
    const b = trimName(target.raw.name ?? target.name);
    if (isSameName(a, b) || item.id === target.id) throw new Refusal(t(env, 'sameAsset', { kind: label }));
    const list = await readList(env, kind);
    if ('error' in resolveEntryIndex(list, target.payloadIndex, b, env.language))
      throw new Refusal(t(env, 'missingTargetKind', { kind: label, b }));
    // Every asset's name is kept from the replacement.
    const others = protectedNames(assetNames((await currentCards(env)).assets), a, b);
    const listing = await listScript(env);
    const media = await filesOf(env, variantCandidates(kind, item.raw));
    await readDocuments(env, [
      ...storyboardPathsOf(listing),
      ...listing.filter((name) => isSceneListFile(name) || isVideoGroupFile(name)).map((name) => `${SCRIPT_DIR}/${name}`),
    ]);
    await removeFromList(env, kind, item);
    const boards = await passStoryboards(
      env,
      listing,
      (document) => mergeAssetInStoryboard(document, kind, a, b, others),
      (r) => r.references + r.occurrences,
    );
    await replaceInScriptFiles(
      env,
      listing.filter((name) => isSceneListFile(name) || isVideoGroupFile(name)),
      a,
      b,
      others,
    );
    await deleteFiles(env, media);
    env.notify.success(assetMergedText(label, a, b, env.language));
    env.status.success(REMOVAL_STATUS.assetMerged(kindLabel(kind, 'zh')), REMOVAL_STATUS.storyboardsUpdated(boards.files));
    return 'done';
  });
}

// ---- merging characters -----------------------------------------------------------------------------

export type CharacterMergeInput = MergeInput;

/** What a character merge decides from besides A and B, read when it runs. */
interface CharacterMergeFacts {
  /** Every asset name (protected from occurrence replacement). */
  names: readonly string[];
  /** Redraw projects: the source items of A and B, when they have them. */
  source: AssetItem | null;
  targetSource: AssetItem | null;
}

function characterMergeFacts(cards: AssetCards, item: AssetItem, target: AssetItem, language: TextLanguage): CharacterMergeFacts {
  const currentTarget = currentCardOf(target, cards.assets) ?? target;
  return {
    names: assetNames(cards.assets),
    source: currentSourceOf(item, cards, language) ?? null,
    targetSource: characterSources(item, currentTarget, cards.sourceAssets).targetSource,
  };
}

export interface CharacterMergeReport {
  counts: CharacterMergeCounts;
  voice: VoiceMergeResult;
  /** Shots whose picture should be drawn again, in episode and shot order. */
  regenerate: string[];
  text: string;
  /** The same in Chinese, the status record's detail. */
  statusText: string;
}

/** B's wardrobe images with their shot ranges (read after A's entries became B's). */
async function wardrobeImagesOf(env: Env, listing: readonly string[], name: string): Promise<{ from: string; to: string; path: string }[]> {
  const out: { from: string; to: string; path: string }[] = [];
  for (const file of listing) {
    const part = /^wardrobe_part\d+\.json$/i.test(file) ? partOfFile(file) : undefined;
    if (part === undefined) continue;
    const path = `${SCRIPT_DIR}/${file}`;
    // A wardrobe file that cannot be read could hold B's outfit for a shot: the merge stops there.
    const document = await readDocumentAt(env, path);
    if (document === undefined) continue;
    const entries: JsonObject[] = parseWardrobeFile(JSON.stringify(document)).entries;
    const dir = wardrobeImageDir(part);
    for (const entry of entries) {
      if (!isSameName(entry.name, name)) continue;
      const [path] = await matchingFiles(env.store, env.projectId, [{ dir, names: wardrobeFileStems(entry), kind: 'image' }]);
      if (!path) continue;
      out.push({ from: normaliseShotRef(wardrobeFrom(entry), part), to: normaliseShotRef(wardrobeTo(entry), part), path });
    }
  }
  return out;
}

export async function mergeCharacters(ctx: RemovalContext, input: CharacterMergeInput): Promise<RemovalOutcome> {
  const env = envOf(ctx);
  const { item, target } = input;
  const refusal = narratorRefusal(item.raw, 'merge', env.language) ?? narratorRefusal(target.raw, 'merge', env.language);
  if (refusal) {
    env.notify.warning(refusal);
    return 'refused';
  }
  const a = trimName(item.raw.name ?? item.name);
  const b = trimName(target.raw.name ?? target.name);
  return run(env, 'failed.mergeCharacter', {}, async () => {
    const characters = await readList(env, 'character');
    const refused = characterMergeRefusal(characters, a, b, env.language);
    if (refused) throw new Refusal(refused);
    const facts = characterMergeFacts(await currentCards(env), item, target, env.language);
    await checkVoiceMappingWritable(env.store, env.projectId);
    env.status.running(REMOVAL_STATUS.mergingCharacter, `${a} -> ${b}`);
    try {
      const report = await mergeCharacterSteps(env, facts, a, b);
      env.status.success(REMOVAL_STATUS.characterMerged, report.statusText);
      env.notify.success(assetMergedText(kindLabel('character', env.language), a, b, env.language));
      if (report.regenerate.length > 0) env.notify.info(t(env, 'report.regenerateInfo', { n: report.regenerate.length }));
      return 'done';
    } catch (error) {
      env.status.error(REMOVAL_STATUS.characterMergeFailed, errorText(error));
      throw error;
    }
  });
}

const isWardrobeFile = (name: string) => /^wardrobe_part\d+\.json$/i.test(name);

interface MergeFacts {
  /** The shot images of "assets/env" (which shots are to be drawn again). */
  envFiles: string[];
  /** B's main picture, the shots' reference where no outfit of B holds them; '' when B has none. */
  mainImage: string;
  /** A's pictures, voices and reference videos, deleted at the end. */
  media: string[];
}

/**
 * Everything the folder steps decide from, read before the first write: the wardrobe files and
 * episode scene lists (which outfits and shots the merge reaches), the wardrobe picture folders,
 * the shot folders, the shot images, B's main picture and A's media. A file that cannot be read or
 * a folder that cannot be listed stops the merge here, naming it, so no shot reference is deleted
 * on the word of a listing that failed. The steps read their files again when they change them.
 */
async function readMergeFacts(env: Env, listing: readonly string[], a: string, b: string, others: readonly string[]): Promise<MergeFacts> {
  const wardrobes: AffectedWardrobe[] = [];
  const wardrobeParts = new Set<number>();
  for (const name of listing.filter(isWardrobeFile)) {
    const part = partOfFile(name) ?? 0;
    wardrobeParts.add(part);
    const document = await readDocumentAt(env, `${SCRIPT_DIR}/${name}`);
    if (document === undefined) continue;
    wardrobes.push(...(mergeWardrobeDocument(document, part, a, b)?.affected ?? []));
  }
  const sceneIds = new Set<string>();
  for (const name of listing.filter(isSceneListFile)) {
    const document = await readDocumentAt(env, `${SCRIPT_DIR}/${name}`);
    if (document === undefined) continue;
    for (const scene of mergeCharacterInSceneList(document, partOfFile(name) ?? 0, a, b, wardrobes, others)?.scenes ?? [])
      sceneIds.add(scene.sceneId);
  }
  for (const part of wardrobeParts) for (const dir of wardrobeImageDirs(part)) await listNames(env, dir);
  for (const sceneId of sceneIds) await listNames(env, shotReferenceFolder(sceneId));
  // roles.json and the video groups are rewritten too: read first, as the rest.
  await readDocuments(env, [`${SCRIPT_DIR}/roles.json`, ...listing.filter(isVideoGroupFile).map((name) => `${SCRIPT_DIR}/${name}`)]);
  const envFiles = await listNames(env, 'assets/env');
  const [mainImage = ''] = sceneIds.size > 0 ? await filesOf(env, [characterImageCandidates(b)]) : [];
  const media = await filesOf(env, characterMedia(a, false));
  return { envFiles, mainImage, media };
}

/** The thirteen steps, in order; the report's counts and texts. */
async function mergeCharacterSteps(env: Env, input: CharacterMergeFacts, a: string, b: string): Promise<CharacterMergeReport> {
  const others = protectedNames(input.names, a, b);
  const listing = await listScript(env);
  const storyboardPaths = storyboardPathsOf(listing);

  // 1. Who speaks, and which of A's scenes already have audio, before anything changes.
  const storyboards = await readDocuments(env, storyboardPaths);
  const fromSpeaks = speakingSceneIds(storyboards, a);
  const toSpeaks = speakingSceneIds(storyboards, b);
  const fromAudio = scenesWithAudio(fromSpeaks, await listNames(env, 'assets/audios'));
  const facts = await readMergeFacts(env, listing, a, b, others);

  // 2. The character list.
  await rewriteJson(env, assetListPath('character'), (document) => {
    const next = removeCharactersNamed(document, a);
    return next ? { document: next } : null;
  });

  // 3. roles.json.
  await rewriteJson(env, `${SCRIPT_DIR}/roles.json`, (document) => {
    const next = rolesWithout(document, a);
    return next ? { document: next } : null;
  });

  // 4. Storyboards.
  let spatialAnchors = 0;
  const boards = await passStoryboards(
    env,
    listing,
    (document) => mergeCharacterInStoryboard(document, a, b, others),
    (r) => {
      spatialAnchors += r.spatialAnchors;
      return r.names + r.narrators + r.descriptions;
    },
  );

  // 5. Wardrobe files.
  const affected: AffectedWardrobe[] = [];
  for (const name of listing.filter(isWardrobeFile)) {
    const part = partOfFile(name) ?? 0;
    const result = await rewriteJson(env, `${SCRIPT_DIR}/${name}`, (document) => mergeWardrobeDocument(document, part, a, b));
    if (result) affected.push(...result.affected);
  }

  // 6. Wardrobe images: A's final images go, clothing images move to B's stems.
  for (const wardrobe of affected) {
    const listings = await Promise.all(wardrobeImageDirs(wardrobe.part).map(async (dir) => ({ dir, files: await listNames(env, dir) })));
    const plan = wardrobeImagePlan(wardrobe, a, listings);
    for (const move of plan.moves) await env.store.moveProjectFile(env.projectId, move.source, move.target);
    await deleteFiles(env, plan.deletes);
  }

  // 7. Episode scene lists.
  const scenes: AffectedScene[] = [];
  let sceneListFiles = 0;
  for (const name of listing.filter(isSceneListFile)) {
    const part = partOfFile(name) ?? 0;
    const result = await rewriteJson(env, `${SCRIPT_DIR}/${name}`, (document) =>
      mergeCharacterInSceneList(document, part, a, b, affected, others),
    );
    if (!result) continue;
    sceneListFiles += 1;
    scenes.push(...result.scenes);
  }

  // 8. Video groups.
  const videoGroupFiles = await replaceInScriptFiles(env, listing.filter(isVideoGroupFile), a, b, others);

  // 9. Shot reference folders.
  const regenerate: string[] = [];
  let shotFolders = 0;
  const sceneIds = [...new Set(scenes.map((scene) => scene.sceneId))].sort(compareShotIds);
  if (sceneIds.length > 0) {
    const wardrobeImages = await wardrobeImagesOf(env, await listScript(env), b);
    const mainImage = facts.mainImage || ((await filesOf(env, [characterImageCandidates(b)]))[0] ?? '');
    for (const sceneId of sceneIds) {
      if (hasShotImage(sceneId, facts.envFiles)) regenerate.push(sceneId);
      const folder = shotReferenceFolder(sceneId);
      const files = await listNames(env, folder);
      // A shot without a reference folder keeps none: only folders that exist are synced.
      if (files.length === 0) continue;
      const plan = shotFolderPlan(folder, files, a, b, characterReferenceFor(sceneId, wardrobeImages, mainImage));
      if (plan.copy) await env.store.copyLocalFileToProject(env.projectId, absolute(env, plan.copy.source), plan.copy.target);
      const deletes = plan.deletes.filter((path) => path !== plan.copy?.target);
      await deleteFiles(env, deletes);
      if (plan.copy || deletes.length > 0) shotFolders += 1;
    }
  }

  // 10. The voice mapping, by who speaks.
  const speakers = { fromSpeaks, toSpeaks, fromAudio };
  const { voice, voiceZh } = await rewriteVoiceMapping(env, (document) => {
    const result = mergeVoiceMapping(document, a, b, speakers, env.language);
    return {
      document: result.document,
      voice: result,
      voiceZh: env.language === 'zh' ? result : mergeVoiceMapping(document, a, b, speakers, 'zh'),
    };
  });

  // 11. A's pictures, voices and reference videos.
  await deleteFiles(env, facts.media);

  // 12. The report (the caller publishes it).
  const counts: CharacterMergeCounts = {
    storyboardFiles: boards.files,
    spatialAnchors,
    videoGroupFiles,
    wardrobeEntries: affected.length,
    sceneListFiles,
    shotFolders,
  };

  // 13. Redraw projects: A's source asset merged into B's.
  if (input.source && input.targetSource && input.source.id !== input.targetSource.id) {
    await mergeSourceCore(env, 'character', input.source, input.targetSource, others);
  }
  // The status detail is Chinese (the workspace translates it); the text is the interface's.
  return {
    counts,
    voice,
    regenerate,
    text: characterMergeReport(counts, voice, regenerate, env.language),
    statusText: characterMergeReport(counts, voiceZh, regenerate, 'zh'),
  };
}

/** A's and B's source items of a character merge: A's by name, B's by name, else by B's index. */
export function characterSources(
  item: AssetItem,
  target: AssetItem,
  sources: readonly AssetItem[],
): { source: AssetItem | null; targetSource: AssetItem | null } {
  const characters = sources.filter((s) => s.kind === 'character');
  const key = (value: unknown) => nameIdentityKey(value);
  const source = characters.find((s) => key(s.raw.name) === key(item.raw.name) && key(s.raw.name)) ?? null;
  const targetSource =
    characters.find((s) => key(s.raw.name) === key(target.raw.name) && key(s.raw.name)) ??
    characters.find((s) => s.payloadIndex === target.payloadIndex) ??
    null;
  return { source, targetSource };
}
