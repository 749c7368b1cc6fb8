import { useMemo } from 'react';
import type { AssetEdits, AssetMutationInput } from './mutations';

// The add and edit dialogs of the assets page, the AI draft and the AI character rewrite.

export function useAssetEdits(_input: AssetMutationInput): AssetEdits {
  return useMemo<AssetEdits>(
    () => ({
      openAdd: () => undefined,
      openEdit: () => undefined,
      cardActions: {},
      saving: false,
      busy: false,
      isRewriting: () => false,
      dialogs: null,
    }),
    [],
  );
}
