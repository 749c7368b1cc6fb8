import type { ImageModelOption } from '../workspace';
import type { CardActionHandlers } from './components/AssetCard';
import type { AssetCards, CachedAssetsPage } from './data/loadAssets';
import type { AssetItem } from './model/items';
import type { AssetKind } from './model/records';

// What the assets page's operations panel drives: image generation, identification, the redraw
// source and target steps and the voices. Each side is a hook of its own module returning one of
// these shapes; the panel only draws them and the one-click run chains them.

// ---- images ---------------------------------------------------------------------------------

/** "生成全部" (`all`) and the entries of "单类生成". */
export type ImageRunKind = 'all' | 'character-main' | 'character-three-view' | 'scene' | 'prop' | 'wardrobe';

export interface ImageModelPicker {
  options: ImageModelOption[];
  isLoading: boolean;
  /** The chosen option's key (service::task_code::name); undefined when none. */
  chosenKey: string | undefined;
  choose(key: string): void;
  /** "图片模型配置为空。", "图片模型配置加载失败。", or null. */
  problem: string | null;
}

export interface ImageControls {
  models: ImageModelPicker;
  skipExisting: boolean;
  setSkipExisting(value: boolean): void;
  /** The run kinds whose batch runs now (a spinner on their entry). */
  runningKinds: ReadonlySet<ImageRunKind>;
  /** "生成全部" and "单类生成" may start. */
  canGenerate: boolean;
  /** The model picker and "跳过已有" are locked. */
  settingsLocked: boolean;
  /** "停止" shows: anything runs or a stop is pending. */
  stopVisible: boolean;
  /** A stop is pending ("停止中..."). */
  stopPending: boolean;
  /**
   * Starts a batch, which reads the cards it draws for when it starts. Resolves when it ends:
   * false when it could not run (what it decides from did not read, or it failed as a whole).
   */
  generate(kind: ImageRunKind, options?: { skipExisting?: boolean }): Promise<boolean>;
  stop(): void;
  // What the cards show and do.
  generatingSlots: ReadonlySet<string>;
  slotErrors: ReadonlyMap<string, string>;
  imageVersion(relativePath: string): number | undefined;
  /** Regenerate and upload entries of the card menus. */
  cardActions: CardActionHandlers;
}

// ---- identification -------------------------------------------------------------------------

export type IdentifyKind = 'all' | AssetKind;

export interface IdentifyControls {
  keep: boolean;
  setKeep(value: boolean): void;
  /** The identifications running now. */
  running: ReadonlySet<IdentifyKind>;
  canIdentify(kind: IdentifyKind): boolean;
  identify(kind: IdentifyKind): Promise<void>;
  stopVisible: boolean;
  /** Every running identification is cancelling ("停止中"). */
  stopping: boolean;
  stop(): void;
}

// ---- redraw source and target assets ---------------------------------------------------------

export type RedrawSelection = 'all' | AssetKind;

export type SourceProgressStatus = 'running' | 'success' | 'error' | 'partial-error';

export interface RedrawFresh {
  payloads?: CachedAssetsPage['payloads'];
  sourcePayloads?: CachedAssetsPage['sourcePayloads'];
  /** The page's list files that did not read when these lists were loaded. */
  unreadableLists?: CachedAssetsPage['unreadableLists'];
  redrawTarget?: string;
  stylePrompt?: string;
}

export interface RedrawControls {
  sourceSelection: RedrawSelection;
  setSourceSelection(value: RedrawSelection): void;
  targetSelection: RedrawSelection;
  setTargetSelection(value: RedrawSelection): void;
  canExtract: boolean;
  canGenerateTarget: boolean;
  /** A source extraction of this project runs (here or in the video import section). */
  extractionRunning: boolean;
  /** Resolves with how the project's source-asset progress ended. */
  extractSource(selection: RedrawSelection): Promise<SourceProgressStatus | null>;
  generateTarget(selection: RedrawSelection, fresh?: RedrawFresh): Promise<void>;
}

// ---- voices ---------------------------------------------------------------------------------

export interface VoiceControls {
  /** Opens the voice dialog ("处理音色"). */
  openDialog(): void;
  generating: boolean;
  disabled: boolean;
  /** "<first name> 等 <n> 个有台词角色缺少音色。", or empty. */
  missingHint: string;
  /** Generates voices for the characters (the one-click run's last step); absent until voices are built. */
  generateVoices?(characters: readonly AssetItem[], skipExisting: boolean): Promise<void>;
}

// ---- the page side the panel and the one-click run need ----------------------------------------

export interface OperationsPageAccess {
  projectId: string;
  sectionId: string;
  /** The cards and lists as they are on disk now, read with reads that fail (naming the file or folder). */
  readCards(): Promise<AssetCards>;
  /** An upload, identification, draft, source or target run is busy. */
  busyAction: boolean;
  /** Pictures are being generated in this section. */
  imagesGenerating: boolean;
}
