// The workspace's status bar: what every task of the window reports, rotated, with a history.
// (Interface agreed for the shell; the bar itself is being built.)
import { createElement } from 'react';

export interface WorkspaceStatusOptions {
  projectId: string;
  /** The selected section: its id and its title in the interface language. */
  sectionId: string;
  sectionTitle: string;
}

export interface WorkspaceStatusController {
  /** Keys sectionId|source|taskKey of the tasks of this project now running. */
  runningKeys: ReadonlySet<string>;
  hasRunningTasks: boolean;
}

export function useWorkspaceStatus(_options: WorkspaceStatusOptions): WorkspaceStatusController {
  return { runningKeys: new Set(), hasRunningTasks: false };
}

export function WorkspaceStatusBar(_props: { status: WorkspaceStatusController }) {
  return createElement('footer', { className: 'h-9 border-t' });
}
