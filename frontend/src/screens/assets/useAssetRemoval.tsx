import { useMemo } from 'react';
import type { AssetMutationInput, AssetRemoval } from './mutations';

// Deleting and merging assets from the cards' menus, with their confirmations and dialogs.

export function useAssetRemoval(_input: AssetMutationInput): AssetRemoval {
  return useMemo<AssetRemoval>(() => ({ openMerge: () => undefined, cardActions: {}, busy: false, dialogs: null }), []);
}
