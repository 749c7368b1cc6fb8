// How a section reports its steps to the workspace's status bar. A loop that reports the same
// step on every pass would flood the bar's history, so a record equal to the previous one is
// dropped while it comes within a short window of it.
import { useMemo } from 'react';
import {
  dispatchWorkspaceStatus,
  type WorkspaceStatusInput,
  type WorkspaceStatusProgress,
  type WorkspaceStatusState,
} from '../../../services/workspace-tasks';

export type SectionStatusState = WorkspaceStatusState;

export type StatusProgress = WorkspaceStatusProgress;

export const DEFAULT_STATUS_SOURCE = 'Workspace';
export const DEFAULT_DEDUPE_WINDOW_MS = 800;

export interface SectionStatusPublisherOptions {
  projectId: string;
  sectionId: string;
  /** Who reports when a record names no source; "Workspace" when neither does. */
  source?: string;
  dedupeWindowMs?: number;
  /** The clock and the channel; the window's own unless a test gives its own. */
  now?: () => number;
  dispatch?: (record: WorkspaceStatusInput) => unknown;
}

export interface SectionStatusReport {
  /** Publishes even when it repeats the previous record. */
  force?: boolean;
  source?: string;
  taskKey?: string;
  state: SectionStatusState;
  message: string;
  detail?: string;
  /** Absent keeps the progress the bar shows; null clears it. */
  progress?: StatusProgress | null;
}

// `(message, detail, progress, force, taskKey)` or `(message, detail, progress, taskKey)`.
type Shortcut = (
  message: string,
  detail?: string,
  progress?: StatusProgress | null,
  forceOrTaskKey?: boolean | string,
  taskKey?: string,
) => void;

export interface SectionStatusPublisher {
  publish(report: SectionStatusReport): void;
  idle: Shortcut;
  running: Shortcut;
  success: Shortcut;
  warning: Shortcut;
  error: Shortcut;
}

const progressText = (progress: StatusProgress | null | undefined) => (progress ? `${progress.completed}/${progress.total}` : 'none');

export function createSectionStatusPublisher(options: SectionStatusPublisherOptions): SectionStatusPublisher {
  const windowMs = options.dedupeWindowMs ?? DEFAULT_DEDUPE_WINDOW_MS;
  const now = options.now ?? Date.now;
  const dispatch = options.dispatch ?? dispatchWorkspaceStatus;
  let previous: { signature: string; time: number } | null = null;

  const publish = (report: SectionStatusReport) => {
    const source = report.source || options.source || DEFAULT_STATUS_SOURCE;
    const signature = [report.state, report.message, report.detail ?? '', source, progressText(report.progress), report.taskKey ?? ''].join(
      '|',
    );
    const time = now();
    if (!report.force && previous && previous.signature === signature && time - previous.time < windowMs) return;
    previous = { signature, time };
    const record: WorkspaceStatusInput = {
      projectId: options.projectId,
      sectionId: options.sectionId,
      source,
      state: report.state,
      message: report.message,
      timestamp: time,
    };
    if (report.taskKey !== undefined) record.taskKey = report.taskKey;
    if (report.detail !== undefined) record.detail = report.detail;
    if (report.progress !== undefined) record.progress = report.progress;
    dispatch(record);
  };

  return publisherOf(publish);
}

/** A publisher whose shortcuts ("running", "success" …) all report through `publish`. */
export function publisherOf(publish: SectionStatusPublisher['publish']): SectionStatusPublisher {
  const shortcut =
    (state: SectionStatusState): Shortcut =>
    (message, detail, progress, forceOrTaskKey, taskKey) => {
      const force = typeof forceOrTaskKey === 'boolean' ? forceOrTaskKey : false;
      const key = typeof forceOrTaskKey === 'string' ? forceOrTaskKey : typeof forceOrTaskKey === 'boolean' ? taskKey : undefined;
      publish({ state, message, detail, progress, force, taskKey: key });
    };

  return {
    publish,
    idle: shortcut('idle'),
    running: shortcut('running'),
    success: shortcut('success'),
    warning: shortcut('warning'),
    error: shortcut('error'),
  };
}

const atLeastZero = (value: number) => (Number.isFinite(value) ? Math.max(0, value) : 0);

export const createCountProgress = (progress: StatusProgress): StatusProgress => ({
  completed: atLeastZero(progress.completed),
  total: atLeastZero(progress.total),
});

// A percentage as a count out of `total` (100 unless given, at least 1).
export function createPercentProgress({ percent, total = 100 }: { percent: number; total?: number }): StatusProgress {
  const whole = Number.isFinite(total) ? Math.max(1, total) : 100;
  const share = Number.isFinite(percent) ? Math.min(100, Math.max(0, percent)) : 0;
  return { completed: Math.round((share / 100) * whole), total: whole };
}

/** The section's status publisher, reporting under its title; the same one until the project or section changes. */
export function useSectionStatusPublisher(projectId: string, section: { id: string; title: string }): SectionStatusPublisher {
  const { id: sectionId, title } = section;
  return useMemo(() => createSectionStatusPublisher({ projectId, sectionId, source: title }), [projectId, sectionId, title]);
}
