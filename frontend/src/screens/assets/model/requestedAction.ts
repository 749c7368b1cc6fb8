import { isSameName, trimName } from '../../../lib/names';
import type { AssetItem } from './items';
import { normaliseShotRef, type CardKind } from './records';
import { wardrobeFrom, wardrobeTo } from './wardrobe';

// Another section (the storyboard, the clips) may ask the assets page to open the edit or merge
// dialog of one asset. The request names the asset as that section knows it; the page finds the
// card it means.

export interface WardrobeIdentity {
  roleName: string;
  fromScene: string;
  toScene: string;
}

export interface RequestedAssetAction {
  /** Each request is handled once, by this id. */
  id: string;
  action: 'edit' | 'merge';
  kind: CardKind;
  name: string;
  wardrobeIdentity?: WardrobeIdentity | null;
}

const sameShot = (a: unknown, b: unknown, part: number) => {
  const left = normaliseShotRef(a, part);
  return left !== '' && left.toUpperCase() === normaliseShotRef(b, part).toUpperCase();
};

function isWardrobeOf(item: AssetItem, identity: WardrobeIdentity): boolean {
  const part = item.wardrobePart ?? 0;
  const to = trimName(identity.toScene) || identity.fromScene;
  return (
    isSameName(item.raw.name, identity.roleName) &&
    sameShot(wardrobeFrom(item.raw), identity.fromScene, part) &&
    sameShot(wardrobeTo(item.raw), to, part)
  );
}

/**
 * The card a request means: by kind and name (a scene also by its group); a wardrobe by the
 * character and shot range it names, else by its file stem. Source-only placeholders are never
 * meant.
 */
export function findRequestedItem(
  items: readonly AssetItem[],
  request: Pick<RequestedAssetAction, 'kind' | 'name' | 'wardrobeIdentity'>,
): AssetItem | undefined {
  const ofKind = items.filter((item) => item.kind === request.kind && !item.id.startsWith('source-'));
  if (request.kind === 'wardrobe') {
    const identity = request.wardrobeIdentity;
    if (identity && trimName(identity.roleName)) {
      const found = ofKind.find((item) => isWardrobeOf(item, identity));
      if (found) return found;
    }
    const stem = trimName(request.name);
    return ofKind.find((item) => item.wardrobeStem === stem || isSameName(item.wardrobeStem, stem) || isSameName(item.name, stem));
  }
  return (
    ofKind.find((item) => isSameName(item.raw.name, request.name)) ??
    (request.kind === 'scene' ? ofKind.find((item) => isSameName(item.raw.group, request.name)) : undefined)
  );
}
