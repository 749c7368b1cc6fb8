import { useEffect, useMemo, useReducer, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { onWorkspaceStatus } from '../../../services/workspace-tasks';
import {
  initialStatusBarState,
  initialStatusEntry,
  newEntryId,
  readStatusReport,
  ROTATION_INTERVAL_MS,
  shownEntry,
  statusBarReducer,
  type StatusEntry,
} from './statusModel';

/** Time and timers of the bar; tests give their own. */
export interface StatusClock {
  now(): number;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  random?(): number;
}

const windowClock: StatusClock = {
  now: () => Date.now(),
  setInterval: (callback, ms) => window.setInterval(callback, ms),
  clearInterval: (handle) => window.clearInterval(handle as number),
};

export interface WorkspaceStatusOptions {
  projectId: string;
  /** The selected section: its id and its title in the interface language. */
  sectionId: string;
  sectionTitle: string;
  clock?: StatusClock;
}

export interface WorkspaceStatusController {
  /** Keys sectionId|source|taskKey of the tasks of this project now running. */
  runningKeys: ReadonlySet<string>;
  hasRunningTasks: boolean;
  /** What the bar shows now: a running task in turn, else the latest result. */
  shown: StatusEntry;
  /** The latest result. */
  current: StatusEntry;
  /** Newest first. */
  history: readonly StatusEntry[];
  /** How many tasks are shown in turn. */
  activeCount: number;
  /** Empties the history but for the entry shown. */
  clearHistory(): void;
}

// The status of the workspace window: every `workspace-status-update` of this project, rotated
// among the tasks that run, with a history.
export function useWorkspaceStatus(options: WorkspaceStatusOptions): WorkspaceStatusController {
  const { projectId, sectionId, sectionTitle } = options;
  const { t } = useTranslation();
  const clockRef = useRef(options.clock ?? windowClock);
  clockRef.current = options.clock ?? windowClock;
  const stamp = () => {
    const clock = clockRef.current;
    const now = clock.now();
    return { now, id: newEntryId(now, clock.random) };
  };

  const [state, dispatch] = useReducer(statusBarReducer, undefined, () => {
    const { now, id } = stamp();
    const entry = initialStatusEntry({ message: t('workspaceStatus.ready'), detail: t('workspaceStatus.waiting') }, id, now);
    return initialStatusBarState(projectId, entry);
  });

  useEffect(() => dispatch({ type: 'project', projectId }), [projectId]);

  useEffect(
    () =>
      onWorkspaceStatus((raw) => {
        const report = readStatusReport(raw);
        if (report) dispatch({ type: 'report', report, ...stamp() });
      }),
    // One listener for the window's life; it reads the clock through its ref.
    [],
  );

  // A change of section, not the first one the window selects, names the new section.
  const lastSection = useRef<string | null>(null);
  useEffect(() => {
    if (!sectionId) return;
    if (lastSection.current !== null && lastSection.current !== sectionId) {
      dispatch({
        type: 'section',
        title: sectionTitle,
        detail: t('workspaceStatus.currentSection', { section: sectionTitle }),
        message: t('workspaceStatus.ready'),
      });
    }
    lastSection.current = sectionId;
  }, [sectionId, sectionTitle, t]);

  const rotating = state.active.size >= 2;
  useEffect(() => {
    if (!rotating) return;
    const clock = clockRef.current;
    const handle = clock.setInterval(() => dispatch({ type: 'rotate' }), ROTATION_INTERVAL_MS);
    return () => clock.clearInterval(handle);
  }, [rotating]);

  return useMemo(
    () => ({
      runningKeys: state.running,
      hasRunningTasks: state.running.size > 0,
      shown: shownEntry(state),
      current: state.current,
      history: state.history,
      activeCount: state.active.size,
      clearHistory: () => dispatch({ type: 'clear' }),
    }),
    [state],
  );
}
