// What the workspace's status bar shows, as a pure reducer over the reports of the window's
// tasks: the latest result, the tasks still running (shown in turn), a bounded history and the
// set of running keys the shell asks before it reloads a section.

export type StatusState = 'idle' | 'running' | 'success' | 'warning' | 'error';

export interface StatusProgress {
  completed: number;
  total: number;
}

export interface StatusEntry {
  /** Time, "-", random base-36 digits: new for every update. */
  id: string;
  state: StatusState;
  message: string;
  detail?: string;
  /** Who reports: a section title, a task name, "Workspace". */
  source: string;
  progress: StatusProgress | null;
  timestamp: number;
}

/** A report as it arrives: any field may be missing. `progress` null clears, absent keeps. */
export interface StatusReport {
  projectId: string;
  sectionId?: string;
  taskKey?: string;
  source?: string;
  state?: StatusState;
  message?: string;
  detail?: string;
  progress?: StatusProgress | null;
  timestamp?: number;
}

export interface StatusBarState {
  projectId: string;
  /** The latest result: shown when no task runs. */
  current: StatusEntry;
  /** Newest first, at most HISTORY_LIMIT. */
  history: readonly StatusEntry[];
  /** Running entries by key, in the order their tasks started. */
  active: ReadonlyMap<string, StatusEntry>;
  rotation: number;
  running: ReadonlySet<string>;
}

export type StatusBarAction =
  | { type: 'report'; report: StatusReport; id: string; now: number }
  | { type: 'section'; title: string; detail: string; message: string }
  | { type: 'project'; projectId: string }
  | { type: 'rotate' }
  | { type: 'clear' };

export const HISTORY_LIMIT = 80;
export const ROTATION_INTERVAL_MS = 3200;
export const WORKSPACE_SOURCE = 'Workspace';

// Layout of the workspace window, in CSS pixels.
export const STATUS_BAR_HEIGHT = 36;
export const STATUS_PANEL_HEIGHT = 320;
export const STATUS_BAR_OPEN_HEIGHT = STATUS_BAR_HEIGHT + STATUS_PANEL_HEIGHT;
export const WORKSPACE_HEADER_HEIGHT = 60;
export const WORKSPACE_SIDEBAR_WIDTH = 184;
export const WORKSPACE_MIN_CONTENT_WIDTH = 1400;

export type DesktopPlatform = 'windows' | 'linux' | 'macos';

// Windows and Linux draw their own title bar; macOS overlays its buttons on the page.
export const titleStripHeight = (platform: DesktopPlatform): number => (platform === 'macos' ? 12 : 0);

export function desktopPlatformOf(agent: { userAgent?: string; platform?: string }): DesktopPlatform {
  const text = `${agent.platform ?? ''} ${agent.userAgent ?? ''}`;
  if (/mac/i.test(text)) return 'macos';
  if (/win/i.test(text)) return 'windows';
  return 'linux';
}

export const newEntryId = (now: number, random: () => number = Math.random): string => `${now}-${random().toString(36).slice(2, 10)}`;

export function initialStatusEntry(texts: { message: string; detail: string }, id: string, now: number): StatusEntry {
  return { id, state: 'idle', message: texts.message, detail: texts.detail, source: WORKSPACE_SOURCE, progress: null, timestamp: now };
}

export function initialStatusBarState(projectId: string, entry: StatusEntry): StatusBarState {
  return { projectId, current: entry, history: [entry], active: new Map(), rotation: 0, running: new Set() };
}

const STATES: readonly string[] = ['idle', 'running', 'success', 'warning', 'error'];
const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

// Anyone in the window may dispatch a report, so its fields are taken only when they have the
// expected kind; a state the bar does not know shows as idle.
export function readStatusReport(raw: unknown): StatusReport | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const record = raw as Record<string, unknown>;
  const projectId = text(record.projectId);
  if (projectId === undefined) return null;
  const report: StatusReport = { projectId };
  for (const field of ['sectionId', 'taskKey', 'source', 'message', 'detail'] as const) {
    const value = text(record[field]);
    if (value !== undefined) report[field] = value;
  }
  const state = text(record.state);
  if (state) report.state = (STATES.includes(state) ? state : 'idle') as StatusState;
  const progress = record.progress;
  if (progress === null) report.progress = null;
  else if (typeof progress === 'object' && progress !== undefined) {
    const { completed, total } = progress as Record<string, unknown>;
    if (finite(completed) && finite(total)) report.progress = { completed, total };
  }
  if (finite(record.timestamp)) report.timestamp = record.timestamp;
  return report;
}

/** The running-set key of a report: sectionId|source|taskKey. */
export const runningKeyOf = (report: StatusReport): string =>
  `${report.sectionId || 'workspace'}|${report.source || WORKSPACE_SOURCE}|${report.taskKey || ''}`;

/** The key under which a report updates an active entry. */
export const activeKeyOf = (report: StatusReport, currentSource: string): string =>
  `${report.sectionId || 'workspace'}|${report.taskKey || report.source || currentSource}`;

const TASK_NUMBER = /(?:TaskNo|任务编号|任务编码)\s*[:：]/;

export const namesTaskNumber = (detail: string | undefined): boolean => !!detail && TASK_NUMBER.test(detail);

