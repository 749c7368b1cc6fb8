import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { announceStoppedRuns, guardLeaving, noteShownSection } from '../../../services/workspace-tasks';
import { inBrowser } from '../../../shell';
import type { WorkspaceSection } from '../model/sections';

// In a browser tab, leaving the page (a reload, closing the tab) stops the window's runs: the tab
// asks first while one is in progress, and the runs it stopped are named once the workspace of
// their project is open again, in the status history and in a warning that stays until it is
// closed. A run outside the task registry is known by its cloud waits and named after the section
// shown when they began, so the section shown is noted here. The desktop window keeps its own
// close, which asks nothing. The history is told once the project is read, after the status bar
// listens.
export function useLeavingGuard(projectId: string, opened: boolean, sections: readonly WorkspaceSection[], sectionId: string): void {
  const { t } = useTranslation();
  const tRef = useRef(t);
  tRef.current = t;
  const sectionsRef = useRef(sections);
  sectionsRef.current = sections;

  useEffect(() => (inBrowser() ? guardLeaving() : undefined), []);

  useEffect(() => (sectionId ? noteShownSection(projectId, sectionId) : undefined), [projectId, sectionId]);

  useEffect(() => {
    if (!opened || !inBrowser()) return;
    const said = announceStoppedRuns(projectId, {
      cloudWaitsName: (id) => {
        const section = id ? sectionsRef.current.find((candidate) => candidate.id === id) : undefined;
        return section
          ? tRef.current('workspaceStatus.cloudWaitsIn', { section: section.title })
          : tRef.current('workspaceStatus.cloudWaitsOfProject');
      },
      message: (label) => tRef.current('workspaceStatus.stoppedWhenLeft', { label }),
    });
    said.forEach((message, i) => toast.warning(message, { id: `stopped-when-left-${i}`, duration: Infinity, closeButton: true }));
  }, [projectId, opened]);
}
