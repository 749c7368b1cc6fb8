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

// Clip data: indexes, model choice, migration, loading.
export * from './model/indexes';
export * from './data/indexes';
export * from './model/modelChoice';
export * from './data/modelChoice';
export * from './model/legacyMigration';
export * from './data/legacyMigration';
export * from './model/groupRecords';
export * from './model/latestRequest';
export * from './data/loadGroups';
