// What other screen families and the workspace window use of the video clips family.
export { clipsText } from './model/language';

// Pre-generation preparation: the saved automatic group adjustments, the local synthesis queue
// and its dialog.
export * from './model/preparation';
export {
  createPreparationQueue,
  projectSynthesiser,
  type PreparationQueue,
  type PreparationQueueOptions,
  type Synthesise,
} from './data/preparationQueue';
export { saveAdjustments, type AdjustedGroup, type AdjustedGroupReferences, type SaveAdjustmentsInput } from './data/saveAdjustments';
export { PreparationDialog, type PreparationDialogProps } from './PreparationDialog';
export { usePreparationQueue } from './usePreparationQueue';
