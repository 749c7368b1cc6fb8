import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { queueFileWrite } from '../../../lib/writeQueue';
import {
  KEEP_FILE,
  parseProjectJsonText,
  readForDisplay,
  readProjectJsonFile,
  readProjectTextIfThere,
  updateProjectJsonFile,
  type DisplayFallbackSink,
  type ProjectJsonFileOptions,
} from '../../../services/projects';
import { isEnglishInterface } from '../../../services/workspace-tasks';
import { formatProjectJson, projectFileQueueKey } from '../../assets';
import type { VideoProfileId } from '../../workspace';
import {
  GROUP_CONFIRMATION_PATH,
  episodeGroups,
  groupFilePath,
  groupPromptFilePath,
  type GroupPayload,
  type StoredGroup,
} from '../model/groupFiles';
import { applyRedrawRule, groupOverridesInEffect, groupPromptOverrideJson, type GroupPromptOverride } from '../model/groupOverrides';
import { normaliseGroupPayload } from '../model/groupPayload';
import { groupStatesInEffect, writeEpisodeGroupState, type EpisodeGroupState, type GroupStatePair } from '../model/groupState';

// The three group files of a project on disk: an episode's groups, its prompt overrides and the
// confirmation file shared by every episode and profile. Every change reads the file fresh and
// writes it whole inside that file's write queue, the one queue every screen and profile uses, so
// two changes never undo each other. A missing file reads as empty; one that exists but does not
// parse as a JSON object makes the change fail with a message naming it and is never written over.

// The project store as the group files need it.
export interface GroupFileStore {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<boolean>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
}

export type GroupDataStore = Pick<GroupFileStore, 'readProjectTextFile' | 'writeProjectTextFile'>;

/** How the group files are read and written: an object, `{}` when missing, the studio's JSON text. */
export function groupJsonOptions(): ProjectJsonFileOptions<JsonObject> & { format: (value: JsonObject) => string } {
  return {
    empty: () => ({}),
    shape: (parsed) => (isJsonObject(parsed) ? parsed : undefined),
    language: isEnglishInterface() ? 'en' : 'zh',
    format: formatProjectJson,
  };
}

/** A group file's object: `{}` when missing; a damaged file rejects with DamagedProjectFileError. */
export const readGroupJsonFile = (store: GroupDataStore, projectId: string, path: string): Promise<JsonObject> =>
  readProjectJsonFile(store, projectId, path, groupJsonOptions());

/** Changes a group file read fresh in its queue; a damaged file rejects before `change` runs and stays as it is. */
export const updateGroupJsonFile = (
  store: GroupDataStore,
  projectId: string,
  path: string,
  change: (current: JsonObject) => JsonObject | typeof KEEP_FILE | Promise<JsonObject | typeof KEEP_FILE>,
): Promise<JsonObject> => updateProjectJsonFile(store, projectId, path, groupJsonOptions(), change);

// ---- groups -----------------------------------------------------------------------------------

/**
 * An episode's groups for showing only: a missing file holds none; one that cannot be read or does
 * not parse holds none and is told to `tell`. Every change reads the file through updateGroupJsonFile.
 */
export const readEpisodeGroupsForDisplay = (
  store: GroupDataStore,
  projectId: string,
  episode: number,
  tell: DisplayFallbackSink,
): Promise<StoredGroup[]> => {
  const path = groupFilePath(episode);
  return readForDisplay(
    async () => {
      const text = (await readProjectTextIfThere(store, projectId, path)) ?? '';
      parseProjectJsonText(path, text, groupJsonOptions());
      return episodeGroups(episode, text);
    },
    [],
    { path, tell },
  );
};

/**
 * An episode's group file as it is now, for a run that decides from it or writes over it: `{}`
 * when missing; a list (as older versions wrote) or an object; one that cannot be read or does not
 * parse rejects with DamagedProjectFileError naming it.
 */
