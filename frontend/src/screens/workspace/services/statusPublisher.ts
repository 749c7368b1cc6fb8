// How a section reports its steps to the workspace's status bar. (Interface agreed; being built.)
export type SectionStatusState = 'idle' | 'running' | 'success' | 'warning' | 'error';

export interface StatusProgress {
  completed: number;
  total: number;
}

export interface SectionStatusPublisherOptions {
  projectId: string;
  sectionId: string;
  source?: string;
  dedupeWindowMs?: number;
}

export interface SectionStatusReport {
  force?: boolean;
  source?: string;
  taskKey?: string;
  state: SectionStatusState;
  message: string;
  detail?: string;
  progress?: StatusProgress | null;
}

type Shortcut = (message: string, detail?: string, progress?: StatusProgress | null, forceOrTaskKey?: boolean | string, taskKey?: string) => void;

export interface SectionStatusPublisher {
  publish(report: SectionStatusReport): void;
  idle: Shortcut;
  running: Shortcut;
  success: Shortcut;
  warning: Shortcut;
  error: Shortcut;
}

export function createSectionStatusPublisher(_options: SectionStatusPublisherOptions): SectionStatusPublisher {
  const none = () => undefined;
  return { publish: none, idle: none, running: none, success: none, warning: none, error: none };
}

export const createCountProgress = (p: StatusProgress): StatusProgress => p;
export const createPercentProgress = (p: { percent: number; total?: number }): StatusProgress => ({ completed: p.percent, total: p.total ?? 100 });
