import type { EpisodeAnalysisFiles } from '../model/analysis';
import type { Episode } from '../model/videoImport';
import type { RedrawRuntime } from '../data/runtime';

// The analysis results of the chosen episode: title, source-shot path, the two stage actions,
// the three-node graph and the body.

export interface SourceShotView {
  loading: boolean;
  /** The source shot as read (JSON value or text); undefined when there is none. */
  value?: unknown;
  error?: string | null;
}

export interface ResultPaneProps {
  /** The chosen episode (the first when none is chosen); null when there are none. */
  episode: Episode | null;
  files: EpisodeAnalysisFiles;
  runtime: RedrawRuntime;
  sourceShot: SourceShotView;
  onDialogueAnalysis(): void;
  onVideoAnalysis(): void;
}

export function ResultPane(props: ResultPaneProps) {
  void props;
  return null;
}
