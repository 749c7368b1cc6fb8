import { useMemo } from 'react';
import { createSectionStatusPublisher, type SectionStatusPublisher } from './statusPublisher';

/** The section's status publisher, reporting under its title; the same one until the project or section changes. */
export function useSectionStatusPublisher(projectId: string, section: { id: string; title: string }): SectionStatusPublisher {
  const { id: sectionId, title } = section;
  return useMemo(() => createSectionStatusPublisher({ projectId, sectionId, source: title }), [projectId, sectionId, title]);
}
