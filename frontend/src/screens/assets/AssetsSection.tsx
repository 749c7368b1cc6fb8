import type { SectionScreenProps } from '../workspace';
import { AssetsPage } from './AssetsPage';

// The assets page as the workspace hosts it: its section, the project, and the storyboard stamp
// that tells it another screen rewrote the storyboards.
export function AssetsSection({ project, section, stamps }: SectionScreenProps<'assets'>) {
  return (
    <AssetsPage
      key={project.id}
      projectId={project.id}
      section={{ id: section.id, title: section.title }}
      storyboardArtifactsUpdatedAt={stamps.storyboard || undefined}
    />
  );
}
