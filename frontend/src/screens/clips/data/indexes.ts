import { KEEP_FILE } from '../../../services/projects';
import { formatProjectJson } from '../../assets';
import { readGroupJsonFile, updateGroupJsonFile, type GroupDataStore } from '../../groups';
import {
  CLIP_FAILURE_INDEX_PATH,
  CLIP_INDEX_PATH,
  CLIP_LAST_FRAME_INDEX_PATH,
  mergeClipIndex,
  mergeFailureIndex,
  mergeLastFrameIndex,
  readClipIndex,
  readFailureIndex,
  readLastFrameIndex,
  type ClipFailure,
  type ClipIndexMap,
  type FailureIndexMap,
  type LastFrameEntry,
  type LastFrameIndexMap,
} from '../model/indexes';

// The index files on disk. A change re-reads the file inside its write queue (the one every screen
// uses for that file), applies only the caller's updates and writes it whole, so parallel workers
// and other screens never drop each other's entries. A missing file is empty; one that exists but
// does not parse is an error naming it, for reads and changes alike, and is never written over.
// Each writer answers the files it changed, for the "video-groups" announcement.

export type IndexStore = GroupDataStore;

export const loadClipIndex = async (store: IndexStore, projectId: string, projectPath: string): Promise<ClipIndexMap> =>
  readClipIndex(await readGroupJsonFile(store, projectId, CLIP_INDEX_PATH), projectPath);

export const loadFailureIndex = async (store: IndexStore, projectId: string): Promise<FailureIndexMap> =>
  readFailureIndex(await readGroupJsonFile(store, projectId, CLIP_FAILURE_INDEX_PATH));

export const loadLastFrameIndex = async (store: IndexStore, projectId: string, projectPath: string): Promise<LastFrameIndexMap> =>
  readLastFrameIndex(await readGroupJsonFile(store, projectId, CLIP_LAST_FRAME_INDEX_PATH), projectPath);

/** Re-reads `path` in its queue, merges and writes when the content changed; answers `[path]` when written. */
async function mergeInto(store: IndexStore, projectId: string, path: string, merge: (file: unknown) => object): Promise<string[]> {
  let written = false;
  await updateGroupJsonFile(store, projectId, path, (current) => {
    const next = merge(current) as Record<string, unknown>;
    if (formatProjectJson(next) === formatProjectJson(current)) return KEEP_FILE;
    written = true;
    return next;
  });
  return written ? [path] : [];
}

/** Sets shots' clip paths (an empty path removes the shot). */
export const updateClipIndex = (store: IndexStore, projectId: string, projectPath: string, updates: Readonly<Record<string, string>>) =>
  mergeInto(store, projectId, CLIP_INDEX_PATH, (file) => mergeClipIndex(file, updates, projectPath));

/** Records groups' failures (null clears a group's). */
export const updateFailureIndex = (store: IndexStore, projectId: string, updates: Readonly<Record<string, ClipFailure | null>>) =>
  mergeInto(store, projectId, CLIP_FAILURE_INDEX_PATH, (file) => mergeFailureIndex(file, updates));

/** Records groups' last frames (null clears a group's). */
export const updateLastFrameIndex = (
  store: IndexStore,
  projectId: string,
  projectPath: string,
  updates: Readonly<Record<string, LastFrameEntry | null>>,
) => mergeInto(store, projectId, CLIP_LAST_FRAME_INDEX_PATH, (file) => mergeLastFrameIndex(file, updates, projectPath));
