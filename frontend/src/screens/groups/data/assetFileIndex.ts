import { isJsonObject } from '../../../lib/aiJson';
import type { projectStore } from '../../../services/projects';
import {
  ASSET_INDEX_FOLDERS,
  WARDROBE_DIR,
  isWardrobeEpisodeFolder,
  wardrobeEpisodeFolders,
  type AssetFileIndex,
} from '../model/assetIndex';

// The asset file index read from the project: every folder the reference rules look in, with
// the names of its files. One bundle request lists them all; without it each folder is listed on
// its own. Both ways give the same index for one tree.

export type AssetIndexStore = Pick<typeof projectStore, 'readProjectFileBundle' | 'listProjectFiles' | 'listProjectDirectories'>;

/** The folders of the index: the fixed ones, then each wardrobe episode folder with its video folders. */
async function indexFolders(store: AssetIndexStore, projectId: string): Promise<string[]> {
  let below: string[] = [];
  try {
    below = await store.listProjectDirectories(projectId, WARDROBE_DIR);
  } catch {
    below = [];
  }
  const episodes = (Array.isArray(below) ? below : []).filter((name) => typeof name === 'string' && isWardrobeEpisodeFolder(name));
  return [...new Set([...ASSET_INDEX_FOLDERS, ...episodes.flatMap(wardrobeEpisodeFolders)])];
}

const namesOf = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((name): name is string => typeof name === 'string') : [];

async function byFolder(store: AssetIndexStore, projectId: string, folders: readonly string[]): Promise<AssetFileIndex> {
  const lists = await Promise.all(
    folders.map(async (folder) => {
      try {
        return namesOf(await store.listProjectFiles(projectId, folder));
      } catch {
        // eslint-disable-next-line no-restricted-syntax -- display only: the cards show the references of a folder that cannot be listed as missing
        return [];
      }
    }),
  );
  return { filesByDir: Object.fromEntries(folders.map((folder, i) => [folder, lists[i]])) };
}

/** The index with each folder listed on its own; a folder whose listing fails holds nothing. */
export async function loadAssetFileIndexByFolder(store: AssetIndexStore, projectId: string): Promise<AssetFileIndex> {
  return byFolder(store, projectId, await indexFolders(store, projectId));
}

/** The index in one bundle request; when that request fails (or answers no listing), folder by folder. */
export async function loadAssetFileIndex(store: AssetIndexStore, projectId: string): Promise<AssetFileIndex> {
  const folders = await indexFolders(store, projectId);
  let listed: unknown;
  try {
    listed = (await store.readProjectFileBundle(projectId, folders, []))?.filesByDirectory;
  } catch {
    listed = undefined;
  }
  if (!isJsonObject(listed)) return byFolder(store, projectId, folders);
  return { filesByDir: Object.fromEntries(folders.map((folder) => [folder, namesOf(listed[folder])])) };
}
