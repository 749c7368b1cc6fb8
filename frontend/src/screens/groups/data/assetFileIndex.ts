import { isJsonObject } from '../../../lib/aiJson';
import { errorText } from '../../../lib/errorText';
import { failureNamingPath, readProjectFileSettled, type DisplayFallbackSink, type projectStore } from '../../../services/projects';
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

/**
 * How a listing of the index is taken. The index a run acts on fails with the listing; the one a
 * screen shows takes a folder that cannot be listed as empty and names it in `unreadable`, so a
 * run handed that index can refuse.
 */
type Lister = (folder: string, list: () => Promise<unknown>) => Promise<string[]>;

const namesOf = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((name): name is string => typeof name === 'string') : [];

// A listing that fails rejects naming its folder (the store's text alone may not).
const failingLister: Lister = async (folder, list) => {
  const listed = await readProjectFileSettled(list);
  if (!listed.ok) throw new Error(failureNamingPath(folder, listed.error));
  return namesOf(listed.value);
};

function displayLister(unreadable: string[], tell?: DisplayFallbackSink): Lister {
  return async (folder, list) => {
    const listed = await readProjectFileSettled(list);
    if (listed.ok) return namesOf(listed.value);
    unreadable.push(failureNamingPath(folder, listed.error));
    tell?.({ path: folder, reason: errorText(listed.error) || String(listed.error) });
    return [];
  };
}

/** The folders of the index: the fixed ones, then each wardrobe episode folder with its video folders. */
async function indexFolders(store: AssetIndexStore, projectId: string, lister: Lister): Promise<string[]> {
  const below = await lister(WARDROBE_DIR, () => store.listProjectDirectories(projectId, WARDROBE_DIR));
  const episodes = below.filter((name) => isWardrobeEpisodeFolder(name));
  return [...new Set([...ASSET_INDEX_FOLDERS, ...episodes.flatMap(wardrobeEpisodeFolders)])];
}

async function byFolder(store: AssetIndexStore, projectId: string, folders: readonly string[], lister: Lister): Promise<AssetFileIndex> {
  const lists = await Promise.all(folders.map((folder) => lister(folder, () => store.listProjectFiles(projectId, folder))));
  return { filesByDir: Object.fromEntries(folders.map((folder, i) => [folder, lists[i]])) };
}

async function loadIndex(store: AssetIndexStore, projectId: string, lister: Lister): Promise<AssetFileIndex> {
  const folders = await indexFolders(store, projectId, lister);
  // One bundle request lists them all. When it fails (one folder of it cannot be listed, or the
  // command is not there) or answers no listing, each folder is listed on its own.
  const bundle = await readProjectFileSettled(() => store.readProjectFileBundle(projectId, folders, []));
  const listed: unknown = bundle.ok ? bundle.value?.filesByDirectory : undefined;
  if (!isJsonObject(listed)) return byFolder(store, projectId, folders, lister);
  return { filesByDir: Object.fromEntries(folders.map((folder) => [folder, namesOf(listed[folder])])) };
}

/** The index a run acts on; a folder that cannot be listed rejects with the store's error naming it. */
export function loadAssetFileIndex(store: AssetIndexStore, projectId: string): Promise<AssetFileIndex> {
  return loadIndex(store, projectId, failingLister);
}

/** The index with each folder listed on its own; a folder that cannot be listed rejects. */
export async function loadAssetFileIndexByFolder(store: AssetIndexStore, projectId: string): Promise<AssetFileIndex> {
  return byFolder(store, projectId, await indexFolders(store, projectId, failingLister), failingLister);
}

/**
 * The index for what a screen shows: a folder that cannot be listed shows as empty, its failure
 * ("<folder>: <error>") is added to `unreadable` and told to `tell`, so the screen names it.
 */
export function loadAssetFileIndexForDisplay(
  store: AssetIndexStore,
  projectId: string,
  unreadable: string[],
  tell?: DisplayFallbackSink,
): Promise<AssetFileIndex> {
  return loadIndex(store, projectId, displayLister(unreadable, tell));
}
