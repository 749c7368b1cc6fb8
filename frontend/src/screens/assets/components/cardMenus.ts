import type { AssetItem } from '../model/items';

// Which entries a card's menus hold. The narrator only speaks, so it has no picture entries and
// borrows voices instead; projects that keep only a portrait have no turnaround entries; a source
// asset whose redraw target is not generated yet can only be merged or deleted.

export type CardAction =
  | 'mergeAsset'
  | 'deleteAsset'
  | 'regeneratePortrait'
  | 'regenerateTurnaround'
  | 'regenerateVoice'
  | 'aiRefine'
  | 'uploadPortrait'
  | 'uploadTurnaround'
  | 'addVoice'
  | 'borrowVoice'
  | 'addReferenceVideo'
  | 'mergeCharacters'
  | 'deleteCharacter'
  | 'regenerateWardrobeImage'
  | 'regenerateWardrobeTurnaround'
  | 'uploadReference'
  | 'deleteWardrobe'
  | 'regenerateImage'
  | 'mergeKind'
  | 'deleteKind';

export interface MenuEntry {
  action: CardAction;
  /** Greyed while the work it would start is already running. */
  busy?: boolean;
  destructive?: boolean;
}

export interface CardMenus {
  /** Entries of the regenerate menu (null: no such menu). */
  regenerate: MenuEntry[] | null;
  /** A single regenerate button in place of the menu (scenes and props). */
  regenerateButton: MenuEntry | null;
  more: MenuEntry[];
  /** Source-only cards: no edit button, a pending badge instead. */
  sourceOnly: boolean;
}

export interface CardBusy {
  main?: boolean;
  threeView?: boolean;
  asset?: boolean;
  voice?: boolean;
  aiRefining?: boolean;
}

export const SOURCE_ONLY_PREFIX = 'source-only-';

export const isSourceOnlyItem = (item: Pick<AssetItem, 'id'>) => item.id.startsWith(SOURCE_ONLY_PREFIX);
export const isNarratorItem = (item: Pick<AssetItem, 'kind' | 'raw'>) => item.kind === 'character' && item.raw?.is_system_narrator === true;

export function cardMenus(item: Pick<AssetItem, 'id' | 'kind' | 'raw'>, mainOnly: boolean, busy: CardBusy = {}): CardMenus {
  if (isSourceOnlyItem(item)) {
    return {
      regenerate: null,
      regenerateButton: null,
      more: [{ action: 'mergeAsset' }, { action: 'deleteAsset', destructive: true }],
      sourceOnly: true,
    };
  }
  if (item.kind === 'character') {
    const narrator = isNarratorItem(item);
    const regenerate: MenuEntry[] = [];
    const more: MenuEntry[] = [];
    if (!narrator) {
      regenerate.push({ action: 'regeneratePortrait', busy: busy.main });
      if (!mainOnly) regenerate.push({ action: 'regenerateTurnaround', busy: busy.threeView });
    }
    regenerate.push({ action: 'regenerateVoice', busy: busy.voice });
    if (!narrator) {
      more.push({ action: 'aiRefine', busy: busy.aiRefining }, { action: 'uploadPortrait' });
      if (!mainOnly) more.push({ action: 'uploadTurnaround' });
    }
    more.push({ action: 'addVoice' });
    if (narrator) more.push({ action: 'borrowVoice' });
    else {
      more.push({ action: 'addReferenceVideo' }, { action: 'mergeCharacters' }, { action: 'deleteCharacter', destructive: true });
    }
    return { regenerate, regenerateButton: null, more, sourceOnly: false };
  }
  if (item.kind === 'wardrobe') {
    const regenerate: MenuEntry[] = mainOnly
      ? [{ action: 'regenerateWardrobeImage', busy: busy.main }]
      : [{ action: 'regenerateWardrobeTurnaround', busy: busy.threeView }];
    return {
      regenerate,
      regenerateButton: null,
      more: [{ action: 'uploadReference' }, { action: 'deleteWardrobe', destructive: true }],
      sourceOnly: false,
    };
  }
  return {
    regenerate: null,
    regenerateButton: { action: 'regenerateImage', busy: busy.asset },
    more: [{ action: 'mergeKind' }, { action: 'uploadReference' }, { action: 'deleteKind', destructive: true }],
    sourceOnly: false,
  };
}
