import { toast } from 'sonner';
import { runAnalysisWorkflow, runDialogueAnalysis, runVideoUnderstanding } from './data/analysisRun';
import type { RedrawNotices } from './data/context';
import { deleteEpisode } from './data/deleteRun';
import { runVideoImport, scanFolderForImport } from './data/importRun';
import { saveVideoOrder } from './data/reorderRun';
import { saveStylePrompt, saveTargetAndRegenerate } from './data/stylePrompt';

// What the video import section runs its jobs with: the project's files, the native media
// commands and the cloud, telling the user through toasts.

export interface VideoImportDeps {
  runVideoImport: typeof runVideoImport;
  scanFolderForImport: typeof scanFolderForImport;
  deleteEpisode: typeof deleteEpisode;
  saveVideoOrder: typeof saveVideoOrder;
  runDialogueAnalysis: typeof runDialogueAnalysis;
  runVideoUnderstanding: typeof runVideoUnderstanding;
  runAnalysisWorkflow: typeof runAnalysisWorkflow;
  saveTargetAndRegenerate: typeof saveTargetAndRegenerate;
  saveStylePrompt: typeof saveStylePrompt;
  notices: RedrawNotices;
}

export const toastNotices: RedrawNotices = {
  success: (text) => void toast.success(text),
  info: (text) => void toast.info(text),
  warning: (text) => void toast.warning(text),
  error: (text) => void toast.error(text),
};

export const videoImportDeps: VideoImportDeps = {
  runVideoImport,
  scanFolderForImport,
  deleteEpisode,
  saveVideoOrder,
  runDialogueAnalysis,
  runVideoUnderstanding,
  runAnalysisWorkflow,
  saveTargetAndRegenerate,
  saveStylePrompt,
  notices: toastNotices,
};