// Finished entries always enter the history; a running one only when it names a cloud task
// number, and only once per source and detail, so a task's poll loop does not fill the list.
// The history is in time order, newest first: an entry told late of an earlier time (a run
// stopped when the page was last left) goes where its time puts it, before the older ones.
function withHistory(history: readonly StatusEntry[], entry: StatusEntry): readonly StatusEntry[] {
  if (entry.state === 'running') {
    if (!namesTaskNumber(entry.detail)) return history;
    const known = history.some(
      (old) => old.state === 'running' && old.source === entry.source && (old.detail ?? '') === (entry.detail ?? ''),
    );
    if (known) return history;
  }
  const at = history.findIndex((old) => old.timestamp <= entry.timestamp);
  const place = at === -1 ? history.length : at;
  return [...history.slice(0, place), entry, ...history.slice(place)].slice(0, HISTORY_LIMIT);
}

function applyReport(state: StatusBarState, report: StatusReport, id: string, now: number): StatusBarState {
  if (report.projectId !== state.projectId) return state;

  let running = state.running;
  if (report.state) {
    const key = runningKeyOf(report);
    if (report.state === 'running' && !running.has(key)) running = new Set(running).add(key);
    else if (report.state !== 'running' && running.has(key)) {
      const next = new Set(running);
      next.delete(key);
      running = next;
    }
  }

  const key = activeKeyOf(report, state.current.source);
  const base =
    state.active.get(key) ?? (report.state === 'running' ? { ...state.current, detail: undefined, progress: null } : state.current);
  const entry: StatusEntry = {
    id,
    state: report.state ?? base.state,
    message: report.message ?? base.message,
    detail: report.detail !== undefined ? report.detail : base.detail,
    source: report.source || base.source,
    progress: report.progress !== undefined ? report.progress : base.progress,
    timestamp: report.timestamp ?? now,
  };

  const active = new Map(state.active);
  if (entry.state === 'running') active.set(key, entry);
  else active.delete(key);

  // The latest result stays the bar's line: a result of an earlier time only enters the history.
  const current = entry.state !== 'running' && entry.timestamp < state.current.timestamp ? state.current : entry;
  return { ...state, current, active, running, history: withHistory(state.history, entry) };
}

// A change of section is told on the entry on screen. A running task keeps its message and
// progress under the new name until its next report; a finished result belongs to the section
// left behind, so the bar starts the new one ready and idle rather than showing that result
// under the new name.
function withSectionNamed(state: StatusBarState, action: { title: string; detail: string; message: string }): StatusBarState {
  const keys = [...state.active.keys()];
  if (keys.length > 0) {
    const key = keys[state.rotation % keys.length];
    const entry = state.active.get(key) as StatusEntry;
    const active = new Map(state.active).set(key, { ...entry, detail: action.detail, source: action.title });
    return { ...state, active };
  }
  const current: StatusEntry = {
    ...state.current,
    state: 'idle',
    message: action.message,
    detail: action.detail,
    source: action.title,
    progress: null,
  };
  return { ...state, current };
}

export function statusBarReducer(state: StatusBarState, action: StatusBarAction): StatusBarState {
  switch (action.type) {
    case 'report':
      return applyReport(state, action.report, action.id, action.now);
    case 'section':
      return withSectionNamed(state, action);
    case 'project':
      if (action.projectId === state.projectId) return state;
      // Reports of the former project no longer arrive, so nothing of it may stay "running".
      return { ...state, projectId: action.projectId, active: new Map(), rotation: 0, running: new Set() };
    case 'rotate':
      return state.active.size < 2 ? state : { ...state, rotation: (state.rotation + 1) % state.active.size };
    case 'clear':
      return { ...state, history: [shownEntry(state)] };
  }
}

/** The entry the bar shows: one of the running tasks in turn, else the latest result. */
export function shownEntry(state: StatusBarState): StatusEntry {
  const running = [...state.active.values()];
  return running.length > 0 ? running[state.rotation % running.length] : state.current;
}

/** completed/total as a whole percentage held within 0–100; null without a usable count. */
export function progressPercent(progress: StatusProgress | null | undefined): number | null {
  if (!progress || !(progress.total > 0) || !Number.isFinite(progress.completed)) return null;
  const percent = Math.round((progress.completed / progress.total) * 100);
  return Number.isFinite(percent) ? Math.min(100, Math.max(0, percent)) : null;
}

export interface HistoryLineTexts {
  /** A locale such as "zh-CN" or "en-US". */
  locale: string;
  stateLabel: (state: StatusState) => string;
  /** The name a source is shown under; the source as it is without. */
  sourceLabel?: (source: string) => string;
}

// Sources that report under an internal name rather than the name a user reads: the text key
// they are shown under, in the interface language as every other source is. Sections give their
// title; the window itself (its first entry, a report that names no source) is "工作台".
export const SOURCE_TITLE_KEYS: Readonly<Record<string, string>> = {
  VideoClips: 'projects.sections.premiumPipeline.videoClips.title',
  Supplement: 'projects.sections.premiumPipeline.supplement.title',
  [WORKSPACE_SOURCE]: 'workspaceStatus.workspaceSource',
};

export function formatStatusTime(timestamp: number, locale: string): string {
  return new Date(timestamp).toLocaleTimeString(locale, {
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hourCycle: 'h23',
  });
}

// "[13:04:05] · 运行中 · 资产生成 · 2/5 · 正在生成图片 · TaskNo: T1"
export function historyLine(entry: StatusEntry, texts: HistoryLineTexts): string {
  const parts = [
    `[${formatStatusTime(entry.timestamp, texts.locale)}]`,
    texts.stateLabel(entry.state),
    texts.sourceLabel ? texts.sourceLabel(entry.source) : entry.source,
    entry.progress ? `${entry.progress.completed}/${entry.progress.total}` : '-',
    entry.message,
  ];
  if (entry.detail) parts.push(entry.detail);
  return parts.join(' · ');
}
