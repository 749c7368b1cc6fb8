import { emit, hasShell, inBrowser, listen, type Unlisten } from '../../shell';

// Every window hears when a page changed the files of a project through the project store, so the
// project list's card shows the project as it is. In a browser the list is a tab of its own,
// which is not told when the user comes back to it (an automated browser fires neither focus nor
// visibility changes): the work done in the workspace's tab reaches its card by this event. A
// burst of writes (a batch of pictures, a run of clips) is told once, shortly after it began.
export const PROJECT_FILES_CHANGED_EVENT = 'project-files-changed';
export const FILES_CHANGED_DELAY_MS = 1000;

const due = new Set<string>();

/** Tells every window, soon, that files of the project changed (in a browser; the desktop's list hears its window's focus). */
export function announceProjectFilesChanged(projectId: string): void {
  if (!projectId || due.has(projectId) || !hasShell() || !inBrowser()) return;
  due.add(projectId);
  setTimeout(() => {
    due.delete(projectId);
    // Only the cards' figures wait on it: a lost announcement leaves them as they were, to the next one.
    emit(PROJECT_FILES_CHANGED_EVENT, { projectId }).catch(() => undefined);
  }, FILES_CHANGED_DELAY_MS);
}

/** Hears which project's files changed. */
export function onProjectFilesChanged(handler: (projectId: string) => void): Promise<Unlisten> {
  return listen<{ projectId?: unknown } | null>(PROJECT_FILES_CHANGED_EVENT, ({ payload }) => {
    const id = payload?.projectId;
    if (typeof id === 'string' && id !== '') handler(id);
  });
}

/** The store's call, telling when it is over (done or not: a failed write may have changed files too). */
export function changingProjectFiles<T>(projectId: string, call: Promise<T>): Promise<T> {
  return call.finally(() => announceProjectFilesChanged(projectId));
}
