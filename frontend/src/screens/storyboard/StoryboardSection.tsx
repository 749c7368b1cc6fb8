import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { getProjectSections, localizeSections, type SectionScreenProps } from '../workspace';
import type { StoryboardFlowVariant } from '../workspace';
import { StoryboardPageView, usePageScrollers } from './StoryboardPage';
import { useStoryboardFlows } from './useStoryboardFlows';
import { useStoryboardPage } from './useStoryboardPage';

// The storyboard page as the workspace hosts it: its section, the project and the flow variant
// the section runs in, with every storyboard flow plugged into the page.

const ASSETS_SECTION_OF: Record<StoryboardFlowVariant, string> = {
  'premium-pipeline': 'premium-pipeline-assets',
  'reference-image-new': 'reference-image-new-assets',
};

function StoryboardSectionPage({
  projectId,
  projectType,
  section,
  flowVariant,
}: {
  projectId: string;
  projectType: string | null | undefined;
  section: { id: string; title: string };
  flowVariant: StoryboardFlowVariant;
}) {
  const { t } = useTranslation();
  const scrollers = usePageScrollers();
  const page = useStoryboardPage({ projectId, section, flowVariant, scrollers: scrollers.source });
  const assetsSection = useMemo(() => {
    const id = ASSETS_SECTION_OF[flowVariant];
    const found = localizeSections(getProjectSections(projectType), t).find((entry) => entry.id === id);
    return { id, title: found?.title ?? id };
  }, [flowVariant, projectType, t]);
  const { dialogs, ...slots } = useStoryboardFlows({ page, assetsSection });
  return (
    <StoryboardPageView page={page} scrollers={scrollers} section={section} {...slots}>
      {dialogs}
    </StoryboardPageView>
  );
}

export function StoryboardSection({ project, section, screen }: SectionScreenProps<'storyboard'>) {
  return (
    <StoryboardSectionPage
      key={project.id}
      projectId={project.id}
      projectType={project.projectType}
      section={{ id: section.id, title: section.title }}
      flowVariant={screen.flowVariant}
    />
  );
}
