import type { ReactNode } from 'react';
import type { Project } from '../../services/projects';
import type { CardActionHandlers } from './components/AssetCard';
import type { CachedAssetsPage } from './data/loadAssets';
import type { AssetCategory, AssetItem } from './model/items';
import type { AssetKind } from './model/records';
import type { TextLanguage } from './model/texts';
import type { VoiceState } from './model/voiceMapping';
import type { VoiceControls } from './operations';

// What the page gives the hooks that change assets (edit dialogs, deletion and merging, voices),
// and what each hook gives back: card menu entries, its dialogs, and whether it is busy. The page
// only composes them.

export interface AssetMutationInput {
  projectId: string;
  section: { id: string; title: string };
  project: Project | null;
  /** The page's loaded data (its cards and the lists they came from). */
  data: CachedAssetsPage | null;
  /** Text language of the page (the interface language). */
  language: TextLanguage;
  /** Quiet reload keeping the scroll position. */
  reload(): Promise<unknown>;
  /** Reads everything again (silently) and answers what is now on disk. */
  load(): Promise<CachedAssetsPage | null>;
  /** Called after every change of the project's assets. */
  onAssetMutationComplete?(): void;
  /** Shows one category of the list (after adding an asset, its kind). */
  chooseCategory(category: AssetCategory): void;
  /** Something else on the page is busy (images, identification, redraw steps). */
  otherBusy: boolean;
}

export interface AssetEdits {
  openAdd(kind: AssetKind): void;
  /** The edit dialog; a source-only card opens read-only. */
  openEdit(item: AssetItem, sourceItem?: AssetItem | null, sourceOnly?: boolean): void;
  /** Card menu entries this side serves ("AI 改角色"). */
  cardActions: CardActionHandlers;
  /** A save runs: single regeneration and the toolbar wait. */
  saving: boolean;
  /** A draft or save runs (the toolbar waits). */
  busy: boolean;
  /** The AI rewrites this character now (the card's running mark). */
  isRewriting(name: string): boolean;
  dialogs: ReactNode;
}

export interface AssetRemoval {
  /** The merge dialog of a card (requests of other sections open it too). */
  openMerge(item: AssetItem): void;
  /** Delete and merge entries of the card menus. */
  cardActions: CardActionHandlers;
  busy: boolean;
  dialogs: ReactNode;
}

export interface CharacterVoices {
  /** What the operations panel and the one-click run drive. */
  controls: VoiceControls;
  /** Voice entries of the card menus (regenerate, add voice, narrator voice, reference video). */
  cardActions: CardActionHandlers;
  /** A character's voice state while the page is open. */
  voiceState(name: string): VoiceState | undefined;
  /** An upload or narrator change runs. */
  busy: boolean;
  dialogs: ReactNode;
}
