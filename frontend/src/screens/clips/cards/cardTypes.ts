import type { DisplayReference } from '../../groups';
import type { ReferenceTileData } from '../model/referenceTiles';

// What a group card shows of its reference plan: the state of the plan, the tiles of the
// references it uses and of those it leaves out, and what a click on a tile asks for.

export type PlanStatus = 'loading' | 'ready' | 'error';

export interface CardReferencePlan {
  status: PlanStatus;
  /** While loading: the prompt's (or the system's) references, shown until the plan is known. */
  adopted: readonly ReferenceTileData[];
  unadopted: readonly ReferenceTileData[];
  errorMessage: string;
}

/** What the tiles of a card report, and how a reference video's thumbnail is made (the window-wide queue unless given). */
export interface TileActions {
  onOpenReference(tile: ReferenceTileData): void;
  onPlayVoice(tile: ReferenceTileData, voice: DisplayReference): void;
  extractThumbnail?: (videoPath: string) => Promise<string>;
}
