import type { SectionScreenProps } from '../workspace';
import { StoryboardPage } from './StoryboardPage';

// The storyboard page as the workspace hosts it: its section, the project and the flow variant
// the section runs in.
export function StoryboardSection({ project, section, screen }: SectionScreenProps<'storyboard'>) {
  return (
    <StoryboardPage
      key={project.id}
      projectId={project.id}
      section={{ id: section.id, title: section.title }}
      flowVariant={screen.flowVariant}
    />
  );
}
