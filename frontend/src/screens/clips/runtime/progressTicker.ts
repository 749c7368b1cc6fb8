import { isWorkspaceTaskActive, workspaceTaskRegistry, type WorkspaceTask } from '../../../services/workspace-tasks';

// A clip task's progress bar moves while the cloud says nothing: one point a second up to 95,
// never below what the task itself reports, never backwards, until the task ends.

export const PROGRESS_TICK_MS = 1000;
export const PROGRESS_CEILING = 95;

interface TaskSource {
  get(key: string): WorkspaceTask | undefined;
}

const percentOf = (task: WorkspaceTask | undefined) => {
  const percent = Math.floor(task?.progress.percent ?? 0);
  return Number.isFinite(percent) ? percent : 0;
};

/** Reports a growing percent for the registry task every second; returns the stop function. */
export function startProgressTicker(
  taskKey: string,
  report: (percent: number) => void,
  registry: TaskSource = workspaceTaskRegistry,
): () => void {
  let shown = Math.max(1, percentOf(registry.get(taskKey)) || 1);
  let timer: ReturnType<typeof setInterval> | null = null;
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  timer = setInterval(() => {
    const task = registry.get(taskKey);
    if (!isWorkspaceTaskActive(task)) {
      stop();
      return;
    }
    shown = Math.max(shown, percentOf(task));
    if (shown < PROGRESS_CEILING) {
      shown = Math.min(PROGRESS_CEILING, shown + 1);
      report(shown);
    }
  }, PROGRESS_TICK_MS);
  return stop;
}
