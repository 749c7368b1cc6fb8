import { localizeStatusText } from './translate';

// The workspace's status bar listens to this window event; every long job of the window
// reports through it, and screens may report their own steps the same way. It is a DOM event
// of this window only: other windows have their own jobs and their own status bar.
export const WORKSPACE_STATUS_EVENT = 'workspace-status-update';

export type WorkspaceStatusState = 'running' | 'success' | 'warning' | 'error' | 'idle';

export interface WorkspaceStatusProgress {
  completed: number;
  total: number;
}

// The registry fills every field; a section's own reports may leave some out, and the status
// bar keeps what it showed for a field that is absent.
export interface WorkspaceStatusDetail {
  projectId: string;
  sectionId: string;
  taskKey?: string;
  state: WorkspaceStatusState;
  source: string;
  message: string;
  detail?: string;
  /** Absent keeps the progress shown; null clears it. */
  progress?: WorkspaceStatusProgress | null;
  /** Milliseconds since 1970. */
  timestamp: number;
}

export type WorkspaceStatusInput = Omit<WorkspaceStatusDetail, 'timestamp'> & { timestamp?: number | null };

// Dispatches one status event, its texts in the interface's language; the time is now unless
// the caller gave one. Returns the detail as dispatched.
export function dispatchWorkspaceStatus(input: WorkspaceStatusInput): WorkspaceStatusDetail {
  const detail: WorkspaceStatusDetail = {
    ...input,
    source: localizeStatusText(input.source),
    message: localizeStatusText(input.message),
    detail: localizeStatusText(input.detail),
    timestamp: typeof input.timestamp === 'number' && Number.isFinite(input.timestamp) ? input.timestamp : Date.now(),
  };
  if (typeof window !== 'undefined') {
    window.dispatchEvent(new CustomEvent<WorkspaceStatusDetail>(WORKSPACE_STATUS_EVENT, { detail }));
  }
  return detail;
}

// Listens to this window's status events; returns the function that stops listening.
export function onWorkspaceStatus(handler: (detail: WorkspaceStatusDetail) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<WorkspaceStatusDetail>).detail);
  window.addEventListener(WORKSPACE_STATUS_EVENT, listener);
  return () => window.removeEventListener(WORKSPACE_STATUS_EVENT, listener);
}
