// The redraw project's own sections: importing source videos as episodes and analysing them.
export { redrawText } from './model/language';

// Episode analysis: stage states, task codes and results, the workflow planner, the result pane.
export {
  ANALYSIS_POLL_SECONDS,
  ANALYSIS_STAGES,
  ASR_TASK_CODE,
  LOCAL_PREPARATION_LIMIT,
  NO_WORDS_MARKER,
  REMOTE_TASK_LIMIT,
  analysisErrorKey,
  analysisFileText,
  analysisPaths,
  analysisResultPayload,
  analysisResultUrl,
  analysisTaskCodes,
  analysisTaskLanguage,
  asrErrorKey,
  asrStageEpisodes,
  asrTaskInput,
  asrTaskOutcome,
  containsNoWordsMarker,
  emptyRecognition,
  episodeStageStates,
  isEmptyRecognition,
  isEpisodeAnalysed,
  readAnalysisValue,
  recognitionForAnalysis,
  resultPaneBody,
  sourceShotFromAnswer,
  sourceShotRequestText,
  stageName,
  stageStatusText,
  stripStatusTitle,
  videoAnalysisTaskInput,
  videoAnalysisTaskOutcome,
  videoStageEpisodes,
  workflowButtonText,
  workflowEpisodes,
  workflowProgress,
  workflowSummary,
  type AnalysisPaths,
  type AnalysisRuntime,
  type AnalysisStage,
  type AnalysisTaskCodes,
  type EmptyRecognition,
  type EpisodeAnalysisFiles,
  type EpisodeStageStates,
  type ResultPaneBody,
  type ResultPaneInput,
  type ResultPaneWait,
  type StageState,
  type StageTaskOutcome,
  type WorkflowEpisode,
  type WorkflowSummary,
} from './model/analysis';

// Video import: the pure model
export {
  ANALYSIS_FOLDER,
  ASR_AUDIO_FOLDER,
  ASR_FOLDER,
  METADATA_CACHE_PATH,
  MIN_SEGMENT_SECONDS,
  REORDER_FOLDERS,
  SEGMENT_SECONDS,
  SOURCE_SHOT_FOLDER,
  SPLIT_RECORDS_PATH,
  VIDEO_EXTENSIONS,
  VIDEO_ORDER_PATH,
  VIDEOS_FOLDER,
  buildEpisodes,
  deletePaths,
  displayOrder,
  durationText,
  episodeFiles,
  episodeName,
  episodeNumber,
  episodeStem,
  fileExtension,
  fileStem,
  firstFreeEpisodeStem,
  importText,
  isVideoFileName,
  jsonFileText,
  makeSplitRecord,
  metadataCacheText,
  orderWithout,
  parseMetadataCache,
  parseSplitRecords,
  parseVideoOrder,
  planReorder,
  recordsWithout,
  renameInSplitRecords,
  renameKey,
  reorderSteps,
  reusableMetadata,
  segmentRenames,
  sizeText,
  sortFileNames,
  sourceFileNames,
  splitRecordsText,
  targetSize,
  undoMoves,
  videoOrderText,
  videoRelativePath,
} from './model/videoImport';
export type {
  CachedVideoMetadata,
  Episode,
  FileMove,
  ImportFailure,
  MetadataCacheEntry,
  ReorderMove,
  ReorderPlan,
  SplitRecord,
} from './model/videoImport';

// Video import: runtime state, the episode list and the record files
export {
  beginRedrawJob,
  forgetRuntimeEpisode,
  getRedrawRuntime,
  redrawLimiters,
  renameRuntimeEpisodes,
  setAnalysisRunning,
  setAsrRunning,
  setImportState,
  setTaskError,
  subscribeRedrawRuntime,
  useRedrawRuntime,
} from './data/runtime';
export type { ImportProgress, RedrawJob, RedrawJobHandle, RedrawLimiters, RedrawRuntime } from './data/runtime';
export {
  METADATA_READS_AT_ONCE,
  appendSplitRecord,
  changeSplitRecords,
  changeVideoOrder,
  checkRecordFiles,
  createVideoListLoaderForDisplay,
  readVideoListForDisplay,
  refreshVideoMetadata,
  restoreSplitRecordsText,
  writeMetadataCache,
} from './data/videoList';
export type {
  LoadedVideoList,
  MetadataRefreshInput,
  VideoListInput,
  VideoListLoader,
  VideoListStore,
  VideoMetadataSource,
} from './data/videoList';

// analysis and style prompt runs
export {
  ANALYSIS_WORKFLOW_STATUS_KEY,
  analysisStatusKey,
  defaultAnalysisDeps,
  runAnalysisWorkflow,
  runDialogueAnalysis,
  runVideoUnderstanding,
} from './data/analysisRun';
export type { AnalysisDeps, AnalysisMedia, AnalysisOutcome, AnalysisRequest, AnalysisStore, AnalysisTaskClient } from './data/analysisRun';
export { PROJECT_CONFIG_FILE, STYLE_PROMPT_STATUS_KEY, saveStylePrompt, saveTargetAndRegenerate } from './data/stylePrompt';
export type { StylePromptTaskClient, TargetRequest } from './data/stylePrompt';

// the video import section
export { VideoImportSection, type VideoImportSectionProps } from './VideoImportSection';
export { videoImportDeps, type VideoImportDeps } from './videoImportDeps';

// Video import: the episode list (cards, ordering, deletion) and the result pane
export { EpisodeList, type EpisodeListProps } from './section/EpisodeList';
export { ResultPane, type ResultPaneProps, type SourceShotView } from './section/ResultPane';

// import, ordering and deletion runs
export { DURATION_CHECKS_AT_ONCE, importServices, runVideoImport, scanFolderForImport } from './data/importRun';
export type { ImportMedia, ImportOutcome, ImportRequest, ImportServices, ImportStore } from './data/importRun';
export { reorderServices, saveVideoOrder } from './data/reorderRun';
export type { ReorderOutcome, ReorderRequest, ReorderServices, ReorderStore } from './data/reorderRun';
export { deleteEpisode } from './data/deleteRun';
export type { DeleteOutcome, DeleteRequest, DeleteStore } from './data/deleteRun';
