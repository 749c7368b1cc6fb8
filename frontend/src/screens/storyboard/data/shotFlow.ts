import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { errorText } from '../../../lib/errorText';
import { trimName } from '../../../lib/names';
import { makeShotId, normaliseShotId, parseShotId } from '../../../lib/shotIds';
import { queueFileWrite } from '../../../lib/writeQueue';
import {
  readProjectTextNamingIt,
  KEEP_FILE,
  objectShape,
  parseProjectJsonText,
  readProjectJsonFile,
  updateProjectJsonFile,
} from '../../../services/projects';
import { formatProjectJson, projectFileQueueKey, type AssetKind } from '../../assets';
import {
  GROUP_CONFIRMATION_PATH,
  groupFilePath,
  GroupFilesNotDeletedError,
  groupPromptFilePath,
  invalidateEpisodeGroups,
  readGroupFile,
} from '../../groups';
import { showMessageBox, type OpenVideoPlayerInput, type SectionStatusPublisher } from '../../workspace';
import {
  deleteShot,
  editShotReferences,
  insertShot,
  patchGroupPrompt,
  remapWardrobeRanges,
  updateShot,
  type ReferenceNames,
  type RenumberedEpisode,
} from '../model/edits';
import { storyboardText } from '../model/language';
import type { SelectableAsset } from '../model/references';
import {
  episodeStoryboardPath,
  shotIdOf,
  splitNameList,
  storyboardShotObjects,
  joinNames,
  type ShotDraft,
  type ShotRecord,
} from '../model/shots';
import { episodeWardrobePath, listStoryboardsNow, listWardrobesNow, storyboardPathNow } from './flowReads';
import type { StoryboardFlowBase } from './pageData';

// What the shot cards and the shot editor change in the project: one shot saved (and the shot's
// JSON inside saved group prompts with it), a shot inserted or deleted (and what hangs on shot
// numbers: wardrobe ranges, video groups, the clip index), and references removed or edited in
// batches. Every change finds the episode's storyboard in the folder as it is now and reads its
// file fresh inside the file's write queue, so no other screen's change in between is lost.

export const CLIP_INDEX_PATH = 'output/videos/reference_to_video_clip_index.json';

/** Page operations of this module that make the page busy. */
export type ShotPageOperation = 'single-reference-delete' | 'batch-reference';

export interface ShotFlowEnv extends StoryboardFlowBase {
  status: Pick<SectionStatusPublisher, 'success' | 'error'>;
  /** The dialogue-location synchronisation after a storyboard change; it reports its own failures. */
  syncDialogueLocations(): Promise<unknown>;
  setPageOperation(operation: ShotPageOperation | null): void;
  /** The system confirmation; the workspace's message box unless a test gives its own. */
  confirm?(message: string): Promise<boolean | null>;
  openVideoPlayer?(input: OpenVideoPlayerInput): Promise<void>;
  /** Milliseconds since 1970; `Date.now` unless given. */
  now?(): number;
}

const text = (env: Pick<ShotFlowEnv, 'language'>, key: string, vars?: Record<string, string | number>) =>
  storyboardText(env.language, `shots.flow.${key}`, vars);

