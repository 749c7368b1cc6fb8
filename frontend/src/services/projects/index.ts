export { projectStore } from './projectStore';
export { onProjectFilesChanged, PROJECT_FILES_CHANGED_EVENT } from './filesChanged';
export { isProjectFileNotThere, projectFileNotThere } from './notThere';
export { partFilesOfListing, type ListedPartFile } from './partFiles';
export { buildAbsoluteProjectPath, toProjectRelativePath, type ProjectLocation } from './paths';
export { mediaTools, RESOURCE_PROGRESS_EVENT, type MediaToolBootstrap, type MediaToolProgress, type MediaToolStatus } from './mediaTools';
export { notificationCenter, notificationClient, type NotificationHistory, type NotificationItem } from './notificationCenter';
export { MANUAL_PROJECT_TYPE, REDRAW_PROJECT_TYPE } from './types';
export type {
  Project,
  ProjectFileBundle,
  ProjectInput,
  ProjectResolution,
  ProjectStyle,
  SavedScriptParts,
  ScriptSplitOptions,
} from './types';
export {
  arrayShape,
  collectDisplayFallbacks,
  DamagedProjectFileError,
  errorNamingPath,
  failureNamingPath,
  formatProjectJsonText,
  isDamagedProjectFileError,
  KEEP_FILE,
  listFolderNamingIt,
  objectShape,
  parseProjectJsonText,
  readForDisplay,
  readProjectJsonFile,
  readProjectFileSettled,
  readProjectJsonFileSettled,
  readProjectTextForDisplay,
  readProjectTextIfReadable,
  readProjectTextIfThere,
  readProjectTextNamingIt,
  updateProjectJsonFile,
  type DisplayFallback,
  type DisplayFallbackSink,
  type DisplayFallbackTold,
  type ProjectJsonFileOptions,
  type ProjectJsonRead,
  type SettledRead,
  type ProjectTextReader,
  type ProjectTextStore,
} from './projectJsonFile';
