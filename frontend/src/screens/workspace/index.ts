// What the root and other screen families use of the workspace family.
import './language'; // the family's texts, before anything of it is evaluated

export { getProjectSections, localizeSections, type SectionComponentKey, type WorkspaceSection } from './model/sections';
export { WorkspaceShell, type WorkspaceShellProps } from './WorkspaceShell';
export type { SectionBusySource } from './shell/useWorkspaceActions';
export { createWorkspaceStop, MAIN_WINDOW_LABEL, type WorkspaceStop, type WorkspaceStopOptions } from './shell/stop';
export { ARTIFACT_UPDATED_EVENT, dispatchArtifactUpdated, type ArtifactName, type ArtifactUpdatedDetail } from './shell/useArtifactStamps';
export { sectionScreenOf, type SectionScreenDescriptor, type SectionScreenKind, type StoryboardFlowVariant } from './shell/screens';
export type { ArtifactStamps, SectionScreenComponents, SectionScreenProps } from './shell/sectionScreens';
// The services every section shares: status publisher, viewer openers with galleries, dialogs.
export * from './services';
// Reference material of the video sections.
export * from './references';

// Task codes, model lists and video model profiles every section shares.
export {
  ENGLISH_SCRIPT,
  FAST_SHORT_DRAMA_STYLE,
  languageMode,
  NARRATION_MODE,
  pickByUiLanguage,
  storyboardTaskCode,
  STORY_MODE,
  TASK_CODE_CATALOGUE,
  taskCodeFor,
  taskLanguageMode,
  videoGroupingTaskCode,
  type LanguageMode,
  type StoryboardTaskCodeInput,
  type TaskFeature,
} from './model/taskCodes';
export {
  characterImageModelGroup,
  chosenModelOption,
  coverImageModelGroup,
  IMAGE_MODEL_GROUPS,
  imageModelKey,
  initialModelKey,
  MODEL_SELECT_TEXTS,
  modelSelectPlaceholder,
  readImageModelOptions,
  rememberedModelKey,
  rememberModelKey,
  UNNAMED_MODEL,
  type ImageModelGroup,
  type ImageModelOption,
  type SelectText,
} from './model/imageModels';
export {
  configGroupQuery,
  MODEL_OPTIONS_STALE_MS,
  modelOptionKeys,
  useFreeVideoModelOptions,
  useImageModelChoice,
  useImageModelOptions,
  useVideoClipModelOptions,
  type ImageModelChoice,
  type ModelOptionsState,
} from './model/modelOptions';
export {
  assetConfigOf,
  autoWhitelistByDefault,
  chosenFreeVideoModel,
  clampOutputDuration,
  DEFAULT_VIDEO_PROFILE,
  FREE_VIDEO_MODEL_GROUP,
  findVideoClipModelOption,
  groupPageProfile,
  hasThirtySecondRange,
  isVideoProfileId,
  outputDurationChoices,
  outputDurationRange,
  profileOfModel,
  profileOfTaskCode,
  profileOfVideoClipKey,
  readAssetFlags,
  readFlag,
  readFreeVideoModelOptions,
  readVideoClipModelOptions,
  referenceLimitsOf,
  showsWhitelistArea,
  supportsFirstLastFrames,
  VIDEO_BASE_FOLDERS,
  VIDEO_CLIP_MODEL_GROUP,
  VIDEO_PROFILE_IDS,
  VIDEO_PROFILE_LIMITS,
  videoClipModelKey,
  videoModelKind,
  videoModelTooltip,
  videoProfileFolders,
  videoProfileLimits,
  type AssetFlags,
  type DurationRange,
  type FreeVideoModelOption,
  type ModelTooltipText,
  type VideoClipModelOption,
  type VideoModelIdentity,
  type VideoModelKind,
  type VideoProfileFolders,
  type VideoProfileId,
  type VideoProfileLimits,
} from './model/videoProfiles';
export {
  RENDER_PROGRESS_CAP,
  renderProgressEstimate,
  shownRenderProgress,
  useRenderProgress,
  type RenderProgressInput,
} from './model/renderProgress';
