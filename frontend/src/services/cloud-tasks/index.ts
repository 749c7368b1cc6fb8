// The cloud task API, called straight from the page with the signed-in user's token: the task
// client and its catalogue of operations, the throttled client for bulk work, and the registry
// of tasks still running remotely.
export {
  activeRemoteTaskStorageKey,
  listActiveRemoteTasks,
  registerActiveRemoteTask,
  removeActiveRemoteTask,
  type ActiveRemoteTask,
} from './activeTasks';
export {
  TaskServiceBase,
  type LocalFileBytes,
  type ProgressCallback,
  type RequestOptions,
  type SubmitTaskOptions,
  type UploadBytesOptions,
  type WaitOptions,
} from './base';
export { combinedCancelCheck, PROJECT_CANCELLATION_EVENT, watchProjectCancellation, type CancelCheck } from './cancellation';
export { createTaskService, createThrottledTaskService, resolveTaskServiceOptions } from './factories';
export { TaskHttpError } from './http';
export {
  CLIENT_VERSION,
  DEFAULT_BASE_URL,
  type CancellationWatcher,
  type FetchLike,
  type ProjectFileStore,
  type TaskServiceOptions,
} from './options';
export * from './operations';
export {
  CANCELLED_MESSAGE,
  isRemoteReference,
  isSuccessfulRecord,
  isSuccessfulStatus,
  isTerminalStatus,
  isTaskNotFound,
  taskNoText,
  TIMED_OUT_MESSAGE,
  type TaskRecord,
} from './status';
export { TaskService, type ReferenceChatOptions } from './taskService';
export { THROTTLED_CHAT_SHORTCUTS, ThrottledTaskService, type ThrottledChatShortcut, type ThrottledTaskServiceOptions } from './throttled';
