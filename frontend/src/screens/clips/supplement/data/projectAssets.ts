import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import { readAssetListing, type AssetListingStore } from '../../../workspace';
import { supplementAssetCandidates, type SupplementArea } from '../model/assetCandidates';
import type { SupplementReference } from '../model/references';

// Reads the asset folders for the "添加项目资产" picker of a revision. A folder that cannot be
// listed counts as empty, so one broken folder never hides the others: the shared reader already
// treats a failing file listing so, and the picker gives it a store whose wardrobe folder
// listings do too.
const tolerant = (store: AssetListingStore): AssetListingStore => ({
  listProjectFiles: (...args) => store.listProjectFiles(...args),
  // eslint-disable-next-line quorvel/no-failure-as-value -- display only: the picker shows a folder that cannot be listed as empty
  listProjectDirectories: (...args) => store.listProjectDirectories(...args).catch((): string[] => []),
});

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
  const candidates = supplementAssetCandidates(await readAssetListing(projectId, tolerant(store)), area);
  if (candidates.length > 0) return { candidates, warning: '' };
  return {
    candidates,
    warning: clipsText(language, area === 'whitelist' ? 'supplement.assets.emptyWhitelist' : 'supplement.assets.emptyReferences'),
  };
}
