import type { projectStore } from '../../../../services/projects';
import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import {
  SUPPLEMENT_ASSET_FOLDERS,
  supplementAssetCandidates,
  type SupplementArea,
  type SupplementAssetListing,
} from '../model/assetCandidates';
import type { SupplementReference } from '../model/references';

// Reads the asset folders for the "添加项目资产" picker of a revision. A folder that cannot be
// listed counts as empty, so one broken folder never hides the others.

export type AssetListingStore = Pick<typeof projectStore, 'listProjectFiles' | 'listProjectDirectories'>;

const namesOf = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((name): name is string => typeof name === 'string') : [];

async function listed(list: () => Promise<unknown>): Promise<string[]> {
  try {
    return namesOf(await list());
  } catch {
    return [];
  }
}

/** Every folder below the wardrobe folder and each of their subfolders, with its files. */
async function wardrobeFolders(store: AssetListingStore, projectId: string) {
  const root = SUPPLEMENT_ASSET_FOLDERS.wardrobe;
  const top = (await listed(() => store.listProjectDirectories(projectId, root))).map((name) => `${root}/${name}`);
  const below = await Promise.all(
    top.map(async (folder) => [
      folder,
      ...(await listed(() => store.listProjectDirectories(projectId, folder))).map((name) => `${folder}/${name}`),
    ]),
  );
  const folders = below.flat();
  const files = await Promise.all(folders.map((folder) => listed(() => store.listProjectFiles(projectId, folder))));
  return folders.map((folder, i) => ({ folder, files: files[i] }));
}

/** The file names of every folder the picker offers. */
export async function readSupplementAssetListing(store: AssetListingStore, projectId: string): Promise<SupplementAssetListing> {
  const F = SUPPLEMENT_ASSET_FOLDERS;
  const files = (folder: string) => listed(() => store.listProjectFiles(projectId, folder));
  const [turnarounds, characters, characterVideos, voices, wardrobe, scene, prop, props] = await Promise.all([
    files(F.turnarounds),
    files(F.characters),
    files(F.characterVideos),
    files(F.voices),
    wardrobeFolders(store, projectId),
    files(F.scene),
    files(F.prop),
    files(F.props),
  ]);
  return { turnarounds, characters, characterVideos, voices, wardrobe, scene, prop, props };
}

export interface SupplementAssetChoice {
  candidates: SupplementReference[];
  /** The warning shown instead of the picker when there is nothing to add; empty otherwise. */
  warning: string;
}

/** The project's candidates for an area, or the warning that there are none. */
export async function loadSupplementAssetCandidates(
  store: AssetListingStore,
  projectId: string,
  area: SupplementArea,
  language: TextLanguage,
): Promise<SupplementAssetChoice> {
  const candidates = supplementAssetCandidates(await readSupplementAssetListing(store, projectId), area);
  if (candidates.length > 0) return { candidates, warning: '' };
  return {
    candidates,
    warning: clipsText(language, area === 'whitelist' ? 'supplement.assets.emptyWhitelist' : 'supplement.assets.emptyReferences'),
  };
}
