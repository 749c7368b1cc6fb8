import type { ComponentType } from 'react';
import type { Project } from '../../../services/projects';
import type { WorkspaceSection } from '../model/sections';
import { MigrationPlaceholder, ModulePlaceholder, ProjectInfoColumn } from './placeholders';
import { sectionScreenOf, stampsOf, type SectionScreenDescriptor, type SectionScreenKind } from './screens';

// The section area: the screen the table names for the selected section, or, while that screen
// is not part of the build, the placeholder with the project column beside it.

export interface ArtifactStamps {
  /** When another screen last rewrote the storyboard files (ms; 0 = not in this window). */
  storyboard: number;
  /** When another screen last rewrote the video groups (ms; 0 = not in this window). */
  videoGroups: number;
}

export interface SectionScreenProps<K extends SectionScreenKind = SectionScreenKind> {
  project: Project;
  section: WorkspaceSection;
  screen: Extract<SectionScreenDescriptor, { kind: K }>;
  /** Only the stamps the table gives this screen. */
  stamps: Partial<ArtifactStamps>;
}

export type SectionScreenComponents = { [K in SectionScreenKind]?: ComponentType<SectionScreenProps<K>> };

// Each section's module registers its screen here as it is built.
export const SECTION_SCREEN_COMPONENTS: SectionScreenComponents = {};

function givenStamps(screen: SectionScreenDescriptor, stamps: ArtifactStamps): Partial<ArtifactStamps> {
  const given: Partial<ArtifactStamps> = {};
  for (const name of stampsOf(screen)) {
    if (name === 'storyboard') given.storyboard = stamps.storyboard;
    else given.videoGroups = stamps.videoGroups;
  }
  return given;
}

export interface SectionAreaProps {
  project: Project;
  section: WorkspaceSection;
  stamps: ArtifactStamps;
  components?: SectionScreenComponents;
}

export function SectionArea({ project, section, stamps, components = SECTION_SCREEN_COMPONENTS }: SectionAreaProps) {
  const screen = sectionScreenOf(section);
  const Screen = components[screen.kind] as ComponentType<SectionScreenProps> | undefined;
  if (Screen) {
    return (
      <div data-section-screen={screen.kind} className="min-h-full">
        <Screen project={project} section={section} screen={screen} stamps={givenStamps(screen, stamps)} />
      </div>
    );
  }
  return (
    <div data-section-screen={screen.kind} className="flex min-h-full items-start gap-5 p-5">
      <div className="min-w-0 flex-1">
        {screen.kind === 'migration-placeholder' ? (
          <MigrationPlaceholder projectId={project.id} section={section} />
        ) : (
          <ModulePlaceholder section={section} />
        )}
      </div>
      <ProjectInfoColumn project={project} section={section} />
    </div>
  );
}
