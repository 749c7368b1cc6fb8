import { createKeyedListeners } from '../../../lib/keyedListeners';
import {
  isWorkspaceTaskActive,
  workspaceTaskKey,
  workspaceTaskRegistry,
  type WorkspaceTaskHandle,
  type WorkspaceTaskRegistry,
} from '../../../services/workspace-tasks';
import { compositionText } from '../model/language';
import { chosenEpisodes, episodesToMerge } from '../model/selection';
import type { SectionStatus } from './listLoad';
import { startMergeRun, type MergeEnv, type MergeRun, type MergeRunInput, type MergeRunResult } from './mergeRun';

// A merge belongs to the workspace window, not to the section that started it: it is an entry of
// the workspace task registry keyed by project, section and "video-merge", so a section that
// mounts again shows it running (with its stop) and starts no second one beside it, and the
// section's stop and the project's cancellation reach it wherever the user is. Its status line
// goes through the entry: once stopped, nothing the run still does shows as merging.

export const MERGE_ACTION_ID = 'video-merge';

type Registry = Pick<WorkspaceTaskRegistry, 'start' | 'get' | 'getByAction' | 'subscribe'>;

export interface MergeJobInput extends Omit<MergeRunInput, 'reload' | 'onStopRequested'> {
  sectionId: string;
}

export type MergeJobStart =
  /** The run started (or ended at once: nothing chosen, everything skipped). */
  | { kind: 'started'; result: Promise<MergeRunResult> }
  /** A merge of this section is running already. */
  | { kind: 'busy' };

const runs = new Map<string, MergeRun>();
const listChanged = createKeyedListeners();

/** The key of a section's merge in the registry. */
export const mergeJobKey = (projectId: string, sectionId: string) => workspaceTaskKey(projectId, sectionId, MERGE_ACTION_ID);

/** Calls `listener` whenever a merge of the section completed and its list should be read again. */
export const onMergeListChanged = (projectId: string, sectionId: string, listener: () => void) =>
  listChanged.add(mergeJobKey(projectId, sectionId), listener);

const percentOf = (progress: { completed: number; total: number } | null | undefined) =>
  progress && progress.total > 0 ? (progress.completed / progress.total) * 100 : 0;

// The section's status shortcuts over the registry entry: changes while the entry runs, nothing
// once it was stopped (or replaced by a later merge), except the stopped run's own end, told on
// the section's line while no later merge of the section runs.
function entryStatus(registry: Registry, handle: WorkspaceTaskHandle, section: SectionStatus): SectionStatus {
  const live = () => isWorkspaceTaskActive(registry.get(handle.key)) && !handle.isCancelRequested();
  return {
    running: (message, detail, progress) => {
      if (live()) handle.progress(percentOf(progress), message, detail);
    },
    idle: (message, detail) => {
      if (live()) handle.cancelled(message, detail);
      else if (!isWorkspaceTaskActive(registry.get(handle.key))) section.idle(message, detail);
    },
    success: (message, detail) => {
      if (live()) handle.success(message, detail);
    },
    // A run warns only at its end (merged, but some clips not as asked): the entry ends as a warning.
    warning: (message, detail) => {
      if (live()) handle.warning(message, detail);
    },
    error: (message, detail) => {
      if (live()) handle.error(message, detail ?? message);
    },
  };
}

/**
 * Starts the section's merge as a workspace job; `env` is the section's environment (its toasts,
 * the media commands) and its status line is used only for a run that ends before it begins.
 */
export function startMergeJob(env: MergeEnv, input: MergeJobInput, registry: Registry = workspaceTaskRegistry): MergeJobStart {
  const { projectId, sectionId, language } = input;
  const key = mergeJobKey(projectId, sectionId);
  if (isWorkspaceTaskActive(registry.get(key))) {
    env.notices.info(compositionText(language, 'merge.run.stillRunning'));
    return { kind: 'busy' };
  }
  const reload = () => listChanged.notify(key);
  // Nothing chosen or everything skipped ends at once and says so on the section's line.
  if (episodesToMerge(chosenEpisodes(input.entries, input.selection), input.options.skipMerged).length === 0) {
    return { kind: 'started', result: startMergeRun(env, { ...input, reload }).result };
  }

  const handle = registry.start({
    projectId,
    sectionId,
    actionId: MERGE_ACTION_ID,
    // The registry keeps its labels in Chinese and translates them where it shows them.
    label: compositionText('zh', 'merge.run.label'),
    startMessage: compositionText('zh', 'merge.run.started'),
  });
  const run = startMergeRun({ ...env, status: entryStatus(registry, handle, env.status) }, { ...input, reload });
  runs.set(key, run);
  // A stop asked of the entry (the project's cancellation, the status bar) stops the run itself.
  const unsubscribe = registry.subscribe(() => {
    if (!handle.isCancelRequested()) return;
    // Asked to stop but still shown as stopping: the merging state ends now, as the section's stop does.
    if (registry.get(key)?.status === 'cancelling') handle.cancelled(compositionText(language, 'merge.run.stopRequested'));
    run.stop();
  });
  const result = run.result.finally(() => {
    unsubscribe();
    if (runs.get(key) === run) runs.delete(key);
  });
  return { kind: 'started', result };
}

/** Stops the section's running merge, wherever it was started from. */
export function stopMergeJob(projectId: string, sectionId: string): void {
  runs.get(mergeJobKey(projectId, sectionId))?.stop();
}
