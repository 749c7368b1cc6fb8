import { useCallback, useEffect, useRef } from 'react';
import {
  isWorkspaceTaskActive,
  useWorkspaceTaskByAction,
  workspaceTaskKey,
  workspaceTaskRegistry,
  type WorkspaceTask,
  type WorkspaceTaskHandle,
  type WorkspaceTaskRegistry,
  type WorkspaceTaskStart,
} from '../../services/workspace-tasks';
import { publisherOf, type SectionStatusPublisher } from '../workspace';

// The long runs of the reference-image sections (storyboard breakdown, scene and prop
// recognition and pictures, shot pictures, costumes) belong to the workspace window, not to the
// section on screen: each is an entry of the window's task registry under its project, section
// and action, so a section that mounts again shows the run under way with its stop, and a second
// start beside it is refused. The section's stop and the project's cancellation reach the run
// through its handle wherever the user is.

type Registry = Pick<WorkspaceTaskRegistry, 'start' | 'get' | 'cancel' | 'subscribe' | 'getAll' | 'getByAction'>;

// Runs whose body has not returned yet. A project cancellation marks the registry entry cancelled
// at once while the body still ends at its own next check; no new run starts beside it meanwhile.
const unfinished = new Set<string>();

export interface SectionRunKey {
  projectId: string;
  sectionId: string;
  actionId: string;
}

/** Whether a run of that key is under way (or still winding down after a cancellation). */
export function isSectionRunBusy(key: SectionRunKey, registry: Registry = workspaceTaskRegistry): boolean {
  const taskKey = workspaceTaskKey(key.projectId, key.sectionId, key.actionId);
  return unfinished.has(taskKey) || isWorkspaceTaskActive(registry.get(taskKey));
}

/**
 * Starts `body` as the registry entry of its key; null (and nothing started) while a run of that
 * key is under way. The body ends its handle itself (success, cancelled or error); a handle it
 * left running is closed as cancelled when stopped, else as a success, so no entry stays running.
 */
export function startSectionRun<T>(
  fields: WorkspaceTaskStart,
  body: (handle: WorkspaceTaskHandle) => Promise<T>,
  registry: Registry = workspaceTaskRegistry,
): Promise<T> | null {
  if (isSectionRunBusy(fields, registry)) return null;
  const handle = registry.start(fields);
  const key = handle.key;
  unfinished.add(key);
  const settle = () => {
    unfinished.delete(key);
    if (!isWorkspaceTaskActive(registry.get(key))) return;
    if (handle.isCancelRequested()) handle.cancelled(fields.label);
    else handle.success(fields.label);
  };
  return body(handle).then(
    (value) => {
      settle();
      return value;
    },
    (error: unknown) => {
      if (isWorkspaceTaskActive(registry.get(key))) handle.error(fields.label, error);
      settle();
      throw error;
    },
  );
}

export interface SectionRunState {
  task: WorkspaceTask | undefined;
  /** The run is under way: its stop is offered and a second start refused. */
  running: boolean;
  /** The run has been asked to stop and has not ended yet. */
  stopping: boolean;
  /** The last step the run reported. */
  message: string;
  /** Asks the run to stop; it stops at its next check. */
  stop(message?: string): void;
  /** Marks the run under way as started by this section, which shows its own end: `onEnd` is not called for it. */
  claim(): void;
}

/**
 * The run of one key as the section shows it, re-read on every change of the registry; `onEnd`
 * runs when a run that another mount of the section started has ended (a section that mounted
 * during the run reloads to show its result).
 */
export function useSectionRun(key: SectionRunKey, onEnd?: () => void, registry: Registry = workspaceTaskRegistry): SectionRunState {
  const task = useWorkspaceTaskByAction(key.projectId, key.sectionId, key.actionId, registry);
  const running = isWorkspaceTaskActive(task);
  const onEndRef = useRef(onEnd);
  onEndRef.current = onEnd;
  const wasRunning = useRef(running);
  const claimed = useRef(false);
  useEffect(() => {
    if (wasRunning.current && !running) {
      if (!claimed.current) onEndRef.current?.();
      claimed.current = false;
    }
    wasRunning.current = running;
  }, [running]);
  const claim = useCallback(() => {
    claimed.current = true;
  }, []);
  const taskKey = workspaceTaskKey(key.projectId, key.sectionId, key.actionId);
  const stop = useCallback((message?: string) => registry.cancel(taskKey, message), [registry, taskKey]);
  return {
    task,
    running,
    stopping: running && Boolean(task?.cancelRequested),
    message: task?.logs[task.logs.length - 1]?.message ?? '',
    stop,
    claim,
  };
}

/**
 * The section's status publisher with every report filed under the run's task key, so the status
 * bar shows the run and the section's own steps as one entry rather than rotating two.
 */
export function publisherForTask(publisher: SectionStatusPublisher, taskKey: string): SectionStatusPublisher {
  return publisherOf((report) => publisher.publish({ ...report, taskKey: report.taskKey ?? taskKey }));
}

/**
 * The section's status publisher for one run: each running step is also the run's progress in the
 * registry, so a section that mounts again shows where the run is. Steps reported after the run's
 * entry has ended (or was cancelled with the project) leave the entry as it is.
 */
export function publisherForRun(
  publisher: SectionStatusPublisher,
  handle: WorkspaceTaskHandle,
  registry: Pick<Registry, 'get'> = workspaceTaskRegistry,
): SectionStatusPublisher {
  const keyed = publisherForTask(publisher, handle.key);
  let percent = 0;
  return {
    ...keyed,
    running(message, detail, progress, forceOrTaskKey, taskKey) {
      keyed.running(message, detail, progress, forceOrTaskKey, taskKey);
      if (progress && progress.total > 0) percent = (progress.completed / progress.total) * 100;
      if (isWorkspaceTaskActive(registry.get(handle.key))) handle.progress(percent, message, detail);
    },
  };
}

/**
 * As `publisherForRun`, for a run whose body reports its own end: its success or error ends the
 * registry's entry with the same text, and a warning ends it as stopped when a stop was asked for
 * (else as done, e.g. "nothing to do"), before the section's report, so the bar keeps the
 * section's words.
 */
export function publisherEndingRun(
  publisher: SectionStatusPublisher,
  handle: WorkspaceTaskHandle,
  registry: Pick<Registry, 'get'> = workspaceTaskRegistry,
): SectionStatusPublisher {
  const run = publisherForRun(publisher, handle, registry);
  const active = () => isWorkspaceTaskActive(registry.get(handle.key));
  return {
    ...run,
    success(message, detail, ...rest) {
      if (active()) handle.success(message, detail);
      run.success(message, detail, ...rest);
    },
    warning(message, detail, ...rest) {
      if (active()) {
        if (handle.isCancelRequested()) handle.cancelled(message, detail);
        else handle.success(message, detail);
      }
      run.warning(message, detail, ...rest);
    },
    error(message, detail, ...rest) {
      if (active()) handle.error(message, detail);
      run.error(message, detail, ...rest);
    },
  };
}