const fileNameOf = (path: string) => path.replace(/^.*\//, '');

const listOrObject = (parsed: unknown) => (Array.isArray(parsed) || isJsonObject(parsed) ? parsed : undefined);

/** A project JSON file's value, null when it is not there; one that cannot be read or is not JSON rejects naming it. */
const readJsonIfThere = (
  env: Pick<ShotFlowEnv, 'store' | 'projectId' | 'language'>,
  path: string,
  shape: (parsed: unknown) => unknown = (parsed) => parsed,
): Promise<unknown> => readProjectJsonFile<unknown>(env.store, env.projectId, path, { empty: () => null, shape, language: env.language });

/**
 * Reads the episode's storyboard, changes it with `change` and writes the result, all in the
 * file's write queue; the file is the one `assets/script` lists for the episode now (under the
 * name the project gave it). Answers the change and the storyboard's path.
 */
async function changeStoryboard<T extends { payload: JsonObject }>(
  env: ShotFlowEnv,
  episode: number,
  change: (fileText: string) => T,
  shouldWrite: (result: T) => boolean = () => true,
  listedPath?: string,
): Promise<T & { path: string }> {
  const path = listedPath ?? (await storyboardPathNow(env, episode));
  return queueFileWrite(projectFileQueueKey(env.projectId, path), async () => {
    const fileText = await env.store.readProjectTextFile(env.projectId, path);
    // A storyboard that is not JSON fails naming the file; `change` judges its form.
    parseProjectJsonText(path, fileText, { empty: () => null, language: env.language });
    const result = change(fileText);
    if (shouldWrite(result)) await env.store.writeProjectTextFile(env.projectId, path, formatProjectJson(result.payload));
    return { ...result, path };
  });
}

// The synchronisation and the page's load tell their own failures; a change written stands without them.
// eslint-disable-next-line quorvel/no-failure-as-value -- display only: the synchronisation reports its own failure; the change written stands
const sync = (env: ShotFlowEnv) => env.syncDialogueLocations().catch(() => undefined);
// eslint-disable-next-line quorvel/no-failure-as-value -- display only: the page's load reports its own failure; the change written stands
const reload = (env: ShotFlowEnv) => env.reload().catch(() => undefined);

// ---- new shots ------------------------------------------------------------------------------

/** The draft of a new shot: empty, one second long, nobody speaking. */
export function newShotDraft(): ShotDraft {
  return {
    duration: '1',
    sceneDescription: '',
    videoDescription: '',
    voiceType: '无',
    emotion: '',
    voiceSpeaker: '',
    voiceContent: '',
    voiceContentTranslate: '',
    soundEffects: '',
    characters: '',
    scenes: '',
    props: '',
  };
}

export type InsertPlace = 'before' | 'after';

/** The id a shot inserted next to `anchor` will get: its place among the episode's shots, from 1. */
export function insertedShotId(shots: readonly ShotRecord[], anchor: ShotRecord, where: InsertPlace): string {
  const position = shots.filter((shot) => shot.partNum === anchor.partNum).findIndex((shot) => shot.sceneId === anchor.sceneId);
  return makeShotId(anchor.partNum, Math.max(1, position + (where === 'before' ? 1 : 2)));
}

// ---- saving one shot ------------------------------------------------------------------------

/**
 * Lays the saved shot over its JSON inside every saved prompt of the episode's groups that hold
 * it (the prompt file read fresh in its write queue). True when the prompt file was written.
 */
export async function patchSavedGroupPrompts(
  env: Pick<ShotFlowEnv, 'store' | 'projectId' | 'language'>,
  episode: number,
  shotId: string,
  savedShot: JsonObject,
  now: number,
): Promise<boolean> {
  const id = normaliseShotId(shotId, episode);
  // Which groups hold the shot is known only from a group file that reads: one that does not fails, naming it.
  const groups = readGroupFile(await readJsonIfThere(env, groupFilePath(episode))).filter((group) =>
    group.sceneIds.some((sceneId) => normaliseShotId(sceneId, episode) === id),
  );
  if (groups.length === 0) return false;
  const path = groupPromptFilePath(episode);
  let changed = false;
  // A missing prompt file has nothing to patch; a damaged one is left as it is and named.
  await updateProjectJsonFile<JsonObject | null>(
    env.store,
    env.projectId,
    path,
    { empty: () => null, shape: objectShape, language: env.language, format: formatProjectJson },
    (prompts) => {
      if (!prompts) return KEEP_FILE;
      for (const group of groups) {
        if (!Object.hasOwn(prompts, group.groupKey)) continue;
        const patched = patchGroupPrompt(prompts[group.groupKey], episode, group.sceneIds, { [id]: savedShot }, now);
        if (!patched.changed) continue;
        prompts[group.groupKey] = patched.value;
        changed = true;
      }
      return changed ? prompts : KEEP_FILE;
    },
  );
  return changed;
}

const savedShotOf = (payload: JsonObject, episode: number, id: string) =>
  storyboardShotObjects(payload).find((shot) => shotIdOf(shot, episode) === normaliseShotId(id, episode));

/**
 * Saves the draft into the shot's storyboard, then the group prompts holding the shot.
 * True when saved (the editor closes); false after a failure was shown (the editor stays open).
 */
export async function saveShot(env: ShotFlowEnv, shot: ShotRecord, draft: ShotDraft): Promise<boolean> {
  const episode = shot.partNum;
  try {
    const { payload, path: file } = await changeStoryboard(env, episode, (fileText) => ({
      payload: updateShot(fileText, episode, shot.sceneId, draft, true),
    }));
    await sync(env);
    const saved = savedShotOf(payload, episode, shot.sceneId);
    const now = Math.floor((env.now ?? Date.now)());
    // The shot is saved either way; prompts that could not follow are said, with the file.
    // eslint-disable-next-line quorvel/no-failure-as-value -- named, not hidden: promptsError carries the failure, and the report names the file
    let promptsChanged = false;
    let promptsError = '';
    try {
      promptsChanged = saved ? await patchSavedGroupPrompts(env, episode, shot.sceneId, saved, now) : false;
    } catch (error) {
      promptsError = errorText(error);
    }
    env.announce('storyboard');
    if (promptsChanged) env.announce('video-groups');
    await reload(env);
    if (promptsError) {
      env.notify.warning(text(env, 'savedPromptsFailed', { id: shot.sceneId, error: promptsError }));
      env.status.error(text(env, 'promptsFailedStatus'), promptsError);
      return true;
    }
    env.notify.success(text(env, 'saved', { id: shot.sceneId }));
    env.status.success(text(env, 'savedStatus'), `${shot.sceneId} -> ${fileNameOf(file)}`);
    return true;
  } catch (error) {
    env.notify.error(text(env, 'saveFailed', { error: errorText(error) }));
    env.status.error(text(env, 'saveFailedStatus'), errorText(error));
    return false;
  }
}

// ---- inserting and deleting -----------------------------------------------------------------

/**
 * The clip index with the episode's keys moved to the shots' new ids: a deleted shot's key goes,
 * keys of other episodes stay; a moved key wins over a stale key at its new id.
 */
export function remapClipIndex(
  index: JsonObject,
  episode: number,
  oldSceneIds: readonly string[],
  sceneIdMapping: Readonly<Record<string, string>>,
): { index: JsonObject; changed: boolean } {
  const oldIds = new Set(oldSceneIds.map((id) => normaliseShotId(id, episode)));
  const moved: JsonObject = {};
  const kept: [string, unknown][] = [];
  for (const [key, value] of Object.entries(index)) {
    const parsed = parseShotId(key);
    const id = parsed && parsed.episode === episode ? makeShotId(parsed.episode, parsed.shot) : null;
    if (id === null || !oldIds.has(id)) kept.push([key, value]);
    else if (Object.hasOwn(sceneIdMapping, id)) moved[sceneIdMapping[id]] = value;
  }
  const movedIds = new Set(Object.keys(moved));
  const next: JsonObject = {};
  for (const [key, value] of kept) {
    const parsed = parseShotId(key);
    if (parsed && movedIds.has(makeShotId(parsed.episode, parsed.shot))) continue;
    next[key] = value;
  }
  Object.assign(next, moved);
  const same = (a: JsonObject, b: JsonObject) => {
    const keys = Object.keys(a);
    return (
      keys.length === Object.keys(b).length &&
      keys.every((key) => Object.hasOwn(b, key) && JSON.stringify(a[key]) === JSON.stringify(b[key]))
    );
  };
  return same(index, next) ? { index, changed: false } : { index: next, changed: true };
}

async function remapClipIndexFile(env: ShotFlowEnv, episode: number, result: RenumberedEpisode): Promise<boolean> {
  return queueFileWrite(projectFileQueueKey(env.projectId, CLIP_INDEX_PATH), async () => {
    const index = (await readJsonIfThere(env, CLIP_INDEX_PATH, objectShape)) as JsonObject | null;
    if (!index) return false;
    const remapped = remapClipIndex(index, episode, result.oldSceneIds, result.sceneIdMapping);
    if (remapped.changed) await env.store.writeProjectTextFile(env.projectId, CLIP_INDEX_PATH, formatProjectJson(remapped.index));
    return remapped.changed;
  });
}

async function remapWardrobeFile(env: ShotFlowEnv, episode: number, result: RenumberedEpisode, path: string) {
  return queueFileWrite(projectFileQueueKey(env.projectId, path), async () => {
    const value = await readJsonIfThere(env, path, listOrObject);
    // No wardrobe file, nothing to move; one that cannot be read rejects and is left as it is.
    if (value === null) return null;
    const fileText = JSON.stringify(value);
    const remap = remapWardrobeRanges(fileText, episode, result.oldSceneIds, result.sceneIdMapping);
    if (!remap.changed || !remap.payload) return null;
    await env.store.writeProjectTextFile(env.projectId, path, formatProjectJson(remap.payload));
    return remap;
  });
}

type RenumberKind = 'delete' | InsertPlace;

/** What follows a renumbering of an episode's shots, in order; then the report and the reload. */
async function afterRenumber(
  env: ShotFlowEnv,
  episode: number,
  result: RenumberedEpisode & { path: string },
  kind: RenumberKind,
  id: string,
  wardrobePath: string,
) {
  await sync(env);
  const wardrobe = await remapWardrobeFile(env, episode, result, wardrobePath);
  // Group files that could not be deleted still name the old shot numbers: the episode is listed
  // for regrouping all the same, the rest follows, and the end says which files stayed.
  let groupsLeft: GroupFilesNotDeletedError | null = null;
  try {
    await invalidateEpisodeGroups(env.store, env.projectId, episode);
  } catch (error) {
    if (!(error instanceof GroupFilesNotDeletedError)) throw error;
    groupsLeft = error;
  }
  await remapClipIndexFile(env, episode, result);
  env.announce('storyboard');
  env.announce('video-groups');
  const synced = wardrobe ? text(env, 'wardrobeSynced', { updated: wardrobe.updatedCount, removed: wardrobe.removedCount }) : '';
  await reload(env);
  if (groupsLeft) {
    const files = groupsLeft.paths.map(fileNameOf).join(', ');
    env.notify.error(text(env, 'groupsNotDeleted', { id, files, error: groupsLeft.message }));
    env.status.error(text(env, 'groupsNotDeletedStatus'), groupsLeft.message);
    return;
  }
  env.notify.success(text(env, `done.${kind}`, { id }));
  env.status.success(text(env, 'updatedStatus'), `${fileNameOf(result.path)}${synced}`);
}

async function renumbering(env: ShotFlowEnv, run: () => Promise<void>): Promise<boolean> {
  try {
    await run();
    return true;
  } catch (error) {
    env.notify.error(text(env, 'updateFailed', { error: errorText(error) }));
    env.status.error(text(env, 'updateFailedStatus'), errorText(error));
    return false;
  }
}

/**
 * The files a renumbering moves along (the episode's wardrobe, the clip index, the group
 * confirmation file that lists it for regrouping), read before the storyboard changes: one that exists but does not parse stops the change, naming it, instead
 * of being left behind pointing at the old shot numbers. Answers the episode's wardrobe file as listed now.
 */
async function checkRenumberFiles(env: ShotFlowEnv, episode: number): Promise<string> {
  const wardrobePath = episodeWardrobePath(await listWardrobesNow(env), episode);
  await readProjectJsonFile(env.store, env.projectId, wardrobePath, {
    empty: () => null,
    shape: listOrObject,
    language: env.language,
  });
  await readProjectJsonFile(env.store, env.projectId, CLIP_INDEX_PATH, { empty: () => null, shape: objectShape, language: env.language });
  await readProjectJsonFile(env.store, env.projectId, GROUP_CONFIRMATION_PATH, {
    empty: () => null,
    shape: objectShape,
    language: env.language,
  });
  return wardrobePath;
}

/** Inserts the draft as a new shot next to the anchor. True when done; false after a failure was shown. */
export function insertShotNextTo(env: ShotFlowEnv, anchor: ShotRecord, where: InsertPlace, draft: ShotDraft): Promise<boolean> {
  const episode = anchor.partNum;
  return renumbering(env, async () => {
    const wardrobePath = await checkRenumberFiles(env, episode);
    const result = await changeStoryboard(env, episode, (fileText) => insertShot(fileText, episode, anchor.sceneId, where, draft, true));
    await afterRenumber(env, episode, result, where, result.newSceneId, wardrobePath);
  });
}

/** Deletes a shot once the user confirmed. True when deleted; false when declined or failed. */
export async function deleteShotConfirmed(env: ShotFlowEnv, shot: ShotRecord): Promise<boolean> {
  const confirm = env.confirm ?? ((message: string) => showMessageBox(message, { kind: 'warning', buttons: 'OkCancel' }));
  if ((await confirm(text(env, 'deleteConfirm'))) !== true) return false;
  const episode = shot.partNum;
  return renumbering(env, async () => {
    const wardrobePath = await checkRenumberFiles(env, episode);
    const result = await changeStoryboard(env, episode, (fileText) => deleteShot(fileText, episode, shot.sceneId));
    await afterRenumber(env, episode, result, 'delete', shot.sceneId, wardrobePath);
  });
}

// ---- references -----------------------------------------------------------------------------

export type ReferenceField = 'characters' | 'scenes' | 'props';

/** The draft list a kind's names live in: characters (outfits too), scenes, props. */
export const referenceField = (kind: AssetKind): ReferenceField => (kind === 'scene' ? 'scenes' : kind === 'prop' ? 'props' : 'characters');

const hasName = (names: readonly string[], name: string) => names.some((n) => n.toLowerCase() === name.toLowerCase());

/** Whether the draft lists the name under the field (case-insensitive). */
export const draftHasName = (draft: ShotDraft, field: ReferenceField, name: string) => hasName(splitNameList(draft[field]), trimName(name));

/** The draft with the asset's name added to its kind's list unless there (case-insensitive). */
export function draftWithAsset(draft: ShotDraft, asset: Pick<SelectableAsset, 'kind' | 'name'>): ShotDraft {
  const field = referenceField(asset.kind);
  const names = splitNameList(draft[field]);
  if (hasName(names, asset.name)) return draft;
  return { ...draft, [field]: joinNames([...names, asset.name]) };
}

/** The draft without the name in the field (case-insensitive). */
export function draftWithoutName(draft: ShotDraft, field: ReferenceField, name: string): ShotDraft {
  const names = splitNameList(draft[field]).filter((n) => n.toLowerCase() !== trimName(name).toLowerCase());
  return { ...draft, [field]: joinNames(names) };
}

/** Why no reference can be added (the warning to show), or null when the dialog may open. */
export function addReferenceBlock(
  language: ShotFlowEnv['language'],
  selectable: readonly SelectableAsset[],
  available: readonly SelectableAsset[],
): string | null {
  if (selectable.length === 0) return storyboardText(language, 'shots.flow.noSelectable');
  if (available.length === 0) return storyboardText(language, 'shots.flow.allReferenced');
  return null;
}

/** The selectable assets a draft does not name yet. */
export function assetsMissingFromDraft(draft: ShotDraft, selectable: readonly SelectableAsset[]): SelectableAsset[] {
  return selectable.filter((asset) => !draftHasName(draft, referenceField(asset.kind), asset.name));
}

export type ReferenceRemoval = 'removed' | 'unchanged' | 'failed';

/**
 * Removes one reference from the stored shot at once (the editor has taken it off its draft).
 * 'failed' tells the editor to put the draft back.
 */
export async function removeShotReference(
  env: ShotFlowEnv,
  shot: ShotRecord,
  field: ReferenceField,
  name: string,
  kindLabel: string,
): Promise<ReferenceRemoval> {
  env.setPageOperation('single-reference-delete');
  try {
    const episode = shot.partNum;
    const result = await changeStoryboard(
      env,
      episode,
      (fileText) => editShotReferences(fileText, episode, [shot.sceneId], {}, { [field]: [name] }),
      ({ changedCount }) => changedCount > 0,
    );
    if (result.changedCount === 0) {
      env.notify.info(text(env, 'referencesUnchanged'));
      return 'unchanged';
    }
    env.announce('storyboard');
    env.notify.success(text(env, 'referenceRemoved', { kind: kindLabel, name }));
    env.status.success(text(env, 'referenceRemovedStatus'), `${shot.sceneId} -> ${fileNameOf(result.path)}`);
    await reload(env);
    return 'removed';
  } catch (error) {
    env.notify.error(text(env, 'referenceRemoveFailed', { error: errorText(error) }));
    return 'failed';
  } finally {
    env.setPageOperation(null);
  }
}

/** Names per reference field of the chosen assets. */
export function namesByField(assets: readonly Pick<SelectableAsset, 'kind' | 'name'>[]): ReferenceNames {
  const out: Record<ReferenceField, string[]> = { characters: [], scenes: [], props: [] };
  for (const asset of assets) out[referenceField(asset.kind)].push(asset.name);
  return out;
}

/**
 * Adds and removes references of the chosen shots, episode by episode. Answers the number of
 * shots changed, or null when nothing was tried or it failed (the message shown).
 */
export async function saveBatchReferences(
  env: ShotFlowEnv,
  shots: readonly Pick<ShotRecord, 'partNum' | 'sceneId'>[],
  added: readonly SelectableAsset[],
  deleted: readonly SelectableAsset[],
): Promise<number | null> {
  if (shots.length === 0) {
    env.notify.warning(text(env, 'batchNoSelection'));
    return null;
  }
  if (added.length === 0 && deleted.length === 0) {
    env.notify.info(text(env, 'referencesUnchanged'));
    return null;
  }
  const additions = namesByField(added);
  const deletions = namesByField(deleted);
  const episodes = [...new Set(shots.map((shot) => shot.partNum))].sort((a, b) => a - b);
  env.setPageOperation('batch-reference');
  try {
    // Every episode's storyboard is read before the first is written: one that cannot be read or
    // does not parse stops the batch, named, with no episode changed. The folder is listed once.
    const storyboards = await listStoryboardsNow(env);
    const paths = new Map(episodes.map((episode) => [episode, episodeStoryboardPath(storyboards, episode)]));
    await Promise.all(
      [...paths.values()].map(async (path) => {
        const fileText = await readProjectTextNamingIt(env.store, env.projectId, path);
        parseProjectJsonText(path, fileText, { empty: () => null, language: env.language });
      }),
    );
    let changed = 0;
    for (const episode of episodes) {
      const ids = shots.filter((shot) => shot.partNum === episode).map((shot) => shot.sceneId);
      const result = await changeStoryboard(
        env,
        episode,
        (fileText) => editShotReferences(fileText, episode, ids, additions, deletions),
        ({ changedCount }) => changedCount > 0,
        paths.get(episode),
      );
      changed += result.changedCount;
    }
    if (changed === 0) {
      env.notify.info(text(env, 'referencesUnchanged'));
      return 0;
    }
    env.announce('storyboard');
    env.notify.success(text(env, 'batchUpdated', { n: changed }));
    env.status.success(text(env, 'batchStatus'), text(env, 'batchDetail', { n: changed }));
    await reload(env);
    return changed;
  } catch (error) {
    env.notify.error(text(env, 'batchFailed', { error: errorText(error) }));
    env.status.error(text(env, 'batchFailedStatus'), errorText(error));
    return null;
  } finally {
    env.setPageOperation(null);
  }
}

// ---- the batch dialog -----------------------------------------------------------------------

/** Why the batch dialog cannot open (the warning to show), or null. */
export function batchOpenBlock(
  language: ShotFlowEnv['language'],
  shots: readonly ShotRecord[],
  selectable: readonly SelectableAsset[],
): string | null {
  if (shots.length === 0) return storyboardText(language, 'shots.flow.noShots');
  const named = shots.some((shot) => shot.characters.length + shot.scenes.length + shot.props.length > 0);
  if (selectable.length === 0 && !named) return storyboardText(language, 'shots.flow.noSelectable');
  return null;
}
