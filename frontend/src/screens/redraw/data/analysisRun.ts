import type { EpisodeAnalysisFiles } from '../model/analysis';
import type { Episode } from '../model/videoImport';
import type { RedrawRunContext } from './context';

// The three analysis stages of the episodes: dialogue analysis (speech recognition of the audio),
// video understanding, and the source storyboard made from both; for one episode or as the
// workflow over all of them.

export interface AnalysisRequest extends RedrawRunContext {
  /** The project's script language (chooses the task codes). */
  scriptLanguage: string | null | undefined;
  /** Called when a stage has written an episode's file (the list shows it at once). */
  onFilesPresent(fileName: string, present: Partial<EpisodeAnalysisFiles>): void;
}

export type AnalysisOutcome = { kind: 'done'; failed: number } | { kind: 'busy' } | { kind: 'nothing' };

/** "台词分析" of one episode. */
export async function runDialogueAnalysis(request: AnalysisRequest & { episode: Episode }): Promise<AnalysisOutcome> {
  void request;
  throw new Error('not built yet');
}

/** "视频理解" of one episode (with its source storyboard). */
export async function runVideoUnderstanding(request: AnalysisRequest & { episode: Episode }): Promise<AnalysisOutcome> {
  void request;
  throw new Error('not built yet');
}

/** "开始视频分析": both stages over the episodes the workflow takes. */
export async function runAnalysisWorkflow(
  request: AnalysisRequest & {
    episodes: readonly Episode[];
    files: ReadonlyMap<string, EpisodeAnalysisFiles>;
    skipCompleted: boolean;
  },
): Promise<AnalysisOutcome> {
  void request;
  throw new Error('not built yet');
}