export const readEpisodeGroupFile = (store: GroupDataStore, projectId: string, episode: number): Promise<unknown> =>
  readProjectJsonFile<unknown>(store, projectId, groupFilePath(episode), {
    empty: () => ({}),
    shape: (parsed) => (Array.isArray(parsed) || isJsonObject(parsed) ? parsed : undefined),
    language: isEnglishInterface() ? 'en' : 'zh',
  });

/**
 * Writes an episode's groups as their normalised payload, replacing the file as it is at write
 * time; answers what was written. A file that is there and cannot be read or does not parse is
 * the user's and stays: the write rejects naming it.
 */
export function writeEpisodeGroups(store: GroupDataStore, projectId: string, episode: number, payload: unknown): Promise<GroupPayload> {
  const path = groupFilePath(episode);
  const normalised = normaliseGroupPayload(payload);
  return queueFileWrite(projectFileQueueKey(projectId, path), async () => {
    await readEpisodeGroupFile(store, projectId, episode);
    await store.writeProjectTextFile(projectId, path, formatProjectJson(normalised));
    return normalised;
  });
}

// ---- prompt overrides -------------------------------------------------------------------------

/**
 * An episode's prompt overrides by group key; a missing file holds none, a damaged one rejects.
 * In a redraw project the style lines leave the prompts read. A read writes nothing: the file
 * loses them when a run writes it (writeGroupOverride with the project's type).
 */
export async function readGroupOverrides(
  store: GroupDataStore,
  projectId: string,
  episode: number,
  projectType: unknown,
): Promise<Record<string, GroupPromptOverride>> {
  const file = await readGroupJsonFile(store, projectId, groupPromptFilePath(episode));
  return groupOverridesInEffect(file, projectType);
}

/**
 * Sets one group's override in the episode's file (read fresh; other groups and keys stay; a
 * damaged file rejects). Given the project's type, a redraw project's other prompts lose their
 * style lines in the same write.
 */
export async function writeGroupOverride(
  store: GroupDataStore,
  projectId: string,
  episode: number,
  groupKey: string,
  override: GroupPromptOverride,
  projectType?: unknown,
): Promise<void> {
  await updateGroupJsonFile(store, projectId, groupPromptFilePath(episode), (fresh) => {
    const clean = applyRedrawRule(fresh, projectType).value;
    const file = isJsonObject(clean) ? clean : fresh;
    return { ...file, [groupKey]: groupPromptOverrideJson(override) };
  });
}

// ---- confirmation -----------------------------------------------------------------------------

/** The confirmation file's value: `{}` when missing; a damaged file rejects with a message naming it. */
export const readGroupConfirmation = (store: GroupDataStore, projectId: string): Promise<JsonObject> =>
  readGroupJsonFile(store, projectId, GROUP_CONFIRMATION_PATH);

/** The episode states in effect for a profile. */
export async function readGroupStates(store: GroupDataStore, projectId: string, profile: VideoProfileId): Promise<GroupStatePair> {
  return groupStatesInEffect(await readGroupConfirmation(store, projectId), profile);
}

/**
 * Records an episode's state for a profile: the file is read fresh in its queue, the state goes to
 * the top-level pair and the profile's entry, and every other key stays.
 */
export async function writeEpisodeState(
  store: GroupDataStore,
  projectId: string,
  profile: VideoProfileId,
  episode: number,
  state: EpisodeGroupState,
): Promise<void> {
  await updateGroupJsonFile(store, projectId, GROUP_CONFIRMATION_PATH, (file) => writeEpisodeGroupState(file, profile, episode, state));
}

/**
 * Records the chosen video model option in the confirmation file (read fresh in its queue; every
 * other key stays). With `when`, the value is written only while the fresh file passes it; answers
 * whether it was written. A damaged file rejects and stays as it is.
 */
export async function writeSelectedVideoServiceValue(
  store: GroupDataStore,
  projectId: string,
  value: string,
  when?: (file: JsonObject) => boolean,
): Promise<boolean> {
  let written = false;
  await updateGroupJsonFile(store, projectId, GROUP_CONFIRMATION_PATH, (file) => {
    if (when && !when(file)) return KEEP_FILE;
    written = true;
    return { ...file, selected_video_service_value: value };
  });
  return written;
}
