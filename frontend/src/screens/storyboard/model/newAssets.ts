import type { AssetKind } from '../../assets';

// Names shots use that are not yet assets of the project (or are assets without a picture).

export interface NewAssetCandidate {
  kind: AssetKind;
  name: string;
  /** "{kind}:{name}". */
  key: string;
  kindLabel: string;
  partNumbers: number[];
  partSceneCounts: { partNum: number; sceneCount: number }[];
  sceneNumbers: string[];
  isAdded: boolean;
  hasDesign: boolean;
  hasImage: boolean;
  isIgnored: boolean;
}
