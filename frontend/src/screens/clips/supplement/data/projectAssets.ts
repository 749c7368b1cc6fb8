import type { TextLanguage } from '../../../assets';
import { clipsText } from '../../model/language';
import type { DisplayFallback } from '../../../../services/projects';
import { readAssetListingForDisplay, type AssetListingStore } from '../../../workspace';
import { supplementAssetCandidates, type SupplementArea } from '../model/assetCandidates';
import type { SupplementReference } from '../model/references';

// Reads the asset folders for the "添加项目资产" picker of a revision. A folder that cannot be
// listed counts as empty, so one broken folder never hides the others, and the picker names it.

export interface SupplementAssetChoice {
  candidates: SupplementReference[];
  /** The warning shown instead of the picker when there is nothing to add; empty otherwise. */
  warning: string;
  /** The folders that could not be listed and show as empty. */
  displayFallbacks: DisplayFallback[];
}

/** The project's candidates for an area, or the warning that there are none. */
export async function loadSupplementAssetCandidatesForDisplay(
  store: AssetListingStore,
  projectId: string,
  area: SupplementArea,
  language: TextLanguage,
): Promise<SupplementAssetChoice> {
  const told: DisplayFallback[] = [];
  const listing = await readAssetListingForDisplay(projectId, (fallback) => told.push(fallback), store);
  const candidates = supplementAssetCandidates(listing, area);
  if (candidates.length > 0) return { candidates, warning: '', displayFallbacks: told };
  return {
    candidates,
    displayFallbacks: told,
    warning: clipsText(language, area === 'whitelist' ? 'supplement.assets.emptyWhitelist' : 'supplement.assets.emptyReferences'),
  };
}
