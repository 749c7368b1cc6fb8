import type { CancellationWatcher } from './options';

// Closing a project's window or going back to the project list cancels the project's work:
// the window then dispatches this event, and every cloud wait of that project in the window
// stops at its next check.
export const PROJECT_CANCELLATION_EVENT = 'quorvel:workspace-project-cancellation';

// A project's code is its id without "-", upper-cased; either form names the project here.
const projectKey = (value: unknown) =>
  typeof value === 'string' ? value.trim().replace(/-/g, '').toUpperCase() : '';

// True once the project was cancelled after the watcher was made. The predicate stays true
// after dispose(); a watcher for an empty project never fires.
export function watchProjectCancellation(project: string): CancellationWatcher {
  const key = projectKey(project);
  let cancelled = false;
  const onCancel = (event: Event) => {
    const detail = (event as CustomEvent<{ projectId?: unknown; projectCode?: unknown }>).detail ?? {};
    if (key && (projectKey(detail.projectCode) === key || projectKey(detail.projectId) === key)) cancelled = true;
  };
  const target = typeof window === 'undefined' ? undefined : window;
  target?.addEventListener(PROJECT_CANCELLATION_EVENT, onCancel);
  const watcher = () => cancelled;
  watcher.dispose = () => target?.removeEventListener(PROJECT_CANCELLATION_EVENT, onCancel);
  return watcher;
}

export type CancelCheck = () => boolean | Promise<boolean>;

// The project's watcher or the caller's own check.
export function combinedCancelCheck(watcher: () => boolean, callback?: CancelCheck | null): CancelCheck {
  return async () => watcher() || (callback ? Boolean(await callback()) : false);
}
