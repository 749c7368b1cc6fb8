import { isJsonObject } from '../../../lib/aiJson';
import { queueFileWrite } from '../../../lib/writeQueue';
import { formatProjectJson, projectFileQueueKey } from '../../assets';
import { invalidateConfirmation } from '../model/confirmation';
import { GROUP_CONFIRMATION_FILE, GROUP_CONFIRMATION_PATH, GROUP_DIR, groupFileName, groupPromptFileName } from '../model/groupFiles';

// After an episode's shots were renumbered its groups name the wrong shots: the group and prompt
// files go, and the confirmation file lists the episode as one to group again.

export interface GroupFileStore {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<boolean>;
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
}

/** Deletes one file in its write queue; a failed deletion deletes nothing. */
function deleteOne(store: GroupFileStore, projectId: string, path: string): Promise<boolean> {
  return queueFileWrite(projectFileQueueKey(projectId, path), async () => {
    try {
      return (await store.deleteProjectFiles(projectId, [path])) > 0;
    } catch {
      return false;
    }
  });
}

/**
 * Removes an episode's groups: its group and prompt files are deleted and the confirmation file
 * (read fresh in its write queue; missing or broken reads as `{}`) drops the episode's state and
 * lists it in `needs_regroup_parts`, at the top level and per profile. Answers the names of the
 * files it changed (deleted group files and the confirmation file), for the "video-groups" announcement.
 */
export async function invalidateEpisodeGroups(store: GroupFileStore, projectId: string, episode: number): Promise<string[]> {
  const names = [groupFileName(episode), groupPromptFileName(episode)];
  const deleted = await Promise.all(names.map((name) => deleteOne(store, projectId, `${GROUP_DIR}/${name}`)));
  const deletedNames = names.filter((_, index) => deleted[index]);
  await queueFileWrite(projectFileQueueKey(projectId, GROUP_CONFIRMATION_PATH), async () => {
    let current: unknown = {};
    try {
      current = JSON.parse(await store.readProjectTextFile(projectId, GROUP_CONFIRMATION_PATH));
    } catch {
      current = {};
    }
    const next = invalidateConfirmation(isJsonObject(current) ? current : {}, episode, deletedNames.length > 0);
    await store.writeProjectTextFile(projectId, GROUP_CONFIRMATION_PATH, formatProjectJson(next));
  });
  return [...deletedNames, GROUP_CONFIRMATION_FILE];
}
