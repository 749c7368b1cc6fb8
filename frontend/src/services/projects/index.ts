export { projectStore } from './projectStore';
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
  DamagedProjectFileError,
  formatProjectJsonText,
  isDamagedProjectFileError,
  isMissingFileError,
  KEEP_FILE,
  objectShape,
  parseProjectJsonText,
  readProjectJsonFile,
  readProjectTextIfReadable,
  readProjectTextIfThere,
  updateProjectJsonFile,
  type ProjectJsonFileOptions,
  type ProjectTextReader,
  type ProjectTextStore,
} from './projectJsonFile';
