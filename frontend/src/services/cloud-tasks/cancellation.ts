import { createProjectCancellationWatcher, holdPageRun, PROJECT_CANCELLATION_EVENT } from '../workspace-tasks';
import type { CancellationWatcher } from './options';

// Closing a project's window or going back to the project list cancels the project's work in
// that window; every cloud wait of the project there stops at its next check. The window's
// cancellation versions decide (see workspace-tasks), so a wait sees exactly the cancellations
// requested after it started.
export { PROJECT_CANCELLATION_EVENT };

// True once the project (id or code) was cancelled after the watcher was made; a watcher for
// an empty project never fires. Every cloud wait takes one and disposes of it when it ends, so
// while it is held a run of the project is in progress in this page: leaving the page asks
// first and names the run afterwards (see workspace-tasks' page runs), whichever run it is.
export function watchProjectCancellation(project: string): CancellationWatcher {
  const cancelled = createProjectCancellationWatcher(project);
  const release = holdPageRun(project);
  const watcher = () => cancelled();
  watcher.dispose = release;
  return watcher;
}

// Holds a run of the project in progress in this page for the whole of `work`: an operation's
// uploads before its task and the reading of its result after, not only the wait between.
export async function heldAsRun<T>(project: string, work: () => Promise<T>): Promise<T> {
  const release = holdPageRun(project);
  try {
    return await work();
  } finally {
    release();
  }
}

export type CancelCheck = () => boolean | Promise<boolean>;

// The project's watcher or the caller's own check.
export function combinedCancelCheck(watcher: () => boolean, callback?: CancelCheck | null): CancelCheck {
  return async () => watcher() || (callback ? Boolean(await callback()) : false);
}
