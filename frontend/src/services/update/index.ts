// Updates: the window's update provider (the check schedule, the dismissed version, installing),
// the check for remote tasks that must finish before an install, and the update client itself,
// which is loaded on demand.
export { loadUpdateClient } from './load';
export {
  CHECK_INTERVAL_MS,
  FIRST_CHECK_DELAY_MS,
  FOCUS_RECHECK_AFTER_MS,
  systemScheduler,
  UPDATE_CHECK_TIMEOUT_MS,
  UpdateProvider,
  useUpdate,
  type UpdateClientModule,
  type UpdateContextValue,
  type UpdateInfo,
  type UpdateOperations,
  type UpdateProviderProps,
  type UpdateScheduler,
  type UpdateState,
} from './UpdateProvider';
export {
  checkUpdateSafety,
  UPDATE_SAFETY_TIMEOUT_MS,
  type UpdateBlockReason,
  type UpdateSafetyOptions,
  type UpdateSafetyResult,
} from './updateSafety';
export {
  clearDismissedVersion,
  DISMISSED_VERSION_KEY,
  LEGACY_DISMISSED_VERSION_KEY,
  readDismissedVersion,
  storeDismissedVersion,
  type DismissedStorage,
} from './dismissed';
export type {
  AvailableUpdateInfo,
  DownloadEvent,
  DownloadProgressHandler,
  UpdateCheckResult,
  UpdateHandle,
  UpdateHeaders,
  UpdateRequestOptions,
} from './types';
