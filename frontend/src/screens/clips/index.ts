// What other screen families and the workspace window use of the video clips family.
export { clipsText } from './model/language';

// Runtime, clip preview and reference tiles: the running state of the section per project and
// section, serial work, the progress ticker, the window-wide thumbnail queue, and the clip
// preview and reference tiles of group cards.
export * from './runtime/snapshots';
export * from './runtime/progressTicker';
export * from './runtime/thumbnails';
export { useClipRuntime } from './runtime/useClipRuntime';
export * from './model/referenceTiles';
export { ClipPreview, type ClipPreviewProps } from './ClipPreview';
export { ReferenceTile, useKindLabel, type ReferenceTileProps } from './ReferenceTile';
export { ReferenceRow, useTokenLabel, type ReferenceRowData, type ReferenceRowProps } from './ReferenceRow';

// Group cards: a group's card with its timer, panels and actions, the reference strip, the
// all-references dialog, and which of a card's actions may be pressed.
export { GroupCard, PROMPT_HIGHLIGHT_MS, SMART_ERASE_TASK, type CardGroup, type CardTask, type GroupCardProps } from './cards/GroupCard';
export { ReferenceStrip, type ReferenceStripProps } from './cards/ReferenceStrip';
export { AllReferencesDialog, planStateKey, type AllReferencesDialogProps, type ReferenceLimits } from './cards/AllReferencesDialog';
export type { CardReferencePlan, PlanStatus, TileActions } from './cards/cardTypes';
export { useElapsedSeconds, elapsedSeconds } from './cards/useElapsedSeconds';
export * from './model/cardAvailability';
