import { queueFileWrite } from '../../../lib/writeQueue';
import { projectFileQueueKey } from '../../assets';
import { invalidateConfirmation } from '../model/confirmation';
import { readGroupJsonFile, updateGroupJsonFile, type GroupFileStore } from './groupStore';
import { GROUP_CONFIRMATION_FILE, GROUP_CONFIRMATION_PATH, GROUP_DIR, groupFileName, groupPromptFileName } from '../model/groupFiles';

// After an episode's shots were renumbered its groups name the wrong shots: the group and prompt
// files go, and the confirmation file lists the episode as one to group again.

export type { GroupFileStore };

/** Deletes one file in its write queue; a failed deletion deletes nothing. */
function deleteOne(store: GroupFileStore, projectId: string, path: string): Promise<boolean> {
  return queueFileWrite(projectFileQueueKey(projectId, path), async () => {
    try {
      return (await store.deleteProjectFiles(projectId, [path])) > 0;
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a read: a deletion that failed deleted nothing, and answers so
      return false;
    }
  });
}

/**
 * Removes an episode's groups: its group and prompt files are deleted and the confirmation file
 * (read fresh in its write queue; missing reads as `{}`, a damaged one rejects unwritten) drops the episode's state and
 * lists it in `needs_regroup_parts`, at the top level and per profile. Answers the names of the
 * files it changed (deleted group files and the confirmation file), for the "video-groups" announcement.
 */
export async function invalidateEpisodeGroups(store: GroupFileStore, projectId: string, episode: number): Promise<string[]> {
  // A damaged confirmation file stops this before any file goes.
  await readGroupJsonFile(store, projectId, GROUP_CONFIRMATION_PATH);
  const names = [groupFileName(episode), groupPromptFileName(episode)];
  const deleted = await Promise.all(names.map((name) => deleteOne(store, projectId, `${GROUP_DIR}/${name}`)));
  const deletedNames = names.filter((_, index) => deleted[index]);
  await updateGroupJsonFile(store, projectId, GROUP_CONFIRMATION_PATH, (current) =>
    invalidateConfirmation(current, episode, deletedNames.length > 0),
  );
  return [...deletedNames, GROUP_CONFIRMATION_FILE];
}
