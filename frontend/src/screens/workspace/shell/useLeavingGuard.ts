import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { announceStoppedRuns, guardLeaving } from '../../../services/workspace-tasks';
import { inBrowser } from '../../../shell';

// In a browser tab, leaving the page (a reload, closing the tab) stops the window's jobs: the tab
// asks first while one runs, and the jobs it stopped are named in the status history once the
// workspace of their project is open again. The desktop window keeps its own close, which asks
// nothing. The history is told once the project is read, after the status bar listens.
export function useLeavingGuard(projectId: string, opened: boolean): void {
  const { t } = useTranslation();
  const tRef = useRef(t);
  tRef.current = t;

  useEffect(() => (inBrowser() ? guardLeaving() : undefined), []);

  useEffect(() => {
    if (!opened || !inBrowser()) return;
    announceStoppedRuns(projectId, (label) => tRef.current('workspaceStatus.stoppedWhenLeft', { label }));
  }, [projectId, opened]);
}
