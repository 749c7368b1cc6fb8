import { isJsonObject, type JsonObject } from '../../../lib/aiJson';
import { queueFileWrite } from '../../../lib/writeQueue';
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
import { applyRedrawRule, groupPromptOverrideJson, readGroupPromptOverrides, type GroupPromptOverride } from '../model/groupOverrides';
import { normaliseGroupPayload } from '../model/groupPayload';
import { groupStatesInEffect, writeEpisodeGroupState, type EpisodeGroupState, type GroupStatePair } from '../model/groupState';
import type { GroupFileStore } from './invalidate';

// The three group files of a project on disk: an episode's groups, its prompt overrides and the
// confirmation file shared by every episode and profile. Every change reads the file fresh and
// writes it whole inside that file's write queue, the one queue every screen and profile uses, so
// two changes never undo each other.

export type GroupDataStore = Pick<GroupFileStore, 'readProjectTextFile' | 'writeProjectTextFile'>;

/** A file's JSON value; a missing, unreadable or broken file reads as undefined. */
async function readJson(store: GroupDataStore, projectId: string, path: string): Promise<unknown> {
  try {
    return JSON.parse(await store.readProjectTextFile(projectId, path)) as unknown;
  } catch {
    return undefined;
  }
}

async function readJsonObject(store: GroupDataStore, projectId: string, path: string): Promise<JsonObject> {
  const value = await readJson(store, projectId, path);
  return isJsonObject(value) ? value : {};
}

/** Writes a value as the project's JSON text; a failed write rejects. */
async function writeJson(store: GroupDataStore, projectId: string, path: string, value: unknown): Promise<void> {
  await store.writeProjectTextFile(projectId, path, formatProjectJson(value));
}

// ---- groups -----------------------------------------------------------------------------------

/** An episode's groups; a missing or broken file holds none. */
export async function readEpisodeGroups(store: GroupDataStore, projectId: string, episode: number): Promise<StoredGroup[]> {
  try {
    return episodeGroups(episode, await store.readProjectTextFile(projectId, groupFilePath(episode)));
  } catch {
    return [];
  }
}

/** Writes an episode's groups as their normalised payload (replacing the file); answers what was written. */
export function writeEpisodeGroups(store: GroupDataStore, projectId: string, episode: number, payload: unknown): Promise<GroupPayload> {
  const path = groupFilePath(episode);
  const normalised = normaliseGroupPayload(payload);
  return queueFileWrite(projectFileQueueKey(projectId, path), async () => {
    await writeJson(store, projectId, path, normalised);
    return normalised;
  });
}

// ---- prompt overrides -------------------------------------------------------------------------

/**
 * An episode's prompt overrides by group key; an unreadable file holds none. In a redraw project
 * the style lines leave the prompts, and the file is written back (in its queue, read fresh) when
 * that removed any.
 */
export async function readGroupOverrides(
  store: GroupDataStore,
  projectId: string,
  episode: number,
  projectType: unknown,
): Promise<Record<string, GroupPromptOverride>> {
  const path = groupPromptFilePath(episode);
  const value = await readJson(store, projectId, path);
  if (!applyRedrawRule(value, projectType).changed) return readGroupPromptOverrides(value);
  return queueFileWrite(projectFileQueueKey(projectId, path), async () => {
    const fresh = applyRedrawRule(await readJson(store, projectId, path), projectType);
    if (fresh.changed) {
      try {
        await writeJson(store, projectId, path, fresh.value);
      } catch {
        // The overrides still read clean; the file is cleaned at the next read.
      }
    }
    return readGroupPromptOverrides(fresh.value);
  });
}

/** Sets one group's override in the episode's file (read fresh; other groups and keys stay). */
export function writeGroupOverride(
  store: GroupDataStore,
  projectId: string,
  episode: number,
  groupKey: string,
  override: GroupPromptOverride,
): Promise<void> {
  const path = groupPromptFilePath(episode);
  return queueFileWrite(projectFileQueueKey(projectId, path), async () => {
    const file = await readJsonObject(store, projectId, path);
    await writeJson(store, projectId, path, { ...file, [groupKey]: groupPromptOverrideJson(override) });
  });
}

// ---- confirmation -----------------------------------------------------------------------------

/** The confirmation file's value; a missing or broken file reads as `{}`. */
export const readGroupConfirmation = (store: GroupDataStore, projectId: string): Promise<JsonObject> =>
  readJsonObject(store, projectId, GROUP_CONFIRMATION_PATH);

/** The episode states in effect for a profile. */
export async function readGroupStates(store: GroupDataStore, projectId: string, profile: VideoProfileId): Promise<GroupStatePair> {
  return groupStatesInEffect(await readGroupConfirmation(store, projectId), profile);
}

/**
 * Records an episode's state for a profile: the file is read fresh in its queue, the state goes to
 * the top-level pair and the profile's entry, and every other key stays.
 */
export function writeEpisodeState(
  store: GroupDataStore,
  projectId: string,
  profile: VideoProfileId,
  episode: number,
  state: EpisodeGroupState,
): Promise<void> {
  return queueFileWrite(projectFileQueueKey(projectId, GROUP_CONFIRMATION_PATH), async () => {
    const file = await readGroupConfirmation(store, projectId);
    await writeJson(store, projectId, GROUP_CONFIRMATION_PATH, writeEpisodeGroupState(file, profile, episode, state));
  });
}

/**
 * Records the chosen video model option in the confirmation file (read fresh in its queue; every
 * other key stays). With `when`, the value is written only while the fresh file passes it; answers
 * whether it was written.
 */
export function writeSelectedVideoServiceValue(
  store: GroupDataStore,
  projectId: string,
  value: string,
  when?: (file: JsonObject) => boolean,
): Promise<boolean> {
  return queueFileWrite(projectFileQueueKey(projectId, GROUP_CONFIRMATION_PATH), async () => {
    const file = await readGroupConfirmation(store, projectId);
    if (when && !when(file)) return false;
    await writeJson(store, projectId, GROUP_CONFIRMATION_PATH, { ...file, selected_video_service_value: value });
    return true;
  });
}
