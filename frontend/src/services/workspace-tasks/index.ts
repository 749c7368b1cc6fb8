// The long jobs of a workspace window: the registry screens start them in, the status events
// the status bar shows (in English when the interface is), and project cancellation, which
// stops a project's jobs and its cloud waits in this window; the cloud waits in progress (page
// runs); in a browser tab, the runs that leaving the page stopped, named when the project's
// workspace opens again.
export {
  createProjectCancellationWatcher,
  DEFAULT_PROJECT_CANCELLATION_REASON,
  onProjectCancellation,
  PROJECT_CANCELLATION_EVENT,
  projectCodeOf,
  requestProjectCancellation,
  type ProjectCancellationDetail,
} from './cancellation';
export {
  dispatchWorkspaceStatus,
  onWorkspaceStatus,
  WORKSPACE_STATUS_EVENT,
  type WorkspaceStatusDetail,
  type WorkspaceStatusInput,
  type WorkspaceStatusProgress,
  type WorkspaceStatusState,
} from './events';
export {
  announceStoppedRuns,
  guardLeaving,
  recordStoppedRuns,
  stoppedRunsKey,
  takeStoppedRuns,
  type AnnounceStoppedRunsOptions,
  type LeavingGuardOptions,
  type StoppedRun,
  type StoppedRunStorage,
  type StoppedRunTexts,
} from './leaving';
export { holdPageRun, noteShownSection, pageRunsInProgress, type PageRun } from './pageRuns';
export {
  createWorkspaceTaskRegistry,
  DEFAULT_CANCEL_MESSAGE,
  DEFAULT_PROJECT_CANCEL_MESSAGE,
  holdJobKindsTo,
  isWorkspaceActionBusy,
  isWorkspaceTaskActive,
  workspaceStatusOf,
  workspaceTaskKey,
  workspaceTaskRegistry,
  type WorkspaceTask,
  type WorkspaceTaskHandle,
  type WorkspaceTaskLog,
  type WorkspaceTaskLogLevel,
  type WorkspaceTaskProgress,
  type WorkspaceTaskRegistry,
  type WorkspaceTaskRegistryOptions,
  type WorkspaceTaskStart,
  type WorkspaceTaskStatus,
} from './registry';
export { STATUS_DICTIONARY, STATUS_REPLACEMENTS, type StatusReplacement } from './statusTexts';
export { countedNoun, isEnglishInterface, localizeStatusText, translateStatusText } from './translate';
export { useWorkspaceTaskByAction, useWorkspaceTasks } from './useWorkspaceTasks';
