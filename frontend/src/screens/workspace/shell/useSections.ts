import { useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Project } from '../../../services/projects';
import { keepInTab, recallInTab } from '../../../services/windows';
import { getProjectSections, localizeSections, type WorkspaceSection } from '../model/sections';

export interface SectionSelection {
  sections: WorkspaceSection[];
  /** The selected section; null only while there is no project. */
  selected: WorkspaceSection | null;
  select(sectionId: string): void;
}

// The tab of a browser keeps the section across a reload of its page ("Use here" is one).
const SECTION_IN_TAB = 'workspace-section';

// The project's sections in the interface language, and the one selected: the user's choice
// while the list still has it, else the first. The choice lives only in this window (in a browser,
// in its tab, across a reload of the page).
export function useSectionSelection(project: Pick<Project, 'projectType' | 'projectMode'> | null | undefined): SectionSelection {
  const { t } = useTranslation();
  const type = project?.projectType;
  const mode = project?.projectMode;
  const hasProject = !!project;
  const sections = useMemo(() => (hasProject ? localizeSections(getProjectSections(type, mode), t) : []), [hasProject, type, mode, t]);
  const [chosen, setChosen] = useState<string | null>(() => recallInTab(SECTION_IN_TAB));
  const select = useCallback((sectionId: string) => {
    setChosen(sectionId);
    keepInTab(SECTION_IN_TAB, sectionId);
  }, []);
  const selected = sections.find((section) => section.id === chosen) ?? sections[0] ?? null;
  return { sections, selected, select };
}
