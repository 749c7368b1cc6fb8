import { errorText } from '../../../lib/errorText';
import { isDamagedProjectFileError } from '../../../services/projects';
import { readGroupConfirmation, selectedVideoServiceValue, writeSelectedVideoServiceValue, type GroupDataStore } from '../../groups';
import type { VideoClipModelOption } from '../../workspace';
import { chooseVideoModel, confirmationRecordsGroups, type VideoModelChoice } from '../model/modelChoice';

// The model choice against the confirmation file. Both writes go through that file's one queue;
// the automatic one checks the file as it is at the moment of writing, so a grouping or a choice
// recorded in the meantime keeps its value.

export interface LoadedVideoModelChoice extends VideoModelChoice {
  /** Whether the choice was written to the confirmation file. */
  stored: boolean;
  /** Why the confirmation file was left alone: it exists but does not parse (its message names it). */
  damaged?: string;
  /** Why storing the choice failed (the file stays as it was); the section shows it. */
  storeFailed?: string;
}

/**
 * Chooses the option for the remembered value and stores it when neither a value nor a grouping
 * is recorded yet. A failed store is not an error of the choice (it comes back in `storeFailed`);
 * a damaged confirmation file is read as remembering nothing and is not written.
 */
export async function loadVideoModelChoice(
  store: GroupDataStore,
  projectId: string,
  options: readonly VideoClipModelOption[],
): Promise<LoadedVideoModelChoice> {
  let confirmation: unknown;
  try {
    confirmation = await readGroupConfirmation(store, projectId);
  } catch (error) {
    // A damaged file is never written over: the first option is used and nothing is stored.
    if (!isDamagedProjectFileError(error)) throw error;
    return { ...chooseVideoModel(options, {}), keyToStore: null, stored: false, damaged: error.message };
  }
  const choice = chooseVideoModel(options, confirmation);
  if (choice.keyToStore === null) return { ...choice, stored: false };
  const key = choice.keyToStore;
  try {
    const stored = await writeSelectedVideoServiceValue(
      store,
      projectId,
      key,
      (file) => !selectedVideoServiceValue(file).trim() && !confirmationRecordsGroups(file),
    );
    return { ...choice, stored };
  } catch (error) {
    // Not a read: the choice is used either way; the write's failure comes back in `storeFailed`, which the section shows.
    return { ...choice, stored: false, storeFailed: errorText(error) || String(error) };
  }
}

/** Stores the user's choice at once; a failed write rejects (shown as "保存视频生成模型失败：{error}"). */
export async function storeVideoModelChoice(store: GroupDataStore, projectId: string, key: string): Promise<void> {
  await writeSelectedVideoServiceValue(store, projectId, key);
}
