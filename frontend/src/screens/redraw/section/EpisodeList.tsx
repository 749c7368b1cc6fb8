import type { EpisodeAnalysisFiles } from '../model/analysis';
import type { Episode } from '../model/videoImport';
import type { RedrawRuntime } from '../data/runtime';

// The episode list of the video import section: its header, the cards, ordering mode and the
// import box.

export interface EpisodeListProps {
  /** Episodes in display order. */
  episodes: readonly Episode[];
  analysisFiles: ReadonlyMap<string, EpisodeAnalysisFiles>;
  runtime: RedrawRuntime;
  /** A load is running (a skeleton shows while there are no entries yet). */
  loading: boolean;
  /** A style prompt is being generated (the empty list says so). */
  stylePromptGenerating: boolean;
  selectedFileName: string | null;
  onSelect(fileName: string): void;
  onRefresh(): void;
  onPlay(fileName: string): void;
  /** Called after the user confirmed the deletion. */
  onDelete(fileName: string): void;
  /** Saves the new order; true when it was saved (ordering mode ends). */
  onSaveOrder(order: string[]): Promise<boolean>;
}

export function EpisodeList(props: EpisodeListProps) {
  void props;
  return null;
}
