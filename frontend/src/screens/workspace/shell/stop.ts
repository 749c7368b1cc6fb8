import { requestProjectCancellation } from '../../../services/workspace-tasks';
import { closeOwnWindow, showAndFocusWindow, windowExists } from '../../../shell';

// Leaving a project's workspace window stops the project's work in it: every job of the window
// and every wait for a cloud task watches the project's cancellation and ends at its next check.
// There is one way out, used by "back to the list" and by the card of a project that is gone:
// cancel, then close this window. The shell tells the page nothing when the user closes the
// window itself: the native side destroys the window, and every loop of the page ends with it.

export const MAIN_WINDOW_LABEL = 'main';

export interface WorkspaceStopOptions {
  projectId: string;
  /** The reason given with the cancellation, read when the stop runs (the interface language may change). */
  reason: () => string;
  /** Test seams; the real shell and task registry by default. */
  cancel?: (projectId: string, reason: string) => unknown;
  closeWindow?: () => Promise<void>;
  windowExists?: (label: string) => Promise<boolean>;
  showAndFocusWindow?: (label: string) => Promise<void>;
}

export interface WorkspaceStop {
  /** Cancels the project's tasks, then closes this window. */
  stop(): Promise<void>;
  /** Shows and focuses the project list window when it exists, then stops. */
  backToList(): Promise<void>;
}

// Both ways out run once at a time: a second press while one runs shares its outcome, and once the
// window is closed nothing runs again. A failed run may be tried again.
export function createWorkspaceStop({
  projectId,
  reason,
  cancel = requestProjectCancellation,
  closeWindow = closeOwnWindow,
  windowExists: exists = windowExists,
  showAndFocusWindow: bringForward = showAndFocusWindow,
}: WorkspaceStopOptions): WorkspaceStop {
  let closed = false;
  let stopping: Promise<void> | null = null;
  let leaving: Promise<void> | null = null;

  const stop = (): Promise<void> => {
    if (closed) return Promise.resolve();
    stopping ??= (async () => {
      cancel(projectId, reason());
      await closeWindow();
      closed = true;
    })().finally(() => {
      stopping = null;
    });
    return stopping;
  };

  const backToList = (): Promise<void> => {
    if (closed) return Promise.resolve();
    leaving ??= (async () => {
      if (await exists(MAIN_WINDOW_LABEL)) await bringForward(MAIN_WINDOW_LABEL);
      await stop();
    })().finally(() => {
      leaving = null;
    });
    return leaving;
  };

  return { stop, backToList };
}
