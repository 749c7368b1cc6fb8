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
export * from './data/loadGroups';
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
// Grouping: the AI grouping run and its gate, the cleaning of a grouping reply, the save of the
// groups editor, the seeding of prompt overrides and the two grouping dialogs.
export * from './grouping/model/aiGrouping';
export * from './grouping/data/aiGroupingRun';
export * from './grouping/data/groupSeeding';
export * from './grouping/data/saveEditedGroups';
export { EditGroupsDialog, type EditGroupsDialogProps } from './grouping/EditGroupsDialog';
export { GroupingBlockedDialog, type GroupingBlockedDialogProps } from './grouping/GroupingBlockedDialog';

// Clip generation: the checks before a run, the run with its workers and group steps, stop,
// regeneration and subtitle removal.
export * from './model/generationChecks';
export * from './data/generation';
// Prompt editor: a group's references, reference line and body edited and stored as its prompt
// override, and the body rewritten by a language model.
export {
  UNSELECTED_PAGE as PROMPT_EDITOR_PAGE,
  applyNewPlan as applyPromptEditorPlan,
  countsHeader as promptReferenceCountsText,
  editorLimits as promptEditorLimits,
  editorSourceOfPlan,
  enabledReferences as promptEditorReferences,
  isTailFrameReference,
  neighbourGroups as promptEditorNeighbours,
  openRefusal as promptEditorOpenRefusal,
  limitText as promptReferenceLimitText,
  openEditor as openPromptEditor,
  optimiseRefusal as promptOptimiseRefusal,
  promptToSave as promptEditorPrompt,
  referenceCounts as promptReferenceCounts,
  savedOverride as promptEditorOverride,
  type EditorLimits as PromptEditorLimits,
  type EditorReference as PromptEditorReference,
  type EditorReferenceSource as PromptEditorReferenceSource,
  type PromptEditorState,
  type SteppedGroup,
} from './prompt/model/promptEditor';
export { editorRowData, type EditorRowData } from './prompt/model/editorRows';
export { editorLimitsOfModel, systemEditorSourceForDisplay } from './prompt/data/editorPlan';
export { storeGroupOverride, type StoreOverrideInput } from './prompt/data/storeOverride';
export {
  DEFAULT_SCRIPT_LANGUAGE,
  OPTIMISE_GOAL_LABELS,
  optimisePromptBody,
  type OptimiseGoal,
  type OptimiseInput,
} from './prompt/data/optimisePrompt';
export {
  PromptEditorDialog,
  type PromptEditorDialogProps,
  type PromptEditorGroup,
  type SavePromptInput,
} from './prompt/PromptEditorDialog';
export { OptimiseDialog, type OptimiseDialogProps } from './prompt/OptimiseDialog';

// The video clips section
export { VideoClipsSection, ClipSectionPage, type ClipSectionPageProps } from './VideoClipsSection';

// Clip revisions: files, groups and task records
export * from './supplement/model/files';
export * from './supplement/model/groups';
export * from './supplement/model/taskRecords';
export * from './supplement/model/revisions';
export * from './supplement/model/outputName';

// Clip revisions, references and prompt: the reference items and their stored form, the asset
// lookup, the automatic references of a selection, the merge of saved ones, the default prompt
// and its reference line.
export * from './supplement/model/references';
export * from './supplement/model/collect';
export * from './supplement/model/prompt';

// Clip revisions: task files and sync
export * from './supplement/model/sync';
export * from './supplement/data/taskFiles';

// Clip revisions: loading the cards, their profile and the reference context, newest load only.
export * from './supplement/data/loadSupplement';

// Clip revisions: project assets, uploads and saved selections: the picker's candidates, filter
// classes and counter, the upload into the project, the references and prompt saved per selection.
export * from './supplement/model/assetCandidates';
export * from './supplement/data/projectAssets';
export * from './supplement/data/uploads';
export * from './supplement/data/savedSelections';
export { SupplementAssetPicker, type SupplementAssetPickerProps } from './supplement/SupplementAssetPicker';

// Clip revisions: following running tasks, context videos and their pictures, opening and playing.
export * from './supplement/data/syncRunning';
export * from './supplement/model/contextVideos';
export * from './supplement/data/thumbnails';
export * from './supplement/data/openers';

// Clip revisions: models, checks, generation and subtitle removal.
export * from './supplement/model/modelOptions';
export * from './supplement/model/checks';
export * from './supplement/data/modelOptions';
export * from './supplement/data/generate';
export * from './supplement/data/subtitles';

// Clip revisions: the section with its episode column and group cards, and the state it keeps
// (the loaded groups, running generations, the chosen episode, polling).
export { SupplementSection, SupplementSectionPage, type SupplementPageStore, type SupplementSectionPageProps } from './SupplementSection';
export {
  useSupplementSection,
  type SupplementSectionState,
  type SupplementSync,
  type UseSupplementSectionInput,
} from './supplement/section/useSupplementSection';
export * from './supplement/section/sectionModel';
export { SupplementGroupCard, type SupplementGroupCardProps } from './supplement/section/SupplementGroupCard';
export { EpisodeColumn, type EpisodeColumnProps } from './supplement/section/EpisodeColumn';

// Clip revisions: the group dialog (adjacent selection, per-selection references and prompt, the
// two reference areas, model select and running notes, revisions list) and the env it runs on.
export * from './supplement/model/dialogState';
export * from './supplement/dialog/env';
export { SupplementDialog, type SupplementDialogProps } from './SupplementDialog';
