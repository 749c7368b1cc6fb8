// What other screen families and the workspace window use of the video clips family.
export { clipsText } from './model/language';

// Group cards: a group's card with its timer, panels and actions, the reference strip, the
// all-references dialog, and which of a card's actions may be pressed.
export { GroupCard, PROMPT_HIGHLIGHT_MS, SMART_ERASE_TASK, type CardGroup, type CardTask, type GroupCardProps } from './cards/GroupCard';
export { ReferenceStrip, type ReferenceStripProps } from './cards/ReferenceStrip';
export { AllReferencesDialog, planStateKey, type AllReferencesDialogProps, type ReferenceLimits } from './cards/AllReferencesDialog';
export {
  unadoptedInOrder,
  type CardPlanItem,
  type CardReferencePlan,
  type PlanStatus,
  type RenderTile,
  type TileBadge,
} from './cards/cardTypes';
export { useElapsedSeconds, elapsedSeconds } from './cards/useElapsedSeconds';
export * from './model/cardAvailability';
