import { errorText } from '../../../lib/errorText';
import { KEEP_FILE, type projectStore } from '../../../services/projects';
import { readGroupJsonFile, updateGroupJsonFile, type GroupDataStore } from '../../groups';
import { CLIP_INDEX_PATH, CLIP_LAST_FRAME_INDEX_PATH } from '../model/indexes';
import {
  isTargetTakenError,
  legacyFolders,
  migrationFailureLine,
  rewriteMovedPaths,
  type LegacyFile,
  type MigrationResult,
} from '../model/legacyMigration';

// Finding a profile's legacy files and moving them into the shared folders, one file at a time,
// then pointing the clip and last-frame indexes at the files that moved.

export type MigrationStore = GroupDataStore & Pick<typeof projectStore, 'listProjectFiles' | 'listProjectDirectories' | 'moveProjectFile'>;

/** Folders below a legacy folder are followed this deep at most. */
const MAX_DEPTH = 8;

/**
 * A folder's names: the store lists a folder that is not there as empty; one that cannot be
 * listed rejects, so no file of it is taken for absent (and left behind, or thought to be free).
 */
const namesIn = async (list: () => Promise<unknown>): Promise<string[]> => {
  const names = await list();
  return Array.isArray(names) ? names.filter((name): name is string => typeof name === 'string' && name !== '') : [];
};

/** Every file below `dir`, as paths relative to it. */
async function filesBelow(store: MigrationStore, projectId: string, dir: string, depth = 0): Promise<string[]> {
  const [files, folders] = await Promise.all([
    namesIn(() => store.listProjectFiles(projectId, dir)),
    depth < MAX_DEPTH ? namesIn(() => store.listProjectDirectories(projectId, dir)) : Promise.resolve([]),
  ]);
  const nested = await Promise.all(
    folders.map(async (folder) => (await filesBelow(store, projectId, `${dir}/${folder}`, depth + 1)).map((path) => `${folder}/${path}`)),
  );
  return [...files, ...nested.flat()];
}

const splitPath = (path: string) => {
  const at = path.lastIndexOf('/');
  return { dir: path.slice(0, at), name: path.slice(at + 1) };
};

/**
 * The profile's legacy files whose counterpart in the shared folders does not exist yet; none for
 * the standard profile. A folder that cannot be listed rejects with the store's error naming it.
 */
export async function findLegacyFiles(store: MigrationStore, projectId: string, profile: unknown): Promise<LegacyFile[]> {
  const listings = new Map<string, Promise<string[]>>();
  const targetNames = (dir: string) => {
    let names = listings.get(dir);
    if (!names) {
      names = namesIn(() => store.listProjectFiles(projectId, dir));
      listings.set(dir, names);
    }
    return names;
  };
  const found: LegacyFile[] = [];
  for (const folder of legacyFolders(profile)) {
    for (const path of await filesBelow(store, projectId, folder.source)) {
      const file = { source: `${folder.source}/${path}`, target: `${folder.target}/${path}` };
      const { dir, name } = splitPath(file.target);
      if (!(await targetNames(dir)).includes(name)) found.push(file);
    }
  }
  return found;
}

/**
 * Points one index file at the moved files (read fresh in its queue); answers whether it was
 * written. A missing file needs nothing; a damaged one rejects and stays as it is.
 */
async function rewriteIndexFile(
  store: MigrationStore,
  projectId: string,
  projectPath: string,
  path: string,
  profile: unknown,
  moved: LegacyFile[],
): Promise<boolean> {
  let written = false;
  await updateGroupJsonFile(store, projectId, path, (value) => {
    const next = rewriteMovedPaths(value, moved, legacyFolders(profile), projectPath);
    if (!next.changed) return KEEP_FILE;
    written = true;
    return next.value as Record<string, unknown>;
  });
  return written;
}

/**
 * Moves the profile's legacy files as the folders hold them now (not as they were when the user
 * was asked), one by one: a move answering false or refused because the target exists counts as
 * skipped, any other failure is collected. Then the clip and last-frame indexes are rewritten for
 * the moved files. An index file that cannot be read or does not parse moves nothing and is named
 * among the failures; a folder that cannot be listed rejects naming it, before anything moves.
 * Answers the result and the index files written.
 */
export async function migrateLegacyFiles(
  store: MigrationStore,
  projectId: string,
  projectPath: string,
  profile: unknown,
): Promise<MigrationResult & { changedFiles: string[] }> {
  const result: MigrationResult = { moved: [], skipped: [], failures: [] };
  // The indexes are pointed at the moved files after: one that cannot be read or does not parse
  // stops the migration before any file moves, so no clip leaves the index's sight.
  for (const path of [CLIP_INDEX_PATH, CLIP_LAST_FRAME_INDEX_PATH]) {
    try {
      await readGroupJsonFile(store, projectId, path);
    } catch (error) {
      result.failures.push(errorText(error));
    }
  }
  if (result.failures.length > 0) return { ...result, changedFiles: [] };
  for (const file of await findLegacyFiles(store, projectId, profile)) {
    try {
      if (await store.moveProjectFile(projectId, file.source, file.target)) result.moved.push(file);
      else result.skipped.push(file);
    } catch (error) {
      const message = errorText(error);
      if (isTargetTakenError(message)) result.skipped.push(file);
      else result.failures.push(migrationFailureLine(file, message));
    }
  }
  const changedFiles: string[] = [];
  if (result.moved.length > 0) {
    for (const path of [CLIP_INDEX_PATH, CLIP_LAST_FRAME_INDEX_PATH]) {
      try {
        if (await rewriteIndexFile(store, projectId, projectPath, path, profile, result.moved)) changedFiles.push(path);
      } catch (error) {
        // The file is skipped, untouched, and named among the failures.
        result.failures.push(errorText(error));
      }
    }
  }
  return { ...result, changedFiles };
}
