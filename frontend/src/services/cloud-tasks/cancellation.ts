import { createProjectCancellationWatcher, PROJECT_CANCELLATION_EVENT } from '../workspace-tasks';
import type { CancellationWatcher } from './options';

// Closing a project's window or going back to the project list cancels the project's work in
// that window; every cloud wait of the project there stops at its next check. The window's
// cancellation versions decide (see workspace-tasks), so a wait sees exactly the cancellations
// requested after it started.
export { PROJECT_CANCELLATION_EVENT };

// True once the project (id or code) was cancelled after the watcher was made; a watcher for
// an empty project never fires. Nothing to release: dispose() is there for watchers that do.
export function watchProjectCancellation(project: string): CancellationWatcher {
  const cancelled = createProjectCancellationWatcher(project);
  const watcher = () => cancelled();
  watcher.dispose = () => undefined;
  return watcher;
}

export type CancelCheck = () => boolean | Promise<boolean>;

// The project's watcher or the caller's own check.
export function combinedCancelCheck(watcher: () => boolean, callback?: CancelCheck | null): CancelCheck {
  return async () => watcher() || (callback ? Boolean(await callback()) : false);
}
