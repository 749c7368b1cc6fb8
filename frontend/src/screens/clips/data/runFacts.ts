import { errorText } from '../../../lib/errorText';
import { episodeTag } from '../../../lib/shotIds';
import {
  isDamagedProjectFileError,
  isProjectFileNotThere,
  parseProjectJsonText,
  readProjectTextIfThere,
  type projectStore,
} from '../../../services/projects';
import type { TextLanguage } from '../../assets';
import {
  GROUP_CONFIRMATION_PATH,
  GROUP_DIR,
  episodesConfirmedUnderOtherProfile,
  groupFilePath,
  groupJsonOptions,
  groupStatesInEffect,
  isEpisodeUnconfirmed,
  readEpisodeGroupFile,
  readGroupFile,
  readGroupJsonFile,
  readGroupShots,
  type GroupDataStore,
  type GroupShot,
  type GroupStatePair,
  type StoredGroup,
} from '../../groups';
import type { VideoProfileId } from '../../workspace';
import type { ClipIndexMap } from '../model/indexes';
import { sortShots } from '../model/groupRecords';
import { clipsText } from '../model/language';
import { shotFilesOf } from './loadGroups';

// What a run's preparation decides from, read when the run starts rather than taken from the
// section's load: the episode states of the confirmation file, the shots of the storyboard files
// and the target episodes' group files. Any of them that is there and cannot be read stops the run,
// naming it, before anything is written or sent; a file that is not there reads as empty.

export type RunFactsStore = GroupDataStore & Pick<typeof projectStore, 'listProjectFiles'>;

export interface RunFactsInput {
  store: RunFactsStore;
  projectId: string;
  projectPath: string;
  profile: VideoProfileId;
  /** The clip index as the run read it, for the shots' clips. */
  clips: ClipIndexMap;
  /** The episodes the run targets: their group files must be readable. */
  episodes: readonly number[];
  language: TextLanguage;
}

export interface RunEpisodeFacts {
  states: GroupStatePair;
  shots: GroupShot[];
  /** Target episodes confirmed under another profile than the run's. */
  mismatchedEpisodes: number[];
  /** Target episodes whose grouping was not saved as confirmed. */
  unsavedEpisodes: number[];
  /** The target episodes' groups as their group files hold them now. */
  groups: StoredGroup[];
}

/** The error that stops a run on a file or folder it cannot read, naming it. */
const unreadableError = (path: string, error: unknown, language: TextLanguage) =>
  new Error(
    clipsText(language, 'generation.runFileUnreadable', {
      path: isDamagedProjectFileError(error) ? error.relativePath : path,
      error: isDamagedProjectFileError(error) ? error.reason : errorText(error) || String(error),
    }),
  );

async function naming<T>(path: string, language: TextLanguage, read: () => Promise<T>): Promise<T> {
  try {
    return await read();
  } catch (error) {
    throw unreadableError(path, error, language);
  }
}

/** The storyboard folder's names: none when the folder is not there; a listing that fails stops the run. */
async function scriptFolderNames(store: RunFactsStore, projectId: string, language: TextLanguage): Promise<string[]> {
  try {
    return await store.listProjectFiles(projectId, GROUP_DIR);
  } catch (error) {
    if (isProjectFileNotThere(error)) return [];
    throw unreadableError(GROUP_DIR, error, language);
  }
}

/** A storyboard file's shots: none when it is gone since the listing; unreadable or not JSON stops the run. */
async function shotsOf(input: RunFactsInput, name: string): Promise<GroupShot[]> {
  const { store, projectId, language } = input;
  const path = `${GROUP_DIR}/${name}`;
  const text = await naming(path, language, () => readProjectTextIfThere(store, projectId, path));
  if (text === null) return [];
  await naming(path, language, async () => parseProjectJsonText(path, text, groupJsonOptions()));
  return readGroupShots(name, text, input.clips, input.projectPath);
}

/** Reads the facts a run's preparation decides from; rejects naming the first file that cannot be read. */
export async function loadRunEpisodeFacts(input: RunFactsInput): Promise<RunEpisodeFacts> {
  const { store, projectId, language } = input;
  const [confirmation, names] = await Promise.all([
    naming(GROUP_CONFIRMATION_PATH, language, () => readGroupJsonFile(store, projectId, GROUP_CONFIRMATION_PATH)),
    scriptFolderNames(store, projectId, language),
  ]);
  const episodes = [...new Set(input.episodes)];
  const [shotLists, groupFiles] = await Promise.all([
    Promise.all(shotFilesOf(names).map((name) => shotsOf(input, name))),
    // The run plans from the target episodes' groups as they are now, and the preparation may
    // rewrite them: a group file it cannot read stops it.
    Promise.all(
      episodes.map(async (episode) => {
        const value = await naming(groupFilePath(episode), language, () => readEpisodeGroupFile(store, projectId, episode));
        return readGroupFile(value).map((group): StoredGroup => ({
          ...group,
          id: `${episodeTag(episode)}-${group.groupKey}`,
          partNum: episode,
        }));
      }),
    ),
  ]);
  const states = groupStatesInEffect(confirmation, input.profile);
  const targeted = new Set(episodes);
  return {
    states,
    shots: sortShots(shotLists.flat()),
    mismatchedEpisodes: episodesConfirmedUnderOtherProfile(states.parts, input.profile).filter((n) => targeted.has(n)),
    unsavedEpisodes: Object.entries(states.parts)
      .filter(([n, state]) => targeted.has(Number(n)) && isEpisodeUnconfirmed(state))
      .map(([n]) => Number(n)),
    groups: groupFiles.flat(),
  };
}
