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
export { editorLimitsOfModel, systemEditorSource } from './prompt/data/editorPlan';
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
