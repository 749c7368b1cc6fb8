import { errorText } from '../../../lib/errorText';
import { projectStore } from '../../../services/projects';
import { deletePaths, orderWithout, recordsWithout } from '../model/videoImport';
import type { RedrawRunContext } from './context';
import { runText } from './runText';
import { beginRedrawJob, forgetRuntimeEpisode } from './runtime';
import { changeSplitRecords, changeVideoOrder, checkRecordFiles, type VideoListStore } from './videoList';

// Deleting an episode: its four analysis files, then the video, its split record and its place in
// the order file.

export interface DeleteRequest extends RedrawRunContext {
  fileName: string;
}

export type DeleteOutcome = { kind: 'deleted' } | { kind: 'busy' } | { kind: 'failed'; message: string };

/** The project files a deletion touches. */
export interface DeleteStore extends VideoListStore {
  deleteProjectFiles(projectId: string, relativePaths: string[]): Promise<number>;
}

/** Deletes the episode under the project's lock (after the user confirmed), reporting status and toasts itself. */
export async function deleteEpisode(request: DeleteRequest, store: DeleteStore = projectStore): Promise<DeleteOutcome> {
  const { projectId, language, fileName, notices } = request;
  const handle = beginRedrawJob(projectId, 'deletion');
  if (!handle) return { kind: 'busy' };
  try {
    // Both record files are changed after the files are gone: one that does not parse refuses the
    // deletion before anything is deleted.
    await checkRecordFiles(projectId, language, store);
    const paths = deletePaths(fileName);
    const video = paths[paths.length - 1];
    // The analysis files go first: should the video's deletion then fail, the episode is still listed.
    await store.deleteProjectFiles(projectId, paths.slice(0, -1));
    await store.deleteProjectFiles(projectId, [video]);
    await changeSplitRecords(projectId, (records) => recordsWithout(records, fileName), store, language);
    await changeVideoOrder(projectId, (order) => orderWithout(order, fileName), store, language);
    forgetRuntimeEpisode(projectId, fileName);
    request.status.success(runText(language, 'status.videoDeleted'), fileName, null);
    notices.success(runText(language, 'toasts.videoDeleted', { fileName }));
    return { kind: 'deleted' };
  } catch (error) {
    const message = errorText(error) || String(error);
    notices.error(runText(language, 'toasts.videoDeleteFailed', { fileName, message }));
    return { kind: 'failed', message };
  } finally {
    handle.finish();
  }
}
