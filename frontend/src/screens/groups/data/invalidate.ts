import { queueFileWrite } from '../../../lib/writeQueue';
import { failureNamingPath } from '../../../services/projects';
import { projectFileQueueKey } from '../../assets';
import { invalidateConfirmation } from '../model/confirmation';
import { readGroupJsonFile, updateGroupJsonFile, type GroupFileStore } from './groupStore';
import { GROUP_CONFIRMATION_FILE, GROUP_CONFIRMATION_PATH, GROUP_DIR, groupFileName, groupPromptFileName } from '../model/groupFiles';

// After an episode's shots were renumbered its groups name the wrong shots: the group and prompt
// files go, and the confirmation file lists the episode as one to group again.

export type { GroupFileStore };

/** Group files that stayed because their deletion failed; the message names each with its failure. */
export class GroupFilesNotDeletedError extends Error {
  constructor(
    readonly paths: string[],
    causes: unknown[],
  ) {
    super(paths.map((path, index) => failureNamingPath(path, causes[index])).join('; '), { cause: causes[0] });
    this.name = 'GroupFilesNotDeletedError';
  }
}

/** Deletes one file in its write queue: true when it was there and went, false when it was not there; a failed deletion rejects. */
function deleteOne(store: GroupFileStore, projectId: string, path: string): Promise<boolean> {
  return queueFileWrite(projectFileQueueKey(projectId, path), async () => (await store.deleteProjectFiles(projectId, [path])) > 0);
}

/**
 * Removes an episode's groups: its group and prompt files are deleted and the confirmation file
 * (read fresh in its write queue; missing reads as `{}`, a damaged one rejects unwritten) drops the episode's state and
 * lists it in `needs_regroup_parts`, at the top level and per profile. A deletion that fails still
 * leaves the episode listed for regrouping (the file left behind names shots that moved), then
 * rejects with GroupFilesNotDeletedError naming the file. Answers the names of the files it
 * changed (deleted group files and the confirmation file), for the "video-groups" announcement.
 */
export async function invalidateEpisodeGroups(store: GroupFileStore, projectId: string, episode: number): Promise<string[]> {
  // A damaged confirmation file stops this before any file goes.
  await readGroupJsonFile(store, projectId, GROUP_CONFIRMATION_PATH);
  const names = [groupFileName(episode), groupPromptFileName(episode)];
  const deleted = await Promise.allSettled(names.map((name) => deleteOne(store, projectId, `${GROUP_DIR}/${name}`)));
  const deletedNames = names.filter((_, index) => deleted[index].status === 'fulfilled' && deleted[index].value);
  const failed = names.flatMap((name, index) => {
    const outcome = deleted[index];
    return outcome.status === 'rejected' ? [{ path: `${GROUP_DIR}/${name}`, reason: outcome.reason as unknown }] : [];
  });
  await updateGroupJsonFile(store, projectId, GROUP_CONFIRMATION_PATH, (current) =>
    invalidateConfirmation(current, episode, deletedNames.length > 0 || failed.length > 0),
  );
  if (failed.length > 0) {
    throw new GroupFilesNotDeletedError(
      failed.map((item) => item.path),
      failed.map((item) => item.reason),
    );
  }
  return [...deletedNames, GROUP_CONFIRMATION_FILE];
}
