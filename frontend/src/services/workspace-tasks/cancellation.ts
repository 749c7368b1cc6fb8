import { DEFAULT_PROJECT_CANCEL_MESSAGE, workspaceTaskRegistry, type WorkspaceTaskRegistry } from './registry';

// Closing a project's workspace window, or going back to the project list, stops every job of
// the project in this window, the waits for cloud tasks included. Each cancellation raises the
// project's version, kept under its id and under its code (the id without "-", upper-cased, as
// the cloud knows the project); a watcher compares the version with the one it saw when it was
// made. Versions only grow and live as long as the page.

export const PROJECT_CANCELLATION_EVENT = 'quorvel:workspace-project-cancellation';
export const DEFAULT_PROJECT_CANCELLATION_REASON = '项目窗口已关闭，已请求停止当前项目任务';

export interface ProjectCancellationDetail {
  projectId: string;
  projectCode: string;
  reason: string;
  version: number;
  /** Milliseconds since 1970. */
  timestamp: number;
}

const versionsById = new Map<string, number>();
const versionsByCode = new Map<string, number>();

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export const projectCodeOf = (projectIdOrCode: unknown): string => trimmedText(projectIdOrCode).replace(/-/g, '').toUpperCase();

// Raises both counters past either one, so neither ever goes down (two ids may share a code).
function nextVersion(projectId: string, projectCode: string): number {
  const version = Math.max(versionsById.get(projectId) ?? 0, versionsByCode.get(projectCode) ?? 0) + 1;
  if (projectId) versionsById.set(projectId, version);
  if (projectCode) versionsByCode.set(projectCode, version);
  return version;
}

let dispatchingOwn = false;

// A cancellation event that another part of the page dispatched by itself counts as well: the
// counters follow every cancellation the window sees, whoever announced it.
if (typeof window !== 'undefined') {
  window.addEventListener(PROJECT_CANCELLATION_EVENT, (event) => {
    if (dispatchingOwn) return;
    const detail = (event as CustomEvent<Partial<ProjectCancellationDetail> | null>).detail ?? {};
    const projectId = trimmedText(detail.projectId);
    const projectCode = projectCodeOf(detail.projectCode) || projectCodeOf(projectId);
    if (projectId || projectCode) nextVersion(projectId, projectCode);
  });
}

// Stops the project's jobs in this window and announces it; null (and nothing done) for an
// empty project id.
export function requestProjectCancellation(
  projectId: string,
  reason: string = DEFAULT_PROJECT_CANCELLATION_REASON,
  registry: Pick<WorkspaceTaskRegistry, 'cancelProjectTasks'> = workspaceTaskRegistry,
): ProjectCancellationDetail | null {
  const id = trimmedText(projectId);
  if (!id) return null;
  const projectCode = projectCodeOf(id);
  const version = nextVersion(id, projectCode);
  registry.cancelProjectTasks(id, reason || DEFAULT_PROJECT_CANCEL_MESSAGE);
  const detail: ProjectCancellationDetail = { projectId: id, projectCode, reason, version, timestamp: Date.now() };
  if (typeof window !== 'undefined') {
    dispatchingOwn = true;
    try {
      window.dispatchEvent(new CustomEvent(PROJECT_CANCELLATION_EVENT, { detail }));
    } finally {
      dispatchingOwn = false;
    }
  }
  return detail;
}

// True once the project (given by id or code) was cancelled after the watcher was made.
export function createProjectCancellationWatcher(projectIdOrCode: string): () => boolean {
  const code = projectCodeOf(projectIdOrCode);
  const seen = versionsByCode.get(code) ?? 0;
  return () => code !== '' && (versionsByCode.get(code) ?? 0) > seen;
}

// Runs the handler for each cancellation of that project id in this window.
export function onProjectCancellation(projectId: string, handler: (detail: ProjectCancellationDetail) => void): () => void {
  const id = trimmedText(projectId);
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<ProjectCancellationDetail | null>).detail;
    if (id && detail && trimmedText(detail.projectId) === id) handler(detail);
  };
  window.addEventListener(PROJECT_CANCELLATION_EVENT, listener);
  return () => window.removeEventListener(PROJECT_CANCELLATION_EVENT, listener);
}
