// The composition family: what the workspace hosts of it. The cover section serves every flow's
// cover sections.
export { CoverSection } from './CoverSection';

// Episode composition: the pure model of the merge section and of the clip subtitles it burns in.
export { compositionText } from './model/language';
export {
  CLIP_FOLDER,
  clipBaseName,
  clipLabel,
  clipRelativePath,
  compareClips,
  episodeCounts,
  episodeFolders,
  episodeNameOfFolder,
  episodeNumberOf,
  flatSceneEpisodes,
  groupEpisodes,
  isEpisodeFolder,
  isGroupClip,
  isShotClip,
  isVideoFile,
  listLoadingDetail,
  MERGED_FOLDER,
  MERGED_THUMBNAIL_FOLDER,
  MERGED_TMP_FOLDER,
  mergedFileName,
  mergedFileOf,
  mergedPlaylist,
  shotClipEpisode,
  sortClips,
  stemOf,
  type CompositionSourceMode,
  type EpisodeCounts,
  type EpisodeEntry,
  type EpisodeFolderListing,
  type MergedPlaylist,
} from './model/episodes';
export {
  ALL_EPISODES,
  chosenEpisodes,
  clipKey,
  CUSTOM_SELECTION,
  episodesToMerge,
  isEpisodeFullySelected,
  selectAll,
  selectionForMode,
  selectionMode,
  toggleClip,
  toggleEpisode,
  type ChosenEpisode,
  type MergeSelection,
  type SelectionMode,
} from './model/selection';
export {
  DEFAULT_LABEL_FONT_SIZE,
  DEFAULT_SUBTITLE_FONT_SIZE,
  defaultLabelText,
  defaultMergeOptions,
  fittedSubtitleFontSize,
  isPortraitSize,
  LABEL_FONT_SIZE_MAX,
  LABEL_FONT_SIZE_MIN,
  labelTextForLanguage,
  runLabelText,
  SUBTITLE_MAX_WIDTH_RATIO,
  subtitleFontSizeChoices,
  type MergeOptions,
  type VideoSize,
} from './model/options';
export {
  intermediatePath,
  labelSourceTag,
  mergedOutputPath,
  mergedThumbnailPath,
  preprocessedClipTag,
  sanitizeNamePart,
  thumbnailStem,
} from './model/names';
export {
  episodeProgressRange,
  nextProgress,
  PROGRESS_STEP_MS,
  startEpisodeProgress,
  type EpisodeProgress,
  type EpisodeProgressRange,
} from './model/progress';
export { episodeTargetSize, probeFailedText, type ClipSizeProbe, type EpisodeSizeCheck } from './model/sizes';
export { SYNTHESIS_LOG, SYNTHESIS_LOG_TARGET } from './model/logs';
export {
  buildClipIndexMap,
  buildSceneLineMap,
  clipPathKey,
  clipSceneLines,
  indexedSceneIds,
  isEmptyLike,
  sortSceneIds,
  spokenLineOf,
  voicePartNumber,
  voiceSceneFiles,
  voiceSceneId,
  type ClipIndexMap,
  type SceneLine,
  type SceneLineMap,
  type VoiceFileText,
} from './model/sceneLines';
export {
  cleanSrtText,
  FALLBACK_CLIP_SECONDS,
  isUsableSrt,
  MIN_CLIP_SECONDS,
  parseTranscript,
  recognitionResultUrl,
  srtRequestContent,
  subtitleClipSeconds,
  subtitleLanguage,
  subtitleMetaPath,
  subtitleMetaRecord,
  subtitleMetaText,
  SUBTITLES_FOLDER,
  subtitleSrtPath,
  subtitleTaskCodes,
  transcriptPath,
  type SrtRequestVideo,
  type SubtitleMeta,
  type SubtitleMetaInput,
  type SubtitleTaskCodes,
} from './model/subtitles';

// Episode composition: the clip list, the merge run and one clip's subtitles, with the
// environment they run in.
export {
  GROUP_CONFIRMATION_PATH,
  loadClipList,
  resolveClipProfileForDisplay,
  type ClipListInput,
  type ClipListStore,
  type LoadedClipList,
  type SectionStatus,
  type StatusShortcut,
} from './data/listLoad';
export {
  createMergeEnv,
  mergedFolderPath,
  openMergedFolder,
  startMergeRun,
  type MergeEnv,
  type MergeLog,
  type MergeMedia,
  type MergeNotices,
  type MergeOutcome,
  type MergeRun,
  type MergeRunInput,
  type MergeRunResult,
  type MergeStore,
} from './data/mergeRun';
export {
  DRAFTING_SLEEP_SECONDS,
  makeClipSubtitles,
  makeSubtitlesFromLines,
  RECOGNITION_WAIT_SECONDS,
  type ClipSubtitleInput,
  type SubtitleEnv,
  type SubtitleFiles,
  type SubtitleTaskClient,
} from './data/subtitleRun';

// Episode composition: the merge section and the controller it runs on.
export { VideoMergeSection, type VideoMergeSectionProps } from './VideoMergeSection';
export {
  inProject,
  mergeListMemoryKey,
  useVideoMergeSection,
  type MergeModelOptions,
  type VideoMergeDeps,
  type VideoMergeSectionInput,
  type VideoMergeSectionState,
} from './useVideoMergeSection';
export { videoMergeDeps } from './videoMergeDeps';
export { mergedFirstFrame } from './data/mergedThumbnails';
